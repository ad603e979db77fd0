// The main window as a receiver, in-process with a controller that records what it is
// asked: button commands and the command state, the controls' and threads' messages,
// outside volume and pause messages, the shell protocol and the key routing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio_graph.h"
#include "orb_resource.h"
#include "orb_test_util.h"
#include "player_dlg.h"
#include "registry/registry.h"
#include "testing/device_test.h"

namespace {

using namespace orbtest;

// Records every operation the window asks for, as "Name(argument)".
class RecordingController final : public IPlayerController {
 public:
  // Journal of the operations the window asked for, in order; each test drains it with Take, so an
  // expectation sees only the calls made since the last drain.
  std::vector<std::string> calls;
  // Returned as is by GetState; the caption test sets it to 3 and then 2 so that the shell's query
  // is answered under each of those states.
  int state = 0;
  // Answer given by both OnKeyDown and OnKeyUp; the key test sets it to FALSE to check that
  // PreTranslateMessage hands the controller's answer back.
  BOOL keyResult = TRUE;

  // std::exchange moves the recorded calls out and leaves the journal empty, so a call whose
  // result is ignored just discards what came before.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }

  // Only the display is kept, so that SetTitleText can forward to it; the window and handle are
  // ignored.
  BOOL Init(IPlayerWindow*, IPlayerDisplay* display, HWND) override {
    display_ = display;
    return TRUE;
  }
  void OnMtpStarted() override { Note("OnMtpStarted"); }
  void SetPlayQueue(IPlayQueue* queue) override { queue_ = queue; }
  IPlayQueue* GetPlayQueue() override { return queue_; }
  void OnTick() override { Note("OnTick"); }
  void SetDeadline(UINT) override {}
  void PlayCurrent() override {}
  void ShowCurrentSong() override {}
  void Spare1() override {}
  void TogglePause() override { Note("TogglePause"); }
  void Prev(int) override { Note("Prev"); }
  void Play() override { Note("Play"); }
  void Next(int) override { Note("Next"); }
  void Stop(BOOL reset) override { Note("Stop", reset); }
  void Minimize() override { Note("Minimize"); }
  void Spare2() override {}
  int GetState() override { return state; }
  void BeginSeek(int v) override { Note("BeginSeek", v); }
  void NotifyVolume(int v) override { Note("NotifyVolume", v); }
  void SeekPercent(int v) override { Note("SeekPercent", v); }
  void SetVolumePercent(int v) override { Note("SetVolumePercent", v); }
  // The id is widened to pick the numeric Note overload, so IDC_NEXT is recorded as
  // "OnButtonRepeat(1004)" in the message table.
  void OnButtonRepeat(UINT id) override { Note("OnButtonRepeat", static_cast<long long>(id)); }
  void OnButtonRepeatEnd(UINT id) override { Note("OnButtonRepeatEnd", static_cast<long long>(id)); }
  BOOL OnKeyDown(UINT vk) override {
    Note("OnKeyDown", static_cast<long long>(vk));
    return keyResult;
  }
  BOOL OnKeyUp(UINT vk) override {
    Note("OnKeyUp", static_cast<long long>(vk));
    return keyResult;
  }
  LRESULT OnGraphEvent(BOOL loop) override {
    Note("OnGraphEvent", loop);
    return 0;
  }
  void OnTrackFinished() override { Note("OnTrackFinished"); }
  // 7 rather than TRUE, so the message test can tell that the window's WM_HOTKEY result is the
  // controller's own answer.
  BOOL OnHotKey(UINT id) override {
    Note("OnHotKey", static_cast<long long>(id));
    return 7;
  }
  LRESULT OnActivate(WPARAM w) override {
    Note("OnActivate", static_cast<long long>(w));
    return 0;
  }
  BOOL IsObserverForeground(int) override { return FALSE; }
  BOOL IsIdle() override { return TRUE; }
  // Before Init there is no display, and the title is dropped.
  void SetTitleText(LPCWSTR text) override {
    if (display_) display_->SetTitleText(text);
  }
  void ShowSongTexts(LPCWSTR, LPCWSTR, LPCWSTR) override {}
  void Spare3() override {}
  void DeleteDatabase(UINT) override {}
  void CreateDatabase(UINT) override {}
  void SetStorage(UINT) override {}
  UINT GetStorageIndex(int) override { return 0; }
  CMediaDatabase* GetDatabase() override { return nullptr; }

