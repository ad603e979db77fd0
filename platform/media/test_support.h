// Shared by the media tests: a device with the generated clips copied in, COM
// initialised, and the notify window's messages captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/sched.h"
#include "kernel/text.h"
#include "media.h"
#include "media/control.h"
#include "testing/device_test.h"

namespace plat::media::testing {

// The GStreamer registry of the test run lives in the build tree, not in the user's cache.
inline const bool kRegistryEnv = [] {
  setenv("GST_REGISTRY", NAV_GST_REGISTRY, 0);
  setenv("GST_REGISTRY_UPDATE", "no", 0);
  return true;
}();

struct Posted {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

template <class T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  T** put() {
    reset();
    return &p;
  }
  void** putv() { return reinterpret_cast<void**>(put()); }
  T* operator->() const { return p; }
  T* get() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

class MediaTest : public plat::testing::DeviceTest {
 protected:
  explicit MediaTest(bool virtualTime) : DeviceTest(virtualTime) {}

  void SetUp() override {
    DeviceTest::SetUp();
    namespace fs = std::filesystem;
    fs::create_directories(HostPath("DataStorage/Media"));
    for (const auto& e : fs::directory_iterator(NAV_TESTMEDIA_DIR))
      fs::copy_file(e.path(), HostPath("DataStorage/Media/" + e.path().filename().string()),
                    fs::copy_options::overwrite_existing);
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CurrentHooks().post = [this](HWND h, UINT m, WPARAM w, LPARAM l) {
      std::lock_guard<std::mutex> lock(postedMutex_);
      posted_.push_back({h, m, w, l});
    };
  }
  void TearDown() override {
    CoUninitialize();
    DeviceTest::TearDown();
  }

  static std::u16string Clip(const char* name) { return u"\\DataStorage\\Media\\" + plat::FromUtf8(name); }

  // A generated clip under another device path.
  std::u16string CopyClip(const char* clip, const std::string& relative) {
    namespace fs = std::filesystem;
    fs::path to = HostPath(relative);
    fs::create_directories(to.parent_path());
    fs::copy_file(HostPath(std::string("DataStorage/Media/") + clip), to, fs::copy_options::overwrite_existing);
    std::u16string device = u"\\" + plat::FromUtf8(relative);
    for (auto& c : device)
      if (c == u'/') c = u'\\';
    return device;
  }

  std::vector<Posted> PostedMessages() {
    std::lock_guard<std::mutex> lock(postedMutex_);
    return posted_;
  }

  // A graph with its control interfaces.
  struct Graph {
    ComPtr<IGraphBuilder> builder;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaSeeking> seeking;
    ComPtr<IMediaEventEx> events;
    ComPtr<IBasicAudio> audio;
    // Released before COM goes, the interfaces before the builder.
    void Reset() {
      audio.reset();
      events.reset();
      seeking.reset();
      control.reset();
      builder.reset();
    }
  };
  static void MakeGraph(Graph& g) {
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     g.builder.putv()));
    ASSERT_EQ(S_OK, g.builder->QueryInterface(IID_IMediaControl, g.control.putv()));
    ASSERT_EQ(S_OK, g.builder->QueryInterface(IID_IMediaSeeking, g.seeking.putv()));
    ASSERT_EQ(S_OK, g.builder->QueryInterface(IID_IMediaEventEx, g.events.putv()));
    ASSERT_EQ(S_OK, g.builder->QueryInterface(IID_IBasicAudio, g.audio.putv()));
  }

  static LONGLONG Position(Graph& g) {
    LONGLONG pos = -1;
    EXPECT_EQ(S_OK, g.seeking->GetCurrentPosition(&pos));
    return pos;
  }

  // Waits for the next event of the graph; 0 when none came in time.
  static LONG NextEvent(Graph& g, LONG timeoutMs, LONG_PTR* param1 = nullptr) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (g.events->GetEvent(&code, &p1, &p2, timeoutMs) != S_OK) return 0;
    g.events->FreeEventParams(code, p1, p2);
    if (param1) *param1 = p1;
    return code;
  }
  static LONG WaitForEvent(Graph& g, LONG wanted, LONG timeoutMs) {
    std::uint64_t end = plat::NowMs() + timeoutMs;
    while (plat::NowMs() < end) {
      LONG code = NextEvent(g, static_cast<LONG>(end - plat::NowMs()));
      if (code == wanted || code == 0) return code;
    }
    return 0;
  }

  // The way the players build explicit graphs: every unconnected output pin of the
  // filter is rendered. S_FALSE when every pin was visited.
  static HRESULT RenderOutputPins(IGraphBuilder* graph, IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.put());
    if (FAILED(hr)) return hr;
    IPin* pin = nullptr;
    while ((hr = pins->Next(1, &pin, nullptr)) == S_OK) {
      IPin* other = nullptr;
      hr = pin->ConnectedTo(&other);
      if (SUCCEEDED(hr)) other->Release();
      if (hr == VFW_E_NOT_CONNECTED) {
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        if (dir == PINDIR_OUTPUT) hr = graph->Render(pin);
      }
      pin->Release();
      if (FAILED(hr)) return hr;
    }
    return hr;
  }

  static ComPtr<IBaseFilter>* CreateFilter(REFCLSID clsid, ComPtr<IBaseFilter>& out, HRESULT* hr) {
    *hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, out.putv());
    return &out;
  }

 private:
  std::mutex postedMutex_;
  std::vector<Posted> posted_;
};

// A test with one graph made before each test and released after it.
class MediaGraphTest : public MediaTest {
 protected:
  explicit MediaGraphTest(bool virtualTime) : MediaTest(virtualTime) {}
  void SetUp() override {
    MediaTest::SetUp();
    MakeGraph(g_);
  }
  void TearDown() override {
    g_.Reset();
    MediaTest::TearDown();
  }
  Graph g_;
};

}  // namespace plat::media::testing
