// libFuzzer target: the cover-picture JPEG decoder over arbitrary bytes.
//
// Caps, so that a run explores parsing rather than large allocations and long loops:
// - inputs above 1 MiB are skipped (a cover tag is far smaller);
// - pictures above 2^18 pixels (512 x 512) are released after their headers, which
//   keeps a run at a useful number of inputs a second under the sanitizers;
// - progressive inputs with more than 64 SOS markers are skipped (every scan walks the
//   whole picture).
// The reduction factor (1, 2, 4 or 8) follows from the input's size.
#include <cstddef>
#include <cstdint>

#include "jpeg_decoder.h"

namespace {
constexpr size_t kMaxInput = 1 << 20;
constexpr int64_t kMaxPixels = int64_t{1} << 18;
constexpr int kMaxScans = 64;

int CountScans(const uint8_t* data, size_t size) {
  int n = 0;
  for (size_t i = 0; i + 1 < size; ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xDA) ++n;
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  CJpegMemoryStream stream(data, static_cast<int>(size));
  CJpegDecoder* decoder = new CJpegDecoder(&stream);
  if (decoder->GetErrorCode() == 0 &&
      static_cast<int64_t>(decoder->GetWidth()) * decoder->GetHeight() <= kMaxPixels &&
      !(decoder->IsProgressive() && CountScans(data, size) > kMaxScans) && decoder->BeginDecoding() == 0) {
    decoder->SetReductionFactor(1 << (size % 4));
    const BYTE* row = nullptr;
    int bytes = 0;
    unsigned sum = 0;
    while (decoder->DecodeRow(&row, &bytes) == 0) {
      // Touch the whole row the decoder claims to deliver.
      for (int i = 0; i < bytes; ++i) sum += row[i];
    }
    volatile unsigned sink = sum;
    (void)sink;
  }
  decoder->Release();
  delete decoder;
  return 0;
}