 private:
  void Note(const char* name) { calls.push_back(name); }
  // Formats the value in decimal after the name, e.g. Stop with reset FALSE becomes "Stop(0)";
  // BOOL arguments land here through the conversion to long long.
  void Note(const char* name, long long v) { calls.push_back(std::string(name) + "(" + std::to_string(v) + ")"); }
  IPlayerDisplay* display_ = nullptr;
  IPlayQueue* queue_ = nullptr;
};

using Calls = std::vector<std::string>;

// Each test gets a fresh shell window, application object and player dialog wired to a recording
// controller; TearDown undoes them in reverse.
class MainWindow : public plat::testing::DeviceTest {
 protected:
  MainWindow() : DeviceTest(true, "ORB") {}

  void SetUp() override {
    DeviceTest::SetUp();
    fs::create_directories(HostPath("ResidentFlash"));
    // The program folder is copied recursively under ResidentFlash/ORB on the device, and the
    // registry seed below selects skin set 0 with the "day" skin.
    fs::copy(ORB_PROGRAM_DIR, HostPath("ResidentFlash/ORB"), fs::copy_options::recursive);
    // An ASSERT in SetUp ends SetUp at once on failure, so the rest of the fixture is not built.
    ASSERT_TRUE(plat::registry::Seed("[HKEY_CURRENT_USER\\Software\\ORB]\nCurrentSkinID = dword:0\n\n" +
                                     SkinSetSeed("0", "day")));
    // The shell: a window titled "Tessel" that journals what it is posted, on this thread
    // so that it ends with the test.
    WNDCLASSW wc{};
    // The shell handles nothing itself: DefWindowProcW answers, and the journal switched on below
    // records what reaches it.
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"TestShell";
    RegisterClassW(&wc);
    // A zero-sized popup; ShellGot matches journal entries whose "to" is this title.
    shell_ = CreateWindowExW(0, u"TestShell", u"Tessel", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(shell_, nullptr);
    plat::user::SetJournalMessages(shell_, true);
    // Key commands added by an earlier test would otherwise still route keys here; TearDown clears
    // them again.
    ResetKeyCommandTable();
    app_ = std::make_unique<CWinApp>(u"ORB");
    dlg_ = std::make_unique<CPlayerDlg>();
    // The controller is attached before Create, so messages handled while the dialog is being
    // built already reach the recorder.
    dlg_->SetController(&controller_);
    app_->m_pMainWnd = dlg_.get();
    ASSERT_TRUE(dlg_->Create(IDD_ORB_DIALOG, nullptr));
    // Messages posted during creation are handled now, and what the controller recorded for them
    // is thrown away, so every test starts from an empty journal.
    Pump();
    controller_.Take();
  }

  void TearDown() override {
    ResetKeyCommandTable();
    // The child dialogs go before the main dialog; GetSafeHwnd skips any that were never created.
    for (CWnd* w : {static_cast<CWnd*>(&dlg_->m_dlgMtp), static_cast<CWnd*>(&dlg_->m_dlgBrowser),
                    static_cast<CWnd*>(&dlg_->m_dlgNowPlaying)})
      if (w->GetSafeHwnd()) w->DestroyWindow();
    if (dlg_->GetSafeHwnd()) dlg_->DestroyWindow();
    if (shell_) DestroyWindow(shell_);
    // Cleared before the dialog is freed, so the application never points at a destroyed window.
    app_->m_pMainWnd = nullptr;
    dlg_.reset();
    app_.reset();
    DeviceTest::TearDown();
  }

  void Pump() {
    MSG msg;
    // Drains the queue without waiting, giving each message to PreTranslateMessage first and
    // dispatching only those it does not consume.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!dlg_->PreTranslateMessage(&msg)) DispatchMessageW(&msg);
    }
  }

