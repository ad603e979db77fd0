// The playback graph on a virtual-time device: graph building the way the players do
// it, DirectShow's control and seeking semantics, events, and failures. The simulated
// backend follows the device clock, so every time here is exact.
#include <gtest/gtest.h>

#include <algorithm>

#include "kernel/journal.h"
#include "kernel/time.h"
#include "media/test_support.h"

namespace plat::media::testing {
namespace {

// Times here are in these units, so 2000 * kMs is 20,000,000, two seconds, and dividing a position
// by kMs gives whole milliseconds.
constexpr LONGLONG kMs = 10000;  // 100 ns units in a millisecond
constexpr UINT kGraphEvent = 0x8001;

// Every TEST_F on this fixture works on the fixture's graph g_, whose builder, control, seeking,
// events and audio interfaces the tests call.
class GraphTest : public MediaGraphTest {
 protected:
  GraphTest() : MediaGraphTest(true) {}
};

// RenderFile alone must yield a graph that is cued at position 0 and stopped, with a known
// duration.
TEST_F(GraphTest, RenderFileBuildsAPlayableGraph) {
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("tone2s.mp3").c_str(), nullptr));
  // The source filter is named after the file; a renderer was added.
  ComPtr<IBaseFilter> source, renderer;
  EXPECT_EQ(S_OK, g_.builder->FindFilterByName(Clip("tone2s.mp3").c_str(), source.put()));
  EXPECT_EQ(S_OK, g_.builder->FindFilterByName(u"Default DirectSound Device", renderer.put()));
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, g_.seeking->GetDuration(&duration));
  // The duration comes from the file itself, so it is allowed a 50 ms margin rather than compared
  // exactly.
  EXPECT_NEAR(2000 * kMs, duration, 50 * kMs);
  EXPECT_EQ(0, Position(g_));
  OAFilterState state = -1;
  // With a 500 ms timeout, S_OK means the state transition has settled rather than still pending.
  EXPECT_EQ(S_OK, g_.control->GetState(500, &state));
  EXPECT_EQ(State_Stopped, state);
}

TEST_F(GraphTest, EndOfStreamPostsTheNotifyMessageAtTheDuration) {
  // This handle value is only compared with what PostedMessages recorded.
  HWND notify = reinterpret_cast<HWND>(0x1234);
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("tone2s.mp3").c_str(), nullptr));
  ASSERT_EQ(S_OK, g_.events->SetNotifyWindow(reinterpret_cast<OAHWND>(notify), kGraphEvent, 77));
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, g_.seeking->GetDuration(&duration));
  std::uint64_t start = NowMs();
  ASSERT_EQ(S_OK, g_.control->Run());
  EXPECT_EQ(0, NextEvent(g_, 0));  // nothing yet: GetEvent gives E_ABORT
  EXPECT_EQ(EC_COMPLETE, NextEvent(g_, 10000));
  // Completion lands on the first whole millisecond at or after the duration: a duration of
  // 20,005,000 units gives (20,005,000 + 9,999) / 10,000 = 2001 ms.
  EXPECT_EQ(static_cast<std::uint64_t>((duration + kMs - 1) / kMs), NowMs() - start);
  auto posted = PostedMessages();
  // Exactly one message is expected: the graph's single event, EC_COMPLETE, and nothing for the
  // E_ABORT poll before it.
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(notify, posted[0].hwnd);
  EXPECT_EQ(kGraphEvent, posted[0].msg);
  EXPECT_EQ(77, posted[0].lparam);
  // DirectShow keeps a completed graph running at the end.
  OAFilterState state = -1;
  g_.control->GetState(0, &state);
  EXPECT_EQ(State_Running, state);
  // The position stays at the end instead of wrapping or rewinding.
  EXPECT_EQ(duration, Position(g_));
  auto done = journal().Entries("media");
  ASSERT_FALSE(done.empty());
  // The last media journal entry is the completion, so nothing is logged after it.
  EXPECT_EQ("complete", done.back().Str("op"));
}

