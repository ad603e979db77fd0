// The desktop's drive table, path mapping, private folder, per-user mutex and move.
#include "desktop/desktop.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop/desktop_fixture.h"
#include "desktop/win32_desktop.h"
#include "kernel/errors.h"
#include "kernel/sync.h"
#include "kernel/text.h"

namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, so a file deep in the scratch sysfs tree needs one call; the
// file is truncated and rewritten, and empty bytes leave an empty file, which SetUp uses for a
// mountinfo with no mounts.
void WriteHost(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The whole file as raw bytes; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every test here sees an empty scratch sysfs and mountinfo instead of the host's, so the drive
// table holds C: and the fixture's E: override until a test adds disks or mounts.
class DesktopTest : public plat::testing::DesktopDeviceTest {
 protected:
  void SetUp() override {
    DesktopDeviceTest::SetUp();
    fs::create_directories(scratch_ + "/sys/block");
    mountinfo_ = scratch_ + "/mountinfo";
    WriteHost(mountinfo_, "");
    // Only sys and mountinfo are given, so byUuid keeps its default; the call also drops any drive
    // table built from earlier roots.
    plat::desktop::SetStorageRoots({scratch_ + "/sys", mountinfo_});
  }
  // A whole disk "name" with device number major:minor in the scratch sysfs.
  void AddDisk(const std::string& name, const std::string& dev) {
    // Writes only the disk's dev file; a partition needs its own dev file and, where numbered, a
    // partition file, as the tests below add.
    WriteHost(scratch_ + "/sys/block/" + name + "/dev", dev + "\n");
  }

  std::string mountinfo_;
};

TEST_F(DesktopTest, DriveTableTakesBlockMountsInOrderOnceEach) {
  AddDisk("sda", "8:0");
  WriteHost(scratch_ + "/sys/block/sda/sda1/dev", "8:1\n");
  WriteHost(scratch_ + "/sys/block/sda/sda1/partition", "1\n");
  AddDisk("sdb", "8:16");
  WriteHost(mountinfo_,
            "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
            "23 22 0:21 / /proc rw - proc proc rw\n"  // no block device
            "30 22 8:16 / /media/u/My\\040Card rw - vfat /dev/sdb rw\n"
            "31 22 8:16 / /mnt/again rw - vfat /dev/sdb rw\n"    // same device: first mount only
            "32 22 8:1 /srv /mnt/bind rw - ext4 /dev/sda1 rw\n"  // bind mount
            "garbage line\n");
  // Clears the fixture's E: override so the table holds only what sysfs and mountinfo give.
  plat::desktop::SetDriveOverrides("");
  auto table = plat::desktop::DriveTable();
  std::map<char, std::string> expected{{'C', "/"}, {'D', "/media/u/My Card"}};
  // Trace: 8:0 and 8:1 exist but 0:21 does not, so /proc is skipped; 8:16's first mount becomes D:
  // with mountinfo's \040 turned back into a blank; its second mount and the /srv bind mount of
  // 8:1 are dropped, the garbage line is ignored, and the mount at / gets no letter besides C:.
  EXPECT_EQ(table, expected);
}

TEST_F(DesktopTest, DriveOverridesAreCheckedWhole) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"E:=/a;f:=/b", true}, {"E:=/a,F:=/b", true}, {"", true},     {"E:=relative", false},
      {"E=/a", false},       {"1:=/a", false},      {"E:=", false}, {"E:=/a;junk", false},
  };
  for (const auto& c : cases) {
    // Q: is set again before each case, so a rejected text must leave exactly this override in
    // place, even "E:=/a;junk" whose first entry alone is valid.
    plat::desktop::SetDriveOverrides("Q:=/before");
    EXPECT_EQ(plat::desktop::SetDriveOverrides(c.text), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(plat::desktop::DriveFolder('Q'), "/before") << c.text;
    }  // nothing changed
  }
  // A lower-case letter is accepted both in the text and by DriveFolder, and overrides add to the
  // table without displacing C:.
  plat::desktop::SetDriveOverrides("E:=/a;f:=/b");
  EXPECT_EQ(plat::desktop::DriveFolder('f'), "/b");
  EXPECT_EQ(plat::desktop::DriveFolder('C'), "/");
}

