// The video player's graph on the platform's graph and the generated clips (simulated
// backend, virtual time): the graph chosen from the path, the video window's owner, the
// GPS hold-back wait before running, pause from stopped, release, seeking, events to the
// status sink, and opening with a saved position.
#include "video_graph.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "device/gps.h"
#include "gdi/screen.h"
#include "gps_port.h"
#include "kernel/text.h"
#include "kernel/time.h"
#include "media/test_support.h"
#include "registry/registry.h"
#include "resume_store.h"

#ifdef NAV_TESTMEDIA_DIR

namespace {

using plat::media::testing::MediaTest;

constexpr LONGLONG kMs = 10000;  // 100 ns units in a millisecond

struct Status {
  LONG code;
  LONG_PTR param;
  bool operator==(const Status& o) const { return code == o.code && param == o.param; }
};

// Records what it hears; optionally closes the graph on the first event, as the end of
// a video does.
class RecordingSink : public CPlaybackStatusSink {
 public:
  void OnStatus(LONG code, LONG_PTR param) override {
    heard.push_back({code, param});
    if (closeOnFirst && graph) graph->ReleaseAll();
  }
  std::vector<Status> heard;
  CVideoGraph* graph = nullptr;
  bool closeOnFirst = false;
};

LRESULT CALLBACK PlayerProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

class VideoGraphTest : public MediaTest {
 protected:
  explicit VideoGraphTest(bool virtualTime = true) : MediaTest(virtualTime) {}
  void SetUp() override {
    MediaTest::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlayerProc;
    wc.lpszClassName = u"VideoPlayer";
    ASSERT_NE(0, RegisterClassW(&wc));
    window_ =
        CreateWindowExW(0, u"VideoPlayer", u"Player", WS_POPUP, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window_);
    graph_ = std::make_unique<CVideoGraph>(window_);
  }
  void TearDown() override {
    graph_.reset();
    if (window_) DestroyWindow(window_);
    MediaTest::TearDown();
  }

  bool HasFilter(const std::u16string& name) {
    IBaseFilter* f = nullptr;
    if (!graph_->GetGraphBuilder() || FAILED(graph_->GetGraphBuilder()->FindFilterByName(name.c_str(), &f)))
      return false;
    f->Release();
    return true;
  }
  OAFilterState GraphState() {
    IMediaControl* control = nullptr;
    OAFilterState state = -1;
    if (SUCCEEDED(graph_->GetGraphBuilder()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)))) {
      control->GetState(0, &state);
      control->Release();
    }
    return state;
  }
  std::vector<std::string> Traces() {
    std::vector<std::string> out;
    for (const auto& e : journal().Entries("trace")) out.push_back(e.Str("text"));
    return out;
  }
  bool Traced(const std::string& prefix) {
    for (const std::string& t : Traces())
      if (t.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // Times of the B8 commands sent to the GPS port, in device milliseconds.
  std::vector<std::int64_t> GpsCommandTimes() {
    std::vector<std::int64_t> out;
    for (const auto& e : journal().Entries("ioctl"))
      if (e.Int("code") == 0x1B20B8) out.push_back(static_cast<std::int64_t>(e.t));
    return out;
  }

  HWND window_ = nullptr;
  std::unique_ptr<CVideoGraph> graph_;
};

// ---- Which graph a path gets ----------------------------------------------------------------

struct ChoiceCase {
  const char* clip;
  const char* relative;
  bool aviGraph;  // the AVI splitter and file reader, by hand
  bool opens;
  const char* trace;  // the failure's trace, or ""
};

class VideoChoiceTest : public VideoGraphTest, public ::testing::WithParamInterface<ChoiceCase> {};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.relative; }

