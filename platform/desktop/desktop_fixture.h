// A device test on the computer's side: paths go through the drive table, a scratch
// card folder is E:, and the process's desktop settings are set back afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "desktop/desktop.h"
#include "desktop/win32_desktop.h"
#include "kernel/files.h"
#include "testing/device_test.h"

namespace plat::testing {

class DesktopDeviceTest : public DeviceTest {
 protected:
  DesktopDeviceTest() : DeviceTest(false) {}
  void SetUp() override {
    DeviceTest::SetUp();
    scratch_ = ScratchDir("/desktop");
    card_ = scratch_ + "/card";
    std::filesystem::create_directories(card_);
    ASSERT_TRUE(desktop::SetDriveOverrides("E:=" + card_));
    desktop::UseDesktopPaths();
  }
  void TearDown() override {
    desktop::CutPowerBeforeChange(u"", 0);
    SetVolumeMapper({});
    SetAttributeStore({});
    desktop::SetStorageRoots({});
    desktop::SetDriveOverrides("");
    desktop::SetReportedVersion(VER_PLATFORM_WIN32_NT, 5, 1, 2600);
    DeviceTest::TearDown();
  }

  std::string scratch_, card_;
};

}  // namespace plat::testing
