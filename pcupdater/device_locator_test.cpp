// Finding the device's card on fixture sysfs and mountinfo trees (testdata/storage:
// a SATA disk sda, the device sdb with two partitions, a card reader sdc).
#include "device_locator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/desktop_fixture.h"
#include "desktop/win32_desktop.h"
#include "kernel/text.h"

namespace {

namespace fs = std::filesystem;

constexpr char kProduct[] = "roams+tune_rvn-750";
constexpr char kDevice[] = "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0";
const std::string kSdbNumber = std::to_string((8u << 20) | 16u);

// The system disk and /home, then the lines given (the device's mounts).
const char kSystemMounts[] =
    "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
    "30 22 8:2 / /home rw,relatime - ext4 /dev/sda2 rw\n";

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

class LocatorTest : public plat::testing::DesktopDeviceTest {
 protected:
  void SetUp() override {
    DesktopDeviceTest::SetUp();
    tree_ = plat::testing::ScratchDir("/storage");
    fs::copy(PCUPDATER_TESTDATA "/storage", tree_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    plat::desktop::SetStorageRoots({tree_ + "/sys", tree_ + "/mountinfo"});
    plat::desktop::SetDriveOverrides("");  // the drives of the fixture's mounts only
  }
  void Mounts(const std::string& deviceLines) {
    std::ofstream(tree_ + "/mountinfo") << kSystemMounts << deviceLines;
    plat::desktop::SetStorageRoots({tree_ + "/sys", tree_ + "/mountinfo"});  // the table is made again
  }
  void WriteSys(const std::string& relative, const std::string& text) {
    std::ofstream(tree_ + "/sys/devices/" + relative) << text;
  }
  std::vector<std::string> Drives(const CString& id) {
    CStringList list;
    list.AddTail(u"stale");  // the list is emptied first
    GetDeviceDrives(id, list);
    std::vector<std::string> out;
    for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(plat::ToUtf8(list.GetNext(pos).GetString()));
    return out;
  }
  std::string DeviceId() { return plat::ToUtf8(FindDeviceDiskNumber(CString(kProduct)).GetString()); }

  std::string tree_;
};

TEST_F(LocatorTest, DeviceWithTwoFatPartitionsGivesBothDrivesInOrder) {
  // testdata/storage/mountinfo: C: /, D: /home, E: and F: the device, G: the card reader.
  std::string id = DeviceId();
  EXPECT_EQ(id, "USB" + kSdbNumber);
  EXPECT_EQ(Drives(plat::FromUtf8(id).c_str()), (std::vector<std::string>{"E:\\", "F:\\"}));
  DWORD partition = 0;
  EXPECT_EQ(plat::ToUtf8(GetDriveUsbDiskNumber(u'F', &partition).GetString()), kSdbNumber);
  EXPECT_EQ(partition, 2u);
}

// Both sides print the device number the same way, also where it is too large for a
// signed int, and a card folder reached through a link lies on the mount of its real path.
TEST_F(LocatorTest, TheCardIsFoundWhateverItsNumberAndThroughALink) {
  for (const char* dev : {"sdb/dev", "sdb/sdb1/dev", "sdb/sdb2/dev"}) {
    std::string path = tree_ + "/sys/devices/" + kDevice + "/block/" + dev;
    std::string minor = ReadLine(path).substr(2);
    std::ofstream(path) << "2048:" << minor;
  }
  std::string real = scratch_ + "/real", link = scratch_ + "/link";
  fs::create_directories(real + "/card");
  fs::create_directory_symlink(real, link);
  Mounts("40 22 2048:17 / " + real + "/card rw - vfat /dev/sdb1 rw\n");
  ASSERT_TRUE(plat::desktop::SetDriveOverrides("E:=" + link + "/card"));
  std::string number = std::to_string((2048u << 20) | 16u);  // above 2^31
  EXPECT_EQ(DeviceId(), "USB" + number);
  EXPECT_EQ(Drives(plat::FromUtf8("USB" + number).c_str()), std::vector<std::string>{"E:\\"});
}

TEST_F(LocatorTest, VolumesOfTheDeviceAreTakenByFileSystem) {
  struct Case {
    const char* type;
    bool taken;
  } cases[] = {
      {"vfat", true},                       // FAT32
      {"msdos", true},                      // FAT
      {"ntfs3", false},                     // NTFS
      {"ntfs", false},   {"exfat", false},  // does not begin with "FAT"
      {"fuseblk", true},                    // the volume information cannot be read: the disk matched
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Mounts(std::string("40 22 8:17 / /media/u/CARD rw - ") + c.type + " /dev/sdb1 rw\n");
    EXPECT_EQ(Drives(plat::FromUtf8("USB" + kSdbNumber).c_str()),
              c.taken ? std::vector<std::string>{"E:\\"} : std::vector<std::string>{});
  }
}

TEST_F(LocatorTest, DrivesAAndCAreNeverTakenEvenOnTheDevice) {
  // The device's first partition is the computer's root, so C: lies on it; A: is a
  // folder on its second partition.
  std::ofstream(tree_ + "/mountinfo") << "22 1 8:17 / / rw - vfat /dev/sdb1 rw\n"
                                      << "40 22 8:18 / /media/u/SECOND rw - vfat /dev/sdb2 rw\n";
  plat::desktop::SetStorageRoots({tree_ + "/sys", tree_ + "/mountinfo"});
  ASSERT_TRUE(plat::desktop::SetDriveOverrides("A:=/media/u/SECOND/floppy"));
  ASSERT_EQ(plat::ToUtf8(GetDriveUsbDiskNumber(u'A', nullptr).GetString()), kSdbNumber);
  ASSERT_EQ(plat::ToUtf8(GetDriveUsbDiskNumber(u'C', nullptr).GetString()), kSdbNumber);
  EXPECT_EQ(Drives(plat::FromUtf8("USB" + kSdbNumber).c_str()), std::vector<std::string>{"D:\\"});
}

TEST_F(LocatorTest, ProductTextIsMatchedWithCase) {
  EXPECT_EQ(plat::ToUtf8(FindDeviceDiskNumber(u"ROAMS+TUNE_RVN-750").GetString()), "");
  WriteSys(std::string(kDevice) + "/model", "ROAMS+TUNE_RVN-750\n");
  EXPECT_EQ(DeviceId(), "");
  EXPECT_EQ(plat::ToUtf8(FindDeviceDiskNumber(u"Card_Reader").GetString()), "USB" + std::to_string((8u << 20) | 32u));
}

TEST_F(LocatorTest, FailedDeviceNumberQueryGivesNoDevice) {
  // The device's disk cannot say its number: no identifier, rather than a guess that
  // could name the card reader's disk.
  fs::remove(tree_ + "/sys/devices/" + kDevice + "/block/sdb/dev");
  testing::internal::CaptureStdout();
  EXPECT_EQ(DeviceId(), "");
  EXPECT_EQ(plat::ToUtf8(GetDriveUsbDiskNumber(u'E', nullptr).GetString()), "");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("DeviceIoControl failed with error: "), std::string::npos);
}

TEST_F(LocatorTest, DriveNumbersNeedADirectAccessDiskOnUsb) {
  WriteSys("pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host7/target7:0:0/7:0:0:0/type", "5\n");  // a CD-ROM
  struct Case {
    char16_t letter;
    std::string number;
    DWORD partition;
  } cases[] = {
      {u'D', "", 99},                                                // the SATA disk
      {u'E', kSdbNumber, 1}, {u'F', kSdbNumber, 2}, {u'G', "", 99},  // USB, but not direct access
      {u'Q', "", 99},                                                // no such drive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.letter));
    DWORD partition = 99;
    EXPECT_EQ(plat::ToUtf8(GetDriveUsbDiskNumber(c.letter, &partition).GetString()), c.number);
    EXPECT_EQ(partition, c.partition);
  }
}

TEST_F(LocatorTest, OsNameFollowsTheVersionTable) {
  struct Case {
    DWORD platform, major, minor, build;
    const char* name;
  } cases[] = {
      {VER_PLATFORM_WIN32_NT, 4, 0, 1381, "Windows NT 4.0"},
      {VER_PLATFORM_WIN32_NT, 5, 0, 2195, "Windows 2000"},
      {VER_PLATFORM_WIN32_NT, 5, 1, 2196, "Windows XP"},
      {VER_PLATFORM_WIN32_NT, 6, 1, 7601, "Windows XP"},  // every later NT too
      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, "Windows 95"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 9, 950, "Windows 95"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222, "Windows 98"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 89, 2223, "Windows 98 SE"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, "Windows ME"},
      {VER_PLATFORM_WIN32s, 3, 10, 0, ""},
  };
  for (const auto& c : cases) {
    plat::desktop::SetReportedVersion(c.platform, c.major, c.minor, c.build);
    EXPECT_EQ(plat::ToUtf8(GetOsName().GetString()), c.name) << c.platform << " " << c.minor << " " << c.build;
  }
}

