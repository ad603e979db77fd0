// How the device file system behaves: FAT-like names below the device folder, Win32
// file and search calls, change notifications.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "kernel/time.h"
#include "testing/device_test.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::DeviceTest;

// Builds the device tree on the host before each test: five files in DataStorage/Music, an empty
// Sub folder there and an empty SDMMC folder. The names are chosen for the search tests.
// "_first.wma" lists before "a.mp3" only if names are compared with letters folded to lower case,
// since '_' sorts after upper-case letters but before lower-case ones. a.mp3 holds exactly 5 bytes
// ("ID3-a"), which the size checks rely on.
class FilesTest : public DeviceTest {
 protected:
  // A small device: two volumes, one with music, an empty card.
  void SetUp() override {
    DeviceTest::SetUp();
    WriteHostFile("DataStorage/Music/a.mp3", "ID3-a");
    WriteHostFile("DataStorage/Music/B.mp3", "b");
    WriteHostFile("DataStorage/Music/c.MP3", "c");
    WriteHostFile("DataStorage/Music/noext", "n");
    WriteHostFile("DataStorage/Music/_first.wma", "u");
    fs::create_directories(HostPath("DataStorage/Music/Sub"));
    fs::create_directories(HostPath("SDMMC"));
  }

  // Opens for reading and reads once into a 4096-byte buffer, enough for every fixture file, then
  // trims to the count read. A failed open returns "<error N>" with the last-error code, so tests
  // can compare open failures as strings. The angle brackets keep it apart from any file content
  // and from Find's "error N".
  std::string ReadAll(const char16_t* path) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<error " + std::to_string(GetLastError()) + ">";
    // The buffer is sized first, then resized down to n after the read. Bytes past the end of a
    // short file are therefore never returned.
    std::string out(4096, '\0');
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &n, nullptr));
    CloseHandle(h);
    out.resize(n);
    return out;
  }

  // Every name a search gives, in order; or "error N".
  std::vector<std::string> Find(const char16_t* pattern) {
    // The first entry comes from FindFirstFileW, so the do-while pushes it before asking for the
    // next. An empty match never reaches the loop; it returns the single-element {"error N"}
    // instead.
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) return {"error " + std::to_string(GetLastError())};
    std::vector<std::string> names;
    do names.push_back(plat::ToUtf8(d.cFileName));
    while (FindNextFileW(h, &d));
    // The loop ends at the first failing FindNextFileW. Checking for ERROR_NO_MORE_FILES here
    // means a scan that stops on any other error fails the test rather than passing as a short
    // list.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  }
};

// A device path resolves without regard to case or slash direction, and a path without a leading
// separator counts from the device root. HostPath and DevicePath map between the two forms. The
// mapping back gives the case stored on the host, not the case asked for.
TEST_F(FilesTest, NamesMatchWithoutCaseAndEitherSlash) {
  EXPECT_EQ(ReadAll(u"\\DATASTORAGE\\music\\A.MP3"), "ID3-a");
  EXPECT_EQ(ReadAll(u"/datastorage/MUSIC/a.mp3"), "ID3-a");
  EXPECT_EQ(ReadAll(u"DataStorage\\Music\\a.mp3"), "ID3-a");  // relative: from the root
  auto host = plat::HostPath(u"\\DATASTORAGE\\music\\A.MP3", false);
  ASSERT_TRUE(host);
  EXPECT_TRUE(fs::equivalent(*host, HostPath("DataStorage/Music/a.mp3")));
  EXPECT_EQ(plat::DevicePath(*host), std::u16string(u"\\DataStorage\\Music\\a.mp3"));
}

TEST_F(FilesTest, NewNameKeepsItsCaseBelowExistingFolders) {
  HANDLE h = CreateFileW(u"\\datastorage\\MUSIC\\New Song.MP3", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(HostPath("DataStorage/Music/New Song.MP3")));
  // The host has no lower-case "datastorage" folder. The existing folders were reused under their
  // stored case, while the new file kept the case it was given.
  EXPECT_FALSE(fs::exists(HostPath("datastorage")));
}