TEST_F(DesktopTest, DriveLettersNameFilesBelowTheirFolders) {
  HANDLE h = CreateFileW(u"E:\\Maps\\Europe.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // CREATE_ALWAYS makes no missing folders on the way, so the create fails until Maps exists.
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);  // no such folder yet
  ASSERT_TRUE(CreateDirectoryW(u"e:\\Maps", nullptr));
  // "maps" finds the folder made as "Maps", and the file lands on the host under the folder's real
  // name.
  h = CreateFileW(u"E:\\maps\\Europe.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "data", 4, &written, nullptr));
  CloseHandle(h);
  EXPECT_EQ(ReadFile(card_ + "/Maps/Europe.bin"), "data");
  EXPECT_NE(GetFileAttributesW(u"E:\\MAPS\\EUROPE.BIN"), INVALID_FILE_ATTRIBUTES);  // names match without case
  // ".." stops at the drive's folder; a drive without a folder names nothing.
  EXPECT_NE(GetFileAttributesW(u"E:\\..\\..\\Maps\\Europe.bin"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(u"Q:\\x"), INVALID_FILE_ATTRIBUTES);
  // A rooted path without a letter lies on C:, the host's root.
  std::u16string rooted = plat::FromUtf8(card_ + "/Maps/Europe.bin");
  // card_ is an absolute host path, so with '/' separators and no letter it names the same file
  // through C:.
  EXPECT_NE(GetFileAttributesW(rooted.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DesktopTest, FreeSpaceIsTheVolumesOrTheInjectedValue) {
  ULARGE_INTEGER free{}, total{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"E:\\", &free, &total, nullptr));
  EXPECT_GT(total.QuadPart, 0u);
  // From here on E: reports exactly 99999999 free bytes; C: below still asks its own volume.
  plat::InjectDiskSpace(u"E:\\", 99999999, 128000000);
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"E:\\", &free, &total, nullptr));
  EXPECT_EQ(free.QuadPart, 99999999u);
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\", &free, nullptr, nullptr));
  EXPECT_NE(free.QuadPart, 99999999u);  // other drives keep their own
}

// Returns 0 when the call fails, after the failing expectation has logged the last error.
DWORD SerialOf(const char16_t* root) {
  DWORD serial = 0;
  WCHAR fileSystem[16] = {};
  EXPECT_TRUE(GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, fileSystem, 16)) << GetLastError();
  return serial;
}

