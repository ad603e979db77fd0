// The audio player's playback graph on the platform's graph and the generated clips:
// the graph chosen from the path, traces and message boxes of its failures, volume,
// control and seeking, the end of a track and playback errors as window messages, and
// reopening on one thread while another polls. The simulated backend on virtual time
// gives exact times; one real-time test plays through GStreamer.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "audio_graph.h"
#include "kernel/text.h"
#include "kernel/time.h"
#include "media/control.h"
#include "media/test_support.h"
#include "mfc.h"

#ifdef NAV_TESTMEDIA_DIR

namespace {

using plat::media::testing::MediaTest;

// One millisecond in the 100 ns units that GetDuration and GetPosition use, so 500 ms of playback
// is 500 * kMs = 5,000,000.
constexpr LONGLONG kMs = 10000;  // 100 ns units in a millisecond
// Id of the timer PumpUntil sets so GetMessageW is woken by WM_TIMER when the time limit passes,
// even if the graph posts nothing; without it the loop could block past its end.
constexpr UINT_PTR kLimitTimer = 77;

// One message the player window handled, with the device time in milliseconds when it was handled,
// so tests can check both order and timing.
struct Seen {
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  std::uint64_t t;
};

// What the player window does with the graph's messages, for the tests.
std::vector<Seen>* g_seen = nullptr;
// The graph whose events PlayerProc drains on WM_AUDIOGRAPH_EVENT. It is cleared in TearDown
// before the graph is destroyed, so a late message finds nothing to call.
CAudioGraph* g_graph = nullptr;
// The bLoop that PlayerProc hands to HandleEvents; TRUE stands for the player's repeat-one mode.
BOOL g_loop = FALSE;

// Records the four messages the graph can cause and answers each with 0. Only WM_AUDIOGRAPH_EVENT
// also drains the graph, and that drain is what produces any WM_SET_CAPTION, WM_TRACK_FINISHED or
// WM_COMMAND recorded after it. Everything else, the limit timer's WM_TIMER included, goes to
// DefWindowProcW.
LRESULT CALLBACK PlayerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_AUDIOGRAPH_EVENT || m == WM_TRACK_FINISHED || m == WM_SET_CAPTION || m == WM_COMMAND) {
    if (g_seen) g_seen->push_back({m, w, l, plat::NowMs()});
    if (m == WM_AUDIOGRAPH_EVENT && g_graph) g_graph->HandleEvents(g_loop);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// virtualTime true runs the simulated backend on the simulated clock, where Sleep and the
// positions advance exactly; false plays in real time.
class AudioGraphTest : public MediaTest {
 protected:
  explicit AudioGraphTest(bool virtualTime = true) : MediaTest(virtualTime) {}

  // The post hook must be in place before any graph exists, because the graph's event notification
  // reaches the window only through it.
  void SetUp() override {
    MediaTest::SetUp();
    // The graph's notification goes to the window, as on the device.
    plat::media::CurrentHooks().post = [](HWND h, UINT m, WPARAM w, LPARAM l) { PostMessageW(h, m, w, l); };
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlayerProc;
    wc.lpszClassName = u"GraphPlayer";
    ASSERT_NE(0, RegisterClassW(&wc));
    // The player window is both the graph's notify window and the application's main window. So
    // the caption message sent to the main window and the Stop command both land in PlayerProc and
    // are recorded.
    app_ = std::make_unique<CWinApp>(u"GraphTest");
    HWND h = CreateWindowExW(0, u"GraphPlayer", u"Player", WS_POPUP, 0, 0, 480, 272, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(nullptr, h);
    main_ = std::make_unique<CWnd>();
    main_->Attach(h);
    app_->m_pMainWnd = main_.get();
    g_seen = &seen_;
    g_loop = FALSE;
    // The seek flag is program-wide and outlives a test. Each test starts it at TRUE, and SeekTest
    // checks that a seek leaves it TRUE again.
    g_bSeekSaveState = TRUE;
  }
  // Order matters: the graph goes before the window it posts to, and the window is destroyed
  // before the application forgets it as its main window.
  void TearDown() override {
    g_graph = nullptr;
    graph_.reset();
    g_seen = nullptr;
    if (main_ && main_->m_hWnd) DestroyWindow(main_->Detach());
    if (app_) app_->m_pMainWnd = nullptr;
    main_.reset();
    app_.reset();
    MediaTest::TearDown();
  }

  HWND Window() const { return main_->m_hWnd; }
  // Replaces any earlier graph, destroying it, and registers the new one with PlayerProc.
  CAudioGraph& MakeGraph() {
    graph_ = std::make_unique<CAudioGraph>(Window());
    g_graph = graph_.get();
    return *graph_;
  }

  // Handles this thread's messages until `done` or until `ms` of device time passed.
  void PumpUntil(const std::function<bool()>& done, DWORD ms) {
    // The loop stops at the first of three things: done() returning true, the device clock
    // reaching end, or WM_QUIT. done() is checked before each wait, so a condition that is already
    // true returns at once.
    const std::uint64_t end = plat::NowMs() + ms;
    SetTimer(Window(), kLimitTimer, ms, nullptr);
    MSG m;
    while (!done() && plat::NowMs() < end && GetMessageW(&m, nullptr, 0, 0)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    KillTimer(Window(), kLimitTimer);
    plat::user::PumpMessages();
  }
  // done never turns true, so this always handles messages for the full ms; tests use it to show
  // that nothing more arrives.
  void Pump(DWORD ms) {
    PumpUntil([] { return false; }, ms);
  }
  bool Saw(UINT msg) const {
    for (const Seen& s : seen_)
      if (s.msg == msg) return true;
    return false;
  }
  std::vector<UINT> SeenMessages() const {
    std::vector<UINT> out;
    for (const Seen& s : seen_) out.push_back(s.msg);
    return out;
  }

  // Every trace in the journal so far, including any from constructing the graph; tests that want
  // only one call's traces cut off the count taken before it.
  std::vector<std::string> Traces() {
    std::vector<std::string> out;
    for (const auto& e : journal().Entries("trace")) out.push_back(e.Str("text"));
    return out;
  }
  std::vector<std::string> MessageBoxes() {
    std::vector<std::string> out;
    for (const auto& e : journal().Entries("msgbox")) out.push_back(e.Str("text"));
    return out;
  }
  std::vector<std::string> MediaOps() {
    std::vector<std::string> out;
    for (const auto& e : journal().Entries("media")) out.push_back(e.Str("op"));
    return out;
  }
  // Looks a filter up by its name in the current graph. It is false when there is no graph, and
  // the reference FindFilterByName adds is released.
  static bool HasFilter(CAudioGraph& g, const std::u16string& name) {
    IBaseFilter* f = nullptr;
    if (!g.GetGraphBuilder() || FAILED(g.GetGraphBuilder()->FindFilterByName(name.c_str(), &f))) return false;
    f->Release();
    return true;
  }
  // Whether the named filter's input is connected: the graph used it.
  static bool DecoderConnected(CAudioGraph& g, const std::u16string& name) {
    IBaseFilter* f = nullptr;
    if (FAILED(g.GetGraphBuilder()->FindFilterByName(name.c_str(), &f))) return false;
    bool connected = false;
    IEnumPins* pins = nullptr;
    if (SUCCEEDED(f->EnumPins(&pins))) {
      IPin* pin = nullptr;
      // Next is asked for one pin at a time and stops at the first answer other than S_OK; each
      // pin it hands back carries a reference that is released below.
      while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT && SUCCEEDED(pin->ConnectedTo(&peer))) {
          connected = true;
          peer->Release();
        }
        pin->Release();
      }
      pins->Release();
    }
    f->Release();
    return connected;
  }
  // The platform graph's own state, read with a zero timeout through a fresh interface, so it can
  // be compared with CAudioGraph's record in GetState. It is -1 when the query fails.
  static OAFilterState GraphState(CAudioGraph& g) {
    IMediaControl* control = nullptr;
    OAFilterState state = -1;
    if (SUCCEEDED(g.GetGraphBuilder()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)))) {
      control->GetState(0, &state);
      control->Release();
    }
    return state;
  }

  std::vector<Seen> seen_;
  std::unique_ptr<CWinApp> app_;
  std::unique_ptr<CWnd> main_;
  std::unique_ptr<CAudioGraph> graph_;
};