TEST_F(GraphTest, LongClipCompletesWhenTheClockIsAdvanced) {
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("silence200s.mp3").c_str(), nullptr));
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, g_.seeking->GetDuration(&duration));
  EXPECT_NEAR(200000 * kMs, duration, 100 * kMs);
  g_.events->SetNotifyWindow(OAHWND{0x99}, kGraphEvent, 0);
  ASSERT_EQ(S_OK, g_.control->Run());
  // Moving the clock to one millisecond short of the end must not complete the clip, which shows
  // completion is driven by the clock, not by the wait below.
  device().clock().Advance(static_cast<std::uint64_t>(duration / kMs) - 1);
  EXPECT_EQ(0, NextEvent(g_, 0));
  EXPECT_TRUE(PostedMessages().empty());
  device().clock().Advance(1);
  // The timer thread woke with the clock; waiting on the graph lets it finish, and the
  // clock does not move meanwhile.
  std::uint64_t end = NowMs();
  EXPECT_EQ(EC_COMPLETE, NextEvent(g_, 1000));
  // The clock is unchanged after the wait, so the event came from the final one-millisecond
  // advance and not from NextEvent's own timeout.
  EXPECT_EQ(end, NowMs());
  EXPECT_EQ(1u, PostedMessages().size());
}

TEST_F(GraphTest, SimulatedDurationStandsInForTheFile) {
  // The upper-case name still matches, because simulated durations are keyed by folded path;
  // 3600000 * kMs is one hour.
  SetSimulatedDuration(Clip("TONE2S.MP3"), 3600000 * kMs);
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("tone2s.mp3").c_str(), nullptr));
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, g_.seeking->GetDuration(&duration));
  EXPECT_EQ(3600000 * kMs, duration);
}

// Sleep moves the virtual clock exactly, so positions add up: 500 ms run, seek to 1500, 250 ms run
// gives 1750, a stopped second adds nothing, 100 ms more gives 1850.
TEST_F(GraphTest, PauseHoldsAndStopKeepsThePosition) {
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("silence200s.mp3").c_str(), nullptr));
  ASSERT_EQ(S_OK, g_.control->Run());
  Sleep(500);
  ASSERT_EQ(S_OK, g_.control->Pause());
  EXPECT_EQ(500 * kMs, Position(g_));
  Sleep(1000);
  EXPECT_EQ(500 * kMs, Position(g_));
  // Seeking while paused stays paused.
  LONGLONG to = 1500 * kMs;
  ASSERT_EQ(S_OK, g_.seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  OAFilterState state = -1;
  g_.control->GetState(10, &state);
  EXPECT_EQ(State_Paused, state);
  Sleep(300);
  EXPECT_EQ(1500 * kMs, Position(g_));
  // Stop does not rewind, and Run resumes where Stop left.
  ASSERT_EQ(S_OK, g_.control->Run());
  Sleep(250);
  ASSERT_EQ(S_OK, g_.control->Stop());
  EXPECT_EQ(1750 * kMs, Position(g_));
  Sleep(1000);
  ASSERT_EQ(S_OK, g_.control->Run());
  Sleep(100);
  EXPECT_EQ(1850 * kMs, Position(g_));
  // StopWhenReady ends stopped, still in place.
  ASSERT_EQ(S_OK, g_.control->StopWhenReady());
  g_.control->GetState(500, &state);
  EXPECT_EQ(State_Stopped, state);
  EXPECT_EQ(1850 * kMs, Position(g_));
}