TEST_F(LocatorTest, OlderSystemsFindNoDrives) {
  CString id = plat::FromUtf8("USB" + kSdbNumber).c_str();
  for (auto [platform, major, minor, build] :
       {std::tuple{VER_PLATFORM_WIN32_NT, 4u, 0u, 1381u}, std::tuple{VER_PLATFORM_WIN32_WINDOWS, 4u, 10u, 2222u},
        std::tuple{VER_PLATFORM_WIN32_WINDOWS, 4u, 90u, 3000u}}) {
    plat::desktop::SetReportedVersion(platform, major, minor, build);
    EXPECT_TRUE(Drives(id).empty()) << plat::ToUtf8(GetOsName().GetString());
  }
  plat::desktop::SetReportedVersion(VER_PLATFORM_WIN32_NT, 5, 0, 2195);
  EXPECT_EQ(Drives(id).size(), 2u);
}

TEST_F(LocatorTest, LogKeepsErrorsDropsNotesAndStaysInItsBuffer) {
  testing::internal::CaptureStdout();
  LogMessage(2, "No more interfaces\n");
  LogMessage(1, "CreateFile failed with error: %d\n", 5);
  LogMessage(1, "%s", std::string(2000, 'x').c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "CreateFile failed with error: 5\n" + std::string(511, 'x'));
}

}  // namespace