// ---- Which graph a path gets ----------------------------------------------------------------

enum class Built { Mp4, Aac, Automatic };
// One path case: the clip copied under the device folder, the graph the path's name should choose,
// and whether that graph's decoder should end up connected.
struct ChoiceCase {
  const char* clip;      // generated clip copied to `relative`
  const char* relative;  // below the device folder
  Built built;
  bool decoderUsed;  // the named decoder carries the stream (the file suits the graph)
};

class GraphChoiceTest : public AudioGraphTest, public ::testing::WithParamInterface<ChoiceCase> {};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.relative; }

TEST_P(GraphChoiceTest, TheNameAnywhereInThePathChoosesTheGraph) {
  const ChoiceCase& c = GetParam();
  std::u16string path = CopyClip(c.clip, c.relative);
  CAudioGraph& g = MakeGraph();
  // The graph builder connects what the reader gives to whatever takes it, so even a
  // file under the wrong graph plays; the named filters show which graph was built.
  ASSERT_TRUE(g.Open(path.c_str())) << c.relative;
  // The checks run both ways: each decoder must appear in its own graph and in no other, and the
  // reader appears only in the two explicit graphs.
  const bool mp4 = c.built == Built::Mp4, aac = c.built == Built::Aac;
  if (mp4) {
    EXPECT_TRUE(HasFilter(g, u"MPEG 4 Splitter"));
  }
  if (aac) {
    EXPECT_TRUE(HasFilter(g, u"AAC Parser"));
  }
  EXPECT_EQ(mp4, HasFilter(g, u"MP4 Dec"));
  EXPECT_EQ(aac, HasFilter(g, u"AAC Dec"));
  EXPECT_EQ(mp4 || aac, HasFilter(g, u"Async Reader"));
  // Automatic rendering names its source filter after the file.
  EXPECT_EQ(c.built == Built::Automatic, HasFilter(g, path));
  if (mp4 || aac) {
    EXPECT_EQ(c.decoderUsed, DecoderConnected(g, mp4 ? u"MP4 Dec" : u"AAC Dec"));
  }
  // Every generated clip lasts about 2 s, within 100 ms, whichever graph reads it, and the graph
  // reports the same value both ways.
  EXPECT_NEAR(2000 * kMs, g.GetDuration(), 100 * kMs);
  EXPECT_EQ(g.GetDuration(), g.GetDurationInMediaTime());
  // A freshly opened track is stopped at its start.
  EXPECT_EQ(0, g.GetPosition());
  EXPECT_EQ(0, g.GetState());
}