  // A posted message as the modal loop hands it to PreTranslateMessage.
  BOOL Pre(UINT message, WPARAM w = 0, LPARAM l = 0) {
    // The MSG fields are handle, message, wParam, lParam, a zero time and a zero point; the return
    // value says whether the window consumed the message.
    MSG msg{dlg_->m_hWnd, message, w, l, 0, {0, 0}};
    return dlg_->PreTranslateMessage(&msg);
  }

  // The messages of a name that reached the shell (or every window, for broadcasts).
  std::vector<plat::JournalEntry> ShellGot(const std::string& name) {
    std::vector<plat::JournalEntry> out;
    // Entries of kind "msg" are filtered by name and by target, or by broadcast, because
    // broadcasts carry no single "to" window.
    for (const auto& e : journal().Entries("msg"))
      if (e.Str("msg") == name && (e.Str("to") == "Tessel" || e.Str("how") == "broadcast")) out.push_back(e);
    return out;
  }

  // Declared before dlg_, so it is destroyed after the dialog that points at it.
  RecordingController controller_;
  HWND shell_ = nullptr;
  std::unique_ptr<CWinApp> app_;
  std::unique_ptr<CPlayerDlg> dlg_;
};

TEST_F(MainWindow, ButtonCommandsCallTheControllerAndSetTheCommandState) {
  const struct {
    UINT id;
    Calls calls;
    // Rows run in order, and each starts from the state the previous one left: after IDC_PAUSE the
    // state is PAUSED, and the IDC_NEXT that follows keeps it PAUSED.
    COMMAND_STATE state;  // after the command, starting from stopped... or played
  } cases[] = {
      {IDC_PLAY, {"Play"}, COMMAND_PLAYED},
      {IDC_NEXT, {"Next"}, COMMAND_PLAYED},
      {IDC_PREV, {"Prev"}, COMMAND_PLAYED},
      {IDC_PAUSE, {"TogglePause"}, COMMAND_PAUSED},
      {IDC_NEXT, {"Next"}, COMMAND_PAUSED},
      {IDC_STOP, {"Stop(0)"}, COMMAND_STOPPED},
      {IDC_MINIMIZE, {"Minimize"}, COMMAND_STOPPED},
      {IDC_SYSTIME, {"Minimize"}, COMMAND_STOPPED},
      {IDC_QUIT, {}, COMMAND_STOPPED},
      {IDC_SONGINFO, {}, COMMAND_STOPPED},
  };
  for (const auto& c : cases) {
    // SendMessage is synchronous, so the calls and the state are final when it returns.
    dlg_->SendMessage(WM_COMMAND, c.id, 0);
    EXPECT_EQ(controller_.Take(), c.calls) << c.id;
    EXPECT_EQ(dlg_->m_nCommandState, c.state) << c.id;
  }
}

// Slider messages are routed by the control id in wParam with the value in lParam; an unknown id,
// such as 1017, or an out-of-range value, such as 101, produces no call.
TEST_F(MainWindow, ControlGraphAndThreadMessagesReachTheController) {
  const struct {
    UINT msg;
    WPARAM w;
    LPARAM l;
    Calls calls;
    LRESULT result;
  } cases[] = {
      {WM_SKIN_SLIDER_MOVING, IDC_POSITION, 30, {"BeginSeek(30)"}, 0},
      {WM_SKIN_SLIDER_MOVING, IDC_VOLUME, 40, {"NotifyVolume(40)"}, 0},
      {WM_SKIN_SLIDER_MOVING, 1017, 40, {}, 0},
      {WM_SKIN_SLIDER_RELEASED, IDC_POSITION, 50, {"SeekPercent(50)"}, 0},
      {WM_SKIN_SLIDER_RELEASED, IDC_VOLUME, 60, {"SetVolumePercent(60)"}, 0},
      {WM_SKIN_SLIDER_RELEASED, IDC_POSITION, 101, {}, 0},  // not a slider position
      {WM_SKIN_SLIDER_RELEASED, 1051, -5, {}, 0},
      {WM_SKIN_BUTTON_REPEAT, IDC_NEXT, 200, {"OnButtonRepeat(1004)"}, 0},
      {WM_SKIN_BUTTON_REPEAT_END, IDC_PREV, 0, {"OnButtonRepeatEnd(1006)"}, 0},
      {WM_AUDIOGRAPH_EVENT, 0, 0, {"OnGraphEvent(0)"}, 0},  // the browser repeats nothing
      {WM_TRACK_FINISHED, 0, 0, {"OnTrackFinished"}, 0},
      {WM_MTP_STARTED, 0, 0, {"OnMtpStarted"}, 1},
      {WM_TIMER, 9, 0, {"OnTick"}, 0},
      {WM_HOTKEY, 0xC2, 0, {"OnHotKey(194)"}, 7},
      {WM_ACTIVATE, WA_ACTIVE, 0, {"OnActivate(1)"}, 0},
      {WM_PLAY_CLICK_SOUND, 0, 0, {}, 1},
  };
  for (const auto& c : cases) {
    LRESULT r = dlg_->SendMessage(c.msg, c.w, c.l);
    EXPECT_EQ(controller_.Take(), c.calls) << std::hex << c.msg << " " << c.w;
    EXPECT_EQ(r, c.result) << std::hex << c.msg;
  }
  // Over the whole table exactly one sound is journalled, under the name "#138".
  auto sounds = journal().Entries("sound");
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].Str("name"), "#138");
}