// Each case runs in order on the position left by the one before, so relative and rejected seeks
// depend on the previous row.
TEST_F(GraphTest, SeekingRules) {
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("tone2s.mp3").c_str(), nullptr));
  LONGLONG duration = 0;
  g_.seeking->GetDuration(&duration);
  struct Case {
    LONGLONG to;
    DWORD flags;
    HRESULT result;
    LONGLONG expected;
  } cases[] = {
      {1000 * kMs, AM_SEEKING_AbsolutePositioning, S_OK, 1000 * kMs},
      {250 * kMs, AM_SEEKING_RelativePositioning, S_OK, 1250 * kMs},
      {duration + 5000 * kMs, AM_SEEKING_AbsolutePositioning, S_OK, duration},  // clamped to the end
      {-1, AM_SEEKING_AbsolutePositioning, E_INVALIDARG, duration},
      {0, AM_SEEKING_NoPositioning, S_OK, duration},
  };
  for (const auto& c : cases) {
    LONGLONG to = c.to;
    // Streaming c.to names the failing row in the test output.
    EXPECT_EQ(c.result, g_.seeking->SetPositions(&to, c.flags, nullptr, AM_SEEKING_NoPositioning)) << c.to;
    // The -1 row leaves the position where the clamped row put it, and the NoPositioning row
    // leaves it untouched too.
    EXPECT_EQ(c.expected, Position(g_)) << c.to;
  }
  LONGLONG stop = 0;
  EXPECT_EQ(S_OK, g_.seeking->GetStopPosition(&stop));
  EXPECT_EQ(duration, stop);
  // Only media time is offered, and the format can change only while stopped.
  EXPECT_EQ(S_OK, g_.seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME));
  EXPECT_EQ(S_FALSE, g_.seeking->IsFormatSupported(&TIME_FORMAT_FRAME));
  GUID format = GUID_NULL;
  EXPECT_EQ(S_OK, g_.seeking->GetTimeFormat(&format));
  EXPECT_EQ(TIME_FORMAT_MEDIA_TIME, format);
  EXPECT_EQ(S_OK, g_.seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
  g_.control->Pause();
  // Even setting the same format fails once the graph is paused.
  EXPECT_EQ(VFW_E_WRONG_STATE, g_.seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
}

TEST_F(GraphTest, RunAfterTheEndCompletesAgainOnlyAfterStop) {
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("tone2s.mp3").c_str(), nullptr));
  ASSERT_EQ(S_OK, g_.control->Run());
  ASSERT_EQ(EC_COMPLETE, NextEvent(g_, 5000));
  // Pause then Run from the end gives no new completion, because the position is still at the
  // duration.
  g_.control->Pause();
  g_.control->Run();
  EXPECT_EQ(0, NextEvent(g_, 1000));
  g_.control->Stop();
  g_.control->Run();
  // After Stop then Run at the end, completion follows within 10 ms, since there is nothing left
  // to play.
  EXPECT_EQ(EC_COMPLETE, NextEvent(g_, 0 + 10));
  // A seek back to the start plays the whole clip again.
  LONGLONG zero = 0;
  // Seeking to zero while running makes the full two-second clip play again, hence the 1900 ms
  // lower bound.
  g_.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  std::uint64_t start = NowMs();
  EXPECT_EQ(EC_COMPLETE, NextEvent(g_, 5000));
  EXPECT_GE(NowMs() - start, 1900u);
}