// Names are compared without regard to case and may sit anywhere in the path, folders included.
// The ".aac" cases with MP3 data show the AAC graph built but its decoder left unconnected. The
// last case carries ".wma" and ".mp3" but no ".m4a", ".mp4" or ".aac", so it is rendered
// automatically.
INSTANTIATE_TEST_SUITE_P(
    Paths, GraphChoiceTest,
    ::testing::Values(ChoiceCase{"tone2s.m4a", "SDMMC/Music/Song.M4A", Built::Mp4, true},
                      ChoiceCase{"tone2s.m4a", "DataStorage/Music/song.mp4", Built::Mp4, true},
                      ChoiceCase{"tone2s.aac", "DataStorage/Music/song.aac", Built::Aac, true},
                      ChoiceCase{"tone2s.mp3", "DataStorage/Music/song.mp3", Built::Automatic, false},
                      ChoiceCase{"tone2s.wma", "DataStorage/Music/Song.WMA", Built::Automatic, false},
                      ChoiceCase{"tone2s.mp3", "DataStorage/Music/song.ogg", Built::Automatic, false},
                      // ".aac" and no ".mp4"/".m4a": the AAC graph, though the data is MP3.
                      ChoiceCase{"tone2s.mp3", "SDMMC/x.aac.mp3", Built::Aac, false},
                      ChoiceCase{"tone2s.mp3", "SDMMC/Radio.AAC/tone.mp3", Built::Aac, false},
                      // ".m4a" is looked for first, wherever it is.
                      ChoiceCase{"tone2s.aac", "DataStorage/Old.m4a/tone.aac", Built::Mp4, true},
                      ChoiceCase{"tone2s.wma", "DataStorage/mp3.wma.mp3/tone", Built::Automatic, false}));

// ---- Failures: traces and message boxes -----------------------------------------------------

struct TraceCase {
  // Some names here exist but are damaged, and the "missing" ones do not exist at all.
  const char* file;  // below \DataStorage\Media
  BOOL opens;
  std::vector<std::string> traces;  // regular expressions, in order; "%p" is the device path
};

class RenderTraceTest : public AudioGraphTest, public ::testing::WithParamInterface<TraceCase> {};
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.file; }

// Puts a backslash before each regular-expression special character; "$&" puts the matched
// character back after it. For example, \DataStorage\Media\a.mp3 becomes
// \\DataStorage\\Media\\a\.mp3.
std::string EscapeRegex(const std::string& s) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(s, special, R"(\$&)");
}

TEST_P(RenderTraceTest, FailuresAreTracedWithTheirCodeAndPath) {
  const TraceCase& c = GetParam();
  std::u16string path = u"\\DataStorage\\Media\\" + plat::FromUtf8(c.file);
  CAudioGraph& g = MakeGraph();
  // The count is taken after MakeGraph, so only the traces Open writes are compared.
  size_t before = Traces().size();
  EXPECT_EQ(c.opens, g.Open(path.c_str()));
  std::vector<std::string> traces = Traces();
  traces.erase(traces.begin(), traces.begin() + before);
  ASSERT_EQ(c.traces.size(), traces.size()) << c.file;
  for (size_t i = 0; i < traces.size(); ++i) {
    // Each "%p" is replaced with the escaped device path.
    std::string pattern = std::regex_replace(c.traces[i], std::regex("%p"), EscapeRegex(plat::ToUtf8(path)));
    // regex_match must match the whole trace, so a pattern's trailing "\r\n" or "\n", or the lack
    // of one, is checked too.
    EXPECT_TRUE(std::regex_match(traces[i], std::regex(pattern))) << traces[i] << " !~ " << pattern;
  }
  // A failure to open a file is only traced and never shown to the user.
  EXPECT_TRUE(MessageBoxes().empty());
}

// The "*** Failed(...)" traces print the code as exactly eight lowercase hex digits with no "0x";
// the RenderOutputPins trace prints "0x" and any width.
const char* const kHex8 = "[0-9a-f]{8}";

