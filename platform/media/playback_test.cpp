// Real playback through GStreamer on a real-time device: audio plays for its length,
// seeking and pausing act on the stream, video frames land in the video window's
// place on the screen, and stream errors come back as events.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "kernel/time.h"
#include "media/test_support.h"
#ifdef NAV_MEDIA_WITH_USER
#include "gdi/screen.h"
#endif

namespace plat::media::testing {
namespace {

constexpr LONGLONG kMs = 10000;
constexpr LONG kWait = 20000;  // generous: sanitizer builds decode slowly

class PlaybackTest : public MediaGraphTest {
 protected:
  PlaybackTest() : MediaGraphTest(false) {}
};

TEST_F(PlaybackTest, Mp3PlaysForItsDurationAndPostsCompletion) {
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("tone2s.mp3").c_str(), nullptr));
  ASSERT_EQ(S_OK, g_.events->SetNotifyWindow(OAHWND{0x77}, 0x8001, 5));
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, g_.seeking->GetDuration(&duration));
  EXPECT_NEAR(2000 * kMs, duration, 50 * kMs);
  std::uint64_t start = GetTickCount();
  ASSERT_EQ(S_OK, g_.control->Run());
  ASSERT_EQ(EC_COMPLETE, WaitForEvent(g_, EC_COMPLETE, kWait));
  // The sink is clocked: the end cannot come before the stream has played.
  EXPECT_GE(GetTickCount() - start, 1800u);
  bool posted = false;
  for (const auto& p : PostedMessages()) posted |= p.hwnd == reinterpret_cast<HWND>(0x77) && p.msg == 0x8001 && p.lparam == 5;
  EXPECT_TRUE(posted);
  EXPECT_NEAR(duration, Position(g_), 50 * kMs);
}

TEST_F(PlaybackTest, PauseHoldsAndRunAfterStopResumes) {
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("silence200s.mp3").c_str(), nullptr));
  ASSERT_EQ(S_OK, g_.control->Run());
  Sleep(700);
  ASSERT_EQ(S_OK, g_.control->Pause());
  OAFilterState state;
  g_.control->GetState(2000, &state);
  LONGLONG held = Position(g_);
  EXPECT_GT(held, 0) << "it played before the pause (how far depends on the machine's load)";
  Sleep(500);
  EXPECT_NEAR(held, Position(g_), 20 * kMs);
  ASSERT_EQ(S_OK, g_.control->Stop());
  EXPECT_NEAR(held, Position(g_), 20 * kMs);
  ASSERT_EQ(S_OK, g_.control->Run());
  g_.control->GetState(2000, &state);
  Sleep(300);
  EXPECT_GT(Position(g_), held + 20 * kMs);
  // An absolute seek while running goes on from there.
  LONGLONG to = 150000 * kMs;
  ASSERT_EQ(S_OK, g_.seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  g_.control->GetState(2000, &state);
  EXPECT_GE(Position(g_), to);
  EXPECT_LT(Position(g_), to + 2000 * kMs);
}

TEST_F(PlaybackTest, ExplicitMpeg4GraphPlays) {
  HRESULT hr;
  ComPtr<IBaseFilter> splitter, decoder, reader;
  CreateFilter(CLSID_MPEG4Splitter, splitter, &hr);
  ASSERT_EQ(S_OK, g_.builder->AddFilter(splitter.get(), u"MPEG 4 Splitter"));
  CreateFilter(CLSID_AACDecoder, decoder, &hr);
  ASSERT_EQ(S_OK, g_.builder->AddFilter(decoder.get(), u"MP4 Dec"));
  CreateFilter(CLSID_AsyncReader, reader, &hr);
  ASSERT_EQ(S_OK, g_.builder->AddFilter(reader.get(), u"Async Reader"));
  ComPtr<IFileSourceFilter> fs;
  ASSERT_EQ(S_OK, reader->QueryInterface(IID_IFileSourceFilter, fs.putv()));
  ASSERT_EQ(S_OK, fs->Load(Clip("tone2s.m4a").c_str(), nullptr));
  ASSERT_EQ(S_FALSE, RenderOutputPins(g_.builder.get(), reader.get()));
  ASSERT_EQ(S_OK, g_.control->Run());
  EXPECT_EQ(EC_COMPLETE, WaitForEvent(g_, EC_COMPLETE, kWait));
}

TEST_F(PlaybackTest, WindowsMediaAudioPlays) {
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("tone2s.wma").c_str(), nullptr));
  ASSERT_EQ(S_OK, g_.control->Run());
  EXPECT_EQ(EC_COMPLETE, WaitForEvent(g_, EC_COMPLETE, kWait));
}

