// The GPS port module: without a port every call gives 0; with one, the status word and
// the two commands reach the driver.
#include "gps_port.h"

#include <gtest/gtest.h>

#include "device/gps.h"
#include "testing/device_test.h"

namespace {

class GpsPortTest : public plat::testing::DeviceTest {
 protected:
  std::vector<std::string> Traces() {
    std::vector<std::string> out;
    for (const auto& e : journal().Entries("trace")) out.push_back(e.Str("text"));
    return out;
  }
};

TEST_F(GpsPortTest, WithoutAPortEveryCallGivesZero) {
  // No driver: the open fails and is traced with the fixed text.
  EXPECT_FALSE(StartGpsApi());
  EXPECT_EQ(GetTemperature(), 0u);
  EXPECT_FALSE(GpsPortCommandB8());
  EXPECT_FALSE(GpsPortCommandA8());
  EXPECT_FALSE(CloseGpsPort());
  EXPECT_TRUE(journal().Entries("ioctl").empty());
  auto traces = Traces();
  EXPECT_NE(std::find(traces.begin(), traces.end(), "Failed open key,set to default 7"), traces.end());
  EXPECT_NE(std::find(traces.begin(), traces.end(), "COM7:"), traces.end());
  EXPECT_NE(std::find(traces.begin(), traces.end(), "Unable to open COM7 to establish buffer.\n"), traces.end());
}

TEST_F(GpsPortTest, AnOpenPortReadsTheStatusAndSendsTheCommands) {
  plat::device::InstallGpsDriver();
  plat::device::SetGpsStatus(0x5);
  ASSERT_TRUE(StartGpsApi());
  EXPECT_EQ(GetTemperature(), 0x5u);
  plat::device::SetGpsStatus(0x4);
  EXPECT_EQ(GetTemperature() & GPS_STATUS_HOLD, 0u);
  EXPECT_TRUE(GpsPortCommandB8());
  EXPECT_TRUE(GpsPortCommandA8());
  EXPECT_TRUE(CloseGpsPort());
  EXPECT_FALSE(CloseGpsPort());  // already closed
  EXPECT_EQ(GetTemperature(), 0u);

  std::vector<std::int64_t> codes;
  for (const auto& e : journal().Entries("ioctl")) codes.push_back(e.Int("code"));
  EXPECT_EQ(codes, (std::vector<std::int64_t>{0x1B2068, 0x1B2068, 0x1B20B8, 0x1B20A8}));
}

}  // namespace