// An MP3 that opens writes nothing. The other failures trace one or two lines: the MP4 graph fails
// while rendering the reader's pins, and the AAC graph fails loading the file.
INSTANTIATE_TEST_SUITE_P(
    Files, RenderTraceTest,
    ::testing::Values(
        TraceCase{"tone2s.mp3", TRUE, {}},
        TraceCase{"damaged.mp3", FALSE, {R"(Failed in RenderFile\(%p\)!)"}},
        TraceCase{"damaged.wma",
                  FALSE,
                  {R"(Failed in RenderFile\(%p\)!)", std::string(R"(\*\*\* Failed\()") + kHex8 +
                                                         R"(\) to Render WM File\(%p\)!\r\n)"}},
        TraceCase{"damaged.m4a",
                  FALSE,
                  {R"(FAILED\(0x[0-9a-f]+\) RenderOutputPins\(m_pGB, pReader\)\n)",
                   std::string(R"(\*\*\* Failed\()") + kHex8 + R"(\) to Render MP4 File\(%p\)!\r\n)"}},
        TraceCase{"missing.aac",
                  FALSE,
                  {R"(FAILED\(0x80070002\) pFS->Load\(wFile, NULL\)\n)",
                   R"(\*\*\* Failed\(80070002\) to Render AAC File\(%p\)!\r\n)"}},
        TraceCase{"missing.ogg", FALSE, {R"(\*\*\* Failed\(80070002\) in RenderFile\(%p\)!\r\n)"}}));

// A device without one of the filters the explicit graphs name.
struct MissingClassCase {
  // The class removed from the simulated registry, the step's own trace text, the kind named in
  // the final trace, and a filter that should still be in the graph.
  const GUID* clsid;
  const char* clip;
  const char* trace;
  const char* render;
  const char16_t* kept;  // a filter added before the failing step
};

class MissingClassTest : public AudioGraphTest, public ::testing::WithParamInterface<MissingClassCase> {};
void PrintTo(const MissingClassCase& c, std::ostream* os) { *os << c.clip << " without " << c.trace; }

TEST_P(MissingClassTest, TheGraphFailsAtThatStep) {
  const MissingClassCase& c = GetParam();
  ASSERT_TRUE(plat::media::RemoveClass(*c.clsid));
  std::u16string path = u"\\DataStorage\\Media\\" + plat::FromUtf8(c.clip);
  CAudioGraph& g = MakeGraph();
  size_t before = Traces().size();
  EXPECT_FALSE(g.Open(path.c_str()));
  std::vector<std::string> traces = Traces();
  traces.erase(traces.begin(), traces.begin() + before);
  // Three traces, innermost first: CreateFilter's, then the step's, then the file-level one. The
  // same code runs through all three because each level hands the failure up.
  std::vector<std::string> expected = {"CreateFilter: Failed to create filter!  hr=0x80040154\n",
                                       std::string(c.trace) + "  hr=0x80040154\n",
                                       "*** Failed(80040154) to Render " + std::string(c.render) + " File(" +
                                           plat::ToUtf8(path) + ")!\r\n"};
  EXPECT_EQ(expected, traces);
  // Filters added before the failing step stay in the graph after Open fails.
  if (c.kept) {
    EXPECT_TRUE(HasFilter(g, c.kept));
  }
  // The kept column shows the order: splitter or parser first, then decoder, and the reader last.
  // So the reader is never there, whichever class is missing.
  EXPECT_FALSE(HasFilter(g, u"Async Reader"));
  EXPECT_TRUE(MessageBoxes().empty());
  // With no source filter in the graph there is no duration.
  EXPECT_EQ(-1, g.GetDuration());  // no source in the graph: nothing to play
}

INSTANTIATE_TEST_SUITE_P(
    Classes, MissingClassTest,
    ::testing::Values(
        MissingClassCase{&CLSID_AACDecoder, "tone2s.m4a", "Failed to create MP4 AudioDecoder!", "MP4", u"MPEG 4 Splitter"},
        MissingClassCase{&CLSID_AACDecoder, "tone2s.aac", "Failed to create CoreAAC filter!", "AAC", u"AAC Parser"},
        MissingClassCase{&CLSID_MPEG4Splitter, "tone2s.m4a", "Failed to create MPEG4Splitter filter!", "MP4", nullptr},
        MissingClassCase{&CLSID_AACParser, "tone2s.aac", "Failed to create AAC parser filter!", "AAC", nullptr},
        MissingClassCase{&CLSID_AsyncReader, "tone2s.m4a", "Failed to create Async filter!", "MP4", u"MP4 Dec"}));