// The event handle is signalled only while events are queued and reset once NextEvent drains the
// queue.
TEST_F(GraphTest, EventHandleIsSignalledWhileEventsWait) {
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("tone2s.mp3").c_str(), nullptr));
  OAEVENT h = 0;
  ASSERT_EQ(S_OK, g_.events->GetEventHandle(&h));
  HANDLE event = reinterpret_cast<HANDLE>(h);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
  g_.control->Run();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 5000));
  EXPECT_EQ(EC_COMPLETE, NextEvent(g_, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
}

// The audio player's explicit graphs: reader + Load + splitter/parser + decoder, all by
// class identifier and name, then the reader's unconnected outputs rendered.
struct ExplicitGraph {
  // Clip file name under the media folder.
  const char* clip;
  // Class of the filter added first, a splitter or parser, which must end up feeding the decoder.
  const GUID* first;
  const char16_t* firstName;
  // Name under which the AAC decoder is added.
  const char16_t* decoderName;
};
// Each ExplicitGraph value below runs PlaysThroughTheDeviceFilters once.
class ExplicitGraphTest : public GraphTest, public ::testing::WithParamInterface<ExplicitGraph> {};

TEST_P(ExplicitGraphTest, PlaysThroughTheDeviceFilters) {
  const auto& p = GetParam();
  HRESULT hr;
  ComPtr<IBaseFilter> first, decoder, reader;
  // CreateFilter reports its result through hr rather than a return value.
  CreateFilter(*p.first, first, &hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(S_OK, g_.builder->AddFilter(first.get(), p.firstName));
  CreateFilter(CLSID_AACDecoder, decoder, &hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(S_OK, g_.builder->AddFilter(decoder.get(), p.decoderName));
  CreateFilter(CLSID_AsyncReader, reader, &hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(S_OK, g_.builder->AddFilter(reader.get(), u"Async Reader"));
  ComPtr<IFileSourceFilter> fs;
  ASSERT_EQ(S_OK, reader->QueryInterface(IID_IFileSourceFilter, fs.putv()));
  ASSERT_EQ(S_OK, fs->Load(Clip(p.clip).c_str(), nullptr));
  EXPECT_EQ(S_FALSE, RenderOutputPins(g_.builder.get(), reader.get()));

  // The graph used the filters it was given: the decoder's input is connected.
  ComPtr<IPin> in, upstream;
  // If the builder had inserted its own splitter or decoder, this input would be connected to a
  // different filter or not at all.
  ASSERT_EQ(S_OK, decoder->FindPin(u"XForm In", in.put()));
  EXPECT_EQ(S_OK, in->ConnectedTo(upstream.put()));
  PIN_INFO info{};
  ASSERT_EQ(S_OK, upstream->QueryPinInfo(&info));
  EXPECT_EQ(static_cast<IBaseFilter*>(first.get()), info.pFilter);
  EXPECT_EQ(PINDIR_OUTPUT, info.dir);
  // QueryPinInfo returns the filter with a reference the caller must release.
  info.pFilter->Release();

  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, g_.seeking->GetDuration(&duration));
  EXPECT_NEAR(2000 * kMs, duration, 100 * kMs);
  ASSERT_EQ(S_OK, g_.control->Run());
  EXPECT_EQ(EC_COMPLETE, NextEvent(g_, 5000));
}

// Both an m4a through the MPEG-4 splitter and a raw AAC stream through the parser must reach the
// same AAC decoder class.
INSTANTIATE_TEST_SUITE_P(Audio, ExplicitGraphTest,
                         ::testing::Values(ExplicitGraph{"tone2s.m4a", &CLSID_MPEG4Splitter, u"MPEG 4 Splitter",
                                                         u"MP4 Dec"},
                                           ExplicitGraph{"tone2s.aac", &CLSID_AACParser, u"AAC Parser", u"AAC Dec"}));

TEST_F(GraphTest, WithoutTheAacDecoderAnM4aCannotRender) {
  // With the decoder class gone from the registry, intelligent connect has nothing to decode AAC
  // with.
  ASSERT_TRUE(RemoveClass(CLSID_AACDecoder));
  HRESULT hr = g_.builder->RenderFile(Clip("tone2s.m4a").c_str(), nullptr);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  // A failed render leaves no filters behind.
  ComPtr<IEnumFilters> filters;
  ASSERT_EQ(S_OK, g_.builder->EnumFilters(filters.put()));
  IBaseFilter* f = nullptr;
  // S_FALSE from Next means the enumeration is empty, so the partial graph was torn down.
  EXPECT_EQ(S_FALSE, filters->Next(1, &f, nullptr));
}

TEST_F(GraphTest, PinsReportDirectionAndConnection) {
  HRESULT hr;
  ComPtr<IBaseFilter> reader;
  CreateFilter(CLSID_AsyncReader, reader, &hr);
  ASSERT_EQ(S_OK, hr);
  ComPtr<IFileSourceFilter> fs;
  ASSERT_EQ(S_OK, reader->QueryInterface(IID_IFileSourceFilter, fs.putv()));
  ASSERT_EQ(S_OK, fs->Load(Clip("tone2s.mp3").c_str(), nullptr));
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(S_OK, reader->EnumPins(pins.put()));
  ComPtr<IPin> out;
  ULONG fetched = 0;
  ASSERT_EQ(S_OK, pins->Next(1, out.put(), &fetched));
  EXPECT_EQ(1u, fetched);
  PIN_DIRECTION dir = PINDIR_INPUT;
  EXPECT_EQ(S_OK, out->QueryDirection(&dir));
  EXPECT_EQ(PINDIR_OUTPUT, dir);
  // The pointer starts non-null so the test can tell that ConnectedTo cleared it on failure.
  IPin* peer = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ConnectedTo(&peer));
  EXPECT_EQ(nullptr, peer);
  // Rendering needs the filter to be in the graph.
  EXPECT_EQ(VFW_E_NOT_IN_GRAPH, g_.builder->Render(out.get()));
  ASSERT_EQ(S_OK, g_.builder->AddFilter(reader.get(), u"Async Reader"));
  EXPECT_EQ(S_OK, g_.builder->Render(out.get()));
  // A pin that is already connected cannot be rendered a second time.
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, g_.builder->Render(out.get()));
  ComPtr<IBaseFilter> again;
  // Name lookup is case-sensitive: the lower-case spelling does not find "Async Reader".
  EXPECT_EQ(VFW_E_NOT_FOUND, g_.builder->FindFilterByName(u"async reader", again.put()));
}

TEST_F(GraphTest, DuplicateFilterNamesAreMadeUnique) {
  HRESULT hr;
  ComPtr<IBaseFilter> a, b;
  CreateFilter(CLSID_AsyncReader, a, &hr);
  CreateFilter(CLSID_AsyncReader, b, &hr);
  EXPECT_EQ(S_OK, g_.builder->AddFilter(a.get(), u"Reader"));
  // The second filter is still added, with a suffixed name and a success code that differs from
  // S_OK.
  EXPECT_EQ(VFW_S_DUPLICATE_NAME, g_.builder->AddFilter(b.get(), u"Reader"));
  FILTER_INFO info{};
  ASSERT_EQ(S_OK, b->QueryFilterInfo(&info));
  EXPECT_EQ(u"Reader 0001", std::u16string(info.achName));
  // QueryFilterInfo hands back the graph with a reference, released on the next line.
  ASSERT_NE(nullptr, info.pGraph);
  info.pGraph->Release();
  EXPECT_EQ(S_OK, g_.builder->RemoveFilter(a.get()));
  // Removing a filter that is no longer in the graph fails.
  EXPECT_EQ(VFW_E_NOT_FOUND, g_.builder->RemoveFilter(a.get()));
}

TEST_F(GraphTest, VolumeIsInHundredthsOfADecibel) {
  // Before any renderer exists the graph has no volume to set.
  EXPECT_EQ(E_NOTIMPL, g_.audio->put_Volume(0));  // no audio renderer yet
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("tone2s.mp3").c_str(), nullptr));
  struct Case {
    LONG volume;
    HRESULT result;
  } cases[] = {{0, S_OK}, {-10000, S_OK}, {-3300, S_OK}, {1, E_INVALIDARG}, {-10001, E_INVALIDARG}};
  for (const auto& c : cases) EXPECT_EQ(c.result, g_.audio->put_Volume(c.volume)) << c.volume;
  LONG v = 1;
  EXPECT_EQ(S_OK, g_.audio->get_Volume(&v));
  EXPECT_EQ(-3300, v);
  auto entries = journal().Entries("media");
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ("volume", entries.back().Str("op"));
  EXPECT_EQ(-3300, entries.back().Int("value"));
}

