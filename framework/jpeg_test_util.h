// Helpers of the JPEG and cover tests: fixture files, PNM references, decoding a whole
// picture, and edits of JPEG segments for damaged and hostile files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "jpeg_decoder.h"

namespace jpeg_test {

using Bytes = std::vector<uint8_t>;

inline std::string FixturePath(const std::string& name) { return std::string(FRAMEWORK_FIXTURES) + "/" + name; }

inline Bytes ReadFixture(const std::string& name) {
  Bytes data;
  FILE* f = std::fopen(FixturePath(name).c_str(), "rb");
  if (!f) return data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

// A binary PGM (1 channel) or PPM (3 channels).
struct Pnm {
  int width = 0, height = 0, channels = 0;
  Bytes pixels;
};

inline Pnm ReadPnm(const std::string& name) {
  Pnm p;
  Bytes d = ReadFixture(name);
  if (d.size() < 2 || d[0] != 'P') return p;
  p.channels = d[1] == '6' ? 3 : 1;
  size_t i = 2;
  int fields[3] = {};
  for (int& field : fields) {
    while (i < d.size() && (d[i] == ' ' || d[i] == '\n' || d[i] == '\r' || d[i] == '\t')) ++i;
    while (i < d.size() && d[i] >= '0' && d[i] <= '9') field = field * 10 + (d[i++] - '0');
  }
  ++i;  // the one blank after the maximum value
  p.width = fields[0];
  p.height = fields[1];
  p.pixels.assign(d.begin() + static_cast<long>(i), d.end());
  return p;
}

// A decoded picture as the decoder delivers it: rows of row bytes each.
struct Decoded {
  int error = 0;  // 0, or the decoder's error code
  int width = 0, height = 0, kind = -1, bytesPerPixel = 0;
  int rowBytes = 0;  // of the first row
  std::vector<Bytes> rows;
};

inline Decoded DecodeStream(CJpegInputStream* stream, int factor = 1) {
  Decoded out;
  CJpegDecoder decoder(stream);
  if (decoder.GetErrorCode()) {
    out.error = decoder.GetErrorCode();
    return out;
  }
  out.width = decoder.GetWidth();
  out.height = decoder.GetHeight();
  if (decoder.BeginDecoding() != 0) {
    out.error = decoder.GetErrorCode();
    return out;
  }
  out.kind = decoder.GetSamplingKind();
  out.bytesPerPixel = decoder.GetBytesPerPixel();
  decoder.SetReductionFactor(factor);
  const BYTE* row = nullptr;
  int bytes = 0;
  int r;
  while ((r = decoder.DecodeRow(&row, &bytes)) == 0) {
    if (out.rows.empty()) out.rowBytes = bytes;
    out.rows.emplace_back(row, row + bytes);
  }
  if (r != 1) out.error = decoder.GetErrorCode();
  decoder.Release();
  return out;
}

inline Decoded Decode(const Bytes& data, int factor = 1) {
  CJpegMemoryStream stream(data.data(), static_cast<int>(data.size()));
  return DecodeStream(&stream, factor);
}

// Offset of the first header segment with this marker code (before the first scan
// unless `nth` asks for a later SOS), or -1.
inline long FindSegment(const Bytes& d, int code, int nth = 0) {
  size_t i = 2;
  while (i + 4 <= d.size()) {
    if (d[i] != 0xFF) {
      ++i;
      continue;
    }
    const int c = d[i + 1];
    if (c == 0xFF || c == 0x00 || (c >= 0xD0 && c <= 0xD7)) {
      ++i;
      continue;
    }
    if (c == 0xD8 || c == 0xD9) {
      i += 2;
      continue;
    }
    const size_t len = static_cast<size_t>(d[i + 2] << 8 | d[i + 3]);
    if (c == code && nth-- == 0) return static_cast<long>(i);
    i += 2 + len;
    if (c == 0xDA) {
      // Skip the entropy-coded data to the next marker.
      while (i + 1 < d.size() && !(d[i] == 0xFF && d[i + 1] != 0x00 && !(d[i + 1] >= 0xD0 && d[i + 1] <= 0xD7)))
        ++i;
    }
  }
  return -1;
}

inline void Put16(Bytes& d, size_t at, int v) {
  d[at] = static_cast<uint8_t>(v >> 8);
  d[at + 1] = static_cast<uint8_t>(v);
}

}  // namespace jpeg_test