// Constructing fails to create the graph, which shows a box and writes a trace. Each operation
// then declines with its own answer: 1 from SetVolume, FALSE from Run and Stop, E_NOINTERFACE from
// TogglePause and GetDurationInMediaTime, -1 for times, 0 events, and a seek that does nothing.
TEST_F(AudioGraphTest, WithoutTheFilterGraphEveryOperationDeclines) {
  ASSERT_TRUE(plat::media::RemoveClass(CLSID_FilterGraph));
  CAudioGraph& g = MakeGraph();
  EXPECT_EQ((std::vector<std::string>{"Create GraphBuilder failed."}), MessageBoxes());
  EXPECT_EQ((std::vector<std::string>{"Failed to initialize DirectShow!  hr=0x80040154\r\n"}), Traces());
  EXPECT_EQ(nullptr, g.GetGraphBuilder());
  EXPECT_EQ(1, g.SetVolume(0.5f));
  EXPECT_EQ(0, g.GetVolume());  // unchanged
  EXPECT_FALSE(g.Run());
  EXPECT_FALSE(g.Stop());
  EXPECT_EQ(E_NOINTERFACE, g.TogglePause());
  EXPECT_EQ(-1, g.GetDuration());
  EXPECT_EQ(-1, g.GetPosition());
  EXPECT_EQ(E_NOINTERFACE, g.GetDurationInMediaTime());
  EXPECT_EQ(0, g.HandleEvents(FALSE));
  g.SeekFraction(0.5f);
  EXPECT_EQ(0, g.GetState());
  // Every failing creation shows its box again.
  EXPECT_FALSE(g.Open(u"\\DataStorage\\Media\\tone2s.mp3"));
  EXPECT_EQ((std::vector<std::string>{"Create GraphBuilder failed.", "Create GraphBuilder failed."}),
            MessageBoxes());
}

TEST_F(AudioGraphTest, TracesAreCutAtTheirBuffer) {
  CAudioGraph& g = MakeGraph();
  // A path of more than 1100 characters makes the failure trace longer than its buffer.
  std::u16string path = u"\\DataStorage\\" + std::u16string(1100, u'a') + u".ogg";
  EXPECT_FALSE(g.Open(path.c_str()));
  std::vector<std::string> traces = Traces();
  ASSERT_EQ(1u, traces.size());
  // The trace is kept to 1023 characters: its start survives, and the rest of the path and the
  // line end are lost.
  EXPECT_EQ(1023u, traces[0].size());
  EXPECT_EQ(0u, traces[0].rfind("*** Failed(", 0));
}

// ---- Volume ---------------------------------------------------------------------------------

TEST_F(AudioGraphTest, VolumeLevelsAreAStraightLineInHundredthsOfADecibel) {
  // The level maps linearly onto -10000..0 hundredths of a decibel; for example, 0.5 gives 0.5 *
  // 10000 - 10000 = -5000, and 0 gives -10000.
  CAudioGraph& g = MakeGraph();
  ASSERT_TRUE(g.Open(u"\\DataStorage\\Media\\tone2s.mp3"));
  IBasicAudio* audio = nullptr;
  ASSERT_EQ(S_OK, g.GetGraphBuilder()->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)));
  // The player's levels (percent x 0.01) and the ends of the range.
  struct Case {
    float level;
    int volume;
  } cases[] = {{17 * 0.01f, -8300}, {33 * 0.01f, -6700}, {50 * 0.01f, -5000}, {67 * 0.01f, -3300},
               {83 * 0.01f, -1700}, {100 * 0.01f, 0},    {0.0f, -10000},      {0.5f, -5000},
               {0.67f, -3300},      {1.0f, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(0, g.SetVolume(c.level)) << c.level;
    EXPECT_EQ(c.volume, g.GetVolume()) << c.level;
    // v starts at 1, so a get_Volume that wrote nothing cannot pass for the expected 0 at level
    // 1.0.
    LONG v = 1;
    EXPECT_EQ(S_OK, audio->get_Volume(&v));
    EXPECT_EQ(c.volume, v) << c.level;
    // Each SetVolume reaches the backend as a "volume" entry carrying the same value.
    auto media = journal().Entries("media");
    ASSERT_FALSE(media.empty());
    EXPECT_EQ("volume", media.back().Str("op"));
    EXPECT_EQ(c.volume, media.back().Int("value"));
  }
  audio->Release();
  // Out of the graph's range: kept and handed on, and the graph's answer is not ours.
  EXPECT_EQ(0, g.SetVolume(1.5f));
  EXPECT_EQ(5000, g.GetVolume());
}

// ---- Control --------------------------------------------------------------------------------