// Restore goes back to the volume in force before the latest override: set(0), set(100), then
// restore gives SetVolumePercent(0) and a slider at 0. An override plays wParam but shows lParam,
// e.g. 40 played with 45 shown.
TEST_F(MainWindow, OutsideVolumeOverridesAndRestores) {
  ASSERT_EQ(dlg_->m_sliderVolume.GetPos(), 100);
  const struct {
    UINT msg;
    WPARAM w;
    LPARAM l;
    Calls calls;
    int slider;
  } steps[] = {
      {WM_RESTORE_PLAYER_VOLUME, 0, 0, {}, 100},  // nothing was overridden: not muted
      {WM_SET_PLAYER_VOLUME, 40, 45, {"SetVolumePercent(40)"}, 45},
      {WM_RESTORE_PLAYER_VOLUME, 0, 0, {"SetVolumePercent(100)"}, 100},
      // Not percentages: refused whole.
      {WM_SET_PLAYER_VOLUME, 150, 150, {}, 100},
      {WM_SET_PLAYER_VOLUME, static_cast<WPARAM>(-1), 20, {}, 100},
      {WM_SET_PLAYER_VOLUME, 0x100000000ull, 20, {}, 100},
      {WM_SET_PLAYER_VOLUME, 20, -1, {}, 100},
      // The slider pair 1051/1052 does the same.
      {WM_SKIN_SLIDER_RELEASED, 1051, 40, {"SetVolumePercent(40)"}, 40},
      {WM_SKIN_SLIDER_RELEASED, 1052, 0, {"SetVolumePercent(100)"}, 100},
      {WM_SET_PLAYER_VOLUME, 0, 0, {"SetVolumePercent(0)"}, 0},
      {WM_SET_PLAYER_VOLUME, 100, 100, {"SetVolumePercent(100)"}, 100},
      {WM_RESTORE_PLAYER_VOLUME, 0, 0, {"SetVolumePercent(0)"}, 0},
  };
  for (const auto& s : steps) {
    // Every step answers 0, the refused ones included.
    EXPECT_EQ(dlg_->SendMessage(s.msg, s.w, s.l), 0);
    EXPECT_EQ(controller_.Take(), s.calls) << std::hex << s.msg << " " << std::dec << s.w;
    EXPECT_EQ(dlg_->m_sliderVolume.GetPos(), s.slider) << std::hex << s.msg << " " << std::dec << s.w;
  }
}