TEST_F(PlaybackTest, StreamErrorMidPlayPostsErrorAbort) {
  InjectStreamError(Clip("tone2s.mp3"), 700 * kMs);
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("tone2s.mp3").c_str(), nullptr));
  ASSERT_EQ(S_OK, g_.control->Run());
  LONG_PTR p1 = 0;
  LONG code = 0;
  std::uint64_t end = GetTickCount() + kWait;
  while (GetTickCount() < end && (code = NextEvent(g_, 1000, &p1)) != EC_ERRORABORT && code != EC_COMPLETE) {
  }
  EXPECT_EQ(EC_ERRORABORT, code);
  EXPECT_TRUE(FAILED(static_cast<HRESULT>(p1)));
  // It happened where the stream went bad, not at the start.
  EXPECT_GE(Position(g_), 500 * kMs);
}

TEST_F(PlaybackTest, AudioCanBeWrittenToAWaveFile) {
  std::string wav = plat::testing::OutputDir() + "/media_tone2s.wav";
  std::remove(wav.c_str());
  setenv("NAV_AUDIO", ("wav:" + wav).c_str(), 1);
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip("tone2s.mp3").c_str(), nullptr));
  ASSERT_EQ(S_OK, g_.control->Run());
  EXPECT_EQ(EC_COMPLETE, WaitForEvent(g_, EC_COMPLETE, kWait));
  g_.control->Stop();
  g_.Reset();  // the pipeline ends and the file is finished
  unsetenv("NAV_AUDIO");
  std::ifstream in(wav, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ("RIFF", bytes.substr(0, 4));
  EXPECT_EQ("WAVE", bytes.substr(8, 4));
  // About two seconds of 16-bit mono at the stream's rate.
  EXPECT_GT(bytes.size(), 22050u * 2 * 18 / 10);
}

#ifdef NAV_MEDIA_WITH_USER
// Video: the frame of the test pattern lands where the video window is.
struct VideoClip {
  const char* clip;
  const char* png;
};
class VideoPlaybackTest : public PlaybackTest, public ::testing::WithParamInterface<VideoClip> {};

TEST_P(VideoPlaybackTest, FramesAreDrawnIntoTheVideoWindow) {
  auto& screen = plat::gdi::Screen::Current();
  std::uint16_t* px = screen.pixels();
  std::fill(px, px + screen.width() * screen.height(), 0);
  ASSERT_EQ(S_OK, g_.builder->RenderFile(Clip(GetParam().clip).c_str(), nullptr));
  ComPtr<IVideoWindow> window;
  ASSERT_EQ(S_OK, g_.builder->QueryInterface(IID_IVideoWindow, window.putv()));
  ASSERT_EQ(S_OK, window->SetWindowPosition(80, 16, 320, 240));
  ASSERT_EQ(S_OK, g_.control->Run());
  EXPECT_EQ(EC_VIDEOFRAMEREADY, WaitForEvent(g_, EC_VIDEOFRAMEREADY, kWait));
  ASSERT_EQ(S_OK, g_.control->Pause());
  OAFilterState state;
  g_.control->GetState(2000, &state);
  screen.WritePng(plat::testing::OutputDir() + "/" + GetParam().png);
  // Outside the window nothing was drawn.
  EXPECT_EQ(0u, screen.GetPixel(10, 10));
  EXPECT_EQ(0u, screen.GetPixel(420, 100));
  // The pattern's colour bars, left to right: white-ish, yellow, cyan, green, magenta,
  // red, blue; sampled in the upper half of the window.
  auto sample = [&](int bar) { return screen.GetPixel(80 + 320 * (2 * bar + 1) / 14, 16 + 60); };
  COLORREF yellow = sample(1), cyan = sample(2), blue = sample(6);
  EXPECT_GT(GetRValue(yellow), 150);
  EXPECT_GT(GetGValue(yellow), 150);
  EXPECT_LT(GetBValue(yellow), 90);
  EXPECT_LT(GetRValue(cyan), 90);
  EXPECT_GT(GetBValue(cyan), 150);
  EXPECT_LT(GetRValue(blue), 90);
  EXPECT_LT(GetGValue(blue), 90);
  EXPECT_GT(GetBValue(blue), 150);
  // Hidden, the window leaves the screen alone.
  ASSERT_EQ(S_OK, window->put_Visible(OAFALSE));
  std::fill(px, px + screen.width() * screen.height(), 0);
  LONGLONG zero = 0;
  g_.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  g_.control->GetState(2000, &state);
  EXPECT_EQ(0u, screen.GetPixel(80 + 320 / 14 * 3, 76));
}

INSTANTIATE_TEST_SUITE_P(Video, VideoPlaybackTest,
                         ::testing::Values(VideoClip{"pattern2s.avi", "media_avi_frame.png"},
                                           VideoClip{"pattern2s.wmv", "media_wmv_frame.png"}));
#endif

}  // namespace
}  // namespace plat::media::testing