TEST_F(AudioGraphTest, RunPauseResumeAndStopRewinds) {
  // A simulated length of 100000 s, so the track cannot end during the test.
  plat::media::SetSimulatedDuration(u"\\DataStorage\\Media\\silence200s.mp3", 100000 * kMs);
  CAudioGraph& g = MakeGraph();
  ASSERT_TRUE(g.Open(u"\\DataStorage\\Media\\silence200s.mp3"));
  // Pausing a stopped graph answers 0 and does nothing: only the open reached the backend.
  EXPECT_EQ(0, g.TogglePause());  // stopped: nothing
  EXPECT_EQ(0, g.GetState());
  EXPECT_EQ((std::vector<std::string>{"open"}), MediaOps());
  ASSERT_TRUE(g.Run());
  EXPECT_EQ(2, g.GetState());
  EXPECT_EQ(State_Running, GraphState(g));
  size_t ops = MediaOps().size();
  // Run on a running graph answers TRUE without another backend operation.
  EXPECT_TRUE(g.Run());  // already running: nothing done
  EXPECT_EQ(ops, MediaOps().size());
  Sleep(500);
  // On virtual time the position is exact: 500 ms of sleep is 500 ms of playback.
  EXPECT_EQ(500 * kMs, g.GetPosition());
  EXPECT_EQ(S_OK, g.TogglePause());
  EXPECT_EQ(1, g.GetState());
  Sleep(1000);
  EXPECT_EQ(500 * kMs, g.GetPosition());
  // Pausing answers S_OK and resuming answers TRUE, so the two returns differ in value.
  EXPECT_EQ(TRUE, g.TogglePause());  // resumed where it was
  EXPECT_EQ(2, g.GetState());
  Sleep(250);
  EXPECT_EQ(750 * kMs, g.GetPosition());
  // Stop rewinds: position 0 in both our record and the platform graph.
  EXPECT_TRUE(g.Stop());
  EXPECT_EQ(0, g.GetState());
  EXPECT_EQ(State_Stopped, GraphState(g));
  EXPECT_EQ(0, g.GetPosition());
  EXPECT_TRUE(g.Stop());  // already stopped
  ASSERT_TRUE(g.Run());
  Sleep(100);
  EXPECT_EQ(100 * kMs, g.GetPosition());
  EXPECT_EQ(100000 * kMs, g.GetDuration());
  EXPECT_EQ(100000 * kMs, g.GetDurationInMediaTime());
  // Opening tears the old graph down, stopped.
  ASSERT_TRUE(g.Open(u"\\DataStorage\\Media\\tone2s.mp3"));
  EXPECT_EQ(0, g.GetState());
  EXPECT_EQ(0, g.GetPosition());
}

// A seek target of fraction times the 100000 s length; only a running graph moves on from it
// during the 300 ms.
struct SeekCase {
  int state;  // the graph's state before the seek: 0 stopped, 1 paused, 2 running
  float fraction;
  OAFilterState after;
  LONGLONG positionAfter300ms;
};

class SeekTest : public AudioGraphTest, public ::testing::WithParamInterface<SeekCase> {};
void PrintTo(const SeekCase& c, std::ostream* os) { *os << "state " << c.state << " to " << c.fraction; }

TEST_P(SeekTest, SeekingKeepsTheStateItFound) {
  const SeekCase& c = GetParam();
  plat::media::SetSimulatedDuration(u"\\DataStorage\\Media\\silence200s.mp3", 100000 * kMs);
  CAudioGraph& g = MakeGraph();
  ASSERT_TRUE(g.Open(u"\\DataStorage\\Media\\silence200s.mp3"));
  if (c.state >= 1) {
    ASSERT_TRUE(g.Run());
  }
  if (c.state == 1) {
    ASSERT_EQ(S_OK, g.TogglePause());
  }
  // The seek pauses the graph and restores the state it found; neither GetState's record nor the
  // seek flag stays changed.
  g.SeekFraction(c.fraction);
  EXPECT_EQ(c.state, g.GetState());  // our record is not touched by a seek
  EXPECT_EQ(c.after, GraphState(g));
  // For example, 0.5 of 100000 s is 50000 * kMs, and running on for 300 ms gives 50300 * kMs.
  EXPECT_EQ(static_cast<LONGLONG>(100000 * kMs * static_cast<double>(c.fraction)), g.GetPosition());
  Sleep(300);
  EXPECT_EQ(c.positionAfter300ms, g.GetPosition());
  EXPECT_TRUE(g_bSeekSaveState);
}

INSTANTIATE_TEST_SUITE_P(States, SeekTest,
                         ::testing::Values(SeekCase{0, 0.5f, State_Stopped, 50000 * kMs},
                                           SeekCase{1, 0.5f, State_Paused, 50000 * kMs},
                                           SeekCase{2, 0.5f, State_Running, 50300 * kMs},
                                           SeekCase{2, 0.0f, State_Running, 300 * kMs},
                                           SeekCase{1, 1.0f, State_Paused, 100000 * kMs}));

// ---- Events ---------------------------------------------------------------------------------