// wParam 2 pauses and 1 resumes, but only while play was started by a button or the outside pause
// set the state; after a user pause or a stop, both do nothing.
TEST_F(MainWindow, ExternalPauseFollowsTheCommandState) {
  const struct {
    const char* name;
    UINT before;  // the button command that set the state, 0 none
    std::vector<WPARAM> pauses;
    Calls calls;
    COMMAND_STATE after;
  } cases[] = {
      {"playing: pause, resume, pause", IDC_PLAY, {2, 1, 2}, {"TogglePause", "Play", "TogglePause"},
       COMMAND_EXTERNAL_PAUSED},
      {"playing: pause then resume", IDC_PLAY, {2, 1}, {"TogglePause", "Play"}, COMMAND_RESUMED},
      {"playing: resume does nothing", IDC_PLAY, {1}, {}, COMMAND_PLAYED},
      {"paused twice from outside", IDC_PLAY, {2, 2}, {"TogglePause"}, COMMAND_EXTERNAL_PAUSED},
      {"the user paused", IDC_PAUSE, {2, 1}, {}, COMMAND_PAUSED},
      {"stopped", IDC_STOP, {2, 1}, {}, COMMAND_STOPPED},
      {"other values", IDC_PLAY, {0, 3, 0x10002}, {}, COMMAND_PLAYED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case first sets its starting state with a button command, then drains that command's
    // call.
    dlg_->SendMessage(WM_COMMAND, c.before, 0);
    controller_.Take();
    for (WPARAM w : c.pauses) EXPECT_TRUE(Pre(WM_EXTERNAL_PAUSE, w));
    EXPECT_EQ(controller_.Take(), c.calls);
    EXPECT_EQ(dlg_->m_nCommandState, c.after);
  }
  // 0x60E and 0x60F are taken and do nothing.
  EXPECT_TRUE(Pre(WM_EXTERNAL_0x60E, 1, 1));
  // The media key 0xB3 is consumed like 0x60E.
  EXPECT_TRUE(Pre(WM_EXTERNAL_MEDIA_KEY, 0xB3, 0));
  EXPECT_TRUE(controller_.Take().empty());
}

TEST_F(MainWindow, ShellCommandsAreAnsweredByBroadcast) {
  const UINT command = RegisterWindowMessageW(u"WM_TESSEL_COMMAND_APP");
  // The registered message id must be the one the dialog stored, or the shell's posts would not be
  // recognised.
  ASSERT_EQ(command, dlg_->m_nMsgCommandApp);
  const struct {
    WPARAM w;
    Calls calls;
    COMMAND_STATE after;
    size_t acks;
  } cases[] = {
      {1, {"Play"}, COMMAND_PLAYED, 1},  {0, {"Stop(0)"}, COMMAND_STOPPED, 2},
      {2, {}, COMMAND_STOPPED, 2},       {1, {"Play"}, COMMAND_PLAYED, 3},
      {7, {}, COMMAND_PLAYED, 3},
  };
  // Play (1) and stop (0) each add one broadcast acknowledgement; other values add none, so the
  // acks column is a running total: 1, 2, 2, 3, 3.
  for (const auto& c : cases) {
    // Pre rather than SendMessage, because the shell posts its commands and they pass through
    // PreTranslateMessage.
    Pre(command, c.w);
    EXPECT_EQ(controller_.Take(), c.calls) << c.w;
    EXPECT_EQ(dlg_->m_nCommandState, c.after) << c.w;
    auto acks = ShellGot("WM_TESSEL_ACK_APP");
    ASSERT_EQ(acks.size(), c.acks) << c.w;
    EXPECT_EQ(acks.back().Str("how"), "broadcast");
    EXPECT_EQ(acks.back().Int("wparam"), 1);
    EXPECT_EQ(acks.back().Int("lparam"), 1);
  }
}

TEST_F(MainWindow, CaptionsGoToTheShellAndForeignPointersAreNeverRead) {
  const UINT query = RegisterWindowMessageW(u"WM_TESSEL_QUERY_CAPTIONING");
  // The buffers' addresses, as numbers, to compare with the wparam values the journal records.
  const auto nowPlaying = static_cast<long long>(reinterpret_cast<std::uintptr_t>(g_szNowPlaying));
  const auto caption = static_cast<long long>(reinterpret_cast<std::uintptr_t>(dlg_->m_szCaption));
  wcscpy(g_szNowPlaying, u"First song");

  // Play sends the now-playing text with the playing flag.
  EXPECT_EQ(dlg_->SendMessage(WM_SET_CAPTION, reinterpret_cast<WPARAM>(g_szNowPlaying), 1), 1);
  // The text is copied into m_szCaption, and the shell is sent the caption's address, not the
  // caller's, with lparam 0x10001.
  auto sets = ShellGot("WM_TESSEL_SET_CAPTIONING");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].Int("wparam"), caption);
  EXPECT_EQ(sets[0].Int("lparam"), 0x10001);
  EXPECT_EQ(std::u16string(dlg_->m_szCaption), u"First song");

  // A pause sends no text; the shell's query still gets the last title.
  EXPECT_EQ(dlg_->SendMessage(WM_SET_CAPTION, 0, 0), 1);
  // A pause empties the caption and sends it with lparam 1.
  EXPECT_EQ(dlg_->m_szCaption[0], 0);
  controller_.state = 3;  // paused
  Pre(query, 0);
  controller_.state = 2;  // playing
  Pre(query, 0);
  // The query under state 3 sends g_szNowPlaying's address with lparam 1; under state 2 it sends
  // lparam 0x10001.
  sets = ShellGot("WM_TESSEL_SET_CAPTIONING");
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[1].Int("wparam"), caption);
  EXPECT_EQ(sets[1].Int("lparam"), 1);
  EXPECT_EQ(sets[2].Int("wparam"), nowPlaying);
  EXPECT_EQ(sets[2].Int("lparam"), 1);
  EXPECT_EQ(sets[3].Int("lparam"), 0x10001);

  // Any other address could have come from anywhere: nothing is read through it.
  WCHAR elsewhere[] = u"Not ours";
  // Each foreign address, or the posted 0x1000 below, is answered 0, sends nothing and leaves the
  // caption empty.
  for (WPARAM w : {static_cast<WPARAM>(12345), reinterpret_cast<WPARAM>(elsewhere), static_cast<WPARAM>(-1)})
    EXPECT_EQ(dlg_->SendMessage(WM_SET_CAPTION, w, 1), 0);
  dlg_->PostMessage(WM_SET_CAPTION, 0x1000, 1);
  Pump();
  EXPECT_EQ(ShellGot("WM_TESSEL_SET_CAPTIONING").size(), 4u);
  EXPECT_EQ(dlg_->m_szCaption[0], 0);

  // A long title is cut to the caption buffer.
  std::u16string longTitle(NOW_PLAYING_CHARS - 1, u'x');
  // NOW_PLAYING_CHARS - 1 characters fill g_szNowPlaying; the caption keeps 259 of them.
  wcscpy(g_szNowPlaying, longTitle.c_str());
  dlg_->SendMessage(WM_SET_CAPTION, reinterpret_cast<WPARAM>(g_szNowPlaying), 1);
  EXPECT_EQ(std::u16string(dlg_->m_szCaption).size(), 259u);

  // Acknowledgement, and other query values.
  Pre(query, 1);
  // Query 1 is answered with WM_TESSEL_ACK_CAPTIONING (1, 1); across the long title and both
  // queries, the count of caption messages rises by one, from 4 to 5.
  Pre(query, 5);
  auto acks = ShellGot("WM_TESSEL_ACK_CAPTIONING");
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].Int("wparam"), 1);
  EXPECT_EQ(acks[0].Int("lparam"), 1);
  EXPECT_EQ(ShellGot("WM_TESSEL_SET_CAPTIONING").size(), 5u);
  // The global is emptied so that later tests do not inherit this title.
  g_szNowPlaying[0] = 0;
}