// Two folders standing in for cards are told apart by their serials, and one folder
// keeps its serial however it is reached.
TEST_F(DesktopTest, FoldersStandingInForCardsHaveSerialsOfTheirOwn) {
  // mountinfo puts the host's root on 8:1, an ext4 volume, so every folder below it is a plain
  // folder with no FAT serial to report.
  WriteHost(mountinfo_, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
  AddDisk("sda", "8:0");
  WriteHost(scratch_ + "/sys/block/sda/sda1/dev", "8:1\n");
  fs::create_directories(scratch_ + "/other");
  fs::create_symlink(card_, scratch_ + "/link");
  // G: reaches card_ through a symbolic link; E: and F: are distinct folders on the same volume.
  plat::desktop::SetDriveOverrides("E:=" + card_ + ";F:=" + scratch_ + "/other;G:=" + scratch_ + "/link");
  const DWORD card = SerialOf(u"E:\\");
  EXPECT_NE(card, SerialOf(u"F:\\"));
  EXPECT_EQ(card, SerialOf(u"E:\\"));
  EXPECT_EQ(card, SerialOf(u"G:\\"));  // the same folder through a link
  // After the rename E: is pointed at the new name; the serial must follow the folder, not its
  // path.
  fs::rename(card_, scratch_ + "/moved");
  plat::desktop::SetDriveOverrides("E:=" + scratch_ + "/moved");
  EXPECT_EQ(SerialOf(u"E:\\"), card);  // the same folder under another name
}

// A FAT or exFAT card mounted as the drive reports its own volume's serial, which by-uuid
// names; where by-uuid names no volume of that device, the folder's own serial stands.
TEST_F(DesktopTest, AFatCardReportsItsOwnSerial) {
  // Worked case: the card is mounted from 8:17, which the scratch sysfs names sdb1, so in the
  // exfat case the link 89AB-cdef leads to sdb1 and its digits, without the dash and in upper
  // case, give 0x89ABCDEF, while 0123-4567 belongs to sdc1 and is passed over.
  struct Case {
    const char* type;
    const char* uuids;  // "NAME>DEVICE" links, blank-separated
    DWORD serial;       // 0: the folder's own
  } cases[] = {
      {"vfat", "ABCD-1234>sdb1 1111-2222>sdc1", 0xABCD1234},
      {"exfat", "0123-4567>sdc1 89AB-cdef>sdb1", 0x89ABCDEF},
      {"msdos", "ABCD-1234>sdc1", 0},          // another card's
      {"vfat", "b51f3a4e-0000-4f1c>sdb1", 0},  // not a FAT serial
      {"ext4", "ABCD-1234>sdb1", 0},           // not a FAT volume
  };
  AddDisk("sdb", "8:16");
  WriteHost(scratch_ + "/sys/block/sdb/sdb1/dev", "8:17\n");
  WriteHost(scratch_ + "/sys/block/sdb/sdb1/partition", "1\n");
  AddDisk("sdc", "8:32");
  WriteHost(scratch_ + "/sys/block/sdc/sdc1/dev", "8:33\n");
  WriteHost(scratch_ + "/sys/block/sdc/sdc1/partition", "1\n");
  plat::desktop::SetDriveOverrides("E:=" + card_);
  const std::string byUuid = scratch_ + "/by-uuid";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.uuids);
    // The by-uuid folder is made afresh each pass so no link of an earlier case can name the card.
    fs::remove_all(byUuid);
    fs::create_directories(byUuid);
    std::istringstream links(c.uuids);
    // Each "NAME>DEVICE" becomes a link by-uuid/NAME with the target ../../DEVICE, the form
    // /dev/disk/by-uuid links take.
    for (std::string link; links >> link;)
      fs::create_symlink("../../" + link.substr(link.find('>') + 1), byUuid + "/" + link.substr(0, link.find('>')));
    // The card folder itself is the mount point of sdb1 (8:17), with the case's file system type.
    WriteHost(mountinfo_,
              "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 8:17 / " + card_ + " rw - " + c.type + " /dev/sdb1 rw\n");
    // Set again each pass, which also drops the drive table built for the previous case.
    plat::desktop::SetStorageRoots({scratch_ + "/sys", mountinfo_, byUuid});
    const DWORD serial = SerialOf(u"E:\\");
    if (c.serial) {
      EXPECT_EQ(serial, c.serial);
    } else {
      // For the fallback cases by-uuid is pointed at a folder that does not exist, so no volume is
      // named; the serial found above must equal this plain folder's serial.
      plat::desktop::SetStorageRoots({scratch_ + "/sys", mountinfo_, scratch_ + "/none"});
      EXPECT_EQ(serial, SerialOf(u"E:\\"));  // what the folder reports with no volume named
    }
  }
}

TEST_F(DesktopTest, LogicalDriveStringsListTheTableAndAskForRoom) {
  // Trace: C:, E: and G: each take "X:\" and a NUL, 4 characters, so the list is 12 characters and
  // 13 with the final NUL; G: is listed although it shares E:'s folder.
  plat::desktop::SetDriveOverrides("E:=" + card_ + ";G:=" + card_);
  WCHAR small[4];
  // A buffer too small gets back the room needed, final NUL included; a buffer that fits gets the
  // length written, final NUL excluded.
  DWORD needed = GetLogicalDriveStringsW(4, small);
  EXPECT_EQ(needed, 13u);  // "C:\0E:\0G:\0" and the final NUL
  WCHAR list[32];
  ASSERT_EQ(GetLogicalDriveStringsW(32, list), 12u);
  EXPECT_EQ(std::u16string(list, 12), std::u16string(u"C:\\\0E:\\\0G:\\\0", 12));
}

