// The updater's file utilities on a card folder mapped to E:.
#include "file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/desktop_fixture.h"
#include "desktop/win32_desktop.h"
#include "kernel/text.h"
#include "program_test_support.h"
#include "user/resource.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A file that cannot be opened gives "".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Strings(const CStringList& list) {
  std::vector<std::string> out;
  // Sorted so that comparisons ignore listing order.
  for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(plat::ToUtf8(list.GetNext(pos).GetString()));
  std::sort(out.begin(), out.end());
  return out;
}

// Every file and folder below a host folder, relative, sorted.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

class FileUtilsTest : public plat::testing::DesktopDeviceTest {
 protected:
  // Creates any missing parent folders on the host below card_, the folder mapped to E:.
  void Put(const std::string& relative, const std::string& bytes = "x") {
    fs::create_directories(fs::path(card_ + "/" + relative).parent_path());
    std::ofstream(card_ + "/" + relative, std::ios::binary) << bytes;
  }
  // A failed ASSERT here ends only this helper, but gtest still marks the test as failed.
  void Mark(const char16_t* path, DWORD attributes) { ASSERT_TRUE(SetFileAttributesW(path, attributes)); }
};

// Expected: read-only and hidden files are deleted anyway, Skins is emptied and removed, Sys
// (system) keeps driver.dll, keep.txt stays by exclusion, and the app folder stays since
// removeFolder is FALSE.
TEST_F(FileUtilsTest, EmptyFolderDeletesEveryFileButKeepsExcludedAndSystemFolders) {
  const char16_t* app = u"E:\\{BDB23F4C-AF46-4148-8BEA-39989953A2FE}";
  Put("{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/app.exe");
  Put("{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/locked.dat");
  Put("{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/hidden.cfg");
  Put("{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/keep.txt");
  Put("{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/Skins/a/b.bmp");
  Put("{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/Skins/c.bmp");
  Put("{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/Sys/driver.dll");
  Mark(u"E:\\{BDB23F4C-AF46-4148-8BEA-39989953A2FE}\\locked.dat", FILE_ATTRIBUTE_READONLY);
  Mark(u"E:\\{BDB23F4C-AF46-4148-8BEA-39989953A2FE}\\hidden.cfg", FILE_ATTRIBUTE_HIDDEN);
  Mark(u"E:\\{BDB23F4C-AF46-4148-8BEA-39989953A2FE}\\Sys", FILE_ATTRIBUTE_SYSTEM);
  CStringList exclusions;
  exclusions.AddTail(u"e:\\{bdb23f4c-af46-4148-8bea-39989953a2fe}\\KEEP.TXT");  // compared without case

  // The trailing "\" is trimmed, so the walker builds "...\keep.txt" with a single separator and
  // the exclusion can match it.
  EXPECT_NE(EmptyFolder(CString(app) + u"\\", FALSE, &exclusions, TRUE, FALSE), 0);
  EXPECT_EQ(Tree(card_), (std::vector<std::string>{"{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/",
                                                   "{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/Sys/",
                                                   "{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/Sys/driver.dll",
                                                   "{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/keep.txt"}));
}

TEST_F(FileUtilsTest, EmptyFolderRemovesItselfOrKeepsSubfoldersAsAsked) {
  Put("f/one");
  Put("f/sub/two");
  // Only "one" is deleted, because without recurse "sub" is never entered.
  EXPECT_NE(EmptyFolder(u"E:\\f", FALSE, nullptr, FALSE, FALSE), 0);  // no recursion: subfolders stay
  EXPECT_EQ(Tree(card_), (std::vector<std::string>{"f/", "f/sub/", "f/sub/two"}));
  // With recursion and removeFolder, "sub" and then "f" itself are removed, leaving the card
  // empty.
  EXPECT_NE(EmptyFolder(u"E:\\f", TRUE, nullptr, TRUE, FALSE), 0);
  EXPECT_TRUE(Tree(card_).empty());
  // "f" is gone now, so its search fails, it is not a folder, and the result is 0.
  EXPECT_EQ(EmptyFolder(u"E:\\f", FALSE, nullptr, TRUE, FALSE), 0);  // cannot be searched
  EXPECT_EQ(EmptyFolder(u"", FALSE, nullptr, TRUE, FALSE), 0);
  fs::create_directories(card_ + "/empty");
  // An existing empty folder counts as searched and gives 1.
  EXPECT_EQ(EmptyFolder(u"E:\\empty", FALSE, nullptr, TRUE, FALSE), 1);
}

