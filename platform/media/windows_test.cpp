// The graph with the real window manager: the notify message reaches the window's
// queue, and video is drawn only where the owner's window can be seen.
#ifdef NAV_MEDIA_WITH_USER
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "gdi/screen.h"
#include "media/test_support.h"
#include "user/user.h"

namespace plat::media::testing {
namespace {

class WindowsTest : public plat::testing::DeviceTest {
 protected:
  explicit WindowsTest(bool virtualTime = true) : DeviceTest(virtualTime) {}
  void SetUp() override {
    DeviceTest::SetUp();
    namespace fs = std::filesystem;
    fs::create_directories(HostPath("DataStorage"));
    for (const char* clip : {"tone2s.mp3", "pattern2s.avi"})
      fs::copy_file(fs::path(NAV_TESTMEDIA_DIR) / clip, HostPath(std::string("DataStorage/") + clip));
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     graph_.putv()));
    graph_->QueryInterface(IID_IMediaControl, control_.putv());
    graph_->QueryInterface(IID_IMediaEventEx, events_.putv());
  }
  void TearDown() override {
    events_.reset();
    control_.reset();
    graph_.reset();
    CoUninitialize();
    DeviceTest::TearDown();
  }
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaEventEx> events_;
};

TEST_F(WindowsTest, CompletionIsPostedToTheNotifyWindow) {
  HWND main = CreateWindowExW(0, u"STATIC", u"main", WS_POPUP | WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(nullptr, main);
  ASSERT_EQ(S_OK, graph_->RenderFile(u"\\DataStorage\\tone2s.mp3", nullptr));
  ASSERT_EQ(S_OK, events_->SetNotifyWindow(reinterpret_cast<OAHWND>(main), 0x8001, 42));
  std::uint64_t start = NowMs();
  ASSERT_EQ(S_OK, control_->Run());
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) || GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == 0x8001) break;
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(0x8001u, msg.message);
  EXPECT_EQ(main, msg.hwnd);
  EXPECT_EQ(42, msg.lParam);
  EXPECT_GE(NowMs() - start, 1900u);  // virtual time: the clip's length, not a moment
  LONG code = 0;
  LONG_PTR p1, p2;
  EXPECT_EQ(S_OK, events_->GetEvent(&code, &p1, &p2, 0));
  EXPECT_EQ(EC_COMPLETE, code);
  DestroyWindow(main);
}

// A player's windows: its main window, the video window's owner (a child of no size)
// and a page the main window owns, which lies beneath the video.
class PlayerWindowsTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    main_ = CreateWindowExW(0, u"STATIC", u"main", WS_POPUP | WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr,
                            nullptr);
    owner_ = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, main_,
                             reinterpret_cast<HMENU>(0xFFFF), nullptr, nullptr);
    page_ =
        CreateWindowExW(0, u"STATIC", u"page", WS_POPUP | WS_VISIBLE, 0, 0, 480, 272, main_, nullptr, nullptr, nullptr);
    ASSERT_TRUE(main_ && owner_ && page_);
    ASSERT_EQ(S_OK, graph_->RenderFile(u"\\DataStorage\\pattern2s.avi", nullptr));
    ComPtr<IVideoWindow> window;
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IVideoWindow, window.putv()));
    ASSERT_EQ(S_OK, window->put_Owner(reinterpret_cast<OAHWND>(owner_)));
  }
  void TearDown() override {
    DestroyWindow(page_);
    DestroyWindow(main_);
    WindowsTest::TearDown();
  }
  void RunToFirstFrame() {
    ASSERT_EQ(S_OK, control_->Run());
    LONG code = 0;
    LONG_PTR p1, p2;
    while (events_->GetEvent(&code, &p1, &p2, 1000) == S_OK && code != EC_VIDEOFRAMEREADY) {
    }
    ASSERT_EQ(EC_VIDEOFRAMEREADY, code);
  }
  static std::uint32_t At(int x, int y) { return plat::gdi::Screen::Current().GetPixel(x, y); }

  HWND main_ = nullptr, owner_ = nullptr, page_ = nullptr;
};

TEST_F(PlayerWindowsTest, ARunningVideoIsDrawnAgainWhereAWindowBeneathItPaintsAndAPausedOneIsNot) {
  plat::user::PumpMessages();
  const POINT probes[] = {{240, 136}, {200, 40}, {300, 250}};
  std::vector<std::uint32_t> pageShows;
  for (POINT p : probes) pageShows.push_back(At(p.x, p.y));
  RunToFirstFrame();
  std::vector<std::uint32_t> frameShows;
  for (POINT p : probes) frameShows.push_back(At(p.x, p.y));
  EXPECT_NE(frameShows, pageShows);

  // The page paints all of itself, then a part: the frame comes back over both.
  const RECT part{150, 0, 330, 272};
  for (const RECT* area : {static_cast<const RECT*>(nullptr), &part}) {
    InvalidateRect(page_, area, TRUE);
    plat::user::PumpMessages();
    for (size_t i = 0; i < std::size(probes); ++i)
      EXPECT_EQ(At(probes[i].x, probes[i].y), frameShows[i]) << (area ? "a part" : "whole") << ", " << i;
  }

  // Paused, the picture is the program's to keep: the page's paint stays.
  control_->Pause();
  InvalidateRect(page_, nullptr, TRUE);
  plat::user::PumpMessages();
  for (size_t i = 0; i < std::size(probes); ++i) EXPECT_EQ(At(probes[i].x, probes[i].y), pageShows[i]) << i;
}

