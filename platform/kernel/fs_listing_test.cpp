// Paths are looked up without case from kept folder listings: whatever changes the
// device folder, by the device's own calls or on the host, a lookup right after it
// must see the change, never an entry that is gone or a folder that moved.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "testing/device_test.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::DeviceTest;

// Each test gets a device whose SD card folder holds the same small tree; lookups go through
// device paths in cases the host names do not have, so every answer comes from the
// case-insensitive listings and not from an exact host match.
class ListingTest : public DeviceTest {
 protected:
  // The tree is written only after the device fixture is set up, so every test begins from the
  // same four files.
  void SetUp() override {
    DeviceTest::SetUp();
    Fill();
  }

  // Four files in three folders: Music/Artist, Music and Other share the names one.mp3 and two.mp3
  // in ways that show which folder a lookup really reached.
  void Fill() {
    WriteHostFile("SDMMC/Music/Artist/one.mp3", "one");
    WriteHostFile("SDMMC/Music/Artist/two.mp3", "two");
    WriteHostFile("SDMMC/Music/top.mp3", "top");
    WriteHostFile("SDMMC/Other/one.mp3", "other one");
  }

  // Looks every folder up once, in a case the host does not have, so that each is listed.
  void Warm() {
    // Together the three lookups walk SDMMC, Music, Music/Artist and Other, every folder Fill
    // makes; an ASSERT failing here ends only this helper, not the test that called it.
    ASSERT_EQ(Describe(u"\\sdmmc\\MUSIC\\artist\\ONE.mp3"), "one");
    ASSERT_EQ(Describe(u"\\SDMMC\\music\\TOP.MP3"), "top");
    ASSERT_EQ(Describe(u"\\SDMMC\\OTHER\\One.Mp3"), "other one");
  }

  // What a program finds at a path: "error N", "folder", or a file's bytes (and
  // whether it is read-only).
  std::string Describe(const char16_t* path) {
    // Attributes are asked first, so a missing path gives its error code here and never reaches
    // the open; the cases compare that code exactly.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return "error " + std::to_string(GetLastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "folder";
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "open error " + std::to_string(GetLastError());
    // Only the first 256 bytes are read in one call; every file these tests write is shorter.
    std::string bytes(256, '\0');
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    CloseHandle(h);
    bytes.resize(n);
    // Read-only comes from the attributes taken before the open, so the chmod case checks that an
    // attribute change also shows at once.
    return (attributes & FILE_ATTRIBUTE_READONLY) ? bytes + " (read-only)" : bytes;
  }

  using Expected = std::vector<std::pair<const char16_t*, std::string>>;
  // what labels the failure through SCOPED_TRACE; change runs after every folder is listed;
  // expected pairs a device path with what Describe must return.
  struct Case {
    const char* what;
    std::function<void()> change;
    Expected expected;
  };

  // Each case from the same warmed device: a fresh tree, every folder listed, the change.
  void Check(const std::vector<Case>& cases) {
    // The device lives across cases, so the previous case's listings are still kept when the tree
    // is removed and rebuilt; Warm must see those removals before it lists the fresh tree.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      fs::remove_all(HostPath("SDMMC"));
      Fill();
      Warm();
      c.change();
      for (const auto& [path, expected] : c.expected) EXPECT_EQ(Describe(path), expected) << plat::ToUtf8(path);
    }
  }

  // The rename goes straight to the host, so only the kernel's events can tell the listings about
  // it.
  void HostRename(const std::string& from, const std::string& to) { fs::rename(HostPath(from), HostPath(to)); }

  void TakeCardOut() {
    // A card left in the platform folder by an earlier case is cleared first, since renaming onto
    // a folder that still has entries fails.
    fs::remove_all(HostPath(".device/SDMMC.removed"));
    HostRename("SDMMC", ".device/SDMMC.removed");
    // Checked right after the move, before any expectation, so a stale SDMMC listing would fail
    // here.
    ASSERT_EQ(Describe(u"\\SDMMC\\MUSIC\\TOP.MP3"), "error 3");
  }
};