// The graph always offers IVideoWindow, but without a video renderer its calls fail.
TEST_F(GraphTest, AudioOnlyGraphHasNoVideoWindow) {
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("tone2s.mp3").c_str(), nullptr));
  ComPtr<IVideoWindow> window;
  ASSERT_EQ(S_OK, g_.builder->QueryInterface(IID_IVideoWindow, window.putv()));
  EXPECT_EQ(E_NOINTERFACE, window->put_Owner(0x1234));
}

// The video player's AVI graph: splitter and reader by hand, reader connected to the
// splitter, the splitter's outputs rendered.
TEST_F(GraphTest, AviGraphBuiltByHandShowsItsFirstFrame) {
  HRESULT hr;
  ComPtr<IBaseFilter> splitter, reader;
  CreateFilter(CLSID_AVISplitter, splitter, &hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(S_OK, g_.builder->AddFilter(splitter.get(), u"Splitter"));
  CreateFilter(CLSID_AsyncReader, reader, &hr);
  ASSERT_EQ(S_OK, g_.builder->AddFilter(reader.get(), u"Async Reader"));
  ComPtr<IFileSourceFilter> fs;
  ASSERT_EQ(S_OK, reader->QueryInterface(IID_IFileSourceFilter, fs.putv()));
  ASSERT_EQ(S_OK, fs->Load(Clip("pattern2s.avi").c_str(), nullptr));
  ComPtr<IPin> out, in;
  ASSERT_EQ(S_OK, reader->FindPin(u"Output", out.put()));
  ASSERT_EQ(S_OK, splitter->FindPin(u"Input", in.put()));
  // The reader's output is connected straight to the splitter's input, so RenderOutputPins only
  // has the splitter's outputs left to render.
  ASSERT_EQ(S_OK, out->Connect(in.get(), nullptr));
  EXPECT_EQ(S_FALSE, RenderOutputPins(g_.builder.get(), splitter.get()));
  ComPtr<IBaseFilter> video, audio;
  EXPECT_EQ(S_OK, g_.builder->FindFilterByName(u"Video Renderer", video.put()));
  EXPECT_EQ(S_OK, g_.builder->FindFilterByName(u"Default DirectSound Device", audio.put()));

  ComPtr<IVideoWindow> window;
  ASSERT_EQ(S_OK, g_.builder->QueryInterface(IID_IVideoWindow, window.putv()));
  EXPECT_EQ(S_OK, window->put_Owner(0x4321));
  EXPECT_EQ(S_OK, window->put_MessageDrain(0x4321));
  OAHWND owner = 0;
  window->get_Owner(&owner);
  EXPECT_EQ(0x4321, owner);

  // Without an owner the window's position is on the screen.
  ASSERT_EQ(S_OK, window->put_Owner(0));
  ASSERT_EQ(S_OK, window->SetWindowPosition(10, 20, 160, 120));
  std::uint16_t* fb = nullptr;
  int fw = 0, fh = 0;
  ASSERT_TRUE(CurrentHooks().frameBuffer(&fb, &fw, &fh));
  // Clearing the frame buffer lets the test prove nothing was drawn outside the video rectangle.
  std::fill(fb, fb + fw * fh, 0);
  ASSERT_EQ(S_OK, g_.control->Run());
  // The first frame is ready within a millisecond of Run.
  EXPECT_EQ(EC_VIDEOFRAMEREADY, NextEvent(g_, 0 + 1));
  // The first frame is on the screen at once: the pattern's yellow bar, nothing outside.
  std::uint16_t yellow = fb[(20 + 30) * fw + 10 + 160 * 3 / 14];
  // RGB 565 keeps red in the top 5 bits, green in the middle 6 and blue in the low 5.
  EXPECT_GT(yellow >> 11, 20);           // red
  EXPECT_GT((yellow >> 5) & 0x3F, 40);   // green
  EXPECT_LT(yellow & 0x1F, 10);          // blue
  // Pixel (5, 5) lies above and left of the window's corner at (10, 20), so it must still be 0.
  EXPECT_EQ(0, fb[5 * fw + 5]);
  EXPECT_EQ(EC_COMPLETE, NextEvent(g_, 5000));
}

TEST_F(GraphTest, ConnectInsertsTheFilterThatIsMissingInBetween) {
  HRESULT hr;
  ComPtr<IBaseFilter> decoder, reader;
  CreateFilter(CLSID_AACDecoder, decoder, &hr);
  CreateFilter(CLSID_AsyncReader, reader, &hr);
  g_.builder->AddFilter(decoder.get(), u"MP4 Dec");
  g_.builder->AddFilter(reader.get(), u"Async Reader");
  ComPtr<IFileSourceFilter> fs;
  reader->QueryInterface(IID_IFileSourceFilter, fs.putv());
  ASSERT_EQ(S_OK, fs->Load(Clip("tone2s.m4a").c_str(), nullptr));
  ComPtr<IPin> out, in;
  reader->FindPin(u"Output", out.put());
  decoder->FindPin(u"XForm In", in.put());
  // The reader's byte stream is not a type the decoder accepts, so a direct connection fails.
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, g_.builder->ConnectDirect(out.get(), in.get(), nullptr));
  // Connect may add filters from the registry, and here it adds the MPEG 4 Splitter between the
  // two pins.
  ASSERT_EQ(S_OK, g_.builder->Connect(out.get(), in.get()));
  ComPtr<IBaseFilter> splitter;
  EXPECT_EQ(S_OK, g_.builder->FindFilterByName(u"MPEG 4 Splitter", splitter.put()));
}

