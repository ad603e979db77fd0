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

  Checkerboard(int width, int height) {
    plat::DeviceOptions o;
    o.root = (std::filesystem::temp_directory_path() / "region_bench_device").string();
    std::filesystem::create_directories(o.root);
    device = std::make_unique<plat::DeviceScope>(o);
    CDibImage::Info info = {};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 1;
    info.bmiColors[1] = RGBQUAD{0xFF, 0x00, 0xFF, 0};
    const int row = GetRowBytes(width, 1);
    std::vector<BYTE> bits(static_cast<size_t>(row) * height);
    for (int y = 0; y < height; ++y)
      for (int i = 0; i < row; ++i) bits[static_cast<size_t>(y) * row + i] = y % 2 ? 0x55 : 0xAA;
    image.Create(reinterpret_cast<const BITMAPINFO*>(&info), bits.data(), nullptr);
  }
};

void RowByRow(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  Checkerboard board(width, height);
  for (auto _ : state) {
    HRGN shape = CreateRegionFromBitmap(board.image, SKIN_COLOR_KEY);
    benchmark::DoNotOptimize(shape);
    DeleteObject(shape);
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}
// Squares up to `largest`: the cost per pixel as the shape grows.
void Squares(benchmark::internal::Benchmark* b, int largest) {
  for (int side = 16; side <= largest; side *= 2) b->Args({side, side});
  b->Unit(benchmark::kMillisecond);
}
// And the 512x128 strip of four 128x128 quarters.
BENCHMARK(RowByRow)->Apply([](benchmark::internal::Benchmark* b) { Squares(b, 512); })->Args({512, 128});

void RunByRun(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  Checkerboard board(width, height);
  for (auto _ : state) {
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (GetDibPixel(board.image, x, y) == SKIN_COLOR_KEY) continue;
        HRGN run = CreateRectRgn(x, y, x + 1, y + 1);
        CombineRgn(shape, shape, run, RGN_OR);
        DeleteObject(run);
      }
    }
    benchmark::DoNotOptimize(shape);
    DeleteObject(shape);
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(RunByRun)->Apply([](benchmark::internal::Benchmark* b) { Squares(b, 64); });

}  // namespace

BENCHMARK_MAIN();