TEST_F(ListingTest, ChangesMadeOnTheHostShowAtOnce) {
  // A file the link case would read if the lookup followed the link out of the device; the
  // expected error shows it is not read.
  const std::string outside = plat::testing::ScratchDir("/outside");
  std::ofstream(outside + "/one.mp3") << "outside";
  Check({
      {"a file added", [&] { WriteHostFile("SDMMC/Music/Artist/three.mp3", "three"); },
       {{u"\\SDMMC\\MUSIC\\ARTIST\\THREE.MP3", "three"}}},
      {"a file removed", [&] { fs::remove(HostPath("SDMMC/Music/Artist/one.mp3")); },
       {{u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3", "error 2"}, {u"\\SDMMC\\MUSIC\\ARTIST\\TWO.MP3", "two"}}},
      {"a file renamed", [&] { HostRename("SDMMC/Music/Artist/one.mp3", "SDMMC/Music/Artist/uno.mp3"); },
       {{u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3", "error 2"}, {u"\\SDMMC\\MUSIC\\ARTIST\\UNO.MP3", "one"}}},
      {"a file made read-only",
       [&] { ASSERT_EQ(chmod(HostPath("SDMMC/Music/Artist/one.mp3").c_str(), 0444), 0); },
       {{u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3", "one (read-only)"}}},
      {"a file replaced by a folder",
       [&] {
         // The Artist listing sees the name deleted and then created again as a folder, so the
         // entry's type must change from file to folder.
         fs::remove(HostPath("SDMMC/Music/Artist/one.mp3"));
         WriteHostFile("SDMMC/Music/Artist/one.mp3/inner.txt", "inner");
       },
       {{u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3", "folder"}, {u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3\\INNER.TXT", "inner"}}},
      {"a folder replaced by a file",
       [&] {
         // Artist's own listing goes with the folder, and Music's listing must now hold Artist as
         // a file, so a walk below it fails as a missing folder.
         fs::remove_all(HostPath("SDMMC/Music/Artist"));
         WriteHostFile("SDMMC/Music/Artist", "flat");
       },
       {{u"\\SDMMC\\MUSIC\\ARTIST", "flat"}, {u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3", "error 3"}}},
      {"a folder renamed and another made in its place",
       [&] {
         // Music's listing sees Artist moved out and a new Artist made; each event drops any
         // listing kept at that path, so the old Artist listing cannot answer for the new folder.
         HostRename("SDMMC/Music/Artist", "SDMMC/Music/Old");
         WriteHostFile("SDMMC/Music/Artist/one.mp3", "new one");
       },
       {{u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3", "new one"},
        {u"\\SDMMC\\MUSIC\\ARTIST\\TWO.MP3", "error 2"},
        {u"\\SDMMC\\MUSIC\\OLD\\TWO.MP3", "two"}}},
      {"a folder above a listed one renamed", [&] { HostRename("SDMMC/Music", "SDMMC/Tunes"); },
       {{u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3", "error 3"}, {u"\\SDMMC\\TUNES\\ARTIST\\ONE.MP3", "one"}}},
      {"two folders swapped",
       [&] {
         // Three moves through a temporary name; afterwards the path Music/Artist names the old
         // Other folder, and a listing kept by path would still offer two.mp3.
         HostRename("SDMMC/Music/Artist", "SDMMC/swap");
         HostRename("SDMMC/Other", "SDMMC/Music/Artist");
         HostRename("SDMMC/swap", "SDMMC/Other");
       },
       {{u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3", "other one"},
        {u"\\SDMMC\\MUSIC\\ARTIST\\TWO.MP3", "error 2"},
        {u"\\SDMMC\\OTHER\\TWO.MP3", "two"}}},
      {"the whole tree removed and made again",
       [&] {
         // Every listing under the old tree must go; one kept for the old Music would still find
         // top.mp3.
         fs::remove_all(HostPath("SDMMC"));
         WriteHostFile("SDMMC/Music/Artist/one.mp3", "rebuilt");
       },
       {{u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3", "rebuilt"}, {u"\\SDMMC\\MUSIC\\TOP.MP3", "error 2"}}},
      {"a twin differing only in case added", [&] { WriteHostFile("SDMMC/Music/TOP.MP3", "twin"); },
       {{u"\\SDMMC\\Music\\TOP.MP3", "twin"},   // the exact name first
        {u"\\SDMMC\\Music\\top.mp3", "top"},
        {u"\\SDMMC\\Music\\Top.mp3", "twin"}}},  // else the first in byte order
      {"a folder replaced by a link leading out of the device",
       [&] {
         // The link replaces a listed folder; the lookup must not reach the outside file through
         // it.
         fs::remove_all(HostPath("SDMMC/Music/Artist"));
         fs::create_directory_symlink(outside, HostPath("SDMMC/Music/Artist"));
       },
       {{u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3", "error 5"}}},
      {"a folder replaced by a link to another folder of the device",
       [&] {
         // A link to another device folder is followed, so the path now reads Other's one.mp3.
         fs::remove_all(HostPath("SDMMC/Music/Artist"));
         fs::create_directory_symlink(HostPath("SDMMC/Other"), HostPath("SDMMC/Music/Artist"));
       },
       {{u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3", "other one"}}},
  });
}

// A link leads into the middle of the tree, below folders the walk never listed: when
// one of those moves, nothing on the way tells, so the link's folder is asked anew.
TEST_F(ListingTest, AFolderReachedThroughALinkIsNeverStale) {
  // This tree is outside SDMMC; only the link leads the walk into B, with A never listed on the
  // way.
  WriteHostFile("DataStorage/A/B/one.mp3", "old one");
  fs::create_directory_symlink(HostPath("DataStorage/A/B"), HostPath("SDMMC/Link"));
  ASSERT_EQ(Describe(u"\\SDMMC\\LINK\\ONE.MP3"), "old one");
  ASSERT_EQ(Describe(u"\\SDMMC\\LINK\\TWO.MP3"), "error 2");
  // The rename happens above B, in a folder no listing on the walk through the link watches.
  HostRename("DataStorage/A", "DataStorage/A2");
  WriteHostFile("DataStorage/A/B/two.mp3", "new two");
  // The link now resolves to the new B, so two.mp3 must be found and the old one.mp3 must not.
  EXPECT_EQ(Describe(u"\\SDMMC\\LINK\\TWO.MP3"), "new two");
  EXPECT_EQ(Describe(u"\\SDMMC\\LINK\\ONE.MP3"), "error 2");
  // Both trees stay reachable by their direct device paths, the new one under A and the old one
  // under A2.
  EXPECT_EQ(Describe(u"\\DataStorage\\A\\B\\Two.mp3"), "new two");
  EXPECT_EQ(Describe(u"\\DataStorage\\A2\\B\\One.mp3"), "old one");
}

// The runner takes the card out by moving its folder into the platform's own folder.
TEST_F(ListingTest, ACardTakenOutAndPutBackShows) {
  Check({
      {"taken out", [&] { TakeCardOut(); },
       {{u"\\SDMMC\\MUSIC\\TOP.MP3", "error 3"}, {u"\\SDMMC", "error 2"}}},
      {"put back",
       [&] {
         // Moving the folder back to its old name must not bring back listings dropped when it
         // moved away.
         TakeCardOut();
         HostRename(".device/SDMMC.removed", "SDMMC");
       },
       {{u"\\SDMMC\\MUSIC\\TOP.MP3", "top"}}},
      {"another card put in",
       [&] {
         // A new card folder with MUSIC in upper case; a lookup in another case finds its file,
         // and the old card's Artist must be absent.
         TakeCardOut();
         WriteHostFile("SDMMC/MUSIC/Top.mp3", "another card");
       },
       {{u"\\SDMMC\\Music\\top.mp3", "another card"}, {u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3", "error 3"}}},
  });
  // The card moved away by the last case is still in the platform's own folder; removing it keeps
  // it out of later tests.
  fs::remove_all(HostPath(".device/SDMMC.removed"));
}

TEST_F(ListingTest, TheDevicesOwnChangesShowAtOnce) {
  // CREATE_NEW fails if the name already exists, so each create also checks the listing did not
  // hold the file before; an ASSERT here ends only the lambda.
  auto create = [](const char16_t* path) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "made", 4, &n, nullptr));
    CloseHandle(h);
  };
  Check({
      {"a file made", [&] { create(u"\\sdmmc\\music\\New.mp3"); }, {{u"\\SDMMC\\MUSIC\\NEW.MP3", "made"}}},
      {"a file deleted", [&] { ASSERT_TRUE(DeleteFileW(u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3")); },
       {{u"\\sdmmc\\music\\artist\\one.mp3", "error 2"}}},
      {"a file renamed in case only",
       [&] { ASSERT_TRUE(MoveFileW(u"\\SDMMC\\Music\\top.mp3", u"\\SDMMC\\Music\\Top.MP3")); },
       {{u"\\SDMMC\\MUSIC\\TOP.MP3", "top"}}},
      {"a file moved to another folder",
       [&] { ASSERT_TRUE(MoveFileW(u"\\SDMMC\\MUSIC\\TOP.MP3", u"\\SDMMC\\OTHER\\Moved.mp3")); },
       {{u"\\SDMMC\\MUSIC\\TOP.MP3", "error 2"}, {u"\\SDMMC\\OTHER\\MOVED.MP3", "top"}}},
      {"a folder moved", [&] { ASSERT_TRUE(MoveFileW(u"\\SDMMC\\MUSIC\\ARTIST", u"\\SDMMC\\Band")); },
       {{u"\\SDMMC\\MUSIC\\ARTIST\\ONE.MP3", "error 3"}, {u"\\SDMMC\\BAND\\ONE.MP3", "one"}}},
      {"a file copied", [&] { ASSERT_TRUE(CopyFileW(u"\\SDMMC\\MUSIC\\TOP.MP3", u"\\SDMMC\\copy.mp3", TRUE)); },
       {{u"\\SDMMC\\COPY.MP3", "top"}}},
      {"a folder made and a file in it",
       [&] {
         // Music's listing learns of Fresh as a folder, and the file is then made through a
         // differently cased path to it.
         ASSERT_TRUE(CreateDirectoryW(u"\\SDMMC\\Music\\Fresh", nullptr));
         create(u"\\SDMMC\\MUSIC\\FRESH\\a.mp3");
       },
       {{u"\\SDMMC\\MUSIC\\fresh\\A.MP3", "made"}}},
      {"a folder removed",
       [&] {
         // Describe lists the new folder before it is removed in another case, so a listing for a
         // folder that is gone must be dropped.
         ASSERT_TRUE(CreateDirectoryW(u"\\SDMMC\\Empty", nullptr));
         ASSERT_EQ(Describe(u"\\SDMMC\\EMPTY"), "folder");
         ASSERT_TRUE(RemoveDirectoryW(u"\\SDMMC\\empty"));
       },
       {{u"\\SDMMC\\EMPTY", "error 2"}}},
      {"a file written through the C library",
       [&] {
         // The C library call must change the folder as visibly as the file calls do.
         std::FILE* f = plat::DeviceFopen(u"\\SDMMC\\Music\\Artist\\c.txt", u"w");
         ASSERT_NE(f, nullptr);
         std::fputs("c lib", f);
         std::fclose(f);
       },
       {{u"\\SDMMC\\MUSIC\\ARTIST\\C.TXT", "c lib"}}},
  });
}

// A path mapping may reach a device folder by another spelling of its host path (from
// the host's root, "//tmp/..."): one folder, two listings' worth of names, one watch.
TEST_F(ListingTest, OneFolderReachedByTwoSpellingsStaysRight) {
  // Artist is now listed under its device spelling.
  Warm();
  const std::u16string artist = plat::FromUtf8(fs::canonical(HostPath("SDMMC/Music/Artist")).string());
  // The canonical host path begins with "/", so after "C:" it names Artist from the host root.
  const std::u16string viaHostRoot = u"C:" + artist + u"/THREE.MP3";
  // Only paths starting with C: go to the host root; the SDMMC paths used below keep their usual
  // mapping.
  plat::SetVolumeMapper([](std::u16string_view path) -> std::optional<plat::VolumePath> {
    if (path.substr(0, 2) != u"C:") return std::nullopt;
    return plat::VolumePath{"/", u"C:", std::u16string(path.substr(2))};
  });
  // Listing Artist under this second spelling gets the same watch back, so the listing kept under
  // the device spelling is dropped rather than left without events.
  EXPECT_EQ(Describe(viaHostRoot.c_str()), "error 2");
  WriteHostFile("SDMMC/Music/Artist/three.mp3", "three");
  // With the mapper gone the device spelling is listed again, taking the watch back from the root
  // spelling.
  plat::SetVolumeMapper(nullptr);
  EXPECT_EQ(Describe(u"\\SDMMC\\MUSIC\\ARTIST\\Three.mp3"), "three");
  // This mapper takes every path as C:, so nothing below goes through the usual mapping.
  plat::SetVolumeMapper([](std::u16string_view path) -> std::optional<plat::VolumePath> {
    return plat::VolumePath{"/", u"C:", std::u16string(path.substr(2))};
  });
  // The root spelling is listed anew and must see three.mp3 written since its first listing.
  EXPECT_EQ(Describe(viaHostRoot.c_str()), "three");
  plat::SetVolumeMapper(nullptr);
}

// More changes than the kernel queues: the events are lost, so every listing is.
TEST_F(ListingTest, LostChangesDropEveryListing) {
  Warm();
  // One name made and removed over and over, with no lookup in between to read the queue.
  const std::string churn = HostPath("SDMMC/Music/Artist/churn");
  // Each pass raises a create and a delete on Artist's watch: 18000 events in all.
  for (int i = 0; i < 9000; ++i) {
    int fd = ::open(churn.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::unlink(churn.c_str()), 0);
  }
  // Changes in both Artist and Music after the queue has lost events: both listings must be read
  // anew, not patched.
  WriteHostFile("SDMMC/Music/Artist/late.mp3", "late");
  fs::remove(HostPath("SDMMC/Music/top.mp3"));
  EXPECT_EQ(Describe(u"\\SDMMC\\MUSIC\\ARTIST\\LATE.MP3"), "late");
  EXPECT_EQ(Describe(u"\\SDMMC\\MUSIC\\TOP.MP3"), "error 2");
}

// Beyond the number of folders kept, the least used give way; lookups stay right.
TEST_F(ListingTest, ManyFoldersStayRight) {
  // Enough folders that lookups must drop least used listings along the way.
  constexpr int kFolders = 1040;  // past the number kept
  auto folder = [](int i) { return "SDMMC/Many/F" + std::to_string(i); };
  auto device = [](int i, const char* file) {
    return plat::FromUtf8("\\sdmmc\\many\\f" + std::to_string(i) + "\\" + file);
  };
  for (int i = 0; i < kFolders; ++i) WriteHostFile(folder(i) + "/x.mp3", std::to_string(i));
  // Each lookup lists its own folder, so the earliest listed folders are the least used by the
  // end.
  for (int i = 0; i < kFolders; ++i) ASSERT_EQ(Describe(device(i, "X.MP3").c_str()), std::to_string(i));
  // Folder 0 was listed first, and the last folder last; the removal and the rename must both show
  // whichever listing each still has.
  fs::remove(HostPath(folder(0) + "/x.mp3"));
  HostRename(folder(kFolders - 1) + "/x.mp3", folder(kFolders - 1) + "/y.mp3");
  EXPECT_EQ(Describe(device(0, "X.MP3").c_str()), "error 2");
  EXPECT_EQ(Describe(device(kFolders - 1, "X.MP3").c_str()), "error 2");
  EXPECT_EQ(Describe(device(kFolders - 1, "Y.MP3").c_str()), std::to_string(kFolders - 1));
  // A middle folder, in a case not used before, still finds its own file.
  EXPECT_EQ(Describe(device(500, "x.MP3").c_str()), "500");
}

}  // namespace
