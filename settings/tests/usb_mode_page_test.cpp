// The USB page: a choice goes to the function bus behind "OTG1:" at the paint that
// follows it, unless the bus already offers that client; never to the registry.
#include <gtest/gtest.h>

#include "page_test_helpers.h"

namespace {

using namespace pagetest;

// A tap on the MTP row; the day/night test samples that row at y 50 and the storage row at y 150.
const char kTapMtp[] = "tap 100 80\n";
const char kTapStorage[] = "tap 100 190\n";

// The ioctl codes sent to the device named "UFN1:", in journal order, so both the count and the
// order of requests are checked.
std::vector<long long> BusRequests(const SettingsRun& run) {
  std::vector<long long> codes;
  for (const auto& e : run.Kind("ioctl"))
    if (e.Str("name") == "UFN1:") codes.push_back(e.Int("code"));
  return codes;
}

// The "usb" journal entries other than "set", each as "op client", e.g. "current MTP_Class".
std::vector<std::string> Changes(const SettingsRun& run) {
  std::vector<std::string> changes;
  for (const auto& e : run.Kind("usb"))
    if (e.Str("op") != "set") changes.push_back(e.Str("op") + " " + e.Str("client"));
  return changes;
}

// A run may seed the registry, send lines before the page opens, then tap; each case lists the bus
// codes and client changes it expects.
TEST(UsbModePage, AChoiceAsksTheBusUnlessItsClientIsCurrent) {
  // A full switch sends these three codes in this order; "already-current" expects only the first,
  // so a bus that already offers the client gets no further requests.
  const std::vector<long long> all = {0x22000C, 0x220010, 0x220018};
  struct Case {
    const char* name;
    std::string seed, before, taps;
    std::vector<long long> requests;
    std::vector<std::string> changes;
  } cases[] = {
      {"mtp", "", "", kTapMtp, all, {"current MTP_Class", "default MTP_Class"}},
      {"back-at-once", "", "", std::string(kTapMtp) + "tap 50 255\n", all, {"current MTP_Class", "default MTP_Class"}},
      {"storage",
       "USBFN = dword:1\n",
       "usb client MTP_Class\n",
       kTapStorage,
       all,
       {"current Mass_Storage_Class", "default Mass_Storage_Class"}},
      // Compared without regard to case.
      {"already-current", "", "usb client mtp_class\n", kTapMtp, {0x22000C}, {}},
      {"chosen-row", "USBFN = dword:1\n", "", kTapMtp, {}, {}},
      {"no-otg", "", "usb otg off\n", kTapMtp, {}, {}},
      {"odd-usbfn", "USBFN = dword:7\n", "", std::string(kTapMtp) + kTapStorage, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The closing wait gives the paint that follows a tap time to send its requests before the run
    // ends.
    SettingsRun run =
        RunSettings(Dir(std::string("usb-") + c.name), Seed(c.seed), c.before + kOpenUsb + c.taps + "wait 300\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(BusRequests(run), c.requests);
    EXPECT_EQ(Changes(run), c.changes);
    // In every case the choice goes only to the bus, never to the registry.
    EXPECT_TRUE(run.Kind("reg.write").empty());
  }
}

// With no stored value, storage is the chosen row at opening; tapping MTP moves the selection.
TEST(UsbModePage, TheChosenRowByDayAndByNight) {
  SettingsRun day =
      RunSettings(Dir("usb-day"), Seed(), std::string(kOpenUsb) + "shot storage\n" + kTapMtp + "wait 300\nshot mtp\n");
  SettingsRun night = RunSettings(Dir("usb-night"), Seed(kNight), std::string(kOpenUsb) + "shot storage\n");
  ASSERT_EQ(day.status, 0);
  ASSERT_EQ(night.status, 0);
  // The selected row is the accent colour, the other the page's.
  auto mtpRow = [](const settingstest::Picture& p) { return p.At(230, 50); };
  auto storageRow = [](const settingstest::Picture& p) { return p.At(230, 150); };
  EXPECT_LT(storageRow(day.Shot("storage")).r, 120);
  EXPECT_GT(mtpRow(day.Shot("storage")).r, 180);
  EXPECT_LT(mtpRow(day.Shot("mtp")).r, 120);
  EXPECT_GT(storageRow(day.Shot("mtp")).r, 180);
  // At night a point near the bottom of the page must be darker than brightness 90.
  EXPECT_LT(night.Shot("storage").At(240, 250).Brightness(), 90);
  KeepShot(day, "mtp", "usb-day");
  KeepShot(night, "storage", "usb-night");
}

}  // namespace