TEST_F(FilesTest, PathsCannotLeaveTheDeviceFolder) {
  // The scratch folder lies outside the device root. The links below lead out of the root to it,
  // lead nowhere, or stay inside.
  std::string outside = plat::testing::ScratchDir("/outside");
  std::ofstream(outside + "/secret.txt") << "secret";
  fs::create_symlink(outside, HostPath("DataStorage/Out"));
  fs::create_symlink(outside + "/secret.txt", HostPath("DataStorage/secret.lnk"));
  fs::create_symlink(outside + "/missing", HostPath("DataStorage/dangling"));
  fs::create_symlink(HostPath("DataStorage/Music"), HostPath("DataStorage/Tunes"));  // inside: fine

  struct Case {
    const char16_t* path;
    DWORD error;
  } cases[] = {
      {u"\\..\\..\\..\\DataStorage\\Music\\a.mp3", 0},  // ".." stops at the root
      {u"\\DataStorage\\..\\..\\secret.txt", ERROR_FILE_NOT_FOUND},
      {u"\\DataStorage\\Out\\secret.txt", ERROR_ACCESS_DENIED},
      {u"\\DataStorage\\out", ERROR_ACCESS_DENIED},
      {u"\\DataStorage\\secret.lnk", ERROR_ACCESS_DENIED},
      {u"\\DataStorage\\dangling", ERROR_ACCESS_DENIED},
      {u"\\DataStorage\\Tunes\\a.mp3", 0},
      {u"\\.DEVICE\\journal.jsonl", ERROR_PATH_NOT_FOUND},  // the platform's own folder
  };
  for (auto& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.path));
    HANDLE h = CreateFileW(c.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.error == 0);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    else EXPECT_EQ(GetLastError(), c.error);
    // Any host path that is returned must start with the canonical device root. rfind(prefix, 0)
    // == 0 is a starts-with test, so a mapping through Out or secret.lnk into the scratch folder
    // would fail here.
    auto host = plat::HostPath(c.path, false);
    if (host) {
      EXPECT_EQ(host->rfind(fs::canonical(root()).string(), 0), 0u) << *host;
    }
  }
  // Creating through a link that leads out fails too, and writes nothing there.
  EXPECT_EQ(CreateFileW(u"\\DataStorage\\Out\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(CreateFileW(u"\\DataStorage\\dangling", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(plat::DeviceFopen(u"\\DataStorage\\OUT\\x.txt", u"w"), nullptr);
  // "error 5" is ERROR_ACCESS_DENIED as Find formats it. The search is refused the same way as the
  // open, not answered with an empty listing.
  EXPECT_EQ(Find(u"\\DataStorage\\Out\\*"), std::vector<std::string>{"error 5"});
  EXPECT_FALSE(fs::exists(outside + "/new.txt"));
  EXPECT_FALSE(fs::exists(outside + "/missing"));
  EXPECT_FALSE(fs::exists(outside + "/x.txt"));
  // A host file outside the root has no device path, so the result converts to false.
  EXPECT_FALSE(plat::DevicePath(outside + "/secret.txt"));
}

// DeleteFileW removes the link entry itself. The 0444 target and the folder a link names both
// stay. A link to a folder is deleted as a file, not with RemoveDirectoryW.
TEST_F(FilesTest, DeletingALinkRemovesTheLinkNotWhatItNames) {
  WriteHostFile("DataStorage/keep.txt", "kept");
  ASSERT_EQ(chmod(HostPath("DataStorage/keep.txt").c_str(), 0444), 0);  // read-only: still kept
  fs::create_symlink(HostPath("DataStorage/keep.txt"), HostPath("DataStorage/Music/alias.txt"));
  fs::create_directory_symlink(HostPath("DataStorage/Music/Sub"), HostPath("DataStorage/SubLink"));
  EXPECT_TRUE(DeleteFileW(u"\\DataStorage\\Music\\alias.txt"));
  EXPECT_TRUE(DeleteFileW(u"\\DataStorage\\SubLink"));  // a link to a folder is listed as a file
  EXPECT_FALSE(fs::is_symlink(HostPath("DataStorage/Music/alias.txt")));
  EXPECT_FALSE(fs::is_symlink(HostPath("DataStorage/SubLink")));
  EXPECT_EQ(ReadAll(u"\\DataStorage\\keep.txt"), "kept");
  EXPECT_TRUE(fs::is_directory(HostPath("DataStorage/Music/Sub")));

  // A link that points nowhere, or out of the device, goes too: it lies inside.
  std::string outside = plat::testing::ScratchDir("/outside");
  std::ofstream(outside + "/secret.txt") << "secret";
  fs::create_symlink(outside + "/secret.txt", HostPath("DataStorage/out.lnk"));
  // The dangling link points at a name inside the root that does not exist. The outward link
  // points at a real file outside it. Both are deleted because the link entries themselves are
  // inside the device.
  fs::create_symlink(HostPath("DataStorage/missing"), HostPath("DataStorage/dangling"));
  EXPECT_TRUE(DeleteFileW(u"\\DataStorage\\out.lnk"));
  EXPECT_TRUE(DeleteFileW(u"\\DataStorage\\dangling"));
  EXPECT_FALSE(fs::is_symlink(HostPath("DataStorage/out.lnk")));
  EXPECT_FALSE(fs::is_symlink(HostPath("DataStorage/dangling")));
  EXPECT_TRUE(fs::exists(outside + "/secret.txt"));
}

// MoveFileW renames the link entries and leaves their targets alone. The dangling link also moves,
// even though resolving it would fail.
TEST_F(FilesTest, MovingALinkMovesTheLinkNotWhatItNames) {
  WriteHostFile("DataStorage/keep.txt", "kept");
  fs::create_symlink(HostPath("DataStorage/keep.txt"), HostPath("DataStorage/alias.txt"));
  fs::create_symlink(HostPath("DataStorage/missing"), HostPath("DataStorage/dangling"));
  EXPECT_TRUE(MoveFileW(u"\\DataStorage\\alias.txt", u"\\DataStorage\\Music\\alias.txt"));
  EXPECT_TRUE(MoveFileW(u"\\DataStorage\\dangling", u"\\DataStorage\\Music\\dangling"));
  EXPECT_TRUE(fs::is_symlink(HostPath("DataStorage/Music/alias.txt")));
  EXPECT_TRUE(fs::is_symlink(HostPath("DataStorage/Music/dangling")));
  EXPECT_EQ(ReadAll(u"\\DataStorage\\keep.txt"), "kept");
  // A link at the new name is taken, not written through.
  WriteHostFile("DataStorage/other.txt", "other");
  // The destination name is held by a dangling link. The move must fail with ERROR_ALREADY_EXISTS
  // instead of following the link. The next check confirms the link's target "missing" was not
  // created.
  EXPECT_FALSE(MoveFileW(u"\\DataStorage\\other.txt", u"\\DataStorage\\Music\\dangling"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(fs::exists(HostPath("DataStorage/missing")));
  EXPECT_EQ(ReadAll(u"\\DataStorage\\other.txt"), "other");
}

// The expected lists fix several rules. The device root and volume folders (DataStorage,
// ResidentFlash, SDMMC) list without "." and ".."; deeper folders list with them first. Entries
// sort with case folded. '*' and '*.*' are equivalent. '?' matches exactly one character. ".mp3"
// matches ".MP3". An empty volume gives error 2 (ERROR_FILE_NOT_FOUND), and a missing folder gives
// error 3 (ERROR_PATH_NOT_FOUND).
TEST_F(FilesTest, SearchesListInNameOrderWithDotsOnlyBelowVolumes) {
  fs::create_directories(HostPath("DataStorage/Music/Sub/deeper"));
  fs::create_directories(HostPath("ResidentFlash"));
  using V = std::vector<std::string>;
  struct Case {
    const char16_t* pattern;
    V names;
  } cases[] = {
      {u"\\*", {"DataStorage", "ResidentFlash", "SDMMC"}},
      {u"\\*.*", {"DataStorage", "ResidentFlash", "SDMMC"}},
      {u"\\DataStorage\\*", {"Music"}},                   // a volume folder: no dots
      {u"\\SDMMC\\*.*", {"error 2"}},                      // an empty card is empty
      {u"\\DataStorage\\Music\\*.*", {".", "..", "_first.wma", "a.mp3", "B.mp3", "c.MP3", "noext", "Sub"}},
      {u"\\DataStorage\\Music\\*", {".", "..", "_first.wma", "a.mp3", "B.mp3", "c.MP3", "noext", "Sub"}},
      {u"\\DataStorage\\Music\\*.mp3", {"a.mp3", "B.mp3", "c.MP3"}},
      {u"\\DataStorage\\Music\\?.MP3", {"a.mp3", "B.mp3", "c.MP3"}},
      {u"\\DataStorage\\Music\\s*", {"Sub"}},
      {u"\\DataStorage\\Music\\Sub\\*", {".", "..", "deeper"}},
      {u"\\datastorage\\music", {"Music"}},               // no wildcard: the folder itself
      {u"\\SDMMC", {"SDMMC"}},
      {u"\\DataStorage\\Music\\A.MP3", {"a.mp3"}},
      {u"\\Nowhere\\*", {"error 3"}},
      {u"\\DataStorage\\Music\\*.ogg", {"error 2"}},
      {u"\\DataStorage\\Music\\missing.mp3", {"error 2"}},
  };
  // The pattern is streamed after a failure so the failing case is named in the output.
  for (auto& c : cases) EXPECT_EQ(Find(c.pattern), c.names) << plat::ToUtf8(c.pattern);
}

TEST_F(FilesTest, SearchReportsDirectoriesAndSizes) {
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(u"\\DataStorage\\Music\\a.mp3", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The 5 is the length of "ID3-a" written in SetUp.
  EXPECT_EQ(d.nFileSizeLow, 5u);
  EXPECT_EQ(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(h);
  // Lower-case "sub" still finds the Sub folder, and its entry carries the directory attribute.
  h = FindFirstFileW(u"\\DataStorage\\Music\\sub", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_NE(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(h);
  // A handle that was already closed is refused, and last-error is set to ERROR_INVALID_HANDLE.
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// One entry asked for by its name is told as its folder's listing tells it, marks and all:
// a link as a link, whatever it points at, never what it names.
TEST_F(FilesTest, AnEntryAskedByNameIsToldAsItsListingTellsIt) {
  std::string outside = plat::testing::ScratchDir("/outside");
  std::ofstream(outside + "/secret.txt") << "secret";
  fs::create_symlink(outside, HostPath("DataStorage/Out"));
  fs::create_symlink(HostPath("DataStorage/Music/a.mp3"), HostPath("DataStorage/alias.mp3"));
  fs::create_symlink(HostPath("DataStorage/Music/Sub"), HostPath("DataStorage/SubLink"));
  fs::create_symlink(HostPath("DataStorage/missing"), HostPath("DataStorage/dangling"));
  // Sub is given SYSTEM and HIDDEN so that the attribute comparison below covers more than the
  // directory bit.
  ASSERT_TRUE(SetFileAttributesW(u"\\DataStorage\\Music\\Sub", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
  // Lists the whole folder with "\*" and keeps the entry whose name matches exactly in UTF-8. The
  // match is case-sensitive, unlike the device lookups. It returns nullopt when no entry has that
  // spelling.
  auto listed = [&](const std::u16string& folder, const std::u16string& name) {
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW((folder + u"\\*").c_str(), &d);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    std::optional<WIN32_FIND_DATAW> found;
    do
      if (plat::ToUtf8(d.cFileName) == plat::ToUtf8(name)) found = d;
    while (FindNextFileW(h, &d));
    FindClose(h);
    return found;
  };
  const std::pair<const char16_t*, const char16_t*> entries[] = {
      {u"\\DataStorage", u"Out"},     {u"\\DataStorage", u"alias.mp3"}, {u"\\DataStorage", u"SubLink"},
      {u"\\DataStorage", u"dangling"}, {u"\\DataStorage\\Music", u"Sub"}, {u"\\DataStorage\\Music", u"a.mp3"}};
  // For each entry, the by-name search must report the same attributes, low size word and stored
  // name as the folder listing. This holds for a link that leads out, one to a file, one to a
  // folder, a dangling one, a marked folder and a plain file.
  for (const auto& [folder, name] : entries) {
    SCOPED_TRACE(plat::ToUtf8(name));
    const auto inListing = listed(folder, name);
    ASSERT_TRUE(inListing);
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW((std::u16string(folder) + u"\\" + name).c_str(), &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_EQ(d.dwFileAttributes, inListing->dwFileAttributes);
    EXPECT_EQ(d.nFileSizeLow, inListing->nFileSizeLow);
    EXPECT_EQ(plat::ToUtf8(d.cFileName), plat::ToUtf8(name));
  }
  EXPECT_EQ(Find(u"\\DataStorage\\SUBLINK"), std::vector<std::string>{"SubLink"});
  // SubLink names a folder, yet its listing entry has no directory bit. It is reported as a link,
  // not as its target.
  EXPECT_EQ(listed(u"\\DataStorage", u"SubLink")->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(listed(u"\\DataStorage\\Music", u"Sub")->dwFileAttributes & FILE_ATTRIBUTE_SYSTEM, 0u);
  EXPECT_EQ(Find(u"\\DataStorage\\Out\\secret.txt"), std::vector<std::string>{"error 5"});  // never through it
}

TEST_F(FilesTest, InjectedErrorsFailOpensAndSearchesMidScan) {
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(u"\\DataStorage\\Music\\*", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // One entry has already been read, so the injected error below lands in the middle of an open
  // scan.
  ASSERT_TRUE(FindNextFileW(h, &d));
  // The prefix is given in lower case and still matches DataStorage. ERROR_DEVICE_NOT_AVAILABLE is
  // 4319, which is why the expected strings below read "error 4319" and "<error 4319>".
  plat::InjectFileError(u"\\datastorage", ERROR_DEVICE_NOT_AVAILABLE);  // the card is pulled
  EXPECT_FALSE(FindNextFileW(h, &d));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_AVAILABLE));
  FindClose(h);
  // After the injection, new searches and opens below the prefix fail as well as the scan already
  // open.
  EXPECT_EQ(Find(u"\\DataStorage\\*.*"), std::vector<std::string>{"error 4319"});
  EXPECT_EQ(ReadAll(u"\\DataStorage\\Music\\a.mp3"), "<error 4319>");
  EXPECT_EQ(Find(u"\\SDMMC"), std::vector<std::string>{"SDMMC"});  // other volumes are untouched
  // Injecting 0 clears the error. It is given here with different case from the call that set it.
  plat::InjectFileError(u"\\DataStorage", 0);
  EXPECT_EQ(ReadAll(u"\\DataStorage\\Music\\a.mp3"), "ID3-a");
}

TEST_F(FilesTest, CreateDispositionsFollowWin32) {
  struct Case {
    const char* name;
    bool exists;
    DWORD disposition;
    bool opens;
    DWORD error;  // last-error after the call
    const char* after;  // file content after, "-" when absent
  } cases[] = {
      {"new on missing", false, CREATE_NEW, true, 0, ""},
      {"new on existing", true, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
      {"always on missing", false, CREATE_ALWAYS, true, 0, ""},
      {"always on existing", true, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {"open on missing", false, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, "-"},
      {"open on existing", true, OPEN_EXISTING, true, 0, "old"},
      {"open-always on missing", false, OPEN_ALWAYS, true, 0, ""},
      {"open-always on existing", true, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
      {"truncate on missing", false, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, "-"},
      {"truncate on existing", true, TRUNCATE_EXISTING, true, 0, ""},
  };
  // Each case starts from a known state: the file is removed (error ignored if absent) and
  // rewritten with "old" when it should exist. That keeps cases from leaking into each other.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(HostPath("DataStorage/f.txt"), ec);
    if (c.exists) WriteHostFile("DataStorage/f.txt", "old");
    // The sentinel shows whether CreateFileW sets last-error. Cases expecting 0 therefore require
    // it to be cleared on a plain success. ERROR_ALREADY_EXISTS is expected alongside a successful
    // open when CREATE_ALWAYS or OPEN_ALWAYS finds the file.
    SetLastError(12345);
    HANDLE h = CreateFileW(u"\\DataStorage\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // ReadAll runs only when the file exists, so an absent file is compared as "-" and not as an
    // open error string.
    EXPECT_EQ(fs::exists(HostPath("DataStorage/f.txt")) ? ReadAll(u"\\DataStorage\\f.txt") : "-", c.after);
  }
  EXPECT_EQ(CreateFileW(u"\\DataStorage\\Music", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);  // a folder is not a file
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(CreateFileW(u"\\Nowhere\\f.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // A missing parent folder gives ERROR_PATH_NOT_FOUND, where a missing file in an existing folder
  // gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FilesTest, ReadWriteSeekAndSize) {
  HANDLE h = CreateFileW(u"\\DataStorage\\t.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(GetFileSize(h, nullptr), 10u);
  // Size 10 minus 3 from the end gives position 7. The 8-byte read then returns only the three
  // bytes left, "789".
  EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
  char buf[8] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "789");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // end of file: success, nothing read
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
  EXPECT_EQ(SetFilePointer(h, 1, nullptr, FILE_CURRENT), 3u);
  // From position 3, moving back 4 would reach -1. The move is refused with ERROR_NEGATIVE_SEEK
  // and the pointer stays at 3. SetEndOfFile then cuts the file to 3 bytes, which shows the
  // position was kept.
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 3u);
  // A 64-bit position through the high part.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
  EXPECT_EQ(high, 1);
  high = 0;
  // A zero move from the current position reports that same 2^32 + 5, split into low 5 and high 1,
  // even though high was passed in as 0.
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_CURRENT), 5u);
  EXPECT_EQ(high, 1);
  FILETIME write{};
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &write));
  EXPECT_NE(write.dwHighDateTime, 0u);
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));  // closed
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, SharingAndReadOnlyRules) {
  // Two readers that both allow reading may share the file. Opening for writing is refused while
  // the first handle does not allow writes. Deleting is refused while any handle is open.
  HANDLE a = CreateFileW(u"\\DataStorage\\Music\\a.mp3", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  HANDLE b = CreateFileW(u"\\DataStorage\\Music\\a.mp3", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  EXPECT_NE(b, INVALID_HANDLE_VALUE);
  CloseHandle(b);
  EXPECT_EQ(CreateFileW(u"\\DataStorage\\Music\\a.mp3", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(DeleteFileW(u"\\DataStorage\\Music\\a.mp3"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(a);

  ASSERT_TRUE(SetFileAttributesW(u"\\DataStorage\\Music\\a.mp3", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // Attributes are read back through a different case of the name and keep exactly the two bits
  // that were set.
  EXPECT_EQ(GetFileAttributesW(u"\\DataStorage\\Music\\A.mp3"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(CreateFileW(u"\\DataStorage\\Music\\a.mp3", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(u"\\DataStorage\\Music\\a.mp3"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(SetFileAttributesW(u"\\DataStorage\\Music\\a.mp3", FILE_ATTRIBUTE_NORMAL));
  // FILE_ATTRIBUTE_NORMAL clears the read-only bit, which lets the delete below succeed.
  EXPECT_EQ(GetFileAttributesW(u"\\DataStorage\\Music\\a.mp3"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(DeleteFileW(u"\\DataStorage\\Music\\a.mp3"));
  EXPECT_EQ(GetFileAttributesW(u"\\DataStorage\\Music\\a.mp3"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A folder reports exactly FILE_ATTRIBUTE_DIRECTORY, with no other bits.
  EXPECT_EQ(GetFileAttributesW(u"\\datastorage\\MUSIC"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FilesTest, FoldersMovesAndCopies) {
  EXPECT_TRUE(CreateDirectoryW(u"\\DataStorage\\Playlists", nullptr));
  // Folder names clash regardless of case, so the second create fails with ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(CreateDirectoryW(u"\\datastorage\\PLAYLISTS", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(CopyFileW(u"\\DataStorage\\Music\\a.mp3", u"\\DataStorage\\Playlists\\copy.mp3", TRUE));
  // With the fail-if-exists flag set, COPY.mp3 clashes with copy.mp3 and the copy is refused with
  // ERROR_FILE_EXISTS.
  EXPECT_FALSE(CopyFileW(u"\\DataStorage\\Music\\a.mp3", u"\\DataStorage\\Playlists\\COPY.mp3", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(ReadAll(u"\\DataStorage\\Playlists\\copy.mp3"), "ID3-a");
  EXPECT_FALSE(RemoveDirectoryW(u"\\DataStorage\\Playlists"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  // Moving onto an existing name fails even when only the case differs (B.MP3 against B.mp3).
  EXPECT_FALSE(MoveFileW(u"\\DataStorage\\Playlists\\copy.mp3", u"\\DataStorage\\Music\\B.MP3"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Renaming to a name that differs only in case succeeds and stores the new case, as the listing
  // shows. The old spelling still reaches the file, so the delete below works.
  EXPECT_TRUE(MoveFileW(u"\\DataStorage\\Playlists\\copy.mp3", u"\\DataStorage\\Playlists\\Copy.MP3"));
  EXPECT_EQ(Find(u"\\DataStorage\\Playlists\\*"), (std::vector<std::string>{".", "..", "Copy.MP3"}));
  EXPECT_TRUE(DeleteFileW(u"\\DataStorage\\Playlists\\copy.mp3"));
  EXPECT_TRUE(RemoveDirectoryW(u"\\DataStorage\\playlists"));
  // The device root itself cannot be removed.
  EXPECT_FALSE(RemoveDirectoryW(u"\\"));
}

// A folder opens only with backup semantics, to flush its entries to the disk; nothing
// is read from it or written to it through the handle.
TEST_F(FilesTest, AFolderOpensOnlyToFlushItsEntries) {
  EXPECT_EQ(CreateFileW(u"\\DataStorage\\Music", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Backup semantics allow only opening an existing folder. CREATE_ALWAYS on a folder is refused
  // even with the flag.
  EXPECT_EQ(CreateFileW(u"\\DataStorage\\Music", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS,
                        nullptr),
            INVALID_HANDLE_VALUE);
  // The open succeeds with a different case of the name and with write access. Writes and reads
  // through the handle then fail; only the flush succeeds.
  HANDLE folder = CreateFileW(u"\\datastorage\\MUSIC", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FlushFileBuffers(folder));
  char byte = 'x';
  DWORD done = 0;
  EXPECT_FALSE(WriteFile(folder, &byte, 1, &done, nullptr));
  EXPECT_FALSE(ReadFile(folder, &byte, 1, &done, nullptr));
  EXPECT_TRUE(CloseHandle(folder));
  EXPECT_EQ(GetFileAttributesW(u"\\DataStorage\\Music"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FilesTest, DiskSpaceCanBeInjectedExactly) {
  ULARGE_INTEGER free{}, total{}, totalFree{};
  // The default report is any non-zero total. The third output pointer may be given here and left
  // null later.
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\SDMMC", &free, &total, &totalFree));
  EXPECT_GT(total.QuadPart, 0u);
  // Once injected, the reported values come back exactly. A trailing separator on the volume path
  // does not change the lookup.
  plat::InjectDiskSpace(u"\\SDMMC", 99999999, 2000000000);
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\SDMMC\\", &free, &total, nullptr));
  EXPECT_EQ(free.QuadPart, 99999999u);
  EXPECT_EQ(total.QuadPart, 2000000000u);
  // A path with no matching folder fails the query.
  EXPECT_FALSE(GetDiskFreeSpaceExW(u"\\Nowhere", &free, nullptr, nullptr));
}

// A card fuller than it says: writes and copies below the prefix share the limit and
// store what still fits; elsewhere writes go on.
TEST_F(FilesTest, AWriteLimitFillsTheVolumeWhateverItsReportedSpace) {
  // The limit is 10 bytes below \SDMMC. The first write stores 6 of them. The second stores only
  // "789a", 4 bytes, fails with ERROR_DISK_FULL and still reports the 4 stored.
  plat::InjectWriteLimit(u"\\SDMMC", 10);
  HANDLE f = CreateFileW(u"\\SDMMC\\a.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(f, "123456", 6, &written, nullptr));
  EXPECT_EQ(written, 6u);
  EXPECT_FALSE(WriteFile(f, "789abc", 6, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(written, 4u);
  // The full volume still takes bytes written over the file's own, up to its end.
  ASSERT_EQ(SetFilePointer(f, 8, nullptr, FILE_BEGIN), 8u);
  EXPECT_FALSE(WriteFile(f, "XYZ", 3, &written, nullptr));
  EXPECT_EQ(written, 2u);
  ASSERT_EQ(SetFilePointer(f, 0, nullptr, FILE_BEGIN), 0u);
  // Overwriting byte 0 with the same '1' lies inside the file, so it succeeds on a full volume.
  // The result reads "12345678XY".
  EXPECT_TRUE(WriteFile(f, "1", 1, &written, nullptr));
  CloseHandle(f);
  EXPECT_EQ(ReadAll(u"\\SDMMC\\a.bin"), "12345678XY");
  // The copy to SDMMC shares the used-up limit and fails with ERROR_DISK_FULL. The same copy into
  // DataStorage is unaffected.
  EXPECT_FALSE(CopyFileW(u"\\DataStorage\\Music\\a.mp3", u"\\SDMMC\\b.mp3", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_TRUE(CopyFileW(u"\\DataStorage\\Music\\a.mp3", u"\\DataStorage\\b.mp3", TRUE));
  ULARGE_INTEGER free{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\SDMMC", &free, nullptr, nullptr));
  // The limit does not change the reported free space, which stays above the 10 bytes the limit
  // allowed.
  EXPECT_GT(free.QuadPart, 10u);
}

// The program's device path is its folder below ResidentFlash.
TEST_F(FilesTest, ModuleFileNameIsTheProgramInItsFolder) {
  WCHAR buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  EXPECT_EQ(std::u16string(buf, n), u"\\ResidentFlash\\test\\test.exe");
  WCHAR small[6];
  // A 6-character buffer receives five characters plus the terminator. The call returns the buffer
  // size and sets ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 6), 6u);  // cut, terminated
  EXPECT_EQ(std::u16string(small), u"\\Resi");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(FilesTest, FopenUsesTheSameMapping) {
  // DeviceFopen resolves names like CreateFileW, ignoring case. A file it writes reads back
  // through a differently cased name.
  std::FILE* f = plat::DeviceFopen(u"\\DATASTORAGE\\notes.txt", u"wb");
  ASSERT_NE(f, nullptr);
  std::fputs("hello", f);
  std::fclose(f);
  EXPECT_EQ(ReadAll(u"\\DataStorage\\NOTES.TXT"), "hello");
  f = plat::DeviceFopen(u"\\datastorage\\music\\A.MP3", u"rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(plat::DeviceFopen(u"\\Nowhere\\x.txt", u"rb"), nullptr);
  // An unknown mode string is refused with a null result rather than opening anything.
  EXPECT_EQ(plat::DeviceFopen(u"\\DataStorage\\x.txt", u"q"), nullptr);
}

// A memory file reads the caller's bytes through the usual calls, as a read-only file
// would, and stands over the disk only while it lives.
TEST_F(FilesTest, MemoryFileReadsTheCallersBytesWhileItLives) {
  const char bytes[] = "0123456789";
  {
    // The registered path uses forward slashes, lower case and a "." step, and still resolves to
    // the same entry as "\DataStorage\Music\a.mp3".
    plat::MemoryFile memory(u"/datastorage/music/./A.MP3", bytes, 10);
    EXPECT_EQ(ReadAll(u"\\DataStorage\\Music\\a.mp3"), "0123456789");  // over the disk's "ID3-a"
    HANDLE h = CreateFileW(u"\\DataStorage\\Music\\a.mp3", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 10u);
    struct Move {
      LONG distance;
      DWORD method;
      DWORD position;  // INVALID_SET_FILE_POINTER: refused, the pointer stays
      const char* next;  // up to three bytes read from there
    };
    // The pointer walk over 10 bytes goes 7 → 10 after reading "789", 2 → 5 after "234", 1 → 4
    // after "123". Then -5 is refused and "456" is read from 4. Then 20 lies past the end and
    // reads nothing. Then -1 from the start and the unknown method 7 are refused, and the pointer
    // stays at 20.
    const Move moves[] = {
        {-3, FILE_END, 7, "789"},         {2, FILE_BEGIN, 2, "234"},   {-4, FILE_CURRENT, 1, "123"},
        {-5, FILE_CURRENT, INVALID_SET_FILE_POINTER, "456"},            {20, FILE_BEGIN, 20, ""},
        {-1, FILE_BEGIN, INVALID_SET_FILE_POINTER, ""},                 {0, 7, INVALID_SET_FILE_POINTER, ""},
    };
    for (const Move& m : moves) {
      SCOPED_TRACE(std::to_string(m.distance) + " from " + std::to_string(m.method));
      EXPECT_EQ(SetFilePointer(h, m.distance, nullptr, m.method), m.position);
      char buf[3] = {};
      DWORD n = 99;
      // ReadFile succeeds even at or beyond the end and sets n to 0. The 99 sentinel shows n is
      // always written.
      ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
      EXPECT_EQ(std::string(buf, n), m.next);
    }
    LONG high = 1;  // 4 GiB and more lie past the end: nothing to read, no failure
    EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
    EXPECT_EQ(high, 1);
    DWORD n = 99;
    // Writing to a memory file fails with ERROR_ACCESS_DENIED and sets the written count to 0.
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(n, 0u);
    CloseHandle(h);

    // Nobody changes it: opens for writing, creating or truncating are refused.
    struct Open {
      DWORD access, disposition, error;
    };
    for (const Open& o : {Open{GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
                          Open{GENERIC_READ, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
                          Open{GENERIC_READ | GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_ACCESS_DENIED},
                          Open{GENERIC_READ, CREATE_NEW, ERROR_FILE_EXISTS}}) {
      // CREATE_NEW reports ERROR_FILE_EXISTS because the memory file counts as existing. The other
      // dispositions are refused with ERROR_ACCESS_DENIED since they would change it.
      EXPECT_EQ(CreateFileW(u"\\DataStorage\\Music\\a.mp3", o.access, 0, nullptr, o.disposition, 0, nullptr),
                INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), o.error);
    }
    // Opening with "r+b" asks for update access, so DeviceFopen refuses it like the write opens
    // above.
    EXPECT_EQ(plat::DeviceFopen(u"\\DataStorage\\Music\\a.mp3", u"r+b"), nullptr);

    // A path missing on the disk, through the C library too; an empty file is at its end.
    plat::MemoryFile empty(u"\\Nowhere\\empty.bin", nullptr, 0);
    // inner reads bytes 4 to 6 of the caller's array, "456". Those bytes must stay valid while
    // inner lives.
    plat::MemoryFile inner(u"\\Nowhere\\x.bin", bytes + 4, 3);
    std::FILE* f = plat::DeviceFopen(u"\\NOWHERE\\X.BIN", u"rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 3u);
    EXPECT_EQ(std::string(buf, 3), "456");
    std::fclose(f);
    f = plat::DeviceFopen(u"\\Nowhere\\empty.bin", u"rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), EOF);
    std::fclose(f);
    EXPECT_EQ(ReadAll(u"\\Nowhere\\empty.bin"), "");
    EXPECT_EQ(Find(u"\\DataStorage\\Music\\a.*"), std::vector<std::string>{"a.mp3"});  // searches see the disk
  }
  // With the memory files destroyed, lookups fall back to the disk. a.mp3 reads its own content
  // again, and \Nowhere\x.bin fails with error 3 (ERROR_PATH_NOT_FOUND) because \Nowhere is
  // absent.
  EXPECT_EQ(ReadAll(u"\\DataStorage\\Music\\a.mp3"), "ID3-a");
  EXPECT_EQ(ReadAll(u"\\Nowhere\\x.bin"), "<error 3>");
}

// Two memory files on one path: the later stands in for the earlier while both live,
// whichever ends first.
TEST_F(FilesTest, MemoryFilesOnOnePathEndInAnyOrder) {
  // Both register the same path under different case. The later registration wins while it lives.
  auto first = std::make_unique<plat::MemoryFile>(u"\\m.bin", "first", 5);
  auto second = std::make_unique<plat::MemoryFile>(u"\\M.BIN", "second", 6);
  EXPECT_EQ(ReadAll(u"\\m.bin"), "second");
  first.reset();
  // Destroying the earlier one does not remove the later one's registration.
  EXPECT_EQ(ReadAll(u"\\m.bin"), "second");
  second.reset();
  // With both gone, nothing exists at \m.bin on the host, so the open fails with error 2
  // (ERROR_FILE_NOT_FOUND).
  EXPECT_EQ(ReadAll(u"\\m.bin"), "<error 2>");
}

// A device folder that is missing or read-only gives failures, never a crash.
TEST_F(FilesTest, MissingOrReadOnlyDeviceFolderFailsClearly) {
  // Write bits are removed from the device root only. Creating entries directly below it is
  // refused with ERROR_ACCESS_DENIED, while reading deeper files keeps working.
  fs::permissions(root(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(CreateFileW(u"\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(CreateDirectoryW(u"\\SDMMC2", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(plat::DeviceFopen(u"\\new.txt", u"w"), nullptr);
  EXPECT_EQ(ReadAll(u"\\DataStorage\\Music\\a.mp3"), "ID3-a");  // reading still works
  // Owner permissions come back before remove_all, since deleting a folder's entries needs write
  // permission on that folder.
  fs::permissions(root(), fs::perms::owner_all, fs::perm_options::add);

  fs::remove_all(root());
  EXPECT_EQ(CreateFileW(u"\\DataStorage\\Music\\a.mp3", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // With the device root gone, every call fails: opens and searches with path-not-found (search
  // gives error 3), attributes as INVALID_FILE_ATTRIBUTES, HostPath as empty, and watches and
  // fopen with a failure value.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Find(u"\\*"), std::vector<std::string>{"error 3"});
  EXPECT_EQ(GetFileAttributesW(u"\\"), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(plat::HostPath(u"\\DataStorage", true));
  EXPECT_EQ(FindFirstChangeNotificationW(u"\\", FALSE, FILE_NOTIFY_CHANGE_DIR_NAME), INVALID_HANDLE_VALUE);
  EXPECT_EQ(plat::DeviceFopen(u"\\a.txt", u"w"), nullptr);
  fs::create_directories(root());  // for the fixture's clean-up
}

TEST_F(FilesTest, BadNamesAreRefused) {
  // Each name holds a character that is not allowed in a name: '|', '"', a '*' inside a folder
  // component, and the control character 0x01. Each is refused with ERROR_INVALID_NAME.
  for (const char16_t* name : {u"\\DataStorage\\a|b", u"\\DataStorage\\a\"b", u"\\Data*\\x", u"\\a\x01"}) {
    EXPECT_EQ(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << plat::ToUtf8(name);
  }
  // A device name ending in a colon is looked up as a driver and fails with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(CreateFileW(u"COM7:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));  // no such driver on this device
}

// A name is told to fit exactly when making it would not fail for its length; nothing is
// made by asking.
TEST_F(FilesTest, APathIsToldToFitAsTheFileCallsTakeIt) {
  // A name longer than 255 characters is refused as ERROR_INVALID_NAME. One of 128 characters that
  // takes 256 host bytes is refused as ERROR_FILENAME_EXCED_RANGE instead.
  const std::u16string letters255(255, u'a'), accented128(128, u'\u00e9');  // 256 bytes on the host
  std::u16string deep = u"\\DataStorage";
  while (deep.size() < 4200) deep += u"\\" + std::u16string(200, u'd');
  const struct {
    std::u16string path;
    DWORD fits;
  } cases[] = {
      {u"\\DataStorage\\" + letters255, 0},
      {u"\\DataStorage\\" + letters255 + u"b", ERROR_INVALID_NAME},
      {u"\\DataStorage\\new\\folders\\a|b", ERROR_INVALID_NAME},
      {u"\\DataStorage\\" + accented128, ERROR_FILENAME_EXCED_RANGE},
      {deep, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.path.substr(0, 40)));
    // CheckPathFits returns the error the create would give for the name and its length, or 0 when
    // it fits. A file is created in the next step only to confirm the result matches.
    EXPECT_EQ(plat::CheckPathFits(c.path), c.fits);
    HANDLE file = CreateFileW(c.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.fits == 0);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      EXPECT_TRUE(DeleteFileW(c.path.c_str()));
    } else if (c.path.find(u"\\new\\") == std::u16string::npos && c.path != deep) {  // folders that exist
      EXPECT_EQ(GetLastError(), c.fits);
    }
  }
}

// ---- Change notifications ------------------------------------------------------------

struct Watch {
  // The change-notification handle the thread waits on.
  HANDLE change;
  // The wait result the thread stores, compared with WAIT_OBJECT_0 after the join.
  DWORD result = 0;
  // The NowMs() reading taken as the wait returned, used to tell a wake by change from a wake by
  // time-out.
  std::uint64_t wokeAt = 0;
};

// Thread entry for CreateThread. It waits on the watch for up to 60000 ms, then records the result
// and the wake time in the caller's Watch. That Watch must outlive the thread.
DWORD WaitForChange(LPVOID p) {
  auto* w = static_cast<Watch*>(p);
  w->result = WaitForSingleObject(w->change, 60000);
  w->wokeAt = plat::NowMs();
  return 0;
}

TEST_F(FilesTest, FolderAppearingBelowTheRootWakesAWaitingThread) {
  // Removing SDMMC first means the create below adds a new folder name below the root.
  fs::remove(HostPath("SDMMC"));
  Watch w;
  w.change = FindFirstChangeNotificationW(u"\\", FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);
  ASSERT_NE(w.change, INVALID_HANDLE_VALUE);
  // A fresh watch starts unsignalled, so a zero-time wait times out.
  EXPECT_EQ(WaitForSingleObject(w.change, 0), WAIT_TIMEOUT);
  HANDLE thread = CreateThread(nullptr, 0, WaitForChange, &w, 0, nullptr);
  Sleep(5);  // the watcher is waiting now
  std::uint64_t before = plat::NowMs();
  fs::create_directory(HostPath("SDMMC"));  // the card goes in, from outside the device
  // The folder is made directly on the host, not through the device calls. SyncFileChanges is
  // called so the change reaches the watch before the join.
  plat::SyncFileChanges();
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(w.result, WAIT_OBJECT_0);
  // The test expects the wake time to equal the reading taken before the change. A wake from the
  // 60000 ms time-out would show a later time and fail here.
  EXPECT_EQ(w.wokeAt, before);  // woken by the change, not by its time-out
  CloseHandle(thread);

  // Signalled until re-armed; a file is no folder-name change.
  EXPECT_EQ(WaitForSingleObject(w.change, 0), WAIT_OBJECT_0);
  // FindNextChangeNotification re-arms the watch, so a zero-time wait times out again until the
  // next change.
  ASSERT_TRUE(FindNextChangeNotification(w.change));
  EXPECT_EQ(WaitForSingleObject(w.change, 0), WAIT_TIMEOUT);
  // A new file at the root is a file-name change. It does not signal a watch filtered on folder
  // names.
  WriteHostFile("file.txt", "x");
  plat::SyncFileChanges();
  EXPECT_EQ(WaitForSingleObject(w.change, 0), WAIT_TIMEOUT);
  // Removing the card is a change too, and the reader thread delivers it on its own.
  fs::remove(HostPath("SDMMC"));
  // No SyncFileChanges is called here, so this wait can only end if the change is delivered
  // without it.
  EXPECT_EQ(WaitForSingleObject(w.change, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(FindCloseChangeNotification(w.change));
  // Re-arming a closed watch fails.
  EXPECT_FALSE(FindNextChangeNotification(w.change));
}

TEST_F(FilesTest, SubtreeWatchSeesDeepChangesAndTheDevicesOwnCalls) {
  // Both watches filter on file names below DataStorage. The first covers the whole subtree, the
  // second only names directly in DataStorage.
  HANDLE change = FindFirstChangeNotificationW(u"\\DataStorage", TRUE, FILE_NOTIFY_CHANGE_FILE_NAME);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  HANDLE flat = FindFirstChangeNotificationW(u"\\DataStorage", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  ASSERT_NE(flat, INVALID_HANDLE_VALUE);
  HANDLE h = CreateFileW(u"\\DataStorage\\Music\\Sub\\new.mp3", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The file is created through CreateFileW, so the subtree watch is signalled at once, without a
  // SyncFileChanges call.
  EXPECT_EQ(WaitForSingleObject(change, 0), WAIT_OBJECT_0);  // no sync needed after our own call
  EXPECT_EQ(WaitForSingleObject(flat, 0), WAIT_TIMEOUT);       // not directly below it
  FindCloseChangeNotification(change);
  FindCloseChangeNotification(flat);
}

}  // namespace
