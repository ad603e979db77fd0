// The controller in-process, with the main window's faces and the queue as doubles: its
// end with its threads running, and a song that cannot run once it has been opened.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "controller.h"
#include "kernel/power.h"
#include "media/control.h"
#include "orb_resource.h"
#include "testing/device_test.h"
#include "testing/message_loop.h"
#include "user/user.h"

namespace {

// The main window's two faces, counting every call the controller makes into them.
class CountingView final : public IPlayerWindow, public IPlayerDisplay {
 public:
  std::atomic<int> calls{0};
  std::atomic<int> storageChanges{0};

  // IPlayerWindow
  void ApplySkin(CSkinPackage*) override { ++calls; }
  void ShowPlayingControls(int) override { ++calls; }
  void ShowPausedControls() override { ++calls; }
  void ShowStoppedControls() override { ++calls; }
  int Spare1() override { return ++calls, 0; }
  void SetController(IPlayerController*) override { ++calls; }
  CSkinLabel* GetSongLabels() override { return ++calls, nullptr; }
  int Spare2() override { return ++calls, 0; }
  void RedrawSongLabels() override { ++calls; }
  void OnVolumeChanged(int) override { ++calls; }
  BOOL IsForeground() override { return ++calls, FALSE; }

  // IPlayerDisplay
  int GetVolumePos() override { return ++calls, 0; }
  BOOL SetVolumePos(int) override { return ++calls, FALSE; }
  int GetPositionPos() override { return ++calls, 0; }
  BOOL SetPositionPos(int) override { return ++calls, FALSE; }
  void SyncBrowserSelection() override { ++calls; }
  void SetDuration(LONGLONG) override { ++calls; }
  void SetTime(LONGLONG) override { ++calls; }
  void ShowSystemTime() override { ++calls; }
  BOOL ClickItem(UINT) override { return ++calls, FALSE; }
  BOOL PressButton(LPCWSTR) override { return ++calls, FALSE; }
  BOOL ReleaseButton(LPCWSTR) override { return ++calls, FALSE; }
  BOOL StepVolume(int, BOOL) override { return ++calls, FALSE; }
  BOOL StepPosition(int, BOOL) override { return ++calls, FALSE; }
  BOOL GetRepeatShuffle(UINT* repeat, UINT* shuffle) override {
    ++calls;
    *repeat = *shuffle = 0;
    return TRUE;
  }
  void SetCoverPicture(const CDibImage*) override { ++calls; }
  CDibImage* GetCoverDib() override { return ++calls, nullptr; }
  void RedrawCover() override { ++calls; }
  void OnStorageChanged(int, UINT) override {
    ++calls;
    ++storageChanges;
  }
  void SetTitleText(LPCWSTR) override { ++calls; }
  void UpdateBattery() override { ++calls; }
  void ResetSongInfo() override { ++calls; }
  BOOL IsMtpScreenVisible() override { return ++calls, FALSE; }
};

// The private messages and the commands that reach the stand-in main window (on this
// thread).
std::vector<UINT> g_mainMessages;
std::vector<WPARAM> g_commands;

LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_USER) g_mainMessages.push_back(message);
  if (message == WM_COMMAND) g_commands.push_back(wParam);
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

class ControllerTest : public plat::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    WriteHostFile("DataStorage/readme.txt", "no songs");
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = u"ShutdownMain";
    ::RegisterClassW(&wc);
    main_ = ::CreateWindowExW(0, u"ShutdownMain", u"ORB", WS_POPUP, 0, 0, 480, 272, nullptr, nullptr,
                              wc.hInstance, nullptr);
    ASSERT_TRUE(main_);
  }
  void TearDown() override {
    if (main_) ::DestroyWindow(main_);
    DeviceTest::TearDown();
  }

  static void Run(DWORD ms) { plat::testing::RunMessages(ms); }

  int ThreadsTerminated() {
    int n = 0;
    for (const auto& e : journal().Entries("thread"))
      if (e.Str("op") == "terminate") ++n;
    return n;
  }

  HWND main_ = nullptr;
};

