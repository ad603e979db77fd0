// The main window as the controller sees it (IPlayerWindow, IPlayerDisplay), and the
// application's single-instance rule, on an in-process device with the day skin set.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/power.h"
#include "orb_app.h"
#include "orb_resource.h"
#include "orb_test_util.h"
#include "player_dlg.h"
#include "registry/registry.h"
#include "testing/device_test.h"

namespace {

using namespace orbtest;

// Each UTF-16 unit of the label's text is narrowed to a char, so only text in the ASCII range
// compares as the tests expect.
std::string Text(const CSkinLabel& label) {
  std::string out;
  for (int i = 0; i < label.m_strText.GetLength(); ++i) out += static_cast<char>(label.m_strText[i]);
  return out;
}

// Each test gets a fresh device holding ORB's program folder, a registry seeded for the day skin
// set, and a CPlayerDlg created over the stub controller, so the dialog's views can be driven
// without playback.
class PlayerViews : public plat::testing::DeviceTest {
 protected:
  PlayerViews() : DeviceTest(true, "ORB") {}

  // The program folder is copied and the registry seeded before Create, because Create loads the
  // skin from the seeded paths under ResidentFlash\ORB\skins\day; the check on m_mapElements fails
  // if that load found nothing. The controller is set before Create and the dialog becomes the
  // app's main window first.
  void SetUp() override {
    DeviceTest::SetUp();
    fs::create_directories(HostPath("ResidentFlash"));
    fs::copy(ORB_PROGRAM_DIR, HostPath("ResidentFlash/ORB"), fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(plat::registry::Seed("[HKEY_CURRENT_USER\\Software\\ORB]\nCurrentSkinID = dword:0\n\n" +
                                         SkinSetSeed("0", "day"),
                                     &error))
        << error;
    app_ = std::make_unique<CWinApp>(u"ORB");
    controller_ = CreateStubController();
    dlg_ = std::make_unique<CPlayerDlg>();
    dlg_->SetController(controller_);
    app_->m_pMainWnd = dlg_.get();
    ASSERT_TRUE(dlg_->Create(IDD_ORB_DIALOG, nullptr));
    ASSERT_TRUE(dlg_->m_package.m_mapElements.GetCount() > 0) << "the day skin loaded";
  }

  // The child dialogs are destroyed before the main dialog and m_pMainWnd is cleared before the
  // dialog is freed, so the app never points at a deleted window; the controller goes only after
  // the dialog that holds it.
  void TearDown() override {
    if (dlg_) {
      for (CWnd* w : {static_cast<CWnd*>(&dlg_->m_dlgMtp), static_cast<CWnd*>(&dlg_->m_dlgBrowser),
                      static_cast<CWnd*>(&dlg_->m_dlgNowPlaying)})
        if (w->GetSafeHwnd()) w->DestroyWindow();
      if (dlg_->GetSafeHwnd()) dlg_->DestroyWindow();
      app_->m_pMainWnd = nullptr;
      dlg_.reset();
    }
    if (controller_) DeleteStubController(controller_);
    app_.reset();
    DeviceTest::TearDown();
  }

  IPlayerDisplay& display() { return *dlg_; }
  IPlayerWindow& window() { return *dlg_; }
  // Counts "sound" entries in the device journal, which is how the tests see the tap click of a
  // pressed button.
  size_t Sounds() { return journal().Entries("sound").size(); }

  std::unique_ptr<CWinApp> app_;
  IPlayerController* controller_ = nullptr;
  std::unique_ptr<CPlayerDlg> dlg_;
};

// Durations are in 100 ns units: 37230000000 is 3723 s, shown as 01:02:03, and 9999999 is just
// under one second, so it truncates to 00:00:00.
TEST_F(PlayerViews, DurationAndTimeAreHoursMinutesSeconds) {
  const struct {
    LONGLONG duration;  // 100 ns
    const char* shown;
  } cases[] = {
      {37230000000LL, "01:02:03"},
      {100LL * 3600 * 10000000, "100:00:00"},  // hours are not reduced to a day
      {0, "00:00:00"},
      {9999999, "00:00:00"},
  };
  for (const auto& c : cases) {
    display().SetDuration(c.duration);
    EXPECT_EQ(Text(dlg_->m_lblDuration), c.shown) << c.duration;
  }
  display().SetDuration(-1);  // refused: the last duration stays
  EXPECT_EQ(Text(dlg_->m_lblDuration), "00:00:00");
  // The refused -1 leaves both the label and the stored m_llDuration at the previous case's
  // 9999999.
  EXPECT_EQ(dlg_->m_llDuration, 9999999);

  display().SetDuration(200LL * 10000000);
  dlg_->m_sliderPosition.SetPos(25);
  // With a 200 s duration and the slider at 25, SetTime(-1) shows 00:00:50, a quarter of the
  // duration, so a negative time is taken from the slider position.
  display().SetTime(-1);
  EXPECT_EQ(Text(dlg_->m_lblTime), "00:00:50");
  // SetTime takes milliseconds, unlike SetDuration: 3723000 ms is 3723 s, or 01:02:03.
  display().SetTime(3723000);
  EXPECT_EQ(Text(dlg_->m_lblTime), "01:02:03");
}

// The order matters: a release before any press succeeds yet makes no sound, and the second press
// of an already pressed button adds no second click, so the count stays 1; m_nState reads 2 while
// pressed and 1 after release.
TEST_F(PlayerViews, ButtonsArePressedAndReleasedByName) {
  EXPECT_FALSE(display().PressButton(u"Menu"));     // no main-window button has that name
  EXPECT_FALSE(display().PressButton(u"Pause"));    // hidden at start
  EXPECT_FALSE(display().ReleaseButton(u"Stop"));   // disabled at start
  EXPECT_TRUE(display().ReleaseButton(u"Play"));    // not pressed: nothing sent
  EXPECT_EQ(Sounds(), 0u);
  EXPECT_TRUE(display().PressButton(u"play"));      // names ignore case
  EXPECT_TRUE(display().PressButton(u"Play"));      // already pressed: nothing more
  EXPECT_EQ(dlg_->m_btnPlay.m_nState, 2);
  EXPECT_EQ(Sounds(), 1u) << "one press, one click";
  EXPECT_TRUE(display().ReleaseButton(u"Play"));
  EXPECT_EQ(dlg_->m_btnPlay.m_nState, 1);
}

// Each case maps a skin id to the member it must return through a pointer-to-member; matching
// ignores case but not a trailing space, and a null id gives null.
TEST_F(PlayerViews, ButtonFromSkinIdKnowsTheNineButtons) {
  const struct {
    const char16_t* id;
    CSkinButton CPlayerDlg::*button;
  } cases[] = {
      {u"Minimize", &CPlayerDlg::m_btnMinimize}, {u"PLAY", &CPlayerDlg::m_btnPlay},
      {u"Pause", &CPlayerDlg::m_btnPause},       {u"stop", &CPlayerDlg::m_btnStop},
      {u"Prev", &CPlayerDlg::m_btnPrev},         {u"Next", &CPlayerDlg::m_btnNext},
      {u"Repeat", &CPlayerDlg::m_btnRepeat},     {u"Shuffle", &CPlayerDlg::m_btnShuffle},
      {u"Back", &CPlayerDlg::m_btnBack},
  };
  for (const auto& c : cases) EXPECT_EQ(dlg_->ButtonFromSkinId(c.id), &(dlg_.get()->*c.button));
  for (const char16_t* none : {u"quit", u"songinfo", u"Menu", u"", u"Play "})
    EXPECT_EQ(dlg_->ButtonFromSkinId(none), nullptr);
  EXPECT_EQ(dlg_->ButtonFromSkinId(nullptr), nullptr);
}

// The volume slider is hidden, so both setters report failure and the position stays at 100.
TEST_F(PlayerViews, TheVolumeSliderStaysInert) {
  EXPECT_FALSE(display().SetVolumePos(40));
  EXPECT_FALSE(display().StepVolume(5, FALSE));
  EXPECT_EQ(display().GetVolumePos(), 100);
  EXPECT_FALSE(dlg_->m_sliderVolume.IsWindowVisible());
  EXPECT_FALSE(dlg_->m_btnMinimize.IsWindowEnabled());
  EXPECT_FALSE(dlg_->m_btnRepeat.IsWindowEnabled());
  EXPECT_FALSE(dlg_->m_btnShuffle.IsWindowEnabled());
}

// Runs playing, paused and stopped in order; the 60 s duration is set just before stopping so the
// test sees stopping clear the time and duration labels and reset the position to 0.
TEST_F(PlayerViews, ControlStatesFollowPlayback) {
  window().ShowPlayingControls(0);
  EXPECT_FALSE(dlg_->m_btnPlay.IsWindowVisible());
  EXPECT_TRUE(dlg_->m_btnPause.IsWindowVisible() && dlg_->m_btnPause.IsWindowEnabled());
  EXPECT_TRUE(dlg_->m_btnStop.IsWindowEnabled());
  EXPECT_TRUE(dlg_->m_sliderPosition.IsWindowEnabled());
  EXPECT_TRUE(display().SetPositionPos(30));
  EXPECT_TRUE(display().StepPosition(5, FALSE));
  EXPECT_EQ(display().GetPositionPos(), 35);

  window().ShowPausedControls();
  EXPECT_TRUE(dlg_->m_btnPlay.IsWindowVisible() && dlg_->m_btnPlay.IsWindowEnabled());
  EXPECT_FALSE(dlg_->m_btnPause.IsWindowVisible());

  display().SetDuration(600000000);
  window().ShowStoppedControls();
  EXPECT_TRUE(dlg_->m_btnPlay.IsWindowVisible());
  EXPECT_FALSE(dlg_->m_btnPause.IsWindowVisible() || dlg_->m_btnPause.IsWindowEnabled());
  EXPECT_FALSE(dlg_->m_btnStop.IsWindowEnabled());
  EXPECT_FALSE(dlg_->m_sliderPosition.IsWindowEnabled());
  EXPECT_EQ(display().GetPositionPos(), 0);
  EXPECT_EQ(Text(dlg_->m_lblTime), "");
  EXPECT_EQ(Text(dlg_->m_lblDuration), "");
  EXPECT_FALSE(display().SetPositionPos(10)) << "disabled when stopped";
}

// Each case sets all three power readings before UpdateBattery; mains or charging shows 255, the
// charging picture, in place of the percentage.
TEST_F(PlayerViews, TheBatteryGaugeFollowsThePowerStatus) {
  auto& power = device().Get<plat::PowerFake>();
  const struct {
    bool ac;
    bool charging;
    int percent;
    int shown;
  } cases[] = {
      {false, false, 40, 40},  // a middle reading (flag 0) is not a charger
      {false, false, 20, 20},
      {false, false, 80, 80},
      {true, false, 40, 255},  // on mains: the charging picture
      {false, true, 60, 255},
      {false, false, 100, 100},
  };
  for (const auto& c : cases) {
    power.SetAcLine(c.ac);
    power.SetCharging(c.charging);
    power.SetBatteryPercent(c.percent);
    display().UpdateBattery();
    EXPECT_EQ(dlg_->m_battery.m_nValue, c.shown) << c.ac << c.charging << c.percent;
  }
  // The last case left 100, and an unknown status must keep it.
  power.SetStatusKnown(false);
  display().UpdateBattery();
  EXPECT_EQ(dlg_->m_battery.m_nValue, 100) << "no reading changes nothing";
}

// The skin's cover bitmap holds two pictures side by side: ResetSongInfo shows the left w/2
// columns and a null song picture the remaining w - w/2, so a 101-wide skin would give 50 and 51.
TEST_F(PlayerViews, CoverShowsTheSkinsPicturesUnlessASongPictureIsShown) {
  const CDibImage& skin = dlg_->m_cover.m_dibSkin;
  ASSERT_GT(skin.GetWidth(), 0);
  display().ResetSongInfo();
  EXPECT_EQ(dlg_->m_cover.m_dibPicture.GetWidth(), skin.GetWidth() / 2);
  display().SetCoverPicture(nullptr);
  EXPECT_FALSE(dlg_->m_cover.m_bSongPicture);
  EXPECT_EQ(dlg_->m_cover.m_dibPicture.GetWidth(), skin.GetWidth() - skin.GetWidth() / 2);

  CDibImage song;
  ASSERT_TRUE(song.CopyFrom(skin, nullptr));
  display().SetCoverPicture(&song);
  EXPECT_TRUE(dlg_->m_cover.m_bSongPicture);
  EXPECT_EQ(display().GetCoverDib(), &dlg_->m_cover.m_dibPicture);
  EXPECT_EQ(dlg_->m_cover.m_dibPicture.GetWidth(), skin.GetWidth());
  // Calling SetPicture on the cover directly, as a skin change does, must not replace a song
  // picture already shown.
  dlg_->m_cover.SetPicture(nullptr);  // what a skin change does: the song's picture stays
  EXPECT_EQ(dlg_->m_cover.m_dibPicture.GetWidth(), skin.GetWidth());
}

TEST_F(PlayerViews, ClockTitleAndStartState) {
  EXPECT_EQ(Text(dlg_->m_lblClock), "12:00");  // the device starts at 12:00
  EXPECT_EQ(Text(dlg_->m_lblTitle), "Now Playing");
  display().SetTitleText(u"Albums");
  EXPECT_EQ(Text(dlg_->m_lblTitle), "Albums");
  EXPECT_EQ(dlg_->m_nCommandState, COMMAND_STOPPED);
  EXPECT_FALSE(dlg_->m_btnPause.IsWindowVisible());
  EXPECT_FALSE(dlg_->m_lblMediaStatus.IsWindowVisible());
  // The library-update screen covers the player until the first library is built.
  EXPECT_TRUE(display().IsMtpScreenVisible());
  EXPECT_FALSE(window().IsForeground());
  // The library-update screen is hidden only once the messages queued during Create are
  // dispatched, so its visibility is checked on both sides of this loop.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_FALSE(display().IsMtpScreenVisible());
  dlg_->SetForegroundWindow();
  EXPECT_TRUE(window().IsForeground());
  EXPECT_FALSE(display().ClickItem(IDC_PAUSE));  // hidden
  EXPECT_TRUE(display().ClickItem(IDC_PLAY));
  // Both start at 9 so that the zeros read afterwards prove GetRepeatShuffle wrote them.
  UINT repeat = 9, shuffle = 9;
  EXPECT_TRUE(display().GetRepeatShuffle(&repeat, &shuffle));
  EXPECT_EQ(repeat, 0u);
  EXPECT_EQ(shuffle, 0u);
}

// Runs a second CPlayerApp while a first instance is faked in-process.
class SingleInstance : public plat::testing::DeviceTest {
 protected:
  SingleInstance() : DeviceTest(true, "ORB") {}
};

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return DefWindowProcW(hwnd, msg, w, l); }

// The first instance is faked by a semaphore and a window both named ORB; another window is
// brought to the front first so raising ORB is observable.
TEST_F(SingleInstance, ASecondStartRaisesTheFirstAndEnds) {
  // The first instance: its semaphore and its window titled ORB.
  HANDLE first = CreateSemaphoreW(nullptr, 1, 1, u"ORB");
  ASSERT_NE(first, nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = u"FirstOrb";
  RegisterClassW(&wc);
  HWND other = CreateWindowExW(0, u"FirstOrb", u"other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  HWND orb = CreateWindowExW(0, u"FirstOrb", u"ORB", WS_POPUP | WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(orb, nullptr);
  if (other) SetForegroundWindow(other);
  // Seeding the tap-sound value here lets the empty reg.write list show that the second start
  // writes nothing to the registry.
  ASSERT_TRUE(plat::registry::Seed("[HKEY_CURRENT_USER\\ControlPanel\\Volume]\nScreen = dword:2\n"));
  size_t windowsBefore = journal().Entries("window").size();

  CPlayerApp second;
  second.m_pszAppName = u"ORB";
  EXPECT_FALSE(second.InitInstance());
  EXPECT_EQ(GetForegroundWindow(), orb);
  // Only the two windows made above may have been created.
  size_t created = 0;
  for (const auto& e : journal().Entries("window"))
    if (e.Str("op") == "create") ++created;
  EXPECT_EQ(created, 2u) << "the second start creates no window";
  EXPECT_GE(journal().Entries("window").size(), windowsBefore);
  EXPECT_TRUE(journal().Entries("reg.write").empty()) << "nor touches the tap sound";
  // The windows and semaphore are released so no faked instance outlives the test.
  DestroyWindow(orb);
  if (other) DestroyWindow(other);
  CloseHandle(first);
}

}  // namespace
