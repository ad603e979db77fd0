// Scanning a storage root of 2,000 tagged MP3 files (half with a cover picture, titles
// in Latin and Chinese) into the media library, beside TagLib reading the same tags.
// Prints files a second of each and their ratio, from runs taken in turn.
#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audioplayer/media_database.h"
#include "audioplayer/tag_fixtures.h"
#include "kernel/device.h"

namespace {

using namespace tagfx;
namespace fs = std::filesystem;

constexpr int kFiles = 2000;
constexpr size_t kPicture = 48 * 1024;

struct Library {
  std::unique_ptr<plat::DeviceScope> scope;
  std::vector<std::string> hostFiles;
};

Library& TheLibrary() {
  static Library lib = [] {
    Library l;
    fs::path root = fs::temp_directory_path() / "tags_bench_device";
    fs::remove_all(root);
    const Bytes picture = "\xFF\xD8\xFF\xE0" + Filler(kPicture - 4, 'p');
    for (int i = 0; i < kFiles; ++i) {
      std::string n = std::to_string(i);
      Bytes title = i % 2 ? Latin("Song number " + n)
                          : Utf16LeBom(u"\u4E2D\u6587\u6B4C\u66F2 " + std::u16string(n.begin(), n.end()));
      Bytes frames = Id3Frame(3, "TIT2", title) + Id3Frame(3, "TPE1", Latin("Artist " + std::to_string(i % 40))) +
                     Id3Frame(3, "TALB", Latin("Album " + std::to_string(i % 150))) +
                     Id3Frame(3, "TCON", Latin("(" + std::to_string(i % 148) + ")"));
      // Taggers commonly write the picture first.
      if (i % 4 == 0) frames = Id3Frame(3, "APIC", Apic("image/jpeg", "", picture)) + frames;
      if (i % 4 == 2) frames += Id3Frame(3, "APIC", Apic("image/jpeg", "Cover", picture));
      fs::path dir = root / "SDMMC" / "Music" / ("Artist" + std::to_string(i % 40));
      fs::create_directories(dir);
      fs::path file = dir / ("track" + n + ".mp3");
      std::ofstream(file, std::ios::binary) << Id3Tag(3, frames, 256) + Audio(8 * 1024);
      l.hostFiles.push_back(file.string());
    }
    plat::DeviceOptions options;
    options.root = root.string();
    l.scope = std::make_unique<plat::DeviceScope>(options);
    return l;
  }();
  return lib;
}

struct Rate {
  double files = 0;
  double seconds = 0;
  double PerSecond() const { return seconds > 0 ? files / seconds : 0; }
  void Add(double n, std::chrono::steady_clock::time_point start) {
    files += n;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};
// The ratio printed comes from the two taken in turn, so that a change in the machine's
// load touches both alike.
Rate g_library, g_taglib;

// One scan of the library; false when not every file was found.
bool ScanLibrary(Rate& rate) {
  auto start = std::chrono::steady_clock::now();
  CMediaDatabase db(u"\\SDMMC");
  rate.Add(db.GetSongCount(), start);
  benchmark::DoNotOptimize(db.GetArtistCount());
  return db.GetSongCount() == kFiles;
}

void ReadWithTagLib(Rate& rate) {
  const auto& files = TheLibrary().hostFiles;
  auto start = std::chrono::steady_clock::now();
  size_t chars = 0;
  for (const std::string& path : files) {
    TagLib::MPEG::File f(path.c_str(), false);
    if (TagLib::Tag* tag = f.tag())
      chars += tag->title().size() + tag->artist().size() + tag->album().size() + tag->genre().size();
  }
  rate.Add(static_cast<double>(files.size()), start);
  benchmark::DoNotOptimize(chars);
}

void BM_MediaLibraryScan(benchmark::State& state) {
  TheLibrary();
  Rate rate;
  for (auto _ : state)
    if (!ScanLibrary(rate)) state.SkipWithError("not every file was scanned");
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_MediaLibraryScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TagLibTagsOnly(benchmark::State& state) {
  Rate rate;
  for (auto _ : state) ReadWithTagLib(rate);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_TagLibTagsOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A scan of the library, then TagLib reading the same files.
void BM_ScanBesideTagLib(benchmark::State& state) {
  TheLibrary();
  for (auto _ : state) {
    if (!ScanLibrary(g_library)) state.SkipWithError("not every file was scanned");
    ReadWithTagLib(g_taglib);
  }
  state.SetItemsProcessed(state.iterations() * 2 * kFiles);
}
BENCHMARK(BM_ScanBesideTagLib)->Unit(benchmark::kMillisecond)->MinTime(4.0);

// The floor the device's file layer sets: opening and closing each file by its device
// path, nothing read.
void BM_DeviceOpenOnly(benchmark::State& state) {
  const auto& files = TheLibrary().hostFiles;
  std::vector<std::u16string> paths;
  for (const std::string& host : files) {
    if (auto device = plat::DevicePath(host)) paths.push_back(*device);
  }
  for (auto _ : state) {
    for (const std::u16string& path : paths) {
      HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(BM_DeviceOpenOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_library.seconds > 0 && g_taglib.seconds > 0) {
    std::printf("media library scan: %.0f files/s\n", g_library.PerSecond());
    std::printf("TagLib, tags only:  %.0f files/s\n", g_taglib.PerSecond());
    std::printf("ratio: %.2f (taken in turn)\n", g_library.PerSecond() / g_taglib.PerSecond());
  }
  return 0;
}