TEST_F(GraphTest, ReaderConnectsOnlyToASplitterOfItsContainer) {
  HRESULT hr;
  ComPtr<IBaseFilter> splitter, reader;
  CreateFilter(CLSID_AVISplitter, splitter, &hr);
  CreateFilter(CLSID_AsyncReader, reader, &hr);
  g_.builder->AddFilter(splitter.get(), u"Splitter");
  g_.builder->AddFilter(reader.get(), u"Async Reader");
  ComPtr<IFileSourceFilter> fs;
  reader->QueryInterface(IID_IFileSourceFilter, fs.putv());
  ASSERT_EQ(S_OK, fs->Load(Clip("tone2s.m4a").c_str(), nullptr));
  ComPtr<IPin> out, in;
  reader->FindPin(u"Output", out.put());
  splitter->FindPin(u"Input", in.put());
  // An AVI splitter refuses an mp4 byte stream, and its input stays unconnected.
  EXPECT_TRUE(FAILED(out->Connect(in.get(), nullptr)));
  IPin* peer = nullptr;
  EXPECT_EQ(VFW_E_NOT_CONNECTED, in->ConnectedTo(&peer));
}

TEST_F(GraphTest, DamagedAndForeignFilesFailToRender) {
  for (const char* clip : {"damaged.mp3", "damaged.m4a", "damaged.aac", "damaged.wma", "damaged.avi",
                           "damaged.wmv", "notmedia.mp3"}) {
    // Each clip gets a fresh graph, so one failed render cannot affect the next.
    Graph g;
    MakeGraph(g);
    HRESULT hr = g.builder->RenderFile(Clip(clip).c_str(), nullptr);
    EXPECT_TRUE(FAILED(hr)) << clip << " gave " << std::hex << hr;
    LONGLONG d = 0;
    // A failed render leaves the graph with no duration to report.
    EXPECT_TRUE(FAILED(g.seeking->GetDuration(&d))) << clip;
  }
  Graph g;
  MakeGraph(g);
  // A path that does not exist gives a Win32-based error rather than a media error.
  EXPECT_EQ(HRESULT_FROM_WIN32(2), g.builder->RenderFile(u"\\DataStorage\\Media\\missing.mp3", nullptr));
  EXPECT_EQ(S_OK, g.control->Run());  // an empty graph runs, and plays nothing
}