TEST_P(VideoChoiceTest, TheNameAnywhereInThePathChoosesTheGraph) {
  const ChoiceCase& c = GetParam();
  std::u16string path = CopyClip(c.clip, c.relative);
  EXPECT_EQ(c.opens, graph_->Open(path.c_str())) << c.relative;
  if (c.opens) {
    EXPECT_EQ(c.aviGraph, HasFilter(u"Splitter"));
    EXPECT_EQ(c.aviGraph, HasFilter(u"Async Reader"));
    EXPECT_EQ(graph_->GetCurrentFile(), path);
  } else {
    EXPECT_TRUE(Traced(c.trace)) << c.relative;
    EXPECT_EQ(graph_->GetCurrentFile(), u"");
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, VideoChoiceTest,
                         ::testing::Values(ChoiceCase{"pattern2s.avi", "SDMMC/Movie.AVI", true, true, ""},
                                           ChoiceCase{"pattern2s.wmv", "SDMMC/clip.wmv", false, true, ""},
                                           ChoiceCase{"pattern2s.avi", "DataStorage/clip.mpg", false, true, ""},
                                           // ".avi" anywhere wins: an ASF file under an AVI folder fails the splitter.
                                           ChoiceCase{"pattern2s.wmv", "SDMMC/Clips.avi/movie.wmv", true, false,
                                                      "*** Failed("},
                                           ChoiceCase{"damaged.wmv", "SDMMC/broken.wmv", false, false, "*** Failed("},
                                           ChoiceCase{"damaged.avi", "SDMMC/broken.mpg", false, false, "*** Failed("}));

TEST_F(VideoGraphTest, FailedRenderTracesNameTheGraphTheyTried) {
  CopyClip("pattern2s.wmv", "SDMMC/Clips.avi/movie.wmv");
  EXPECT_FALSE(graph_->Open(u"\\SDMMC\\Clips.avi\\movie.wmv"));
  bool aviTrace = false, renderTrace = false;
  for (const std::string& t : Traces()) {
    aviTrace |= t.find("to Render AVI File(\\SDMMC\\Clips.avi\\movie.wmv)!") != std::string::npos;
    renderTrace |= t.find("in RenderFile(") != std::string::npos;
  }
  EXPECT_TRUE(aviTrace);
  EXPECT_FALSE(renderTrace);
  EXPECT_FALSE(graph_->Open(u"\\SDMMC\\missing.mpg"));
  renderTrace = false;
  for (const std::string& t : Traces())
    renderTrace |= t.find("in RenderFile(\\SDMMC\\missing.mpg)!") != std::string::npos;
  EXPECT_TRUE(renderTrace);
}

TEST_F(VideoGraphTest, OpenGivesTheVideoWindowToThePlayerAndReleaseForgetsTheFile) {
  ASSERT_TRUE(graph_->Open(Clip("pattern2s.avi").c_str()));
  IVideoWindow* video = nullptr;
  ASSERT_EQ(S_OK, graph_->GetGraphBuilder()->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&video)));
  OAHWND owner = 0, drain = 0;
  video->get_Owner(&owner);
  video->get_MessageDrain(&drain);
  video->Release();
  EXPECT_EQ(owner, reinterpret_cast<OAHWND>(window_));
  EXPECT_EQ(drain, reinterpret_cast<OAHWND>(window_));

  EXPECT_EQ(0, graph_->ReleaseAll());
  EXPECT_EQ(graph_->GetCurrentFile(), u"");
  EXPECT_EQ(nullptr, graph_->GetGraphBuilder());
  // An empty graph declines everything and the next Open rebuilds it.
  EXPECT_FALSE(graph_->Run());
  EXPECT_EQ(E_NOINTERFACE, graph_->TogglePause());
  RecordingSink sink;
  EXPECT_EQ(0, graph_->DrainEvents(&sink));
  graph_->SeekTo(kMs);
  ASSERT_TRUE(graph_->Open(Clip("pattern2s.wmv").c_str()));
  EXPECT_TRUE(graph_->Run());
  EXPECT_EQ(2, graph_->GetState());
}

TEST_F(VideoGraphTest, TogglePauseOnAStoppedGraphPausesItButKeepsTheStateStopped) {
  ASSERT_TRUE(graph_->Open(Clip("pattern2s.avi").c_str()));
  EXPECT_EQ(S_OK, graph_->TogglePause());
  EXPECT_EQ(State_Paused, GraphState());
  EXPECT_EQ(0, graph_->GetState());
  // From paused by our own record it runs, and from running it pauses.
  ASSERT_TRUE(graph_->Run());
  EXPECT_EQ(S_OK, graph_->TogglePause());
  EXPECT_EQ(1, graph_->GetState());
  EXPECT_EQ(S_OK, graph_->TogglePause());
  EXPECT_EQ(2, graph_->GetState());
  EXPECT_EQ(State_Running, GraphState());
}

TEST_F(VideoGraphTest, SeekToMovesThereWithoutChangingTheState) {
  ASSERT_TRUE(graph_->Open(Clip("pattern2s.avi").c_str()));
  graph_->TogglePause();
  graph_->SeekTo(1200 * kMs);
  EXPECT_EQ(1200 * kMs, graph_->GetPosition());
  EXPECT_EQ(0, graph_->GetState());
  EXPECT_EQ(State_Paused, GraphState());
}

// ---- The GPS hold-back ------------------------------------------------------------------------

DWORD WINAPI ClearGpsHoldAfter2s(LPVOID) {
  Sleep(2000);
  plat::device::SetGpsStatus(0);
  return 0;
}