TEST_F(AudioGraphTest, EndOfTrackIsAnnouncedToTheWindows) {
  // The track ends 1500 ms after Run.
  plat::media::SetSimulatedDuration(u"\\DataStorage\\Media\\tone2s.mp3", 1500 * kMs);
  CAudioGraph& g = MakeGraph();
  ASSERT_TRUE(g.Open(u"\\DataStorage\\Media\\tone2s.mp3"));
  std::uint64_t start = plat::NowMs();
  ASSERT_TRUE(g.Run());
  PumpUntil([&] { return Saw(WM_TRACK_FINISHED); }, 10000);
  // The graph's message at the end, the caption reset sent while it is handled, then
  // the finished track posted.
  ASSERT_EQ((std::vector<UINT>{WM_AUDIOGRAPH_EVENT, WM_SET_CAPTION, WM_TRACK_FINISHED}), SeenMessages());
  // On virtual time the graph's event arrives exactly at the end of the track.
  EXPECT_EQ(start + 1500, seen_[0].t);
  for (const Seen& s : seen_) {
    EXPECT_EQ(0u, s.wparam);
    EXPECT_EQ(0, s.lparam);
  }
  // The graph does not stop itself at the end; its record stays at running.
  EXPECT_EQ(2, g.GetState());  // the track ended; the controller stops or opens the next
  // Three more seconds bring nothing: the end is announced once.
  Pump(3000);
  EXPECT_EQ(3u, seen_.size());
}

TEST_F(AudioGraphTest, RepeatOneRestartsTheTrackWithoutTellingTheWindow) {
  plat::media::SetSimulatedDuration(u"\\DataStorage\\Media\\tone2s.mp3", 1500 * kMs);
  g_loop = TRUE;
  CAudioGraph& g = MakeGraph();
  ASSERT_TRUE(g.Open(u"\\DataStorage\\Media\\tone2s.mp3"));
  std::uint64_t start = plat::NowMs();
  ASSERT_TRUE(g.Run());
  Pump(4000);
  // Two ends of the same track, 1.5 s apart, and only the graph's own messages.
  ASSERT_EQ((std::vector<UINT>{WM_AUDIOGRAPH_EVENT, WM_AUDIOGRAPH_EVENT}), SeenMessages());
  EXPECT_EQ(start + 1500, seen_[0].t);
  EXPECT_EQ(start + 3000, seen_[1].t);
  // The second restart came at 3000 ms, so at 4000 ms the position is 4000 - 3000 = 1000 ms.
  EXPECT_EQ(1000 * kMs, g.GetPosition());
  EXPECT_EQ(2, g.GetState());
  // Repeat switched off: the next end is announced.
  g_loop = FALSE;
  PumpUntil([&] { return Saw(WM_TRACK_FINISHED); }, 1000);
  // The third end, at 4500 ms, is announced because bLoop is now FALSE.
  EXPECT_EQ(start + 4500, seen_.back().t);
  EXPECT_EQ(WM_TRACK_FINISHED, seen_.back().msg);
}

TEST_F(AudioGraphTest, AnErrorAbortPressesStop) {
  // The stream fails 800 ms into playback.
  plat::media::InjectStreamError(u"\\DataStorage\\Media\\tone2s.m4a", 800 * kMs);
  CAudioGraph& g = MakeGraph();
  ASSERT_TRUE(g.Open(u"\\DataStorage\\Media\\tone2s.m4a"));
  std::uint64_t start = plat::NowMs();
  ASSERT_TRUE(g.Run());
  PumpUntil([&] { return Saw(WM_COMMAND); }, 10000);
  ASSERT_EQ((std::vector<UINT>{WM_AUDIOGRAPH_EVENT, WM_COMMAND}), SeenMessages());
  EXPECT_EQ(start + 800, seen_[0].t);
  // The graph turns the abort into the Stop button command, AUDIOGRAPH_STOP_COMMAND, and does not
  // announce a finished track.
  EXPECT_EQ(static_cast<WPARAM>(1005), seen_[1].wparam);
  EXPECT_EQ(0, seen_[1].lparam);
  Pump(3000);
  EXPECT_FALSE(Saw(WM_TRACK_FINISHED));
}

TEST_F(AudioGraphTest, NoEventsNoMessages) {
  CAudioGraph& g = MakeGraph();
  ASSERT_TRUE(g.Open(u"\\DataStorage\\Media\\tone2s.mp3"));
  // With no pending events the drain answers 0 and posts nothing, with or without bLoop.
  EXPECT_EQ(0, g.HandleEvents(FALSE));
  EXPECT_EQ(0, g.HandleEvents(TRUE));
  Pump(100);
  EXPECT_TRUE(seen_.empty());
}

// ---- Threads --------------------------------------------------------------------------------

struct OpenerArgs {
  CAudioGraph* graph;
  int rounds;
  // Atomic because the opening thread counts while the test thread may read it.
  std::atomic<int> opened{0};
};

// Stands in for the controller's delayed-play thread: it cycles the four kinds of file, runs each
// one and sets a volume, counting the opens that succeed.
DWORD WINAPI Opener(LPVOID p) {
  auto* args = static_cast<OpenerArgs*>(p);
  static const char16_t* const kClips[] = {u"\\DataStorage\\Media\\tone2s.mp3", u"\\DataStorage\\Media\\tone2s.m4a",
                                           u"\\DataStorage\\Media\\tone2s.aac", u"\\DataStorage\\Media\\tone2s.wma"};
  for (int i = 0; i < args->rounds; ++i) {
    if (args->graph->Open(kClips[i % 4])) ++args->opened;
    args->graph->Run();
    args->graph->SetVolume(0.67f);
  }
  return 0;
}