TEST_F(MainWindow, SourceAcknowledgementsAreForwardedAsNumbers) {
  // wParam and lParam are passed on unchanged, as numbers, and the send answers 1.
  EXPECT_EQ(dlg_->SendMessage(WM_ACK_SOURCE, 3, 0x7FFF0000), 1);
  auto acks = ShellGot("WM_TESSEL_ACK_SOURCE");
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].Int("wparam"), 3);
  EXPECT_EQ(acks[0].Int("lparam"), 0x7FFF0000);
  // Without a shell there is no one to tell.
  dlg_->m_hShell = nullptr;
  EXPECT_EQ(dlg_->SendMessage(WM_ACK_SOURCE, 3, 4), 0);
  dlg_->SendMessage(WM_SET_CAPTION, 0, 0);
  EXPECT_EQ(ShellGot("WM_TESSEL_ACK_SOURCE").size(), 1u);
  EXPECT_TRUE(ShellGot("WM_TESSEL_SET_CAPTIONING").empty());
}

TEST_F(MainWindow, KeysGoThroughTheKeyTable) {
  // Values are decimal virtual-key codes: Escape 27, Up 38, Down 40, Return 13.
  AddKeyCommand(u"ORB_KEY_BACK", u"27");
  AddKeyCommand(u"ORB_KEY_UP", u"38");
  AddKeyCommand(u"ORB_KEY_DOWN", u"40");
  AddKeyCommand(u"ORB_KEY_PLAY_PAUSE", u"13");
  Pump();  // the library-update screen makes way
  ASSERT_TRUE(dlg_->IsWindowVisible());
  ASSERT_FALSE(dlg_->m_dlgBrowser.IsWindowVisible());

  // Volume keys reach the controller with their own key code; its answer is the result.
  const struct {
    UINT msg;
    WPARAM vk;
    Calls calls;
    BOOL result;
  } cases[] = {
      {WM_KEYDOWN, 38, {"OnKeyDown(38)"}, TRUE},
      {WM_KEYUP, 38, {"OnKeyUp(38)"}, TRUE},
      {WM_KEYDOWN, 40, {"OnKeyDown(40)"}, TRUE},
      {WM_KEYDOWN, 13, {}, FALSE},          // play/pause does nothing on the main window
      {WM_KEYDOWN, 37, {}, FALSE},          // unmapped
  };
  for (const auto& c : cases) {
    BOOL r = Pre(c.msg, c.vk);
    EXPECT_EQ(controller_.Take(), c.calls) << c.vk;
    // The result is checked only when the controller was called.
    if (!c.calls.empty()) {
      EXPECT_EQ(r, c.result) << c.vk;
    }
  }
  // A refusal from the controller makes PreTranslateMessage return FALSE.
  controller_.keyResult = FALSE;
  EXPECT_FALSE(Pre(WM_KEYDOWN, 40));
  controller_.Take();

  // Back works the back button like a finger: its release opens the browser.
  EXPECT_TRUE(Pre(WM_KEYDOWN, 27));
  // Back first presses the button (state 2); bit 30 of the repeated message marks the key as
  // already down, so there is still just one click sound.
  EXPECT_EQ(dlg_->m_btnBack.m_nState, 2);
  EXPECT_TRUE(Pre(WM_KEYDOWN, 27, 0x40000001));  // held, the key already down: pressed once
  EXPECT_EQ(journal().Entries("sound").size(), 1u);
  EXPECT_TRUE(Pre(WM_KEYUP, 27));
  // Pump lets the release's follow-up messages run, and the browser opens.
  Pump();
  EXPECT_EQ(dlg_->m_btnBack.m_nState, 1);
  EXPECT_TRUE(dlg_->m_dlgBrowser.IsWindowVisible());

  // With the browser open, the list keys are the browser's.
  controller_.Take();  // the browser's showing changed the activation
  // Neither key reaches the controller, and Back is left unpressed.
  Pre(WM_KEYDOWN, 38);
  Pre(WM_KEYUP, 40);
  EXPECT_EQ(controller_.Take(), Calls{});
  EXPECT_FALSE(dlg_->m_btnBack.m_nState == 2);
}