struct HoldCase {
  const char* name;
  bool clears;         // the hold clears after 2 s, or stays for good
  DWORD runsAfterMin;  // device milliseconds from the call to the run
  DWORD runsAfterMax;
  size_t commandsMin, commandsMax;
};

class GpsHoldTest : public VideoGraphTest, public ::testing::WithParamInterface<HoldCase> {};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

TEST_P(GpsHoldTest, RunWaitsForThePortAskingItEvery100Ms) {
  const HoldCase& c = GetParam();
  plat::device::InstallGpsDriver();
  plat::device::SetGpsStatus(GPS_STATUS_HOLD);
  ASSERT_TRUE(StartGpsApi());
  ASSERT_TRUE(graph_->Open(Clip("pattern2s.avi").c_str()));
  HANDLE clearer = c.clears ? CreateThread(nullptr, 0, ClearGpsHoldAfter2s, nullptr, 0, nullptr) : nullptr;
  const DWORD start = GetTickCount();
  ASSERT_TRUE(graph_->Run());
  const DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, c.runsAfterMin);
  EXPECT_LE(waited, c.runsAfterMax);
  EXPECT_EQ(2, graph_->GetState());
  std::vector<std::int64_t> times = GpsCommandTimes();
  EXPECT_GE(times.size(), c.commandsMin);
  EXPECT_LE(times.size(), c.commandsMax);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(100, times[i] - times[i - 1]) << i;
  if (clearer) {
    WaitForSingleObject(clearer, INFINITE);
    CloseHandle(clearer);
  }
  CloseGpsPort();
}

