// The shape of a checkerboard button strip, the costliest shape per pixel (one rectangle
// per opaque pixel, no row like the next): traced row by row into one region, beside
// adding each run to the region on its own as the first version did.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "bitmap_helpers.h"
#include "kernel/device.h"

namespace {

struct Checkerboard {
  std::unique_ptr<plat::DeviceScope> device;
  CDibImage image;

  explicit Checkerboard(int side) {
    plat::DeviceOptions o;
    o.root = (std::filesystem::temp_directory_path() / "region_bench_device").string();
    std::filesystem::create_directories(o.root);
    device = std::make_unique<plat::DeviceScope>(o);
    CDibImage::Info info = {};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 1;
    info.bmiColors[1] = RGBQUAD{0xFF, 0x00, 0xFF, 0};
    const int row = GetRowBytes(side, 1);
    std::vector<BYTE> bits(static_cast<size_t>(row) * side);
    for (int y = 0; y < side; ++y)
      for (int i = 0; i < row; ++i) bits[static_cast<size_t>(y) * row + i] = y % 2 ? 0x55 : 0xAA;
    image.Create(reinterpret_cast<const BITMAPINFO*>(&info), bits.data(), nullptr);
  }
};

void RowByRow(benchmark::State& state) {
  Checkerboard board(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    HRGN shape = CreateRegionFromBitmap(board.image, SKIN_COLOR_KEY);
    benchmark::DoNotOptimize(shape);
    DeleteObject(shape);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(RowByRow)->RangeMultiplier(2)->Range(16, 512)->Unit(benchmark::kMillisecond);

void RunByRun(benchmark::State& state) {
  Checkerboard board(static_cast<int>(state.range(0)));
  const int side = static_cast<int>(state.range(0));
  for (auto _ : state) {
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        if (GetDibPixel(board.image, x, y) == SKIN_COLOR_KEY) continue;
        HRGN run = CreateRectRgn(x, y, x + 1, y + 1);
        CombineRgn(shape, shape, run, RGN_OR);
        DeleteObject(run);
      }
    }
    benchmark::DoNotOptimize(shape);
    DeleteObject(shape);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(RunByRun)->RangeMultiplier(2)->Range(16, 64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