TEST_F(MainWindow, TheBrowserOpensFromTheBackButtonAndTheWatchThread) {
  Pump();
  // IDC_MENU toggles the browser; while it is open, the title shows unless a media-status text is
  // set, in which case that text shows instead.
  dlg_->SendMessage(WM_COMMAND, IDC_MENU, 0);
  EXPECT_TRUE(dlg_->m_dlgBrowser.IsWindowVisible());
  EXPECT_TRUE(dlg_->m_lblTitle.IsWindowVisible());
  EXPECT_FALSE(dlg_->m_lblMediaStatus.IsWindowVisible());
  EXPECT_EQ(dlg_->SendMessage(WM_SHOW_BROWSER, 0, 0), 1);  // already open: stays open
  EXPECT_TRUE(dlg_->m_dlgBrowser.IsWindowVisible());
  dlg_->SendMessage(WM_COMMAND, IDC_MENU, 0);
  EXPECT_FALSE(dlg_->m_dlgBrowser.IsWindowVisible());
  // A media-status text takes the title's place.
  dlg_->m_lblMediaStatus.SetText(u"No songs found");
  // WM_SHOW_BROWSER opens a closed browser and answers 1 either way.
  EXPECT_EQ(dlg_->SendMessage(WM_SHOW_BROWSER, 0, 0), 1);
  EXPECT_TRUE(dlg_->m_dlgBrowser.IsWindowVisible());
  EXPECT_TRUE(dlg_->m_lblMediaStatus.IsWindowVisible());
  EXPECT_FALSE(dlg_->m_lblTitle.IsWindowVisible());
}