INSTANTIATE_TEST_SUITE_P(Holds, GpsHoldTest,
                         ::testing::Values(HoldCase{"ClearsAfter2s", true, 2000, 2100, 20, 21},
                                           HoldCase{"HeldForGood", false, 5001, 5200, 51, 52}),
                         [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

TEST_F(VideoGraphTest, WithoutAGpsPortRunStartsAtOnce) {
  ASSERT_TRUE(graph_->Open(Clip("pattern2s.avi").c_str()));
  const DWORD start = GetTickCount();
  ASSERT_TRUE(graph_->Run());
  EXPECT_EQ(start, GetTickCount());
  EXPECT_TRUE(GpsCommandTimes().empty());
}

// ---- Events to the sink -----------------------------------------------------------------------

TEST_F(VideoGraphTest, EventsReachTheSinkWithTheirFirstParameter) {
  ASSERT_TRUE(graph_->Open(Clip("pattern2s.avi").c_str()));
  ASSERT_TRUE(graph_->Run());
  Sleep(2500);
  RecordingSink sink;
  graph_->DrainEvents(&sink);
  // At least the first frame and the end.
  ASSERT_GE(sink.heard.size(), 2u);
  EXPECT_EQ(EC_COMPLETE, sink.heard.back().code);
  // Drained: nothing is left for a second pass.
  RecordingSink again;
  graph_->DrainEvents(&again);
  EXPECT_TRUE(again.heard.empty());
  EXPECT_EQ(0, graph_->DrainEvents(nullptr));
}

TEST_F(VideoGraphTest, DrainingSurvivesAHandlerThatClosesTheGraph) {
  ASSERT_TRUE(graph_->Open(Clip("pattern2s.avi").c_str()));
  ASSERT_TRUE(graph_->Run());
  Sleep(2500);  // the first frame and the end are both pending
  RecordingSink sink;
  sink.graph = graph_.get();
  sink.closeOnFirst = true;
  graph_->DrainEvents(&sink);
  // The rest belonged to the graph the handler released.
  EXPECT_EQ(1u, sink.heard.size());
  EXPECT_EQ(graph_->GetCurrentFile(), u"");
  EXPECT_EQ(nullptr, graph_->GetGraphBuilder());
}

// ---- Opening with a saved position ------------------------------------------------------------

TEST_F(VideoGraphTest, OpenWithResumeLoadsOrResumesAndReportsFailure) {
  bool active = true;
  CResumeStore store([&] { return active; });
  const std::u16string clip = Clip("pattern2s.avi");
  RecordingSink sink;

  // Nothing saved: "loading", from the start.
  ASSERT_TRUE(store.OpenWithResume(*graph_, sink, clip.c_str()));
  EXPECT_EQ(sink.heard, (std::vector<Status>{{254, 1}}));
  EXPECT_LT(graph_->GetPosition(), 100 * kMs);

  // Saved at 1.2 s of 2 s: resumed there. (Within 10 s of the end saves 0, so the
  // record is written directly.)
  store.Save(1200 * kMs, 100000 * kMs, clip);
  sink.heard.clear();
  ASSERT_TRUE(store.OpenWithResume(*graph_, sink, clip.c_str()));
  EXPECT_EQ(sink.heard, (std::vector<Status>{{254, 0}}));
  EXPECT_GE(graph_->GetPosition(), 1200 * kMs);
  EXPECT_EQ(2, graph_->GetState());

  // The player's save reads the graph: a 2 s clip is always near its end.
  store.SaveResumePosition(*graph_);
  EXPECT_EQ(0, store.Find(clip));

  sink.heard.clear();
  EXPECT_FALSE(store.OpenWithResume(*graph_, sink, u"\\SDMMC\\missing.avi"));
  EXPECT_EQ(sink.heard, (std::vector<Status>{{254, 1}, {2, 0}}));
  EXPECT_FALSE(store.OpenWithResume(*graph_, sink, u""));
  EXPECT_FALSE(store.OpenWithResume(*graph_, sink, nullptr));
}

// ---- The demo device's videos ----------------------------------------------------------------

#ifdef DUX_DEMO_VIDEO_DIR
class DemoVideoTest : public VideoGraphTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DemoVideoTest, EveryDemoClipPlaysToItsEnd) {
  namespace fs = std::filesystem;
  const std::string relative = GetParam();
  fs::create_directories(fs::path(HostPath(relative)).parent_path());
  fs::copy_file(std::string(DUX_DEMO_VIDEO_DIR) + "/" + relative, HostPath(relative));
  std::u16string path = u"\\" + plat::FromUtf8(relative);
  for (auto& c : path)
    if (c == u'/') c = u'\\';
  ASSERT_TRUE(graph_->Open(path.c_str()));
  // Thirty seconds of pictures; the ASF files read a little shorter (their header's
  // send-ahead time is taken off the length).
  EXPECT_GE(graph_->GetDuration(), 28000 * kMs);
  EXPECT_LE(graph_->GetDuration(), 31000 * kMs);
  ASSERT_TRUE(graph_->Run());
  Sleep(31500);
  RecordingSink sink;
  graph_->DrainEvents(&sink);
  ASSERT_FALSE(sink.heard.empty());
  EXPECT_EQ(EC_COMPLETE, sink.heard.back().code);
}

INSTANTIATE_TEST_SUITE_P(Clips, DemoVideoTest,
                         ::testing::Values("DataStorage/Video/Bouncing Ball.avi", "DataStorage/Video/Colour Bars.wmv",
                                           "SDMMC/Video/Colour Sweep.avi", "SDMMC/Video/Zone Plate.wmv",
                                           "SDMMC/Video/Travel/Red Ball.AVI"));

#endif  // DUX_DEMO_VIDEO_DIR

#ifdef DUX_CLIPS_DIR
// Real time, once: GStreamer decodes an AVI made as the demo's are (four seconds of a
// ball) through the hand-built graph and draws its frames on the screen, behind the
// player's window.
class VideoGraphPlaybackTest : public VideoGraphTest {
 protected:
  VideoGraphPlaybackTest() : VideoGraphTest(false) {}
};

TEST_F(VideoGraphPlaybackTest, ADemoAviPlaysToItsEndWithItsFramesOnTheScreen) {
  namespace fs = std::filesystem;
  fs::create_directories(HostPath("DataStorage/Video"));
  fs::copy_file(std::string(DUX_CLIPS_DIR) + "/ball4s.avi", HostPath("DataStorage/Video/Bouncing Ball.avi"));
  ShowWindow(window_, SW_SHOW);
  ASSERT_TRUE(graph_->Open(u"\\DataStorage\\Video\\Bouncing Ball.avi"));
  ASSERT_TRUE(graph_->Run());
  RecordingSink sink;
  // Generous: sanitizer builds decode slowly.
  for (int i = 0; i < 600 && (sink.heard.empty() || sink.heard.back().code != EC_COMPLETE); ++i) {
    Sleep(50);
    graph_->DrainEvents(&sink);
  }
  ASSERT_FALSE(sink.heard.empty());
  EXPECT_EQ(EC_COMPLETE, sink.heard.back().code);
  // The clip's dark blue background fills the screen's top left corner.
  COLORREF corner = plat::gdi::Screen::Current().GetPixel(2, 2);
  EXPECT_NEAR(0x10, GetRValue(corner), 8);
  EXPECT_NEAR(0x30, GetGValue(corner), 8);
  EXPECT_NEAR(0x60, GetBValue(corner), 8);
}
#endif  // DUX_CLIPS_DIR

}  // namespace

#endif  // NAV_TESTMEDIA_DIR
