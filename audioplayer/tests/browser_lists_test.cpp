// The library browser as a person uses it, in-process: the main window and its browser
// on the day skin set, a small tagged library on the device, taps on the screen, and a
// controller with real libraries that records what the browser asks of it.
#include <gtest/gtest.h>

#include "browser_test_util.h"
#include "gdi/screen.h"
#include "testing/message_loop.h"

namespace {

using namespace brtest;
using plat::user::InjectTouch;
using plat::user::Touch;

class BrowserTest : public plat::testing::DeviceTest {
 protected:
  BrowserTest() : DeviceTest(true, "ORB") {}

  void SetUp() override {
    DeviceTest::SetUp();
    fs::create_directories(HostPath("ResidentFlash"));
    fs::copy(ORB_PROGRAM_DIR, HostPath("ResidentFlash/ORB"), fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(plat::registry::Seed("[HKEY_CURRENT_USER\\Software\\ORB]\nCurrentSkinID = dword:0\n\n" +
                                         SkinSetSeed("0", "day") + SkinSetSeed("1", "night"),
                                     &error))
        << error;
    WriteLibrary([this](const std::string& p, const std::string& b) { WriteHostFile(p, b); }, "DataStorage");
    app_ = std::make_unique<CWinApp>(u"ORB");
    dlg_ = std::make_unique<CPlayerDlg>();
    dlg_->SetController(&controller_);
    app_->m_pMainWnd = dlg_.get();
    ASSERT_TRUE(dlg_->Create(IDD_ORB_DIALOG, nullptr));
    ASSERT_TRUE(browser().GetSafeHwnd());
    Run(0);
  }

  void TearDown() override {
    if (dlg_) {
      for (CWnd* w : {static_cast<CWnd*>(&dlg_->m_dlgMtp), static_cast<CWnd*>(&dlg_->m_dlgBrowser),
                      static_cast<CWnd*>(&dlg_->m_dlgNowPlaying)})
        if (w->GetSafeHwnd()) w->DestroyWindow();
      if (dlg_->GetSafeHwnd()) dlg_->DestroyWindow();
      app_->m_pMainWnd = nullptr;
      dlg_.reset();
    }
    app_.reset();
    DeviceTest::TearDown();
  }

  CLibraryBrowserDlg& browser() { return dlg_->m_dlgBrowser; }

  void Run(DWORD ms) { plat::testing::RunMessages(ms); }
  void Tap(int x, int y) {
    InjectTouch(Touch::Down, x, y);
    Run(0);
    InjectTouch(Touch::Up, x, y);
    Run(0);
  }
  void TapRow(int row) { Tap(kRowX, RowY(row)); }
  void TapCategory(int category) { Tap(55, 64 + 38 * category); }
  void TapBack() { Tap(55, 255); }

  // The controller's call after its watch thread scanned a storage: on this, the
  // user-interface, thread, as the controller makes it.
  void StorageChanged(int mode, UINT storage) {
    browser().OnStorageChanged(mode, storage);
    Run(0);
  }

  // Opens the browser the way the main window does.
  void Open() {
    browser().ShowWindow(SW_SHOW);
    Run(0);
  }

  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    const int n = browser().m_list.GetItemCount();
    for (int i = 0; i < n; ++i) {
      CString text = browser().m_list.GetItemText(i, 0);
      std::string s;
      for (int k = 0; k < text.GetLength(); ++k) s += static_cast<char>(text[k]);
      out.push_back(s);
    }
    return out;
  }

  // Whether the main window started playback (its Play command reached the controller)
  // since the last look.
  bool Played() {
    Run(0);
    const bool played = controller_.plays > seenPlays_;
    seenPlays_ = controller_.plays;
    return played;
  }
  // Shown by its own style (the browser around it may be hidden).
  static bool Shown(CWnd& w) { return (w.GetStyle() & WS_VISIBLE) != 0; }

  void Shot(const std::string& name) {
    Run(0);
    const std::string dir = plat::testing::OutputDir() + "/browser";
    fs::create_directories(dir);
    plat::gdi::Screen::Current().WritePng(dir + "/" + name + ".png");
  }

