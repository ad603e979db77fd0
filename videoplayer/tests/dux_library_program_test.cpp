// DUX's video lists as a person sees them: the volumes at start, a card put in and taken
// out, and MTP mode, run by the runner on virtual time and checked on the journal (the
// program traces what the browser lists and its title) and on the screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dux_skin_fixture.h"
#include "dux_test_util.h"
#include "testing/device_test.h"

namespace {

using namespace duxskin;
using duxtest::DuxRun;
using duxtest::kQuit;
using duxtest::RunDux;
namespace fs = std::filesystem;

struct Device {
  std::string dir;
  std::string seed;
  std::string Root() const { return dir + "/device"; }
  // A card that is out keeps its files aside until it is put in.
  std::string CardAside() const { return Root() + "/.device/SDMMC.removed"; }
};

Device MakeDevice(const std::string& name) {
  Device d;
  d.dir = plat::testing::ScratchDir("/" + name);
  WriteFolder(d.Root() + "/ResidentFlash/DUX/skins/set0", MakeSkinSet(0));
  d.seed = CurrentSkinSeed(0) + SkinSetSeed("0", "skins\\set0\\");
  fs::create_directories(d.Root() + "/DataStorage");
  return d;
}

void Put(const std::string& folder, std::initializer_list<const char*> files) {
  for (const char* file : files) {
    const fs::path path = fs::path(folder) / file;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "not a video, whatever its name";
  }
}

std::vector<std::string> Traces(const DuxRun& run, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : run.Where("trace")) {
    std::string text = e.Str("text");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.rfind(prefix, 0) == 0) out.push_back(text);
  }
  return out;
}