TEST_F(DesktopTest, PrivateFolderIsMadeTightAndRefusesALinkOrAForeignOwner) {
  std::string base = scratch_ + "/base";
  fs::create_directories(base);
  std::string folder;
  // The folder is made below base as pcdesktop-<effective uid>, with mode 0700.
  ASSERT_EQ(plat::desktop::PrivateFolder(base, folder), 0u);
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The mode is loosened outside the call; since the folder is this user's own, the next call
  // tightens it back.
  chmod(folder.c_str(), 0755);  // loosened by someone: ours, so it is tightened again
  ASSERT_EQ(plat::desktop::PrivateFolder(base, folder), 0u);
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string linked = scratch_ + "/linked";
  fs::create_directories(linked);
  // The link in place of the folder points at a folder that exists (made just after), so the
  // refusal comes from its being a link, not from a missing target.
  fs::create_directory_symlink(scratch_ + "/elsewhere", linked + "/pcdesktop-" + std::to_string(geteuid()));
  fs::create_directories(scratch_ + "/elsewhere");
  std::string out = "untouched";
  EXPECT_EQ(plat::desktop::PrivateFolder(linked, out), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A refusal leaves the output string as it was.
  EXPECT_EQ(out, "untouched");

  if (geteuid() != 0) GTEST_SKIP() << "a folder of another owner needs root to make";
  std::string foreign = scratch_ + "/foreign";
  // As root the folder's name is pcdesktop-0; handing it to another uid makes it foreign.
  fs::create_directories(foreign + "/pcdesktop-0");
  ASSERT_EQ(chown((foreign + "/pcdesktop-0").c_str(), 65534, 65534), 0);
  EXPECT_EQ(plat::desktop::PrivateFolder(foreign, out), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(DesktopTest, TempPathIsThePrivateFolderInDriveForm) {
  // The base is reset right after the calls, before any ASSERT can end the test, since TearDown
  // does not reset it.
  plat::desktop::SetPrivateBase(scratch_);
  WCHAR buffer[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH, buffer);
  // With room for 3 characters the call returns the room needed, the length plus the terminating
  // NUL.
  DWORD tooSmall = GetTempPathW(3, buffer);
  plat::desktop::SetPrivateBase("");
  ASSERT_GT(length, 0u);
  EXPECT_EQ(tooSmall, length + 1);  // the room needed
  std::u16string path(buffer, length);
  // The drive form is C: plus the host path with each '/' turned to '\', ending in a separator.
  std::u16string expected = plat::FromUtf8("C:" + scratch_ + "/pcdesktop-" + std::to_string(geteuid()) + "/");
  for (auto& c : expected)
    if (c == u'/') c = u'\\';
  EXPECT_EQ(path, expected);
}

// The unzip library is loaded and run by host path, from folders the program knows by
// their drive paths: both directions must agree with the file calls.
TEST_F(DesktopTest, DrivePathsAndHostPathsNameTheSameFiles) {
  fs::create_directories(card_ + "/Maps/Europe");
  struct Case {
    std::u16string drive;
    std::string host;
  };
  const Case known[] = {
      {u"E:\\Maps\\", card_ + "/Maps"},
      {u"e:\\maps\\EUROPE", card_ + "/Maps/Europe"},
      {u"E:\\", card_},
      {u"C:\\", "/"},
  };
  for (const Case& c : known) {
    EXPECT_EQ(plat::desktop::HostPathOf(c.drive), c.host) << plat::ToUtf8(c.drive);
    // Going back through DrivePathOf and forward again must land on the same host path.
    std::u16string back = plat::desktop::DrivePathOf(c.host);
    EXPECT_EQ(plat::desktop::HostPathOf(back), c.host) << plat::ToUtf8(back);
  }
  EXPECT_EQ(plat::desktop::DrivePathOf(card_ + "/Maps/Europe"), u"E:\\Maps\\Europe");
  // card_ also lies under C:'s "/", but E:'s folder holds it more closely, so E: names it.
  EXPECT_EQ(plat::desktop::DrivePathOf(card_), u"E:\\");
  EXPECT_EQ(plat::desktop::DrivePathOf("/usr/lib"), u"C:\\usr\\lib");
  // A name that holds nothing, or a drive without a folder, gives no host path.
  EXPECT_EQ(plat::desktop::HostPathOf(u"E:\\Nothing\\"), std::nullopt);
  EXPECT_EQ(plat::desktop::HostPathOf(u"Q:\\"), std::nullopt);

  plat::desktop::SetPrivateBase(scratch_);
  WCHAR temp[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH, temp);
  plat::desktop::SetPrivateBase("");
  // The temporary path ends in a separator, yet its host path has no trailing '/'.
  EXPECT_EQ(plat::desktop::HostPathOf(std::u16string(temp, length)),
            scratch_ + "/pcdesktop-" + std::to_string(geteuid()));
}

TEST_F(DesktopTest, UserMutexIsHeldUntilItsHandleCloses) {
  plat::desktop::SetPrivateBase(scratch_);
  // The first open of a name leaves last error 0; a second open of the same name still gets a
  // handle, but with ERROR_ALREADY_EXISTS.
  HANDLE first = CreateUserMutexW(u"Updater {44}");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  HANDLE second = CreateUserMutexW(u"Updater {44}");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // A different name is held apart from the first.
  HANDLE other = CreateUserMutexW(u"Another");
  EXPECT_EQ(GetLastError(), 0u);
  // Only once both handles of the name are closed does a new open report the name as fresh.
  CloseHandle(second);
  CloseHandle(first);
  HANDLE third = CreateUserMutexW(u"Updater {44}");
  EXPECT_EQ(GetLastError(), 0u);
  CloseHandle(third);
  CloseHandle(other);
  plat::desktop::SetPrivateBase("");
}

TEST_F(DesktopTest, MarksStayWithTheFileBeyondTheProcess) {
  const char kName[] = "user.nav.attributes";
  WriteHost(card_ + "/set.txt", "x");
  WriteHost(card_ + "/other.txt", "x");
  WriteHost(card_ + "/odd.txt", "x");
  fs::create_directories(card_ + "/Folder");
  // Hidden and system are the Win32 bits 2 and 4, so the stored decimal text is "6".
  ASSERT_TRUE(SetFileAttributesW(u"E:\\set.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  char text[16] = {};
  ssize_t n = getxattr((card_ + "/set.txt").c_str(), kName, text, sizeof text);
  // The set call succeeds there too, the marks going to a FAT attribute byte or the process's
  // table, so only the attribute check is skipped.
  if (n < 0) GTEST_SKIP() << "no user extended attributes on this file system";
  EXPECT_EQ(std::string(text, static_cast<size_t>(n)), "6");
  // Marked by another process: the calls and a search see it.
  ASSERT_EQ(setxattr((card_ + "/other.txt").c_str(), kName, "2", 1, 0), 0);
  ASSERT_EQ(setxattr((card_ + "/Folder").c_str(), kName, "4", 1, 0), 0);
  ASSERT_EQ(setxattr((card_ + "/odd.txt").c_str(), kName, "x9", 2, 0), 0);  // not ours: ignored
  EXPECT_EQ(GetFileAttributesW(u"E:\\other.txt"), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(GetFileAttributesW(u"E:\\odd.txt"), FILE_ATTRIBUTE_NORMAL);
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(u"E:\\Fold*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // The folder's "4" is the system mark, added to the directory bit the file system reports.
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM);
  FindClose(find);
  // Cleared marks leave nothing behind.
  ASSERT_TRUE(SetFileAttributesW(u"E:\\set.txt", FILE_ATTRIBUTE_NORMAL));
  // Clearing every mark removes the attribute rather than storing "0".
  EXPECT_LT(getxattr((card_ + "/set.txt").c_str(), kName, text, sizeof text), 0);
}

// A move list as the shell takes it.
std::u16string List(std::initializer_list<std::u16string> items) {
  std::u16string out;
  for (auto& i : items) out += i + u'\0';
  return out + u'\0';
}

SHFILEOPSTRUCTW MoveOp(const std::u16string& from, const std::u16string& to) {
  // pFrom and pTo point into the caller's strings, so those must outlive op; FOF_MULTIDESTFILES
  // pairs the n-th source with the n-th destination.
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_MOVE;
  op.pFrom = from.c_str();
  op.pTo = to.c_str();
  op.fFlags = FOF_MULTIDESTFILES | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR;
  return op;
}

TEST_F(DesktopTest, ShellMoveCrossesFileSystemsMakesFoldersAndReplaces) {
  // F: lies in /dev/shm, a memory file system on Linux, so where scratch is on disk the move
  // cannot be a plain rename; the pid keeps concurrent runs apart.
  std::string shm = "/dev/shm/desktop-test-" + std::to_string(getpid());
  fs::remove_all(shm);
  fs::create_directories(shm);
  plat::desktop::SetDriveOverrides("E:=" + card_ + ";F:=" + shm);
  WriteHost(card_ + "/a.bin", "new a");
  WriteHost(card_ + "/sub/b.bin", "new b");
  // F:\a.bin exists beforehand, so the move must replace it.
  WriteHost(shm + "/a.bin", "old a");
  ASSERT_TRUE(SetFileAttributesW(u"E:\\sub\\b.bin", FILE_ATTRIBUTE_HIDDEN));
  std::u16string from = List({u"E:\\a.bin", u"E:\\sub\\b.bin"});
  // x\y does not exist on F: and must be made on the way.
  std::u16string to = List({u"F:\\a.bin", u"F:\\x\\y\\b.bin"});
  auto op = MoveOp(from, to);
  EXPECT_EQ(SHFileOperationW(&op), 0);
  EXPECT_FALSE(op.fAnyOperationsAborted);
  EXPECT_EQ(ReadFile(shm + "/a.bin"), "new a");
  EXPECT_EQ(ReadFile(shm + "/x/y/b.bin"), "new b");
  EXPECT_FALSE(fs::exists(card_ + "/a.bin"));
  EXPECT_FALSE(fs::exists(card_ + "/sub/b.bin"));
  EXPECT_TRUE(GetFileAttributesW(u"F:\\x\\y\\b.bin") & FILE_ATTRIBUTE_HIDDEN);                   // marks go along
  for (auto& e : fs::directory_iterator(shm + "/x/y")) EXPECT_EQ(e.path().filename(), "b.bin");  // no leftovers
  fs::remove_all(shm);
}

TEST_F(DesktopTest, ShellMoveStopsAtTheFirstFailureAndSaysSo) {
  // "two" is never written, so the second pair fails; "one" before it is moved, and "three" after
  // it is never tried.
  WriteHost(card_ + "/one", "1");
  WriteHost(card_ + "/three", "3");
  std::u16string from = List({u"E:\\one", u"E:\\two", u"E:\\three"});
  std::u16string to = List({u"E:\\out\\one", u"E:\\out\\two", u"E:\\out\\three"});
  auto op = MoveOp(from, to);
  // A failed list returns nonzero and sets fAnyOperationsAborted.
  EXPECT_NE(SHFileOperationW(&op), 0);
  EXPECT_TRUE(op.fAnyOperationsAborted);
  EXPECT_TRUE(fs::exists(card_ + "/out/one"));
  EXPECT_TRUE(fs::exists(card_ + "/three"));  // not reached
  EXPECT_FALSE(fs::exists(card_ + "/out/three"));
}

TEST_F(DesktopTest, ShellMoveCarriesALinkItselfNeverItsTarget) {
  WriteHost(card_ + "/maps/europe", "inside");
  WriteHost(scratch_ + "/outside/secret", "keep");
  // inner points inside the card, outer at a file outside it.
  fs::create_symlink(card_ + "/maps/europe", card_ + "/inner");
  fs::create_symlink(scratch_ + "/outside/secret", card_ + "/outer");
  std::u16string from = List({u"E:\\inner"});
  std::u16string to = List({u"E:\\moved\\inner"});
  auto op = MoveOp(from, to);
  EXPECT_EQ(SHFileOperationW(&op), 0);
  // The link itself arrives; its target stays where it was, with its bytes.
  EXPECT_TRUE(fs::is_symlink(card_ + "/moved/inner"));
  EXPECT_EQ(ReadFile(card_ + "/maps/europe"), "inside");
  // A link that leaves the drive is refused like any path that does.
  std::u16string from2 = List({u"E:\\outer"});
  std::u16string to2 = List({u"E:\\moved\\outer"});
  auto op2 = MoveOp(from2, to2);
  // Here the shell call's result is the Win32 error itself.
  EXPECT_EQ(SHFileOperationW(&op2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(scratch_ + "/outside/secret"), "keep");
  // Refused before anything moved: the link stays and its target is unchanged.
  EXPECT_TRUE(fs::is_symlink(card_ + "/outer"));
}

}  // namespace