// The new thread never set up COM itself; every open succeeding without a box shows Open does that
// for the thread. The last Run leaves the record at running.
TEST_F(AudioGraphTest, OpeningOnAThreadThatNeverJoinedComWorks) {
  CAudioGraph& g = MakeGraph();
  OpenerArgs args{&g, 4};
  HANDLE t = CreateThread(nullptr, 0, Opener, &args, 0, nullptr);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, INFINITE));
  CloseHandle(t);
  EXPECT_EQ(4, args.opened.load());
  EXPECT_TRUE(MessageBoxes().empty());
  EXPECT_EQ(2, g.GetState());
}

TEST_F(AudioGraphTest, ReopeningWhileAnotherThreadPollsIsSafe) {
  CAudioGraph& g = MakeGraph();
  ASSERT_TRUE(g.Open(u"\\DataStorage\\Media\\tone2s.mp3"));
  OpenerArgs args{&g, 300};
  HANDLE t = CreateThread(nullptr, 0, Opener, &args, 0, nullptr);
  ASSERT_NE(nullptr, t);
  // What the user-interface thread does meanwhile: the tick's polling, events, seeks.
  long polls = 0;
  while (WaitForSingleObject(t, 0) == WAIT_TIMEOUT) {
    if (g.GetState() == 2) {
      LONGLONG d = g.GetDuration(), p = g.GetPosition();
      // Between tearing down one graph and building the next the duration may be -1; otherwise a
      // running position must lie within 0..duration.
      EXPECT_TRUE(d == -1 || (p >= -1 && p <= d));
    }
    g.GetDurationInMediaTime();
    g.HandleEvents(FALSE);
    // A quarter-way seek on every 16th poll, so seeks also race the reopening.
    if (++polls % 16 == 0) g.SeekFraction(0.25f);
  }
  CloseHandle(t);
  EXPECT_EQ(300, args.opened.load());
  EXPECT_GT(polls, 0);
  EXPECT_TRUE(MessageBoxes().empty());
}

// ---- Real time ------------------------------------------------------------------------------

class AudioGraphPlaybackTest : public AudioGraphTest {
 protected:
  // Real time through GStreamer, so the times are measured, not exact.
  AudioGraphPlaybackTest() : AudioGraphTest(false) {}
};

TEST_F(AudioGraphPlaybackTest, AnM4aPlaysToItsEndThroughTheExplicitGraph) {
  CAudioGraph& g = MakeGraph();
  ASSERT_TRUE(g.Open(u"\\DataStorage\\Media\\tone2s.m4a"));
  EXPECT_TRUE(HasFilter(g, u"MPEG 4 Splitter"));
  EXPECT_EQ(0, g.SetVolume(0.67f));
  std::uint64_t start = GetTickCount();
  ASSERT_TRUE(g.Run());
  PumpUntil([&] { return Saw(WM_TRACK_FINISHED); }, 30000);  // generous: sanitizer builds decode slowly
  std::uint64_t took = GetTickCount() - start;
  ASSERT_TRUE(Saw(WM_TRACK_FINISHED));
  EXPECT_EQ(WM_AUDIOGRAPH_EVENT, seen_.front().msg);
  EXPECT_EQ(WM_TRACK_FINISHED, seen_.back().msg);
  EXPECT_FALSE(Saw(WM_COMMAND));
  // The sink is clocked: two seconds of sound take about two seconds.
  EXPECT_GE(took, 1800u);
  // At the end the position is within 100 ms of the duration.
  EXPECT_NEAR(static_cast<double>(g.GetDuration()), static_cast<double>(g.GetPosition()), 100.0 * kMs);
  EXPECT_TRUE(g.Stop());
  EXPECT_EQ(0, g.GetPosition());
}

// The same race with GStreamer pipelines built and torn down under the poller.
TEST_F(AudioGraphPlaybackTest, ReopeningWhileAnotherThreadPollsIsSafe) {
  CAudioGraph& g = MakeGraph();
  OpenerArgs args{&g, 24};
  HANDLE t = CreateThread(nullptr, 0, Opener, &args, 0, nullptr);
  ASSERT_NE(nullptr, t);
  // Waiting 1 ms per round lets the real pipelines progress between polls instead of spinning.
  while (WaitForSingleObject(t, 1) == WAIT_TIMEOUT) {
    g.GetState();
    g.GetDuration();
    g.GetPosition();
    g.HandleEvents(FALSE);
  }
  CloseHandle(t);
  EXPECT_EQ(24, args.opened.load());
  EXPECT_TRUE(MessageBoxes().empty());
}

}  // namespace

#endif  // NAV_TESTMEDIA_DIR