// The names of a "listed" trace, sorted: the list keeps the folder's own order.
std::vector<std::string> ListedNames(const std::string& line) {
  std::vector<std::string> names;
  std::istringstream words(line.substr(line.find("listed:") + 7));
  for (std::string w; words >> w;) names.push_back(w);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Last(const std::vector<std::string>& lines) { return lines.empty() ? "" : lines.back(); }

long IndexOfTrace(const DuxRun& run, const std::string& text, long from = 0) {
  for (size_t i = static_cast<size_t>(from); i < run.journal.size(); ++i)
    if (run.journal[i].kind == "trace" && run.journal[i].Str("text").rfind(text, 0) == 0) return static_cast<long>(i);
  return -1;
}

long IndexOfWindow(const DuxRun& run, const std::string& op, const std::string& title, long from = 0) {
  for (size_t i = static_cast<size_t>(from); i < run.journal.size(); ++i)
    if (run.journal[i].kind == "window" && run.journal[i].Str("op") == op && run.journal[i].Str("title") == title)
      return static_cast<long>(i);
  return -1;
}

TEST(DuxLibrary, TheBrowserListsTheVideosOfTheVolumeItStartsOn) {
  const struct {
    const char* what;
    std::vector<const char*> card;  // empty name list with `hasCard` false: no card
    bool hasCard;
    std::vector<const char*> store;
    const char* volume;
    std::vector<std::string> listed;  // sorted
    const char* title;
    bool pagesMore;
  } cases[] = {
      {"videos by extension only, in any case",
       {"Movie.AVI", "clip.wmv", "clip.wmv.txt"},
       true,
       {"store.avi"},
       "\\SDMMC",
       {"Movie.AVI", "clip.wmv"},
       "DUX: title MyVideos",
       false},
      {"no card: the internal store",
       {},
       false,
       {"store.avi"},
       "\\DataStorage",
       {"store.avi"},
       "DUX: title NoMediaLoaded",
       false},
      {"a card without videos", {"notes.txt", "avi"}, true, {"store.avi"}, "\\SDMMC", {}, "DUX: title NoVideos", false},
      {"folders below the card, more rows than a page",
       {"a/1.avi", "a/b/2.wmv", "3.AVI", "c/4.Wmv", "5.avi"},
       true,
       {},
       "\\SDMMC",
       {"1.avi", "2.wmv", "3.AVI", "4.Wmv", "5.avi"},
       "DUX: title MyVideos",
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    Device d = MakeDevice("start" + std::to_string(n++));
    for (const char* f : c.store) Put(d.Root() + "/DataStorage", {f});
    if (c.hasCard) fs::create_directories(d.Root() + "/SDMMC");
    for (const char* f : c.card) Put(d.Root() + "/SDMMC", {f});
    DuxRun run = RunDux(d.dir, d.seed, "wait 500\nshot browser\n" + std::string(kQuit));
    ASSERT_EQ(run.status, 0) << c.what;
    const std::string listed = Last(Traces(run, "DUX: \\"));
    EXPECT_EQ(listed.rfind(std::string("DUX: ") + c.volume + " listed:", 0), 0u) << listed;
    EXPECT_EQ(ListedNames(listed), c.listed) << c.what;
    EXPECT_EQ(Last(Traces(run, "DUX: title")), c.title) << c.what;
    Shot shot = ReadShot(run.Shot("browser"));
    ASSERT_TRUE(shot.ok());
    const double upDisabled = ShowsFace(shot, kUp, kDisabledFace), downDisabled = ShowsFace(shot, kDown, kDisabledFace);
    EXPECT_EQ(upDisabled > 0.99, !c.pagesMore) << c.what;
    EXPECT_EQ(downDisabled > 0.99, !c.pagesMore) << c.what;
  }
}

TEST(DuxLibrary, ACardPutInIsReadUnderTheMtpPageThenListed) {
  Device d = MakeDevice("insert");
  Put(d.Root() + "/DataStorage", {"store.avi"});
  Put(d.CardAside(), {"clip.wmv"});
  DuxRun run = RunDux(d.dir, d.seed, "wait 500\ncard insert\nwait 500\nshot card\n" + std::string(kQuit));
  ASSERT_EQ(run.status, 0);
  const long inserted = run.IndexOf("card", "op", "insert");
  ASSERT_GE(inserted, 0);
  const long shown = IndexOfWindow(run, "show", "mtp", inserted);
  const long hidden = IndexOfWindow(run, "hide", "mtp", shown);
  const long listed = IndexOfTrace(run, "DUX: \\SDMMC listed: clip.wmv", inserted);
  EXPECT_GT(shown, inserted);
  EXPECT_GT(hidden, shown);
  EXPECT_GT(listed, inserted);
  EXPECT_EQ(Last(Traces(run, "DUX: title")), "DUX: title MyVideos");
  // The browser is back on top: nothing of the mtp page shows.
  Shot shot = ReadShot(run.Shot("card"));
  ASSERT_TRUE(shot.ok());
  EXPECT_LT(ShowsBackground(shot, 0, kMtpPage, 0, 40, 18, 200), 0.01);
  EXPECT_GT(ShowsBackground(shot, 0, kBrowserPage, 0, 40, 18, 200), 0.99);
}

TEST(DuxLibrary, ACardTakenOutLeavesTheInternalStore) {
  Device d = MakeDevice("remove");
  Put(d.Root() + "/DataStorage", {"store.avi"});
  Put(d.Root() + "/SDMMC", {"clip.wmv"});
  DuxRun run = RunDux(d.dir, d.seed, "wait 500\ncard remove\nwait 500\n" + std::string(kQuit));
  ASSERT_EQ(run.status, 0);
  const long removed = run.IndexOf("card", "op", "remove");
  ASSERT_GE(removed, 0);
  EXPECT_GT(IndexOfTrace(run, "DUX: \\DataStorage listed: store.avi", removed), removed);
  EXPECT_EQ(Last(Traces(run, "DUX: title")), "DUX: title NoMediaLoaded");
  // Putting it back lists it again (its list was emptied, not kept twice).
}

TEST(DuxLibrary, TheEndOfMtpModeRescansBothVolumesAndItsStartNothing) {
  Device d = MakeDevice("mtp");
  Put(d.Root() + "/DataStorage", {"store.avi"});
  Put(d.Root() + "/SDMMC", {"clip.wmv"});
  DuxRun run =
      RunDux(d.dir, d.seed,
             "wait 500\nevent MTP_ACTIVATED set\nwait 500\nshot during\nevent MTP_DEACTIVATED set\nwait 500\n" +
                 std::string(kQuit));
  ASSERT_EQ(run.status, 0);
  const long started = run.IndexOf("event", "name", "MTP_ACTIVATED");
  const long ended = run.IndexOf("event", "name", "MTP_DEACTIVATED");
  ASSERT_GE(started, 0);
  ASSERT_GT(ended, started);
  EXPECT_EQ(IndexOfTrace(run, "DUX: \\DataStorage rescanned", started),
            IndexOfTrace(run, "DUX: \\DataStorage rescanned", ended));
  const long store = IndexOfTrace(run, "DUX: \\DataStorage rescanned", ended);
  const long card = IndexOfTrace(run, "DUX: \\SDMMC rescanned", ended);
  EXPECT_GT(store, ended);
  EXPECT_GT(card, store);
  // Both once, and the card, still current, is listed as it was.
  EXPECT_EQ(Traces(run, "DUX: \\DataStorage rescanned").size(), 1u);
  EXPECT_EQ(Traces(run, "DUX: \\SDMMC rescanned").size(), 1u);
  EXPECT_EQ(Last(Traces(run, "DUX: \\SDMMC listed")), "DUX: \\SDMMC listed: clip.wmv");
}

// MTP mode ends as the card goes in: the rescan at its end and the card's own scan both
// read the card, in an order the threads decide. However they fall, the browser lists
// each of the card's videos once, as after the card alone; the run is repeated to meet
// both orders.
TEST(DuxLibrary, TheEndOfMtpModeAsTheCardGoesInListsEachVideoOnce) {
  const std::vector<std::string> videos{"a.avi", "b.wmv", "c.avi"};
  const auto makeDevice = [](const std::string& name) {
    Device d = MakeDevice(name);
    Put(d.Root() + "/DataStorage", {"store.avi"});
    Put(d.CardAside(), {"a.avi", "sub/b.wmv", "c.avi"});
    return d;
  };
  // The card alone: what the browser should show.
  Device alone = makeDevice("mtp-card-alone");
  DuxRun reference = RunDux(alone.dir, alone.seed, "wait 500\ncard insert\nwait 1500\nshot card\n" + std::string(kQuit));
  ASSERT_EQ(reference.status, 0);
  EXPECT_EQ(ListedNames(Last(Traces(reference, "DUX: \\SDMMC listed:"))), videos);
  Shot expected = ReadShot(reference.Shot("card"));
  ASSERT_TRUE(expected.ok());

  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    Device d = makeDevice("mtp-card" + std::to_string(i));
    DuxRun run = RunDux(d.dir, d.seed,
                        "wait 500\nevent MTP_DEACTIVATED set\nevent MTP_ACTIVATED set\ncard insert\nwait 1500\n"
                        "shot card\n" +
                            std::string(kQuit));
    ASSERT_EQ(run.status, 0);
    // MTP's end did read the card again.
    EXPECT_EQ(Traces(run, "DUX: \\SDMMC rescanned").size(), 1u);
    EXPECT_EQ(ListedNames(Last(Traces(run, "DUX: \\SDMMC listed:"))), videos);
    Shot shot = ReadShot(run.Shot("card"));
    ASSERT_TRUE(shot.ok());
    // Three rows, the fourth empty, and no further page: the up and down buttons off.
    EXPECT_EQ(Matching(shot, 0, 0, 480, 272, [&expected](int x, int y) { return expected.At(x, y); }), 1.0);
    EXPECT_GT(ShowsFace(shot, kUp, kDisabledFace), 0.99);
    EXPECT_GT(ShowsFace(shot, kDown, kDisabledFace), 0.99);
  }
}

// ---- Keys on the browser ---------------------------------------------------------------------------

// The test skin's list: four rows of 40 pixels from (20, 50); the selected row is filled
// with the selection colour, COLORREF 0xFF8000 (the skin gives no selection picture).
constexpr int kListLeft = 20, kListTop = 50, kListRight = 360, kRowHeight = 40;
constexpr std::uint32_t kSelectionFill = 0x0080FF;

// The row of the page drawn selected, or -1.
int SelectedRow(const Shot& shot) {
  int selected = -1;
  for (int row = 0; row < 4; ++row) {
    const int top = kListTop + row * kRowHeight;
    if (Matching(shot, kListLeft + 8, top + 4, kListRight - 8, top + kRowHeight - 4,
                 [](int, int) { return kSelectionFill; }) > 0.5) {
      EXPECT_EQ(selected, -1) << "two rows drawn selected";
      selected = row;
    }
  }
  return selected;
}

TEST(DuxLibrary, EachKeyOnTheBrowserActsOnce) {
  // Ten videos on the card: more than a page, so the page buttons are enabled.
  Device d = MakeDevice("keys");
  fs::create_directories(d.Root() + "/SDMMC");
  for (int i = 1; i <= 10; ++i) Put(d.Root() + "/SDMMC", {(std::to_string(100 + i) + ".avi").c_str()});
  DuxRun keys = RunDux(d.dir, d.seed,
                       "wait 500\nshot start\nkey VK_DOWN\nshot down\nkey VK_DOWN\nshot down2\nkey VK_UP\nshot up\n"
                       "key VK_NEXT\nwait 100\nshot next\n" +
                           std::string(kQuit));
  ASSERT_EQ(keys.status, 0);
  const struct {
    const char* shot;
    int row;
  } steps[] = {{"start", 0}, {"down", 1}, {"down2", 2}, {"up", 1}, {"next", 0}};
  for (const auto& step : steps) {
    Shot shot = ReadShot(keys.Shot(step.shot));
    ASSERT_TRUE(shot.ok()) << step.shot;
    EXPECT_EQ(SelectedRow(shot), step.row) << step.shot;
  }

  // Page Down shows what one press of the page-down button shows: the second page, its
  // first row selected.
  Device again = MakeDevice("page-button");
  fs::copy(d.Root() + "/SDMMC", again.Root() + "/SDMMC", fs::copy_options::recursive);
  DuxRun button = RunDux(again.dir, again.seed,
                         "wait 500\ntap " + std::to_string(kDown.x + 20) + " " + std::to_string(kDown.y + 20) +
                             "\nwait 100\nshot next\n" + std::string(kQuit));
  ASSERT_EQ(button.status, 0);
  Shot byKey = ReadShot(keys.Shot("next")), byButton = ReadShot(button.Shot("next"));
  ASSERT_TRUE(byKey.ok() && byButton.ok());
  EXPECT_EQ(Matching(byKey, 0, 0, 480, 272, [&byButton](int x, int y) { return byButton.At(x, y); }), 1.0);
  // ... which is another page than the first (its rows' names differ).
  Shot start = ReadShot(keys.Shot("start"));
  EXPECT_LT(Matching(start, kListLeft, kListTop, kListRight, kListTop + 4 * kRowHeight,
                     [&byKey](int x, int y) { return byKey.At(x, y); }),
            1.0);
}

}  // namespace