TEST_F(PlayerWindowsTest, APagesControlLiesOverThePictureUntilItIsHidden) {
  // A player's title on its page: shown over the video while the file opens, hidden at
  // the first frame; the picture is then whole where it was.
  HWND title =
      CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE, 100, 100, 280, 60, page_, nullptr, nullptr, nullptr);
  ASSERT_TRUE(title);
  plat::user::PumpMessages();
  const std::uint32_t titleShows = At(240, 130);
  RunToFirstFrame();
  plat::user::PumpMessages();
  EXPECT_EQ(At(240, 130), titleShows);
  const std::uint32_t frameShows = At(240, 170);
  EXPECT_NE(frameShows, titleShows);

  ShowWindow(title, SW_HIDE);
  plat::user::PumpMessages();
  // The picture at 130 is the same column's as at 170 (the clip's bars are upright).
  EXPECT_EQ(At(240, 130), frameShows);
}

TEST_F(PlayerWindowsTest, AWindowShownAfterTheVideoStartedLiesAboveThePicture) {
  // A box the main window owns, opened while the video runs: the page beneath it
  // repaints and the picture is drawn again, around the box only.
  RunToFirstFrame();
  plat::user::PumpMessages();
  const std::uint32_t frameInside = At(240, 130), frameOutside = At(240, 40);
  HWND box =
      CreateWindowExW(0, u"STATIC", u"box", WS_POPUP | WS_VISIBLE, 140, 100, 200, 60, main_, nullptr, nullptr, nullptr);
  ASSERT_TRUE(box);
  plat::user::PumpMessages();
  const std::uint32_t boxShows = At(240, 130);
  EXPECT_NE(boxShows, frameInside);
  InvalidateRect(page_, nullptr, TRUE);
  plat::user::PumpMessages();
  EXPECT_EQ(At(240, 130), boxShows);
  EXPECT_EQ(At(240, 40), frameOutside);
  // Gone, the picture is whole again.
  DestroyWindow(box);
  plat::user::PumpMessages();
  EXPECT_EQ(At(240, 130), frameInside);
}

class VideoWindowsTest : public WindowsTest {
 protected:
  VideoWindowsTest() : WindowsTest(false) {}
};

TEST_F(VideoWindowsTest, VideoIsHiddenWhereAnotherWindowCoversTheOwner) {
  HWND main = CreateWindowExW(0, u"STATIC", u"main", WS_POPUP | WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr,
                              nullptr, nullptr);
  HWND owner = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, main,
                               reinterpret_cast<HMENU>(0xFFFF), nullptr, nullptr);
  HWND cover = CreateWindowExW(0, u"STATIC", u"cover", WS_POPUP | WS_VISIBLE, 0, 0, 240, 272, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_TRUE(main && owner && cover);
  ASSERT_EQ(S_OK, graph_->RenderFile(u"\\DataStorage\\pattern2s.avi", nullptr));
  ComPtr<IVideoWindow> window;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IVideoWindow, window.putv()));
  ASSERT_EQ(S_OK, window->put_Owner(reinterpret_cast<OAHWND>(owner)));
  ASSERT_EQ(S_OK, window->put_MessageDrain(reinterpret_cast<OAHWND>(owner)));
  auto& screen = plat::gdi::Screen::Current();
  std::uint16_t* px = screen.pixels();
  std::fill(px, px + screen.width() * screen.height(), 0);
  ASSERT_EQ(S_OK, control_->Run());
  LONG code = 0;
  LONG_PTR p1, p2;
  while (events_->GetEvent(&code, &p1, &p2, 20000) == S_OK && code != EC_VIDEOFRAMEREADY) {
  }
  ASSERT_EQ(EC_VIDEOFRAMEREADY, code);
  control_->Pause();
  OAFilterState state;
  control_->GetState(2000, &state);
  screen.WritePng(plat::testing::OutputDir() + "/media_video_covered.png");
  // The picture fills the screen's height, centred; its left half is under "cover".
  EXPECT_EQ(0u, screen.GetPixel(120, 60));
  EXPECT_NE(0u, screen.GetPixel(300, 60));
  DestroyWindow(cover);
  DestroyWindow(main);
}

}  // namespace
}  // namespace plat::media::testing
#endif  // NAV_MEDIA_WITH_USER
