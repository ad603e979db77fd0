// Decoding speed of the cover-picture JPEG decoder beside libjpeg-turbo without its
// SIMD code (integer DCT, no smoothing, 4 bytes a colour pixel on both sides), on the
// same baseline and progressive pictures: a 470x470 cover, a 480x272 screen and a
// 2880x1908 photo, and a 500x625 progressive picture of the lowest quality in 4:2:0 and
// 4:4:4, made by the build with cjpeg from a synthetic picture.
// Prints megapixels a second for each (statistics over 5 runs) and, at the end, the
// medians side by side with our speed / libjpeg-turbo's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// clang-format off
#include <cstddef>
#include <jpeglib.h>
// clang-format on

#include "jpeg_decoder.h"

namespace {

std::vector<unsigned char> ReadPicture(const std::string& name) {
  std::vector<unsigned char> data;
  const std::string path = std::string(BENCH_PICTURES) + "/" + name;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return data;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

// Each benchmark runs this many times and the ratios compare medians, which a busy
// machine disturbs far less than single runs.
constexpr int kRepetitions = 5;

const char* const kPictures[] = {"cover470",      "screen480x272",      "photo2880x1908",
                                 "cover470_prog", "screen480x272_prog", "photo2880x1908_prog",
                                 "q0_500x625_prog", "q0_500x625_444_prog"};

void Ours(benchmark::State& state, const std::string& name) {
  const std::vector<unsigned char> data = ReadPicture(name + ".jpg");
  if (data.empty()) {
    state.SkipWithError("picture missing");
    return;
  }
  int64_t pixels = 0;
  for (auto _ : state) {
    CJpegMemoryStream stream(data.data(), static_cast<int>(data.size()));
    CJpegDecoder* decoder = new CJpegDecoder(&stream);
    if (decoder->GetErrorCode() != 0 || decoder->BeginDecoding() != 0) {
      state.SkipWithError("decode failed");
      delete decoder;
      return;
    }
    const BYTE* row;
    int bytes;
    unsigned sum = 0;
    while (decoder->DecodeRow(&row, &bytes) == 0) sum += row[0];
    benchmark::DoNotOptimize(sum);
    pixels += static_cast<int64_t>(decoder->GetWidth()) * decoder->GetHeight();
    decoder->Release();
    delete decoder;
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

void LibjpegTurbo(benchmark::State& state, const std::string& name) {
  const std::vector<unsigned char> data = ReadPicture(name + ".jpg");
  if (data.empty()) {
    state.SkipWithError("picture missing");
    return;
  }
  int64_t pixels = 0;
  std::vector<unsigned char> rowBuffer;
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = FALSE;
    if (cinfo.num_components == 3) cinfo.out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(&cinfo);
    rowBuffer.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
    JSAMPROW row = rowBuffer.data();
    unsigned sum = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
      jpeg_read_scanlines(&cinfo, &row, 1);
      sum += row[0];
    }
    benchmark::DoNotOptimize(sum);
    pixels += static_cast<int64_t>(cinfo.output_width) * cinfo.output_height;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

// Console output plus, at the end, the ratio of the two decoders per picture.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // The median of the repetitions, or the single run when there are none.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.error_occurred || !(median || run.repetitions <= 1)) continue;
      const std::string name = run.run_name.function_name;
      const auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      auto it = run.counters.find("MP/s");
      if (it != run.counters.end()) speed_[name.substr(slash + 1)][name.substr(0, slash)] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-22s %12s %12s %8s\n", "picture", "ours MP/s", "turbo MP/s", "ratio");
    for (const auto& entry : speed_) {
      const auto ours = entry.second.find("Ours");
      const auto turbo = entry.second.find("LibjpegTurbo");
      if (ours == entry.second.end() || turbo == entry.second.end() || turbo->second <= 0) continue;
      std::printf("%-22s %12.1f %12.1f %8.2f\n", entry.first.c_str(), ours->second, turbo->second,
                  ours->second / turbo->second);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> speed_;
};

}  // namespace

int main(int argc, char** argv) {
  // libjpeg-turbo reads this when it first looks for SIMD support.
  setenv("JSIMD_FORCENONE", "1", 1);
  for (const char* picture : kPictures) {
    const std::string name = picture;
    benchmark::RegisterBenchmark(("Ours/" + name).c_str(), [name](benchmark::State& s) { Ours(s, name); })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("LibjpegTurbo/" + name).c_str(),
                                 [name](benchmark::State& s) { LibjpegTurbo(s, name); })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