  LibraryController controller_;
  std::unique_ptr<CWinApp> app_;
  std::unique_ptr<CPlayerDlg> dlg_;
  int seenPlays_ = 0;
};

TEST_F(BrowserTest, StartsWithNoCategoryAndTheRepeatOffButtonOnly) {
  EXPECT_EQ(browser().GetCategory(), BROWSE_END);
  EXPECT_EQ(browser().GetRepeatMode(), 0u);
  EXPECT_EQ(browser().GetMediaState(), -1);
  EXPECT_TRUE(Shown(browser().m_btnRepeatOff));
  EXPECT_FALSE(Shown(browser().m_btnRepeatTrack));
  EXPECT_FALSE(Shown(browser().m_btnRepeatAll));
  EXPECT_FALSE(browser().IsWindowVisible());
  RECT r;
  browser().GetWindowRect(&r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 41) << "placed below the title bar by the skin's main rectangle";
  EXPECT_EQ(r.bottom, 272);
}

TEST_F(BrowserTest, FirstBuildFillsTheSongListAndPrefillsTheQueueWithoutPlaying) {
  StorageChanged(2, 0);
  EXPECT_EQ(browser().GetCategory(), BROWSE_SONG);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Anthem", "Breeze", "Canyon", "Dune", "Echo", "Falls"}));
  EXPECT_TRUE(browser().m_btnSong.m_bChecked);
  EXPECT_TRUE(Shown(browser().m_btnHdd));
  EXPECT_FALSE(Shown(browser().m_btnSdmmc));
  EXPECT_EQ(controller_.queue.Titles().size(), 6u);
  EXPECT_EQ(controller_.queue.selected, 0);
  EXPECT_EQ(controller_.shows, 1) << "the first song is shown";
  EXPECT_EQ(controller_.plays, 0);
  EXPECT_FALSE(Played()) << "the prefill does not play";
  EXPECT_EQ(browser().GetMediaState(), MEDIA_STATE_DEMO);
  EXPECT_EQ(Narrow(dlg_->m_lblMediaStatus.m_strText), "Internal storage");

  // A first build of the card while the queue holds songs leaves the queue alone.
  controller_.queue.Select(3);
  StorageChanged(2, 1);
  EXPECT_EQ(controller_.queue.selected, 3);
  EXPECT_EQ(Narrow(controller_.queue.CurrentPath()), "\\DataStorage\\Music\\d.mp3");
}

// Category buttons, drill-down and Back, on the library of six songs.
TEST_F(BrowserTest, DrillsFromEachCategoryIntoTheSongsOfAName) {
  StorageChanged(2, 0);
  Open();
  using V = std::vector<std::string>;
  const struct {
    int category;
    const char* title;
    V names;
    int tap;  // a name row
    V songs;
  } cases[] = {
      {BROWSE_ARTIST, "Artists", {"Blue", "Green", "Red"}, 0, {"Anthem", "Breeze", "Falls"}},
      {BROWSE_ALBUM, "Albums", {"Sand", "Sea", "Sky"}, 2, {"Anthem", "Canyon", "Falls"}},
      {BROWSE_GENRE, "Genres", {"Jazz", "Pop", "Rock"}, 0, {"Breeze", "Echo"}},
      {BROWSE_PLAYLIST, "Playlists", {"mix.pls", "none.pls"}, 0, {"Anthem", "Dune"}},
      {BROWSE_PLAYLIST, "Playlists", {"mix.pls", "none.pls"}, 1, {}},  // its paths matched no song
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TapCategory(c.category);
    EXPECT_EQ(browser().GetCategory(), c.category);
    EXPECT_EQ(Rows(), c.names);
    EXPECT_EQ(controller_.title, c.title);
    EXPECT_EQ(browser().GetDrillLevel(), 0);
    TapRow(c.tap);
    EXPECT_EQ(browser().GetDrillLevel(), 1);
    EXPECT_TRUE(browser().IsShowingSongs());
    EXPECT_EQ(Rows(), c.songs);
    EXPECT_EQ(controller_.title, c.names[static_cast<size_t>(c.tap)]) << "the name is the title";
    // The category's button is checked: tapping it again changes nothing.
    TapCategory(c.category);
    EXPECT_EQ(browser().GetDrillLevel(), 1);
    EXPECT_EQ(Rows(), c.songs);
    TapBack();
    EXPECT_EQ(browser().GetDrillLevel(), 0);
    EXPECT_EQ(Rows(), c.names);
    EXPECT_TRUE(browser().IsWindowVisible());
    for (int other = 0; other < BROWSE_CATEGORIES; ++other)
      EXPECT_EQ(browser().ButtonFromSkinId(g_BrowseCategoryNames[other])->m_bChecked, other == c.category) << other;
  }
  // Back on a top list is Home: the browser hides and the main window says "Now Playing".
  TapBack();
  EXPECT_FALSE(browser().IsWindowVisible());
  EXPECT_EQ(controller_.title, "Now Playing");
  EXPECT_TRUE(dlg_->m_lblTitle.IsWindowVisible());
  EXPECT_FALSE(dlg_->m_lblMediaStatus.IsWindowVisible());
  EXPECT_EQ(controller_.plays, 0);
}

TEST_F(BrowserTest, TappingASongQueuesTheShownSongsAndPostsPlay) {
  StorageChanged(2, 0);
  Open();
  const int prefillStops = controller_.stops;
  TapCategory(BROWSE_ARTIST);
  TapRow(0);  // Blue
  ASSERT_EQ(Rows(), (std::vector<std::string>{"Anthem", "Breeze", "Falls"}));
  InjectTouch(Touch::Down, kRowX, RowY(1));
  Run(0);
  EXPECT_EQ(browser().m_list.m_nSelected, 1) << "the row is highlighted on the way down";
  EXPECT_EQ(controller_.queue.Titles().size(), 6u) << "nothing is queued before the release";
  InjectTouch(Touch::Up, kRowX, RowY(1));
  EXPECT_TRUE(Played());
  EXPECT_EQ(controller_.queueAtPlay, 3u) << "queued before the Play command";
  EXPECT_EQ(controller_.queue.Titles(), (std::vector<std::string>{"Anthem", "Breeze", "Falls"}));
  EXPECT_EQ(controller_.queue.count, 3u);
  EXPECT_EQ(controller_.queue.selected, 1);
  EXPECT_EQ(Narrow(controller_.queue.CurrentPath()), "\\DataStorage\\Music\\b.mp3");
  EXPECT_EQ(controller_.stops, prefillStops + 1);
  EXPECT_FALSE(browser().IsWindowVisible()) << "Home ran first";
  EXPECT_EQ(controller_.title, "Now Playing");

  // A second tap replaces the whole queue.
  Open();
  TapCategory(BROWSE_SONG);
  TapRow(3);
  EXPECT_TRUE(Played());
  EXPECT_EQ(controller_.queue.Titles().size(), 6u);
  EXPECT_EQ(controller_.queue.selected, 3);

  // A touch on the dock between two buttons is no tap on the row beneath its point.
  Open();
  ASSERT_EQ(Rows().size(), 6u);
  Tap(288, 255);
  EXPECT_FALSE(Played());
  EXPECT_TRUE(browser().IsWindowVisible());
  EXPECT_EQ(browser().m_list.m_nSelected, 3) << "the selection stays";

  // Taps below the last row, and a song list that is empty, do nothing.
  Open();
  TapCategory(BROWSE_PLAYLIST);
  TapRow(1);  // none.pls: no songs
  ASSERT_TRUE(Rows().empty());
  TapRow(0);
  EXPECT_FALSE(Played());
  EXPECT_TRUE(browser().IsWindowVisible());
}

TEST_F(BrowserTest, FindsTheQueuesSongAgainWhenOpened) {
  StorageChanged(2, 0);
  Open();
  TapCategory(BROWSE_GENRE);
  TapRow(2);  // Rock: Anthem, Canyon, Falls
  TapRow(2);  // Falls
  ASSERT_TRUE(Played());
  // Elsewhere in the browser, then opened again on the queue's song.
  Open();
  TapCategory(BROWSE_ALBUM);
  browser().SelectSongByName(u"\\DATASTORAGE\\music\\C.MP3");  // paths compare without case
  EXPECT_EQ(browser().GetCategory(), BROWSE_GENRE);
  EXPECT_EQ(browser().GetDrillLevel(), 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Anthem", "Canyon", "Falls"}));
  EXPECT_EQ(browser().m_list.m_nSelected, 1);
  EXPECT_EQ(browser().m_list.m_nTopIndex, 0);
  // A path not in the list keeps the fill's selection.
  browser().SelectSongByName(u"\\DataStorage\\Music\\d.mp3");
  EXPECT_EQ(browser().m_list.m_nSelected, 0);
}

TEST_F(BrowserTest, SelectingASongOnALaterPageShowsThatPage) {
  StorageChanged(2, 0);
  Open();
  TapRow(1);  // Breeze from the song list: the queue comes from the song list
  ASSERT_TRUE(Played());
  Open();
  browser().SelectSongByName(u"\\DataStorage\\Music\\f.mp3");
  EXPECT_EQ(browser().m_list.m_nSelected, 5);
  EXPECT_EQ(browser().m_list.m_nTopIndex, 4);
}

TEST_F(BrowserTest, StorageButtonsAndTheCardsLibrary) {
  WriteLibrary([this](const std::string& p, const std::string& b) { WriteHostFile(p, b); }, "SDMMC");
  StorageChanged(2, 0);
  StorageChanged(1, 1);  // the card was inserted
  EXPECT_TRUE(Shown(browser().m_btnSdmmc));
  EXPECT_FALSE(Shown(browser().m_btnHdd));
  EXPECT_EQ(controller_.storage, 1u);
  EXPECT_EQ(browser().GetMediaState(), MEDIA_STATE_NULL) << "a card with songs";
  Open();
  TapCategory(BROWSE_ARTIST);
  TapRow(2);  // Red
  TapRow(1);  // Dune
  ASSERT_TRUE(Played());
  EXPECT_EQ(Narrow(controller_.queue.CurrentPath()), "\\SDMMC\\Music\\d.mp3");

  // The card goes: its library, the queue that came from it and the way back to it.
  StorageChanged(0, 1);
  EXPECT_EQ(controller_.libraries[1], nullptr);
  EXPECT_EQ(controller_.queue.GetDatabase(), nullptr);
  EXPECT_TRUE(Rows().empty());
  StorageChanged(1, 0);
  EXPECT_TRUE(Shown(browser().m_btnHdd));
  EXPECT_EQ(browser().GetCategory(), BROWSE_ARTIST) << "the category stays";
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Blue", "Green", "Red"}));
  browser().SelectSongByName(u"\\SDMMC\\Music\\d.mp3");
  EXPECT_EQ(browser().GetDrillLevel(), 0) << "the forgotten source is not navigated to";
  EXPECT_EQ(browser().GetMediaState(), MEDIA_STATE_DEMO);
}

TEST_F(BrowserTest, AnEmptyCardSaysNoSongs) {
  fs::create_directories(HostPath("SDMMC"));
  StorageChanged(2, 0);
  Open();
  StorageChanged(1, 1);
  EXPECT_EQ(browser().GetMediaState(), MEDIA_STATE_NO_SONG);
  EXPECT_EQ(Narrow(dlg_->m_lblMediaStatus.m_strText), "No songs found");
  EXPECT_TRUE(dlg_->m_lblMediaStatus.IsWindowVisible()) << "shown while the browser is open";
  EXPECT_FALSE(dlg_->m_lblTitle.IsWindowVisible());
  EXPECT_TRUE(Rows().empty());
}

// While the watch thread rebuilds a library, the user-interface thread keeps using the
// browser: its list never holds names of the library being replaced.
TEST_F(BrowserTest, ARebuildNeverLeavesTheListOnTheOldLibrary) {
  StorageChanged(2, 0);
  Open();
  TapCategory(BROWSE_ALBUM);
  TapRow(1);  // Sea
  CMediaDatabase* before = controller_.libraries[0];
  StorageChanged(1, 0);
  EXPECT_NE(controller_.libraries[0], nullptr);
  EXPECT_EQ(controller_.deletes, 1);
  EXPECT_EQ(browser().GetDrillLevel(), 0) << "the drill path named the old library";
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Sand", "Sea", "Sky"}));
  (void)before;
  // The refill is the new library's: a drill and a song tap work on it.
  TapRow(2);
  TapRow(0);
  ASSERT_TRUE(Played());
  EXPECT_EQ(controller_.queue.GetDatabase(), controller_.libraries[0]);
}

TEST_F(BrowserTest, RepeatCyclesAndShuffleToggles) {
  Open();
  const struct {
    UINT mode;
    CSkinButton CLibraryBrowserDlg::*shown;
  } cycle[] = {{1, &CLibraryBrowserDlg::m_btnRepeatTrack},
               {2, &CLibraryBrowserDlg::m_btnRepeatAll},
               {0, &CLibraryBrowserDlg::m_btnRepeatOff}};
  for (const auto& step : cycle) {
    Tap(381, 255);
    EXPECT_EQ(browser().GetRepeatMode(), step.mode);
    for (auto b : {&CLibraryBrowserDlg::m_btnRepeatOff, &CLibraryBrowserDlg::m_btnRepeatTrack,
                   &CLibraryBrowserDlg::m_btnRepeatAll})
      EXPECT_EQ(Shown(browser().*b), b == step.shown) << step.mode;
  }
  UINT repeat = 9, shuffle = 9;
  EXPECT_FALSE(browser().IsShuffleOn());
  Tap(325, 255);
  dlg_->GetRepeatShuffle(&repeat, &shuffle);
  EXPECT_EQ(repeat, 0u);
  EXPECT_EQ(shuffle, 1u);
  Tap(325, 255);
  EXPECT_FALSE(browser().IsShuffleOn());
  // The storage indicator is only an indicator.
  Tap(444, 255);
  EXPECT_EQ(browser().GetCategory(), BROWSE_END);
}

TEST_F(BrowserTest, UpAndDownPageTheListAndHoldingRepeats) {
  for (int i = 0; i < 14; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Song %02d", i);
    WriteHostFile("DataStorage/More/" + std::to_string(i) + ".mp3", Mp3(name));
  }
  StorageChanged(2, 0);
  Open();
  ASSERT_EQ(browser().m_list.GetItemCount(), 20);
  Tap(246, 255);  // Down: one page
  EXPECT_EQ(browser().m_list.m_nTopIndex, 4);
  EXPECT_EQ(browser().m_list.m_nSelected, 4);
  Tap(180, 255);  // Up
  EXPECT_EQ(browser().m_list.m_nTopIndex, 0);
  // Held: a page at once, then one every 200 ms after the first 200.
  InjectTouch(Touch::Down, 246, 255);
  Run(650);
  InjectTouch(Touch::Up, 246, 255);
  Run(0);
  EXPECT_EQ(browser().m_list.m_nTopIndex, 8) << "two repeats while held";
}

TEST_F(BrowserTest, KeysMoveTheSelectionAndEnterActsLikeATap) {
  StorageChanged(2, 0);
  Open();
  TapCategory(BROWSE_ARTIST);
  auto key = [this](DWORD command, bool down) {
    MSG msg{};
    msg.hwnd = dlg_->m_hWnd;
    msg.message = down ? WM_KEYDOWN : WM_KEYUP;
    msg.wParam = command;  // unmapped keys keep their code, so the command works as a key
    return browser().PreTranslateMessage(&msg);
  };
  EXPECT_TRUE(key(KEYCMD_DOWN, true));
  EXPECT_FALSE(key(KEYCMD_DOWN, false));
  EXPECT_TRUE(key(KEYCMD_DOWN, true));
  EXPECT_EQ(browser().m_list.m_nSelected, 2);
  EXPECT_TRUE(key(KEYCMD_UP, true));
  EXPECT_EQ(browser().m_list.m_nSelected, 1);
  EXPECT_TRUE(key(KEYCMD_ENTER, true));
  EXPECT_TRUE(key(KEYCMD_ENTER, false));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Echo"})) << "Green's songs";
  EXPECT_TRUE(key(KEYCMD_BACK, true));
  EXPECT_TRUE(key(KEYCMD_BACK, false));
  Run(0);
  EXPECT_EQ(browser().GetDrillLevel(), 0);
  EXPECT_TRUE(key(KEYCMD_ENTER, true));
  EXPECT_TRUE(key(KEYCMD_ENTER, false));
  EXPECT_TRUE(key(KEYCMD_ENTER, true));
  EXPECT_TRUE(key(KEYCMD_ENTER, false));
  EXPECT_TRUE(Played()) << "ENTER on a song plays it";
  EXPECT_EQ(controller_.queue.Titles(), (std::vector<std::string>{"Anthem", "Breeze", "Falls"}));
  EXPECT_FALSE(key(KEYCMD_PLAY_PAUSE, true)) << "other keys are not the browser's";
}

TEST_F(BrowserTest, TheTextCallbackCutsToTheCallersBuffer) {
  StorageChanged(2, 0);
  const struct {
    int item, capacity;
    const char* text;
  } cases[] = {{0, 64, "Anthem"}, {0, 4, "Ant"}, {1, 1, ""}, {6, 64, "unchanged"}, {-1, 64, "unchanged"}};
  for (const auto& c : cases) {
    WCHAR buffer[64] = u"unchanged";
    NMLVDISPINFOW info{};
    info.hdr.hwndFrom = browser().m_list.m_hWnd;
    info.hdr.idFrom = IDC_BR_LIST;
    info.hdr.code = LVN_GETDISPINFOW;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = c.item;
    info.item.pszText = buffer;
    info.item.cchTextMax = c.capacity;
    EXPECT_EQ(browser().SendMessage(WM_NOTIFY, IDC_BR_LIST, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(Narrow(buffer), c.text) << c.item << "/" << c.capacity;
  }
}

TEST_F(BrowserTest, ASkinChangeKeepsTheListAndItsDrillLevel) {
  StorageChanged(2, 0);
  Open();
  TapCategory(BROWSE_GENRE);
  TapRow(0);  // Jazz
  ASSERT_EQ(controller_.title, "Jazz");
  ASSERT_TRUE(plat::registry::Seed("[HKEY_CURRENT_USER\\Software\\ORB]\nCurrentSkinID = dword:1\n\n", nullptr));
  dlg_->SendMessage(WM_SKIN_CHECK, 0, 0);
  Run(0);
  EXPECT_EQ(browser().GetDrillLevel(), 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Breeze", "Echo"}));
  EXPECT_EQ(controller_.title, "Jazz") << "the title is not reset below a top list";
  EXPECT_TRUE(browser().m_btnGenre.m_bChecked);
  EXPECT_TRUE(journal().Entries("msgbox").empty());
  Shot("night-Jazz");
}

}  // namespace

namespace {

// Each category's list as it looks on the screen; the PNGs are left in the test output.
TEST_F(BrowserTest, EachCategoryOnTheScreen) {
  StorageChanged(2, 0);
  Open();
  const Picture selection = ReadBmp(SkinFile("day", "orb_list_active.bmp"));
  ASSERT_TRUE(selection.ok());
  for (int category = 0; category < BROWSE_CATEGORIES; ++category) {
    const std::string name = Narrow(g_BrowseCategoryNames[category]);
    SCOPED_TRACE(name);
    TapCategory(category);
    Shot(name);
    Picture screen = ReadPng(plat::testing::OutputDir() + "/browser/" + name + ".png");
    ASSERT_TRUE(screen.ok());
    // The first row is the selected one: it lies on the selection picture.
    const int x = 114 + 5 + 3, y = 49 + 2 + 3;
    EXPECT_TRUE(Near(screen.At(x, y), selection.At(3, 3)))
        << Describe(screen.At(x, y)) << " vs " << Describe(selection.At(3, 3));
  }
  TapRow(0);
  Shot("Playlist-songs");
}

}  // namespace
