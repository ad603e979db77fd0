// The USB OTG driver and its function bus, as the settings program switches clients.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "device/usb_otg.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/sync.h"
#include "testing/device_test.h"

namespace {

class UsbOtgTest : public plat::testing::DeviceTest {
 protected:
  // Base setup runs first, then the driver is installed, so each test starts with mass storage as
  // both the current and the default client.
  void SetUp() override {
    DeviceTest::SetUp();
    plat::device::InstallUsbOtgDriver();
  }
  // Opens an existing device name for reading and writing with shared access; a driver that is not
  // present gives INVALID_HANDLE_VALUE.
  HANDLE Open(LPCWSTR name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }
};

TEST_F(UsbOtgTest, TheBusNamedByTheDriverReadsAndChangesItsClients) {
  HANDLE otg = Open(u"OTG1:");
  ASSERT_NE(otg, INVALID_HANDLE_VALUE);
  DEVMGR_DEVICE_INFORMATION info;
  // The 0xCC fill leaves no zero in the record, so the bus name read back ends only where the call
  // wrote a terminator.
  std::memset(&info, 0xCC, sizeof info);
  info.dwSize = sizeof info;
  ASSERT_TRUE(GetDeviceInformationByFileHandle(otg, &info));
  EXPECT_EQ(std::u16string(info.szBusName), u"UFN1:");
  HANDLE bus = Open(info.szBusName);
  ASSERT_NE(bus, INVALID_HANDLE_VALUE);

  BYTE record[plat::device::kUsbClientRecordBytes];
  DWORD got = 0;
  // The read takes no input, and got must come back as the full 756-byte record, whose first field
  // is the current client's name.
  ASSERT_TRUE(DeviceIoControl(bus, 0x22000C, nullptr, 0, record, sizeof record, &got, nullptr));
  EXPECT_EQ(got, sizeof record);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record)), u"Mass_Storage_Class");

  WCHAR name[128] = u"MTP_Class";
  // sizeof name is 256 bytes, the 128 characters the bus expects; the same buffer then sets the
  // default client.
  ASSERT_TRUE(DeviceIoControl(bus, 0x220010, name, sizeof name, nullptr, 0, nullptr, nullptr));
  ASSERT_TRUE(DeviceIoControl(bus, 0x220018, name, sizeof name, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(plat::device::UsbCurrentClient(), u"MTP_Class");
  EXPECT_EQ(plat::device::UsbDefaultClient(), u"MTP_Class");
  // Only the two changes are journaled under usb; the read at the start adds nothing.
  auto changes = journal().Entries("usb");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].Str("op"), "current");
  EXPECT_EQ(changes[1].Str("op"), "default");

  // A short output buffer and a name without its terminator are refused or bounded.
  EXPECT_FALSE(DeviceIoControl(bus, 0x22000C, nullptr, 0, record, 100, &got, nullptr));
  WCHAR unended[4] = {u'A', u'B', u'C', u'D'};
  // Eight bytes of input with no terminator: the name is cut at the buffer's end and comes out as
  // ABCD.
  ASSERT_TRUE(DeviceIoControl(bus, 0x220010, unended, sizeof unended, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(plat::device::UsbCurrentClient(), u"ABCD");
  // Every request is journaled, refused ones too.
  std::vector<std::pair<std::int64_t, bool>> requests;
  for (const auto& e : journal().Entries("ioctl")) requests.emplace_back(e.Int("code"), e.Bool("ok"));
  // The refused 100-byte read above is the fourth entry, recorded with ok false.
  const std::vector<std::pair<std::int64_t, bool>> expected = {
      {0x22000C, true}, {0x220010, true}, {0x220018, true}, {0x22000C, false}, {0x220010, true}};
  EXPECT_EQ(requests, expected);
  CloseHandle(bus);
  CloseHandle(otg);
}

TEST_F(UsbOtgTest, FailurePaths) {
  DEVMGR_DEVICE_INFORMATION info{};
  info.dwSize = 1584;  // a size the record does not have here
  HANDLE otg = Open(u"OTG1:");
  // The call fails on the size before the handle matters, and sets ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(GetDeviceInformationByFileHandle(otg, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  info.dwSize = sizeof info;
  EXPECT_FALSE(GetDeviceInformationByFileHandle(INVALID_HANDLE_VALUE, &info));
  CloseHandle(otg);

  // With the driver gone, OTG1: no longer opens, but the bus clients can still be set and read
  // directly.
  plat::device::SetUsbOtgPresent(false);
  EXPECT_EQ(Open(u"OTG1:"), INVALID_HANDLE_VALUE);
  plat::device::SetUsbClient(u"MTP_Class");
  EXPECT_EQ(plat::device::UsbCurrentClient(), u"MTP_Class");
}

}  // namespace