TEST_F(MainWindow, TheLibraryScreenCoversThePlayerWhileLibrariesAreBuilt) {
  EXPECT_TRUE(dlg_->m_dlgMtp.IsWindowVisible()) << "from the start until the first build is done";
  const struct {
    UINT msg;
    bool shown;
  } steps[] = {{WM_STORAGE_UPDATING, true}, {WM_STORAGE_UPDATED, false}, {WM_MTP_ENDED, true},
               {WM_STORAGE_UPDATED, false}};
  for (const auto& s : steps) {
    EXPECT_EQ(dlg_->SendMessage(s.msg, 0, 0), 1);
    EXPECT_EQ(dlg_->m_dlgMtp.IsWindowVisible() != FALSE, s.shown) << std::hex << s.msg;
  }
  // After the last hide, focus must be the dialog or one of its children.
  HWND focus = GetFocus();
  EXPECT_TRUE(focus == dlg_->m_hWnd || IsChild(dlg_->m_hWnd, focus)) << "the player has the keys";
}

TEST_F(MainWindow, WithoutAControllerCommandsDoNothing) {
  dlg_->SetController(nullptr);
  // With no controller, no command changes the state, and the volume and hotkey messages answer 0.
  dlg_->SendMessage(WM_COMMAND, IDC_PLAY, 0);
  EXPECT_EQ(dlg_->m_nCommandState, COMMAND_STOPPED);
  EXPECT_EQ(dlg_->SendMessage(WM_SET_PLAYER_VOLUME, 40, 40), 0);
  EXPECT_EQ(dlg_->SendMessage(WM_HOTKEY, 0xC2, 0), 0);
  // The external pause is not consumed when no controller is set.
  EXPECT_FALSE(Pre(WM_EXTERNAL_PAUSE, 2));
  // The shell still gets its answer.
  Pre(RegisterWindowMessageW(u"WM_TESSEL_COMMAND_APP"), 1);
  EXPECT_EQ(ShellGot("WM_TESSEL_ACK_APP").size(), 1u);
  EXPECT_TRUE(controller_.Take().empty());
}

}  // namespace