TEST_F(ControllerTest, ThreadsEndAndNothingRunsAfterTheController) {
  const struct {
    const char* name;
    bool startedUp;  // the watch thread has built the libraries and waits
  } cases[] = {
      {"waiting", true},
      // Blocked in its first send to this thread, which is busy ending the controller.
      {"starting", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_mainMessages.clear();
    CountingView view;
    auto* controller = new CPlayerController();
    ASSERT_TRUE(controller->Init(&view, &view, main_));
    if (c.startedUp) {
      for (int i = 0; i < 50 && g_mainMessages.size() < 4; ++i) Run(100);
      ASSERT_EQ(view.storageChanges, 1) << "the internal store was built";
    }
    const int terminatedBefore = ThreadsTerminated();
    delete controller;
    if (c.startedUp) {
      EXPECT_EQ(ThreadsTerminated(), terminatedBefore) << "both threads ended on their own";
    }

    // What would wake the threads, had they stayed: a resume and MTP mode.
    const int calls = view.calls;
    const size_t messages = g_mainMessages.size();
    plat::CurrentDevice().Get<plat::PowerFake>().Resume();
    HANDLE mtp = ::CreateEventW(nullptr, FALSE, FALSE, u"MTP_ACTIVATED");
    ::SetEvent(mtp);
    Run(2000);
    ::CloseHandle(mtp);
    EXPECT_EQ(view.calls, calls) << "nothing called the views after the controller went";
    // Only a send already under way may still arrive: the first one of the start-up.
    const std::vector<UINT> late(g_mainMessages.begin() + static_cast<long>(messages), g_mainMessages.end());
    if (c.startedUp)
      EXPECT_TRUE(late.empty()) << "nothing reached the main window after the controller went";
    else
      EXPECT_TRUE(late.empty() || late == std::vector<UINT>{WM_STORAGE_UPDATING}) << late.size() << " late";
  }
}

// One song whose file goes once the graph has opened it, as when the card is pulled out
// between the open and the start.
class VanishingQueue final : public IPlayQueue {
 public:
  VanishingQueue(plat::Journal& journal, std::string host) : journal_(journal), host_(std::move(host)) {}
  void Redraw(BOOL) override {}
  void Clear() override {}
  void Select(int) override {}
  LPCWSTR NextPath() override { return nullptr; }
  LPCWSTR PrevPath() override { return nullptr; }
  LPCWSTR CurrentPath() override {
    if (!gone_ && Opened()) {
      std::filesystem::rename(host_, host_ + ".gone");
      gone_ = true;
    }
    return u"\\DataStorage\\song.mp3";
  }
  int CurrentIndex() override { return 0; }
  void SetModes(UINT, UINT) override {}
  void SetCount(UINT) override {}
  void Append(CMediaDatabase*, UINT) override {}
  CMediaDatabase* GetDatabase() override { return nullptr; }

 private:
  bool Opened() const {
    for (const auto& e : journal_.Entries("media"))
      if (e.Str("op") == "open") return true;
    return false;
  }
  plat::Journal& journal_;
  std::string host_;
  bool gone_ = false;
};

// A song that opened but cannot start: the controller clicks Next for the user and is
// ready for the next Play.
TEST_F(ControllerTest, ASongThatCannotStartClicksNext) {
  namespace fs = std::filesystem;
  fs::copy_file(std::string(DEMO_MUSIC_DIR) + "/DataStorage/Music/Aurora Lane/Northern Lights/01 Borealis.mp3",
                HostPath("DataStorage/song.mp3"));
  // The decoder that reads the file when playback starts (the simulation never reads it).
  plat::media::SetBackend(plat::media::BackendKind::GStreamer);
  g_commands.clear();
  CountingView view;
  VanishingQueue queue(journal(), HostPath("DataStorage/song.mp3"));
  auto* controller = new CPlayerController();
  ASSERT_TRUE(controller->Init(&view, &view, main_));
  controller->SetPlayQueue(&queue);
  controller->Play();
  Run(100);
  EXPECT_EQ(g_commands, std::vector<WPARAM>{IDC_NEXT});
  EXPECT_TRUE(controller->IsIdle());
  EXPECT_EQ(controller->GetState(), 0);
  std::vector<std::string> ops;
  for (const auto& e : journal().Entries("media")) ops.push_back(e.Str("op"));
  EXPECT_EQ(ops, std::vector<std::string>{"open"}) << "opened, never run";
  delete controller;
  plat::media::SetBackend(plat::media::BackendKind::Auto);
}

}  // namespace