TEST_F(GraphTest, StreamErrorMidPlayAbortsWithAnEvent) {
  // The injected error is keyed by clip path and fires at 800 ms of playback.
  InjectStreamError(Clip("tone2s.mp3"), 800 * kMs);
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("tone2s.mp3").c_str(), nullptr));
  g_.events->SetNotifyWindow(OAHWND{0x55}, kGraphEvent, 0);
  std::uint64_t start = NowMs();
  ASSERT_EQ(S_OK, g_.control->Run());
  LONG_PTR p1 = 0;
  EXPECT_EQ(EC_ERRORABORT, NextEvent(g_, 5000, &p1));
  EXPECT_EQ(800u, NowMs() - start);
  // The event's first parameter carries a failing HRESULT.
  EXPECT_TRUE(FAILED(static_cast<HRESULT>(p1)));
  EXPECT_EQ(0, NextEvent(g_, 5000));  // and no completion after it
  // Only the abort is posted, no completion.
  EXPECT_EQ(1u, PostedMessages().size());
  auto entries = journal().Entries("media");
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ("error", entries.back().Str("op"));
}

TEST_F(GraphTest, JournalRecordsTheOperations) {
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("tone2s.mp3").c_str(), nullptr));
  g_.control->Run();
  g_.control->Pause();
  LONGLONG to = 500 * kMs;
  g_.seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  g_.control->Stop();
  std::vector<std::string> ops;
  // Every media journal entry carries the clip's path as UTF-8.
  for (const auto& e : journal().Entries("media")) {
    ops.push_back(e.Str("op"));
    EXPECT_EQ(plat::ToUtf8(Clip("tone2s.mp3")), e.Str("path"));
  }
  EXPECT_EQ((std::vector<std::string>{"open", "run", "pause", "seek", "stop"}), ops);
  // Entry 3 is the seek, and its value is recorded in milliseconds: 500 * kMs is logged as 500.
  EXPECT_EQ(500, journal().Entries("media")[3].Int("value"));
}

// A program that never releases its graph must not keep its device from ending.
class GraphTeardownTest : public MediaTest {
 protected:
  GraphTeardownTest() : MediaTest(true) {}
};

TEST_F(GraphTeardownTest, DeviceEndsUnderARunningGraph) {
  Graph g;
  MakeGraph(g);
  ASSERT_EQ(S_OK, g.builder->RenderFile(Clip("silence200s.mp3").c_str(), nullptr));
  ASSERT_EQ(S_OK, g.control->Run());
  Sleep(100);
  // The device is torn down with the graph still running, and its timer thread must end with the
  // device.
  MediaTest::TearDown();  // the device goes; the graph's timer thread with it
  // The graph is released only after the device has gone.
  g.Reset();
  // SetUp restores a device so that the fixture's own TearDown has one to end.
  SetUp();  // for the fixture's own tear-down
}

}  // namespace
}  // namespace plat::media::testing
