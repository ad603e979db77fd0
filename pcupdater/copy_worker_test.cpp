// The wizard's copy on a card folder mapped to E:, with the private temporary folder
// prepared as the updater leaves it: what reaches the card, and that every failure and
// every cancel leaves the card exactly as it was.
#include "copy_worker.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/desktop_fixture.h"
#include "desktop/win32_desktop.h"
#include "kernel/text.h"
#include "program_test_support.h"
#include "unzip_fixtures.h"

namespace {

namespace fs = std::filesystem;
using updater_test::Writable;

const std::string kApp = "{BDB23F4C-AF46-4148-8BEA-39989953A2FE}";

// Every entry below a host folder, relative and sorted: a file with its bytes, a folder,
// a link with its target (not followed).
std::vector<std::string> Files(const std::string& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(e.path(), root).string();
    if (e.is_symlink())
      out.push_back(name + " -> " + fs::read_symlink(e.path()).string());
    else if (e.is_directory())
      out.push_back(name + "/");
    else
      out.push_back(name + "=" + unzipfx::ReadFile(e.path().string()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

void PutFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A host folder marked system as the desktop keeps the mark off a FAT card, for a card
// that is not the one in the drive.
void SetSystemMark(const std::string& folder) {
  ASSERT_EQ(::setxattr(folder.c_str(), "user.nav.attributes", "4", 1, 0), 0);
}

class CopyWorkerTest : public plat::testing::DesktopDeviceTest {
 protected:
  void SetUp() override {
    DesktopDeviceTest::SetUp();
    Prepare();
  }
  // The temporary folder as the updater leaves it, and a card holding an earlier install
  // beside files of the user's own.
  void Prepare() {
    temp_ = scratch_ + "/temp";
    fs::remove_all(temp_);
    fs::remove_all(card_);
    fs::create_directories(temp_);
    fs::create_directories(card_);
    fs::copy_file(UNZIP_DLL_FILE, temp_ + "/UNZIP.dll");
    unzipfx::WriteFile(temp_ + "/GPS.zip", unzipfx::Zip(Update()));
    tempFolder_ = CString(plat::desktop::DrivePathOf(temp_).c_str()) + u"\\";
    Put(kApp + "/Old.exe", "old");
    Put(kApp + "/Maps/Old.dat", "old map");
    Put("NK.bin", "old image");
    Put("Keep.txt", "mine");
  }

  static std::vector<unzipfx::Entry> Update() {
    return {{"NK.bin", "new image"}, {kApp + "/Nav.exe", "new program"}, {kApp + "/Skins/ErrorIcon.bmp", "BM"}};
  }
  static std::vector<std::string> Updated() {
    return {"Keep.txt=mine", "NK.bin=new image", kApp + "/", kApp + "/Nav.exe=new program", kApp + "/Skins/",
            kApp + "/Skins/ErrorIcon.bmp=BM"};
  }
  void Put(const std::string& relative, const std::string& bytes) { PutFile(card_ + "/" + relative, bytes); }
  CopyResult Copy(const std::function<bool()>& cancelled = {}) {
    return CopyUpdateToCard(tempFolder_, u"E:\\", cancelled);
  }

  std::string temp_;
  CString tempFolder_;
  HANDLE held_ = nullptr;
};

TEST_F(CopyWorkerTest, TheUpdateReplacesTheApplicationFolderAndLeavesTheRest) {
  // A file named like an error message is a file like any other; a folder marked system
  // stays in the application folder, as emptying it would keep it.
  Put(kApp + "/Index/Sys.dat", "system");
  ASSERT_TRUE(SetFileAttributesW((u"E:\\" + plat::FromUtf8(kApp) + u"\\Index").c_str(), FILE_ATTRIBUTE_SYSTEM));
  CopyResult result = Copy();
  ASSERT_EQ(result.outcome, CopyOutcome::kCopied);
  auto expected = Updated();
  expected.insert(expected.end(), {kApp + "/Index/", kApp + "/Index/Sys.dat=system"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Files(card_), expected);
  EXPECT_EQ(Files(temp_ + "/PND_firmware"), std::vector<std::string>{});
  EXPECT_EQ(g_nExtractCount, 3);
  EXPECT_EQ(g_nExtractTotal, 3);
  EXPECT_EQ(result.neededBytes, 28u);  // the new files and the system folder kept with them
}

TEST_F(CopyWorkerTest, AFirstInstallAndAnEarlierRunsLeftoversAreHandled) {
  const struct {
    const char* what;
    std::function<void()> before;
  } cases[] = {
      {"a card without the application folder", [this] { fs::remove_all(card_ + "/" + kApp); }},
      // An earlier run's unpacked files, hidden ones too, must not reach the card.
      {"leftovers in the extraction folder",
       [this] {
         PutFile(temp_ + "/PND_firmware/" + kApp + "/Stale.dll", "stale");
         PutFile(temp_ + "/PND_firmware/.stale", "stale");
       }},
      // A copy ended while it staged or swapped: its new and old entries beside the targets.
      {"an interrupted copy's entries on the card",
       [this] {
         Put("NK.bin.pcupdater-new", "half");
         Put("NK.bin.pcupdater-old", "older");
         Put(kApp + ".pcupdater-new/Nav.exe", "half");
         Put(kApp + ".pcupdater-old/Old.exe", "older");
       }},
      {"an interrupted copy that had set the application folder aside",
       [this] {
         fs::rename(card_ + "/" + kApp, card_ + "/" + kApp + ".pcupdater-old");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    c.before();
    ASSERT_EQ(Copy().outcome, CopyOutcome::kCopied);
    EXPECT_EQ(Files(card_), Updated());
  }
}

// Whatever stops the unpacking or shows it incomplete stops the copy before the card is
// touched.
TEST_F(CopyWorkerTest, NothingTouchesTheCardWhenTheUpdateDoesNotUnpackWhole) {
  auto archive = [this](std::vector<unzipfx::Entry> entries) {
    return [this, entries] { unzipfx::WriteFile(temp_ + "/GPS.zip", unzipfx::Zip(entries)); };
  };
  const struct {
    const char* what;
    std::function<void()> before;
  } cases[] = {
      {"the extraction folder's name is taken by a file",
       [this] { PutFile(temp_ + "/PND_firmware", "a file"); }},
      {"no unzip library", [this] { fs::remove(temp_ + "/UNZIP.dll"); }},
      {"no archive", [this] { fs::remove(temp_ + "/GPS.zip"); }},
      {"a damaged entry",
       [this] {
         unzipfx::WriteFile(temp_ + "/GPS.zip", unzipfx::WithBadCrc(Update(), "new program"));
       }},
      {"an archive cut short",
       [this] { unzipfx::WriteFile(temp_ + "/GPS.zip", unzipfx::CutInside(Update(), "BM")); }},
      {"an entry that would leave the folder", archive({{"NK.bin", "new image"}, {"../Escaped.txt", "x"}})},
      {"an archive yielding no file", archive({{kApp, "", unzipfx::Entry::kFolder}})},
      {"an entry overwritten by one of the same name", archive({{"NK.bin", "new image"}, {"NK.bin", "other"}})},
      // The card's file system holds only one of them.
      {"names that differ only in case", archive({{"NK.bin", "new image"}, {"nk.BIN", "other"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    auto card = Files(card_);
    c.before();
    EXPECT_EQ(Copy().outcome, CopyOutcome::kExtractionFailed);
    EXPECT_EQ(Files(card_), card);
    EXPECT_FALSE(fs::exists(scratch_ + "/Escaped.txt"));
  }
}

// A card that cannot take the update, found before anything old is touched or while the
// new entries take their places: the card as it was, and a text that says why.
TEST_F(CopyWorkerTest, EveryFailureOnTheCardLeavesItAsItWasAndSaysWhy) {
  const struct {
    const char* what;
    std::function<void()> before;
    CopyOutcome outcome;
    std::string entry;
    std::string says;
  } cases[] = {
      {"the card is gone", [this] { fs::remove_all(card_); }, CopyOutcome::kCardFailed, "",
       "Error copying the new software to the SD card of the GPS device (error 3)."},
      {"no room", [] { plat::InjectWriteLimit(u"E:\\", 12); }, CopyOutcome::kNoRoom, "",
       "There is not enough room on the SD card for the new software: it needs 0.1 MB free."},
      {"a write-protected card", [this] { Writable(card_, false); }, CopyOutcome::kWriteProtected,
       "", "The SD card is write-protected"},
      {"a folder where an update file goes",
       [this] {
         fs::remove(card_ + "/NK.bin");
         Put("NK.bin/inside.txt", "in the way");
       },
       CopyOutcome::kInTheWay, "NK.bin", "\"NK.bin\" on the SD card is in the way"},
      {"a file where the application folder goes",
       [this] {
         fs::remove_all(card_ + "/" + kApp);
         Put(kApp, "a file");
       },
       CopyOutcome::kInTheWay, kApp, "is in the way"},
      {"the application folder a link to a folder off the card",
       [this] {
         PutFile(scratch_ + "/elsewhere/Mine.txt", "not the card's");
         fs::remove_all(card_ + "/" + kApp);
         fs::create_directory_symlink(scratch_ + "/elsewhere", card_ + "/" + kApp);
       },
       CopyOutcome::kUnreachable, kApp, "cannot be opened; it may be a link to a place outside the card"},
      // Access is denied to one entry of a writable card: the card is not write-protected.
      {"a link off the card in a folder marked system",
       [this] {
         PutFile(scratch_ + "/elsewhere/Mine.txt", "not the card's");
         Put(kApp + "/Index/Sys.dat", "system");
         fs::create_symlink(scratch_ + "/elsewhere/Mine.txt", card_ + "/" + kApp + "/Index/Link.txt");
         ASSERT_TRUE(
             SetFileAttributesW((u"E:\\" + plat::FromUtf8(kApp) + u"\\Index").c_str(), FILE_ATTRIBUTE_SYSTEM));
       },
       CopyOutcome::kUnreachable, kApp + "\\Index\\Link.txt",
       "Link.txt\" on the SD card cannot be opened; it may be a link to a place outside the card."},
      // A name of 254 letters is the card's, but not its staged copy's (268).
      {"a name whose staged copy the card cannot hold",
       [this] {
         auto update = Update();
         update.push_back({"Docs/" + std::string(250, 'a') + ".txt", "long"});
         unzipfx::WriteFile(temp_ + "/GPS.zip", unzipfx::Zip(update));
       },
       CopyOutcome::kNameTooLong, "Docs\\" + std::string(250, 'a') + ".txt",
       "The new software cannot be copied to the SD card safely: the name \"Docs\\" + std::string(250, 'a') +
           ".txt\" is too long for the card while the copy runs.\n\nNothing on the SD card was changed."},
      // Found only once the application folder has been swapped: that is undone.
      {"an old file held open",
       [this] {
         held_ = CreateFileW(u"E:\\NK.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
         ASSERT_NE(held_, INVALID_HANDLE_VALUE);
       },
       CopyOutcome::kCardFailed, "NK.bin", "(\"NK.bin\", error 32)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    c.before();
    auto card = Files(card_);
    auto elsewhere = Files(scratch_ + "/elsewhere");
    CopyResult result = Copy();
    if (held_) CloseHandle(std::exchange(held_, nullptr));
    if (fs::exists(card_)) Writable(card_, true);
    plat::InjectWriteLimit(u"E:\\", ~0ull);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(Files(card_), card);
    EXPECT_EQ(Files(scratch_ + "/elsewhere"), elsewhere);
    EXPECT_EQ(result.card, CardState::kAsItWas);
    EXPECT_EQ(result.repair, CardRepair::kNone);
    if (!c.entry.empty()) {
      EXPECT_EQ(plat::ToUtf8(result.entry.GetString()), "E:\\" + c.entry);
    }
    std::string text = plat::ToUtf8(CopyFailureText(result).GetString());
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find("Nothing on the SD card was changed."), std::string::npos) << text;
  }
}

// Cancel asked at each point in turn, from the first pass to the last step before the
// swap: the copy stops there and the card stays as it was; asked later, it is too late.
TEST_F(CopyWorkerTest, ACancelAnywhereLeavesTheCardAsItWas) {
  int points = 0;
  for (int at = 1; at < 100; ++at) {
    SCOPED_TRACE(at);
    Prepare();
    auto card = Files(card_);
    int asked = 0;
    CopyResult result = Copy([&] { return ++asked >= at; });
    if (result.outcome == CopyOutcome::kCopied) break;
    ++points;
    EXPECT_EQ(result.outcome, CopyOutcome::kCancelled);
    EXPECT_EQ(Files(card_), card);
  }
  EXPECT_GT(points, 6);  // the callbacks of both passes, and every card step
  EXPECT_EQ(Files(card_), Updated());
}

// Folders marked system anywhere in the application folder stay there with all they
// hold, as emptying the folder keeps them; a file the update brings at the same place is
// the update's. Update after update, nothing is left beside the application folder.
TEST_F(CopyWorkerTest, FoldersMarkedSystemStayThroughUpdatesInARow) {
  const std::u16string app = u"E:\\" + plat::FromUtf8(kApp);
  // Nested below a plain folder, with a plain folder and a hidden file of its own.
  Put(kApp + "/Maps/Cache/Tile.dat", "tile");
  Put(kApp + "/Maps/Cache/Deep/More.dat", "more");
  Put(kApp + "/Maps/Cache/.index", "index");
  ASSERT_TRUE(SetFileAttributesW((app + u"\\Maps\\Cache\\.index").c_str(), FILE_ATTRIBUTE_HIDDEN));
  // One the update also brings: its own file replaces the old one, the user's stays.
  Put(kApp + "/Skins/ErrorIcon.bmp", "old icon");
  Put(kApp + "/Skins/Mine.bmp", "mine");
  const struct {
    const char16_t* folder;
    DWORD marks;
  } kept[] = {{u"\\Maps\\Cache", FILE_ATTRIBUTE_SYSTEM}, {u"\\Skins", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN}};
  for (const auto& k : kept) ASSERT_TRUE(SetFileAttributesW((app + k.folder).c_str(), k.marks));
  auto expected = Updated();
  expected.insert(expected.end(), {kApp + "/Maps/", kApp + "/Maps/Cache/", kApp + "/Maps/Cache/.index=index",
                                   kApp + "/Maps/Cache/Deep/", kApp + "/Maps/Cache/Deep/More.dat=more",
                                   kApp + "/Maps/Cache/Tile.dat=tile", kApp + "/Skins/Mine.bmp=mine"});
  std::sort(expected.begin(), expected.end());
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    CopyResult result = Copy();
    EXPECT_EQ(result.outcome, CopyOutcome::kCopied) << plat::ToUtf8(CopyFailureText(result).GetString());
    EXPECT_EQ(Files(card_), expected);
    for (const auto& k : kept) {
      EXPECT_EQ(GetFileAttributesW((app + k.folder).c_str()), FILE_ATTRIBUTE_DIRECTORY | k.marks);
    }
    EXPECT_EQ(GetFileAttributesW((app + u"\\Maps\\Cache\\.index").c_str()), FILE_ATTRIBUTE_HIDDEN);
  }
}

// A link in the old application folder to a folder of the user's elsewhere on the card:
// it goes with the old folder, never what it names.
TEST_F(CopyWorkerTest, ALinkInTheOldApplicationGoesWithoutWhatItNames) {
  Put("Music/song.mp3", "la la");
  fs::create_directory_symlink(card_ + "/Music", card_ + "/" + kApp + "/Music");
  ASSERT_EQ(Copy().outcome, CopyOutcome::kCopied);
  auto expected = Updated();
  expected.insert(expected.end(), {"Music/", "Music/song.mp3=la la"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Files(card_), expected);
}

// The record of an update under way as the card may hold it after a power cut, damage,
// another make of the updater or a hand that edited it. Whatever it says, the update
// completes and takes the record away; the repair acts only on what this update ships
// and on the copies beside it, never on a file or folder of the user's, and the trace
// says what it did.
TEST_F(CopyWorkerTest, ARecordOnTheCardNeitherBlocksTheUpdateNorTouchesWhatIsNotTheUpdates) {
  const std::string kHeader = "pcupdater card update\n";
  // The update brings a file in a folder of its own too.
  auto update = Update();
  update.push_back({"Data/Road.dat", "roads"});
  auto updated = Updated();
  updated.insert(updated.end(), {"Data/", "Data/Road.dat=roads"});
  const struct {
    const char* what;
    std::string record;
    std::vector<std::pair<std::string, std::string>> card;  // beside the earlier install
    CardRepair repair;
    std::vector<std::string> kept;  // what stays besides the update
    const char* trace;
  } cases[] = {
      {"lost with the power", "", {{"NK.bin.pcupdater-new", "staged"}}, CardRepair::kUndone, {}, "undone first"},
      {"cut short in its plan", kHeader + "entry old {BDB", {}, CardRepair::kUndone, {}, "undone first"},
      {"a torn mark after a whole plan",
       kHeader + "entry new Data\\Road.dat\nmade Data\nplan end\nswa",
       {{"Data/Road.dat.pcupdater-new", "staged"}},
       CardRepair::kUndone,
       {},
       "undone first"},
      {"another make's header",
       "pcupdater card update 2\nentry old NK.bin\nplan end\nswap\n",
       {{"NK.bin.pcupdater-old", "older"}},
       CardRepair::kUnreadable,
       {},
       "cannot be read"},
      {"Windows line ends",
       "pcupdater card update\r\nentry old NK.bin\r\nplan end\r\nswap\r\n",
       {{"NK.bin", "half new"}, {"NK.bin.pcupdater-old", "old image"}},
       CardRepair::kUndone,
       {},
       "undone first"},
      {"a name above the card",
       kHeader + "entry old ..\\Keep.txt\nplan end\nswap\ncommit\n",
       {},
       CardRepair::kUnreadable,
       {},
       "cannot be read"},
      {"a name on another drive",
       kHeader + "entry new C:\\x\nplan end\nswap\n",
       {},
       CardRepair::kUnreadable,
       {},
       "cannot be read"},
      {"an unknown line in the plan",
       kHeader + "remove Keep.txt\nplan end\n",
       {},
       CardRepair::kUnreadable,
       {},
       "cannot be read"},
      // A folder made for the update that the user has put a file in since.
      {"a made folder holding the user's file",
       kHeader + "made Data\nentry new Data\\Road.dat\nplan end\nswap\n",
       {{"Data/Road.dat", "roads"}, {"Data/Mine.txt", "mine"}},
       CardRepair::kUndone,
       {"Data/Mine.txt=mine"},
       "kept E:\\Data, made for the update"},
      // An entry the update does not ship is never removed: as it has its name past the
      // swap mark, it counts as finished.
      {"the user's song as a new entry",
       kHeader + "entry new Music\\song.mp3\nplan end\nswap\n",
       {{"Music/song.mp3", "la la"}},
       CardRepair::kMixed,
       {"Music/", "Music/song.mp3=la la"},
       "names E:\\Music\\song.mp3, which this update does not ship: finished"},
      {"the user's folder as a new entry, in another case",
       kHeader + "made MUSIC\nentry new MUSIC\nplan end\nswap\n",
       {{"Music/song.mp3", "la la"}},
       CardRepair::kMixed,
       {"Music/", "Music/song.mp3=la la"},
       "names E:\\MUSIC, which this update does not ship: finished"},
      {"the user's folder through a name cut at a NUL",
       kHeader + "entry new Music" + std::string(1, '\0') + "\\x\nplan end\nswap\n",
       {{"Music/song.mp3", "la la"}},
       CardRepair::kUnreadable,
       {"Music/", "Music/song.mp3=la la"},
       "cannot be read"},
      // An older copy of a file the update does not ship never replaces the one at its
      // name: that counts as the copy's new one, finished, and the older one goes.
      {"an old entry of the user's",
       kHeader + "entry old Keep.txt\nplan end\nswap\n",
       {{"Keep.txt.pcupdater-old", "older"}},
       CardRepair::kMixed,
       {},
       "names E:\\Keep.txt, which this update does not ship: finished"},
      // Nothing at its name nor beside it: the record does not explain the card.
      {"an old entry the card no longer holds",
       kHeader + "entry old Gone.dat\nplan end\nswap\n",
       {},
       CardRepair::kUndone,
       {},
       "names E:\\Gone.dat, which this update does not ship: left as it stands"},
      // A staged copy is only ever the update's: it goes with the record, whatever stays.
      {"the user's file at a new entry's name before the swap",
       kHeader + "entry new Music\\song.mp3\nplan end\n",
       {{"Music/song.mp3", "la la"}, {"Music/song.mp3.pcupdater-new", "staged"}},
       CardRepair::kUndone,
       {"Music/", "Music/song.mp3=la la"},
       "names E:\\Music\\song.mp3, which this update does not ship: left as it stands"},
      // Names the card cannot hold name nothing on it.
      {"a new entry of 300 letters",
       kHeader + "entry new " + std::string(300, 'n') + "\nplan end\nswap\n",
       {},
       CardRepair::kUndone,
       {},
       ", which this update does not ship: undone"},
      {"an old entry whose copies' names the card cannot hold",
       kHeader + "copy 0123456789abcdef\nentry old " + std::string(250, 'o') + ".txt\nplan end\nswap\n",
       {{std::string(250, 'o') + ".txt", "mine"}},
       CardRepair::kUndone,
       {std::string(250, 'o') + ".txt=mine"},
       ".txt, which this update does not ship: undone"},
      // Nothing beside an old entry past the swap mark: a repair left it one way or the
      // other. A record of this make says which; one of an earlier make cannot.
      {"an old entry a repair left as the update made it",
       kHeader + "copy 0123456789abcdef\nentry OLD Keep.txt\nplan end\nswap\n",
       {},
       CardRepair::kMixed,
       {},
       "names E:\\Keep.txt, which this update does not ship: finished"},
      {"an old entry a repair left as it was",
       kHeader + "copy 0123456789abcdef\nentry old Keep.txt\nplan end\nswap\n",
       {},
       CardRepair::kUndone,
       {},
       "names E:\\Keep.txt, which this update does not ship: undone"},
      {"an old entry an earlier make's repair left one way or the other",
       kHeader + "entry old Keep.txt\nplan end\nswap\n",
       {},
       CardRepair::kMixed,
       {},
       "names E:\\Keep.txt, which this update does not ship: as it was before that copy or as that copy made it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    unzipfx::WriteFile(temp_ + "/GPS.zip", unzipfx::Zip(update));
    for (const auto& [name, bytes] : c.card) Put(name, bytes);
    Put(".pcupdater-swap", c.record);
    size_t traced = journal().Entries("trace").size();
    CopyResult result = Copy();
    EXPECT_EQ(result.outcome, CopyOutcome::kCopied) << plat::ToUtf8(CopyFailureText(result).GetString());
    EXPECT_EQ(result.repair, c.repair);
    auto expected = updated;
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(Files(card_), expected);
    std::string trace;
    auto traces = journal().Entries("trace");
    for (size_t i = traced; i < traces.size(); ++i) trace += traces[i].Str("text");
    EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
  }
}

// A copy that fails after it found an earlier copy's record: its box tells what it found
// and did. A record it cannot read, with leftovers beside the update's entries: the
// software may be a mix. A repair whose entries went both ways, one of them not as the
// record says: how the earlier copy ended, and what was left.
TEST_F(CopyWorkerTest, AFailedCopyAfterARepairSaysWhatItFoundAndDid) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> card;  // the record first
    CardRepair repair;
    const char* says;  // after the failure's own text
  } cases[] = {
      {"an unreadable record",
       {{".pcupdater-swap", "pcupdater card update 2\n"}, {"NK.bin.pcupdater-old", "older"}},
       CardRepair::kUnreadable,
       "The SD card had a record of an earlier copy that this updater cannot read. What an earlier copy had left "
       "beside the software was put back or removed. The software on the SD card may be incomplete until a copy "
       "completes. Click Next to copy again before you use the device."},
      {"entries that went both ways",
       {{".pcupdater-swap", "pcupdater card update\nentry old Keep.txt\nentry old Gone.dat\nplan end\nswap\n"},
        {"Keep.txt.pcupdater-old", "older"}},
       CardRepair::kMixed,
       "An earlier copy to the SD card had been cut short; each file it had changed is now as it was before that "
       "copy or, where that copy could no longer be undone, as that copy made it. It named what the card does not "
       "hold as it says, left as it stands: \"Gone.dat\". Nothing else on the SD card was changed. Click Next to "
       "copy again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    auto before = Files(card_);
    for (const auto& [name, bytes] : c.card) Put(name, bytes);
    plat::InjectWriteLimit(u"E:\\", 12);
    CopyResult result = Copy();
    plat::InjectWriteLimit(u"E:\\", ~0ull);
    EXPECT_EQ(result.outcome, CopyOutcome::kNoRoom);
    EXPECT_EQ(result.repair, c.repair);
    EXPECT_EQ(plat::ToUtf8(CopyFailureText(result).GetString()),
              "There is not enough room on the SD card for the new software: it needs 0.1 MB free.\n\n" +
                  std::string(c.says));
    EXPECT_EQ(Files(card_), before);
  }
}

// Another card put in while the update unpacks, one whose own copy was cut short while
// it swapped: its record is read and that copy undone before the update goes onto it.
TEST_F(CopyWorkerTest, ACardPutInWhileTheUpdateUnpacksIsRepairedBeforeItIsUpdated) {
  bool swapped = false;
  CopyResult result = Copy([&] {
    if (!swapped) {
      swapped = true;
      fs::remove_all(card_);
      Put(kApp + ".pcupdater-old/Old.exe", "other");
      Put(kApp + ".pcupdater-new/Nav.exe", "half");
      Put("NK.bin", "other image");
      Put("NK.bin.pcupdater-new", "new image");
      Put("Other.txt", "theirs");
      Put(".pcupdater-swap", "pcupdater card update\nentry old " + kApp + "\nentry old NK.bin\nplan end\nswap\n");
    }
    return false;
  });
  ASSERT_TRUE(swapped);
  EXPECT_EQ(result.outcome, CopyOutcome::kCopied) << plat::ToUtf8(CopyFailureText(result).GetString());
  EXPECT_EQ(result.repair, CardRepair::kUndone);
  EXPECT_FALSE(result.leftoversCleared);
  EXPECT_EQ(Files(card_), (std::vector<std::string>{"NK.bin=new image", "Other.txt=theirs", kApp + "/",
                                                    kApp + "/Nav.exe=new program", kApp + "/Skins/",
                                                    kApp + "/Skins/ErrorIcon.bmp=BM"}));
}

// An update that does not unpack whole after its archive was listed still mends the
// card: the interrupted copy it finds is undone, and nothing new is put on the card.
TEST_F(CopyWorkerTest, AFailedUnpackingStillUndoesAnInterruptedCopy) {
  auto before = Files(card_);
  fs::rename(card_ + "/" + kApp, card_ + "/" + kApp + ".pcupdater-old");
  Put(".pcupdater-swap", "pcupdater card update\nentry old " + kApp + "\nplan end\nswap\n");
  // Both unpack, but the card would hold only one of them.
  unzipfx::WriteFile(temp_ + "/GPS.zip", unzipfx::Zip({{"NK.bin", "new image"}, {"nk.BIN", "other"}}));
  CopyResult result = Copy();
  EXPECT_EQ(result.outcome, CopyOutcome::kExtractionFailed);
  EXPECT_EQ(result.repair, CardRepair::kUndone);
  EXPECT_EQ(Files(card_), before);
}

// One new folder that the archive spells in two cases, as archives made on systems that
// tell case apart may: the card has one folder for both, and both files are installed.
TEST_F(CopyWorkerTest, AFolderSpeltInTwoCasesTakesBothFiles) {
  auto update = Update();
  update.insert(update.end(), {{"maps/a.dat", "a"}, {"MAPS/b.dat", "b"}});
  unzipfx::WriteFile(temp_ + "/GPS.zip", unzipfx::Zip(update));
  CopyResult result = Copy();
  ASSERT_EQ(result.outcome, CopyOutcome::kCopied) << plat::ToUtf8(CopyFailureText(result).GetString());
  auto expected = Updated();
  expected.insert(expected.end(), {"MAPS/", "MAPS/a.dat=a", "MAPS/b.dat=b"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Files(card_), expected);
}

// An update whose plan would not fit the card's record is refused before the card is
// touched, and its box says so.
TEST_F(CopyWorkerTest, AnUpdateTooLargeForTheRecordLeavesTheCardAsItWas) {
  Put(".pcupdater-swap", "pcupdater card update\nentry old NK.bin\nplan end\nswap\n");
  Put("NK.bin.pcupdater-old", "older");
  auto before = Files(card_);
  UpdateEntries huge;
  const std::string name(4000, 'n');  // few names, for speed; the record holds them all the same
  for (int i = 0; huge.RecordBound() <= kRecordLimit; ++i)
    huge.Add(plat::FromUtf8("Maps/" + std::to_string(i) + name).c_str());
  PutFile(temp_ + "/update/NK.bin", "new image");
  std::function<bool()> never;
  CopyResult result = CardUpdate(u"E:\\", std::move(huge), never)
                          .Run(CString(plat::desktop::DrivePathOf(temp_ + "/update").c_str()) + u"\\");
  EXPECT_EQ(result.outcome, CopyOutcome::kTooManyFiles);
  EXPECT_EQ(Files(card_), before);
  EXPECT_EQ(plat::ToUtf8(CopyFailureText(result).GetString()),
            "The new software holds too many files to be copied to the SD card safely (the record of the copy would "
            "need more than 64 MB).\n\nNothing on the SD card was changed.");
}

// What a copy of an earlier make left without a record: the application folder set
// aside, with a folder marked system in it. Alone it is put back and updated, keeping the
// system folder; beside an application folder it goes whole. It never blocks an update.
TEST_F(CopyWorkerTest, AnAsideCopyWithASystemFolderNeverBlocksAnUpdate) {
  const std::string aside = kApp + ".pcupdater-old";
  Put(kApp + "/Maps/Cache/Tile.dat", "tile");
  ASSERT_TRUE(SetFileAttributesW((u"E:\\" + plat::FromUtf8(kApp) + u"\\Maps\\Cache").c_str(), FILE_ATTRIBUTE_SYSTEM));
  fs::rename(card_ + "/" + kApp, card_ + "/" + aside);
  ASSERT_EQ(Copy().outcome, CopyOutcome::kCopied);
  auto expected = Updated();
  expected.insert(expected.end(), {kApp + "/Maps/", kApp + "/Maps/Cache/", kApp + "/Maps/Cache/Tile.dat=tile"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Files(card_), expected);

  Put(aside + "/Index/Sys.dat", "system");
  ASSERT_TRUE(SetFileAttributesW((u"E:\\" + plat::FromUtf8(aside) + u"\\Index").c_str(), FILE_ATTRIBUTE_SYSTEM));
  ASSERT_EQ(Copy().outcome, CopyOutcome::kCopied);
  EXPECT_EQ(Files(card_), expected);
}

// A card that turns read-only while the new copy is staged: the box names that cause
// (not "error 2" for a folder that could not be made) and says what is left on the card;
// the next copy clears it before anything else.
TEST_F(CopyWorkerTest, ACardTurnedReadOnlyWhileStagingIsToldAsItIs) {
  // The application's only file lies in a subfolder: the first thing made after the
  // card turns read-only is a folder.
  unzipfx::WriteFile(temp_ + "/GPS.zip",
                     unzipfx::Zip({{"NK.bin", "new image"}, {kApp + "/Skins/ErrorIcon.bmp", "BM"}}));
  auto before = Files(card_);
  bool turned = false;
  CopyResult result = Copy([&] {
    if (!turned && fs::exists(card_ + "/" + kApp + ".pcupdater-new")) {
      Writable(card_, false);
      turned = true;
    }
    return false;
  });
  Writable(card_, true);
  ASSERT_TRUE(turned);
  EXPECT_EQ(result.outcome, CopyOutcome::kWriteProtected);
  EXPECT_EQ(result.card, CardState::kLeftovers);
  std::string text = plat::ToUtf8(CopyFailureText(result).GetString());
  EXPECT_EQ(text,
            "The SD card is write-protected: the new software cannot be copied to it.\n\nThe software on the SD card "
            "is as it was, but parts of the new copy could not be removed from the card; the next copy removes "
            "them. Click Next to copy again.");
  auto after = Files(card_);
  EXPECT_NE(after, before);  // the staged folder and the record are still there
  for (const auto& f : before) EXPECT_NE(std::find(after.begin(), after.end(), f), after.end()) << f;

  // The next run: the leftovers go first, then the update.
  result = Copy();
  EXPECT_EQ(result.outcome, CopyOutcome::kCopied);
  EXPECT_EQ(result.repair, CardRepair::kUndone);
  EXPECT_EQ(Files(card_), (std::vector<std::string>{"Keep.txt=mine", "NK.bin=new image", kApp + "/", kApp + "/Skins/",
                                                    kApp + "/Skins/ErrorIcon.bmp=BM"}));
}

// An undo cut short by a file of the new application folder that cannot be removed (held
// open), on a card that would then fill: the copy stops there, the application set aside
// and the record stay, and the box says what the card holds. Once the file is free, the
// next copy undoes the earlier one and updates the card.
TEST_F(CopyWorkerTest, AnUndoThatCannotFinishKeepsTheSetAsideApplication) {
  fs::rename(card_ + "/" + kApp, card_ + "/" + kApp + ".pcupdater-old");
  Put(kApp + "/Nav.exe", "new program");
  Put(".pcupdater-swap", "pcupdater card update\nentry old " + kApp + "\nplan end\nswap\n");
  held_ = CreateFileW((u"E:\\" + plat::FromUtf8(kApp) + u"\\Nav.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held_, INVALID_HANDLE_VALUE);
  plat::InjectWriteLimit(u"E:\\", 12);
  CopyResult result = Copy();
  CloseHandle(std::exchange(held_, nullptr));
  plat::InjectWriteLimit(u"E:\\", ~0ull);
  EXPECT_EQ(result.repair, CardRepair::kNotUndone);
  EXPECT_EQ(result.card, CardState::kInterrupted);
  EXPECT_EQ(plat::ToUtf8(CopyFailureText(result).GetString()),
            "Error copying the new software to the SD card of the GPS device (\"" + kApp +
                "\\Nav.exe\", error 32).\n\nAn earlier copy to the SD card had been cut short and could not be "
                "undone: the card has that copy's new software, with the software it had before set aside beside "
                "it. The record of that copy stays on the card, so that the next copy undoes it first. Click Next "
                "to copy again.");
  auto after = Files(card_);
  for (const char* old : {"/Old.exe=old", "/Maps/Old.dat=old map"})
    EXPECT_NE(std::find(after.begin(), after.end(), kApp + ".pcupdater-old" + old), after.end()) << old;
  EXPECT_TRUE(fs::exists(card_ + "/.pcupdater-swap"));

  result = Copy();
  EXPECT_EQ(result.outcome, CopyOutcome::kCopied) << plat::ToUtf8(CopyFailureText(result).GetString());
  EXPECT_EQ(result.repair, CardRepair::kUndone);
  EXPECT_EQ(Files(card_), Updated());
}

// A write-protected card holding an interrupted update: nothing can be undone or put
// back, and the box says so without claiming a step it did not take.
TEST_F(CopyWorkerTest, AWriteProtectedCardWithAnInterruptedUpdateIsToldAsItIs) {
  Put("NK.bin", "half new");
  Put("NK.bin.pcupdater-old", "old image");
  Put(".pcupdater-swap", "pcupdater card update\nentry old NK.bin\nplan end\nswap\n");
  Writable(card_, false);
  auto before = Files(card_);
  CopyResult result = Copy();
  Writable(card_, true);
  EXPECT_EQ(result.outcome, CopyOutcome::kWriteProtected);
  EXPECT_FALSE(result.leftoversCleared);
  EXPECT_EQ(Files(card_), before);
  EXPECT_EQ(plat::ToUtf8(CopyFailureText(result).GetString()),
            "The SD card is write-protected: the new software cannot be copied to it.\n\nAn earlier copy to the SD "
            "card had been cut short and could not be undone: the card has that copy's new software, with the "
            "software it had before set aside beside it. The record of that copy stays on the card, so that the "
            "next copy undoes it first. Click Next to copy again.");
}

// Another card put in while the copy repairs the first, between its plan and its
// record, and while it swaps: the copy stops, says so, and the card now in the drive
// loses nothing, its own record included. Each change comes in the middle of the copy's
// work on the first card: its next change finds the other card.
TEST_F(CopyWorkerTest, ACardChangedMidwayLosesNothingAndIsToldSo) {
  const std::string kHeader = "pcupdater card update\ncopy 0123456789abcdef\n";
  const std::string other = scratch_ + "/other";
  // What happens to the first card just as the other goes in: the nth change of a call
  // about to be made (on a name below the card, or on any) or, with no call, the cancel
  // test asked once the plan is made.
  const struct {
    const char* what;
    std::function<void()> first, second;  // the two cards before the copy
    const char* op;
    std::string path;
    int nth;
    bool pulled = false;           // the card taken out, none put in
    bool firstKeepsRecord = true;  // the first card's record stays for the next copy
  } cases[] = {
      {"as the repair of a first install begins",
       [&] {
         fs::remove_all(card_ + "/" + kApp);
         Put(kApp + "/Nav.exe", "new program");
         Put(kApp + "/Skins/ErrorIcon.bmp", "BM");
         Put(".pcupdater-swap", kHeader + "entry new " + kApp + "\nplan end\nswap\n");
       },
       [&] { PutFile(other + "/" + kApp + "/Nav.exe", "theirs"); }, "DeleteFile", "", 1},
      {"between the plan and the record",
       [this] { Put(".pcupdater-swap", "pcupdater card update 2\n"); },
       [&] {
         PutFile(other + "/Keep.dat.pcupdater-old", "their data");
         PutFile(other + "/Keep.dat.pcupdater-new", "their new data");
         PutFile(other + "/.pcupdater-swap", "pcupdater card update\nentry old Keep.dat\nplan end\nswap\n");
       },
       "", "", 0},
      // The plan is the record's first write.
      {"as the swap mark is written", [] {}, [&] { PutFile(other + "/" + kApp + "/Nav.exe", "theirs"); },
       "WriteFile", ".pcupdater-swap", 2},
      {"as the application folder is set aside", [] {}, [&] { PutFile(other + "/" + kApp + "/Nav.exe", "theirs"); },
       "MoveFile", kApp, 1},
      // Neither card holds a record: only the volume tells them apart.
      {"between the plan and the record, neither card holding one", [] {},
       [&] {
         PutFile(other + "/" + kApp + "/Maps/Cache/Tile.dat", "their data");
         SetSystemMark(other + "/" + kApp + "/Maps/Cache");
       },
       "", "", 0, false, false},
      {"while the update is staged", [] {},
       [&] {
         PutFile(other + "/" + kApp + "/Maps/Cache/Tile.dat", "their data");
         SetSystemMark(other + "/" + kApp + "/Maps/Cache");
       },
       "CreateFile", "NK.bin.pcupdater-new", 1},
      {"in the last step of a repair",
       [&] {
         Put("NK.bin", "half new");
         Put("NK.bin.pcupdater-old", "old image");
         Put(".pcupdater-swap", kHeader + "entry old NK.bin\nplan end\nswap\n");
       },
       [&] { PutFile(other + "/" + kApp + "/Nav.exe", "theirs"); }, "DeleteFile", ".pcupdater-swap", 1, false, false},
      {"pulled in the last step of a repair",
       [&] {
         Put("NK.bin", "half new");
         Put("NK.bin.pcupdater-old", "old image");
         Put(".pcupdater-swap", kHeader + "entry old NK.bin\nplan end\nswap\n");
       },
       [] {}, "DeleteFile", ".pcupdater-swap", 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    fs::remove_all(other);
    fs::create_directories(other);
    c.first();
    c.second();
    const auto theirs = Files(other);
    bool changed = false;
    int seen = 0;
    auto change = [&] {
      changed = true;
      ASSERT_TRUE(plat::desktop::SetDriveOverrides("E:=" + other + (c.pulled ? "/pulled" : "")));
    };
    plat::SetFileEventObserver([&](plat::FileEvent event, const char* op, std::u16string_view path, std::uint64_t,
                                   std::uint64_t) {
      if (!changed && event == plat::FileEvent::kChange && *c.op && op == std::string(c.op) &&
          (c.path.empty() || path == u"\\E:\\" + plat::FromUtf8(c.path)) && ++seen == c.nth)
        change();
    });
    std::string folder = temp_ + "/update";
    for (const auto& e : Update()) PutFile(folder + "/" + e.name, e.data);
    CString unpacked = CString(plat::desktop::DrivePathOf(folder).c_str()) + u"\\";
    CopyResult result = CardUpdate(u"E:\\", UpdateEntries::Below(unpacked), [&] {
                          if (!changed && !*c.op) change();
                          return false;
                        }).Run(unpacked);
    plat::SetFileEventObserver({});
    ASSERT_TRUE(plat::desktop::SetDriveOverrides("E:=" + card_));
    ASSERT_TRUE(changed);
    EXPECT_EQ(Files(other), theirs);
    EXPECT_EQ(result.outcome, CopyOutcome::kCardChanged);
    EXPECT_EQ(plat::ToUtf8(CopyFailureText(result).GetString()),
              "The SD card was changed while the new software was being copied to it, so the copy stopped: the "
              "software on the SD card now in the GPS device was not changed. Click Next to copy again.");
    // The first card keeps what tells the next copy to it how to finish or undo this one.
    if (c.firstKeepsRecord) EXPECT_TRUE(fs::exists(card_ + "/.pcupdater-swap"));
  }
}

// An unpacked file that this computer can no longer read is named as the computer's, not
// as an entry of the card; the card stays as it was.
TEST_F(CopyWorkerTest, AnUnreadableUnpackedFileIsNamedAsTheComputers) {
  auto before = Files(card_);
  CopyResult result = Copy([&] {
    if (fs::exists(card_ + "/" + kApp + ".pcupdater-new")) fs::remove(temp_ + "/PND_firmware/NK.bin");
    return false;
  });
  EXPECT_EQ(result.outcome, CopyOutcome::kSourceFailed);
  EXPECT_EQ(Files(card_), before);
  std::string source = plat::ToUtf8(tempFolder_.GetString()) + "PND_firmware\\NK.bin";
  EXPECT_EQ(plat::ToUtf8(CopyFailureText(result).GetString()),
            "The new software could not be read on this computer: \"" + source +
                "\" cannot be opened (error 2).\n\nNothing on the SD card was changed. Click Next to copy again.");
}

// The card's folder cannot be flushed once the record is written: the box gives that
// failure's error, not one left from an earlier call.
TEST_F(CopyWorkerTest, ARecordThatCannotBeFlushedReportsItsOwnError) {
  plat::SetFileEventObserver(
      [](plat::FileEvent event, const char*, std::u16string_view path, std::uint64_t, std::uint64_t) {
        std::u16string_view record = u".pcupdater-swap";
        if (event == plat::FileEvent::kFlushed && path.size() >= record.size() &&
            path.substr(path.size() - record.size()) == record)
          plat::InjectFileError(u"E:\\", ERROR_GEN_FAILURE);
      });
  CopyResult result = Copy();
  plat::SetFileEventObserver({});
  plat::InjectFileError(u"E:\\", 0);
  EXPECT_EQ(result.outcome, CopyOutcome::kCardFailed);
  EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_GEN_FAILURE));
}

// The card's part of the copy holds its cancel test itself: a test handed as a temporary
// is asked long after the call that made it.
TEST_F(CopyWorkerTest, TheCardsPartHoldsItsOwnCancelTest) {
  PutFile(temp_ + "/update/NK.bin", "new image");
  CString folder = CString(plat::desktop::DrivePathOf(temp_ + "/update").c_str()) + u"\\";
  int asked = 0;
  CardUpdate card(u"E:\\", UpdateEntries::Below(folder), [&asked] { return ++asked < 0; });
  EXPECT_EQ(card.Run(folder).outcome, CopyOutcome::kCopied);
  EXPECT_GT(asked, 0);
}

}  // namespace