TEST_F(FileUtilsTest, EmptyFolderNeverReachesThroughALink) {
  std::string outside = scratch_ + "/home";
  fs::create_directories(outside);
  std::ofstream(outside + "/letter.txt") << "mine";
  Put("f/inner.txt");
  fs::create_directory_symlink(outside, card_ + "/f/to-home");
  fs::create_symlink(card_ + "/f/inner.txt", card_ + "/f/alias.txt");
  // The link to the outside folder must not be walked into. The file link is deleted as an entry
  // of "f", and the real inner.txt goes as well.
  EmptyFolder(u"E:\\f", FALSE, nullptr, TRUE, FALSE);
  EXPECT_EQ(ReadFile(outside + "/letter.txt"), "mine");
  EXPECT_FALSE(fs::exists(card_ + "/f/inner.txt"));
  EXPECT_FALSE(fs::is_symlink(card_ + "/f/alias.txt"));
}

TEST_F(FileUtilsTest, DeleteFileForcedClearsReadOnlyAndReportsOnlyARealFailure) {
  Put("ro.txt");
  Mark(u"E:\\ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(DeleteFileForced(u"E:\\ro.txt"));
  EXPECT_FALSE(fs::exists(card_ + "/ro.txt"));
  // The file is gone, so both delete tries fail.
  EXPECT_FALSE(DeleteFileForced(u"E:\\ro.txt"));
}

TEST_F(FileUtilsTest, ListFilesMatchesExtensionsWithoutCaseAndSeparatesHiddenOnes) {
  for (const char* f : {"a.bmp", "b.Bmp", "c.bmpx", "d.BMP", "e.txt", "noext", "sub/f.bmp", "hid/g.bmp", "h.bmp"})
    Put(std::string("skin/") + f);
  Mark(u"E:\\skin\\h.bmp", FILE_ATTRIBUTE_HIDDEN);
  Mark(u"E:\\skin\\hid", FILE_ATTRIBUTE_SYSTEM);
  CStringList filters;
  filters.AddTail(u".BMP");

  CStringList visible;
  // Matches: a.bmp, b.Bmp and d.BMP by case-free extension, and sub/f.bmp through recursion.
  // c.bmpx, e.txt and noext fail the filter. hidden h.bmp and the system folder hid are skipped.
  ListFiles(u"E:\\skin", &filters, TRUE, nullptr, visible, FALSE, nullptr);
  EXPECT_EQ(Strings(visible), (std::vector<std::string>{"E:\\skin\\a.bmp", "E:\\skin\\b.Bmp", "E:\\skin\\d.BMP",
                                                        "E:\\skin\\sub\\f.bmp"}));
  CStringList all, hidden;
  ListFiles(u"E:\\skin\\", &filters, TRUE, nullptr, all, TRUE, &hidden);
  // With hidden and system entries included, hid/g.bmp and h.bmp join the four above: 6.
  EXPECT_EQ(all.GetCount(), 6);
  EXPECT_EQ(Strings(hidden), (std::vector<std::string>{"E:\\skin\\h.bmp"}));  // the file's own mark only
  CStringList unfiltered;
  ListFiles(u"E:\\skin", nullptr, FALSE, nullptr, unfiltered, TRUE, nullptr);
  // No recursion and no filter: a, b, c, d, e, noext and h in skin itself make 7.
  EXPECT_EQ(unfiltered.GetCount(), 7);  // files of the folder itself, every extension
  BOOL cancel = TRUE;
  CStringList none;
  // The cancel flag is set before the first entry, so nothing is appended.
  ListFiles(u"E:\\skin", nullptr, TRUE, &cancel, none, TRUE, nullptr);
  EXPECT_TRUE(none.IsEmpty());
}

TEST_F(FileUtilsTest, MoveFileTreeTwoFoldersDeepAcrossFileSystems) {
  // The extraction folder lies on disk, the card in memory (/dev/shm is tmpfs).
  std::string shm = "/dev/shm/pcupdater-test-" + std::to_string(getpid());
  // Clears leftovers from an earlier run with the same process id.
  fs::remove_all(shm);
  fs::create_directories(shm + "/{BDB23F4C-AF46-4148-8BEA-39989953A2FE}");
  std::ofstream(shm + "/nk.bin") << "old image";
  std::ofstream(shm + "/mine.txt") << "the user's";
  // Maps E: to the card folder and F: to the tmpfs folder, so the move crosses file systems.
  ASSERT_TRUE(plat::desktop::SetDriveOverrides("E:=" + card_ + ";F:=" + shm));
  Put("PND_firmware/nk.bin", "new image");
  Put("PND_firmware/{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/Skins/Day/back.bmp", "day");
  Put("PND_firmware/{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/app.exe", "app");
  Mark(u"E:\\PND_firmware\\{BDB23F4C-AF46-4148-8BEA-39989953A2FE}\\app.exe", FILE_ATTRIBUTE_HIDDEN);

  // nk.bin replaces the old image without a prompt, mine.txt is not touched, and the hidden mark
  // travels with app.exe.
  EXPECT_TRUE(MoveFileTree(u"E:\\PND_firmware\\", u"F:\\", nullptr, TRUE, nullptr));
  EXPECT_EQ(ReadFile(shm + "/nk.bin"), "new image");
  EXPECT_EQ(ReadFile(shm + "/{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/Skins/Day/back.bmp"), "day");
  EXPECT_EQ(ReadFile(shm + "/mine.txt"), "the user's");
  EXPECT_TRUE(GetFileAttributesW(u"F:\\{BDB23F4C-AF46-4148-8BEA-39989953A2FE}\\app.exe") & FILE_ATTRIBUTE_HIDDEN);
  // Only files are moved, so the emptied source folders remain.
  EXPECT_EQ(Tree(card_ + "/PND_firmware"),
            (std::vector<std::string>{"{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/",
                                      "{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/Skins/",
                                      "{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/Skins/Day/"}));
  // The listing is empty, so ShellMoveFiles returns TRUE at once.
  EXPECT_TRUE(MoveFileTree(u"E:\\PND_firmware\\", u"F:\\", nullptr, TRUE, nullptr));  // nothing left to move
  fs::remove_all(shm);
}

TEST_F(FileUtilsTest, MoveFileTreeReplacesOnlyTheLeadingRoot) {
  // The root's text again further down must stay as it is.
  Put("a/x/a/x/file", "deep");
  // Only the first "a\x\" is swapped for "b\", so the nested "a\x" stays in the destination path.
  EXPECT_TRUE(MoveFileTree(u"E:\\a\\x\\", u"E:\\b\\", nullptr, TRUE, nullptr));
  EXPECT_EQ(ReadFile(card_ + "/b/a/x/file"), "deep");
}

TEST_F(FileUtilsTest, MoveFileTreeReportsAFailedMove) {
  Put("from/ok.bin");
  // A folder named ok.bin stands where the file must go, so the shell move fails.
  Put("to/ok.bin/blocker");  // a folder where the file must go
  EXPECT_FALSE(MoveFileTree(u"E:\\from\\", u"E:\\to\\", nullptr, TRUE, nullptr));
}

TEST_F(FileUtilsTest, MakeDirectoryPathMakesEveryMissingFolder) {
  EXPECT_TRUE(MakeDirectoryPath(u"E:\\a\\b\\c\\"));
  EXPECT_TRUE(fs::is_directory(card_ + "/a/b/c"));
  EXPECT_TRUE(MakeDirectoryPath(u"E:\\a\\d\\file.txt"));  // the folder part only
  EXPECT_TRUE(fs::is_directory(card_ + "/a/d"));
  EXPECT_FALSE(fs::exists(card_ + "/a/d/file.txt"));
  EXPECT_TRUE(MakeDirectoryPath(u"E:\\a\\b\\c\\"));  // all there already
  Put("plain");
  // "plain" is a file, so creating "E:\plain" fails and no further folder is tried.
  EXPECT_FALSE(MakeDirectoryPath(u"E:\\plain\\sub\\"));
}

// A folder that cannot be made tells why, as the system said: a read-only card is not a
// missing path.
TEST_F(FileUtilsTest, MakeDirectoryPathKeepsTheSystemsReason) {
  updater_test::Writable(card_, false);
  // Cleared so that a stale code cannot satisfy the check below.
  SetLastError(0);
  EXPECT_FALSE(MakeDirectoryPath(u"E:\\new\\sub\\"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  updater_test::Writable(card_, true);
  Put("plain");
  EXPECT_FALSE(MakeDirectoryPath(u"E:\\plain\\sub\\"));
  // The last-error restored after the failed create is the one checked here.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));  // a file stands where the folder goes
}

TEST_F(FileUtilsTest, DirectoryPartEndsWithTheLastBackslash) {
  struct Case {
    const char16_t* path;
    const char* part;
  } cases[] = {
      {u"E:\\a\\b.txt", "E:\\a\\"}, {u"E:\\a\\", "E:\\a\\"}, {u"E:\\", "E:\\"}, {u"name", ""}, {u"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::ToUtf8(GetDirectoryPart(c.path).GetString()), c.part);
}

// A .res image with one resource of string type "ZIP" and id 139.
const std::string& ArchiveRes() {
  // Built once in a function-local static, so the data() and size() calls at registration refer to
  // the same buffer.
  static const std::string image = [] {
    auto u32 = [](std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
    std::string s;
    u32(s, 0), u32(s, 32), u16(s, 0xFFFF), u16(s, 0), u16(s, 0xFFFF), u16(s, 0);
    s.append(16, '\0');
    std::string data = "PK\x05\x06 an archive's bytes";
    u32(s, static_cast<uint32_t>(data.size()));
    u32(s, 36);
    for (char16_t c : std::u16string(u"ZIP")) u16(s, c);
    u16(s, 0), u16(s, 0xFFFF), u16(s, 139);
    u32(s, 0), u16(s, 0x30), u16(s, 0x409), u32(s, 0), u32(s, 0);
    s += data;
    while (s.size() % 4) s += '\0';
    return s;
  }();
  return image;
}

TEST_F(FileUtilsTest, WriteResourceToFileWritesExactlyTheResource) {
  // A static, so the resources are registered once per process even if the test runs again.
  static const int registered = plat::res::RegisterProgramResources(ArchiveRes().data(), ArchiveRes().size(), "test");
  (void)registered;
  // The file is 500 bytes; the expected content below is shorter, so any leftover bytes would
  // show.
  std::ofstream(card_ + "/GPS.zip") << std::string(500, 'o');  // a longer file from an earlier run
  EXPECT_TRUE(WriteResourceToFile(u"E:\\GPS.zip", u"ZIP", 139));
  EXPECT_EQ(ReadFile(card_ + "/GPS.zip"), std::string("PK\x05\x06 an archive's bytes"));
  // Id 140 does not exist, so the function fails before any file is opened.
  EXPECT_FALSE(WriteResourceToFile(u"E:\\none.zip", u"ZIP", 140));  // no such resource
  EXPECT_FALSE(fs::exists(card_ + "/none.zip"));
  // An earlier copy that cannot be replaced is reported, never silently used.
  Mark(u"E:\\GPS.zip", FILE_ATTRIBUTE_READONLY);
  // Opening a read-only file for writing fails, so FALSE is returned and the old copy is left as
  // it is.
  EXPECT_FALSE(WriteResourceToFile(u"E:\\GPS.zip", u"ZIP", 139));
  // The missing folder is not created, so opening the file fails.
  EXPECT_FALSE(WriteResourceToFile(u"E:\\missing\\GPS.zip", u"ZIP", 139));
}

}  // namespace
