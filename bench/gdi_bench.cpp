// A full repaint of the 480x272 screen as the players do it: ten 24-bit pictures blitted
// to the 5-6-5 screen (three of them through the magenta mask pair) and five labels,
// beside a plain memcpy of the same pixels. The ratio is printed as a counter, x_memcpy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "gdi/gdi.h"
#include "gdi/screen.h"
#include "kernel/device.h"

namespace {

struct Scene {
  std::unique_ptr<plat::DeviceScope> device;
  HDC screen = nullptr;
  struct Picture {
    HDC dc = nullptr, maskDc = nullptr;
    HBITMAP bm = nullptr, mask = nullptr;
    RECT at{};
  };
  std::vector<Picture> pictures;
  HFONT font = nullptr;

  Scene() {
    plat::DeviceOptions o;
    o.root = (std::filesystem::temp_directory_path() / "gdi_bench_device").string();
    std::filesystem::create_directories(o.root);
    device = std::make_unique<plat::DeviceScope>(o);
    screen = plat::gdi::CreateScreenDC(POINT{0, 0}, {RECT{0, 0, 480, 272}});
    // A background, a 3x3 grid of tiles (three masked), as a player window is made.
    const RECT places[10] = {{0, 0, 480, 272},    {10, 10, 160, 90},   {165, 10, 315, 90},  {320, 10, 470, 90},
                             {10, 95, 160, 175},  {165, 95, 315, 175}, {320, 95, 470, 175}, {10, 180, 160, 260},
                             {165, 180, 315, 260}, {320, 180, 470, 260}};
    for (int i = 0; i < 10; ++i) {
      Picture p;
      p.at = places[i];
      int w = p.at.right - p.at.left, h = p.at.bottom - p.at.top;
      BITMAPINFO info{};
      info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
      void* bits = nullptr;
      p.bm = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
      auto* b = static_cast<std::uint8_t*>(bits);
      int stride = ((w * 24 + 31) / 32) * 4;
      bool masked = i % 3 == 1;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          std::uint8_t* px = b + y * stride + x * 3;
          bool key = masked && (x < 6 || x >= w - 6);
          px[0] = key ? 255 : static_cast<std::uint8_t>(x * 3 + i);
          px[1] = key ? 0 : static_cast<std::uint8_t>(y * 2);
          px[2] = key ? 255 : static_cast<std::uint8_t>(i * 20);
        }
      p.dc = CreateCompatibleDC(screen);
      SelectObject(p.dc, p.bm);
      if (masked) {
        p.mask = CreateBitmap(w, h, 1, 1, nullptr);
        p.maskDc = CreateCompatibleDC(screen);
        SelectObject(p.maskDc, p.mask);
        SetBkColor(p.dc, RGB(255, 0, 255));
        BitBlt(p.maskDc, 0, 0, w, h, p.dc, 0, 0, SRCCOPY);
        SetBkColor(p.dc, RGB(0, 0, 0));
        SetTextColor(p.dc, RGB(255, 255, 255));
        BitBlt(p.dc, 0, 0, w, h, p.maskDc, 0, 0, SRCAND);
      }
      pictures.push_back(p);
    }
    LOGFONTW lf{};
    lf.lfHeight = -18;
    std::memcpy(lf.lfFaceName, u"Arial", 6 * sizeof(WCHAR));
    font = CreateFontIndirectW(&lf);
  }
  ~Scene() {
    for (auto& p : pictures) {
      DeleteDC(p.dc);
      if (p.maskDc) DeleteDC(p.maskDc);
      DeleteObject(p.bm);
      if (p.mask) DeleteObject(p.mask);
    }
    DeleteObject(font);
    plat::gdi::DeleteScreenDC(screen);
  }

  void Repaint() {
    PaintPictures();
    PaintLabels();
  }

  void PaintPictures() {
    for (auto& p : pictures) {
      int w = p.at.right - p.at.left, h = p.at.bottom - p.at.top;
      if (p.maskDc) {
        BitBlt(screen, p.at.left, p.at.top, w, h, p.maskDc, 0, 0, SRCAND);
        BitBlt(screen, p.at.left, p.at.top, w, h, p.dc, 0, 0, SRCPAINT);
      } else {
        BitBlt(screen, p.at.left, p.at.top, w, h, p.dc, 0, 0, SRCCOPY);
      }
    }
  }

  void PaintLabels() {
    HGDIOBJ old = SelectObject(screen, font);
    SetBkMode(screen, TRANSPARENT);
    SetTextColor(screen, RGB(255, 255, 255));
    static const char16_t* labels[5] = {u"Now playing", u"Track 07 - A long title that wraps", u"03:25 / 04:10",
                                        u"Artist name", u"\u6D41\u884C\u97F3\u6A02"};
    for (int i = 0; i < 5; ++i) {
      RECT r{20, 20 + i * 48, 460, 60 + i * 48};
      DrawTextW(screen, labels[i], -1, &r, DT_CENTER | DT_WORDBREAK);
    }
    SelectObject(screen, old);
  }
};

// Runs the benchmark's loop and returns the wall-clock nanoseconds an iteration took.
template <class Body>
double TimedLoop(benchmark::State& state, Body&& body) {
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  return state.iterations() ? ns / static_cast<double>(state.iterations()) : 0;
}

// The reference every repaint figure is divided by: one copy of the screen's pixels.
double g_memcpyNs = 0;

void BM_MemcpyScreen(benchmark::State& state) {
  std::vector<std::uint16_t> src(480 * 272, 0x1234), dst(480 * 272);
  g_memcpyNs = TimedLoop(state, [&] {
    std::memcpy(dst.data(), src.data(), src.size() * 2);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_MemcpyScreen);

// x_memcpy: the time of one iteration in screen copies of the same run.
template <void (Scene::*Paint)()>
void BM_Paint(benchmark::State& state) {
  Scene scene;
  scene.Repaint();  // warm the glyph cache
  double ns = TimedLoop(state, [&] { (scene.*Paint)(); });
  if (g_memcpyNs > 0) state.counters["x_memcpy"] = ns / g_memcpyNs;
}
// The whole screen, then its two halves: the pictures (one screen-sized, nine tiles,
// three of them masked) and the five labels.
BENCHMARK_TEMPLATE(BM_Paint, &Scene::Repaint)->Name("BM_FullRepaint")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Paint, &Scene::PaintPictures)->Name("BM_RepaintPictures")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Paint, &Scene::PaintLabels)->Name("BM_RepaintLabels")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
