// Writes the synthetic pictures the framework's tests and benchmarks start from:
//   fixture_gen ppm|pgm WIDTH HEIGHT FILE   a photo-like picture (gradients, waves, noise)
//   fixture_gen png DIR                     the PNG cases of the cover tests
// The pixel formulas are repeated in the tests (PngPixel) so they can check colours.
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Integer hash of the pixel position: wrapping 32-bit multiplies and xor-shifts, so the same (x,
// y) gives the same value on every run and the written files are reproducible. For example,
// Noise(0, 0) is 0.
uint32_t Noise(uint32_t x, uint32_t y) {
  uint32_t h = x * 374761393u + y * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Worked pixel (0, 0): fx = fy = 0, wave = 0, n = 0 % 17 - 8 = -8, giving 32, 52, 120. Then (0 +
// 0) % 5 == 0 inverts red to 223.
void PhotoPixel(int x, int y, int w, int h, int out[3]) {
  // The w > 1 test keeps a one-pixel-wide picture from dividing by zero. fx then runs from 0 at
  // the left edge to 1 at the right.
  const double fx = static_cast<double>(x) / (w > 1 ? w - 1 : 1);
  const double fy = static_cast<double>(y) / (h > 1 ? h - 1 : 1);
  const double wave = std::sin(x * 0.07) * std::cos(y * 0.05);
  // Noise term in -8..8, added equally to all three channels.
  const int n = static_cast<int>(Noise(x, y) % 17) - 8;
  out[0] = static_cast<int>(40 + 170 * fx + 30 * wave) + n;
  out[1] = static_cast<int>(60 + 140 * fy - 40 * wave) + n;
  out[2] = static_cast<int>(128 + 90 * std::sin((x + y) * 0.02)) + n;
  // A few hard edges, as in text or a frame on a cover.
  if ((x / 37 + y / 29) % 5 == 0) out[0] = 255 - out[0];
  // Keeps each channel in 0..255, so the byte casts in WritePnm store it unchanged.
  for (int i = 0; i < 3; ++i) out[i] = out[i] < 0 ? 0 : (out[i] > 255 ? 255 : out[i]);
}

// Returns 0 on success and 1 when the file cannot be opened or closed. The header is P6 for colour
// or P5 for grey, maxval 255.
int WritePnm(bool colour, int w, int h, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  std::fprintf(f, "%s\n%d %d\n255\n", colour ? "P6" : "P5", w, h);
  // Sized for three bytes a pixel. Grey rows use only the first w bytes.
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int p[3];
      PhotoPixel(x, y, w, h, p);
      if (colour) {
        for (int i = 0; i < 3; ++i) row[x * 3 + i] = static_cast<unsigned char>(p[i]);
      } else {
        // Grey weights red, green and blue in the ratio 3:6:1. For the pixel (223, 52, 120) this
        // gives (669 + 312 + 120) / 10 = 110.
        row[x] = static_cast<unsigned char>((p[0] * 3 + p[1] * 6 + p[2]) / 10);
      }
    }
    std::fwrite(row.data(), 1, static_cast<size_t>(w) * (colour ? 3 : 1), f);
  }
  // Buffered writes can first fail at close, so its result is the one reported.
  return std::fclose(f) == 0 ? 0 : 1;
}

// One PNG case: file name, size, IHDR colour type and bit depth, Adam7 interlace, and whether a
// palette transparency chunk is added.
struct PngSpec {
  const char* name;
  int width, height, colorType, depth;
  bool interlace, trns;
  double gamma;  // 0: no gAMA chunk
};

// Sample c (0 red, 1 green, 2 blue, 3 alpha) of pixel (x, y), 16-bit.
unsigned Sample16(int x, int y, int c) {
  switch (c) {
    case 0: return static_cast<unsigned>((x * 2039 + y * 13) & 0xFFFF);
    case 1: return static_cast<unsigned>((y * 3001 + 0x1234) & 0xFFFF);
    case 2: return static_cast<unsigned>(((x ^ y) * 977) & 0xFFFF);
    default: return static_cast<unsigned>((x * 500) & 0xFFFF);
  }
}

// The whole image is built in memory and handed over as row pointers. This lets png_write_image
// run the interlace passes itself. A libpng error jumps back to the setjmp and returns 1.
int WritePng(const std::string& dir, const PngSpec& s) {
  const std::string path = dir + "/" + s.name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    std::fclose(f);
    return 1;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colorType,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Sixteen entries, matching the 4-bit indexes written below. The tRNS alphas i * 17 run from 0
  // to 255.
  if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color pal[16];
    for (int i = 0; i < 16; ++i) pal[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 8),
                                           static_cast<png_byte>(i * 5)};
    png_set_PLTE(png, info, pal, 16);
    if (s.trns) {
      png_byte alpha[16];
      for (int i = 0; i < 16; ++i) alpha[i] = static_cast<png_byte>(i * 17);
      png_set_tRNS(png, info, alpha, 16, nullptr);
    }
  }
  if (s.gamma > 0) png_set_gAMA(png, info, s.gamma);
  png_write_info(png, info);
  const int channels = s.colorType == PNG_COLOR_TYPE_RGB ? 3 : s.colorType == PNG_COLOR_TYPE_RGBA ? 4
                     : s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
  // Rounds the row's bits up to whole bytes. Grey1 at width 29 has 29 bits, so 4 bytes. The
  // palette case at width 23 has 92 bits, so 12 bytes.
  const size_t rowBytes = (static_cast<size_t>(s.width) * channels * s.depth + 7) / 8;
  // Zero-filled, because the packed cases only OR bits in.
  std::vector<png_byte> image(rowBytes * s.height);
  std::vector<png_bytep> rows(s.height);
  for (int y = 0; y < s.height; ++y) {
    png_bytep row = image.data() + rowBytes * y;
    rows[y] = row;
    for (int x = 0; x < s.width; ++x) {
      if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
        // Even x fills the high nibble and odd x the low one. At y = 0, pixels 0 and 1 give byte
        // 0x01.
        row[x / 2] |= static_cast<png_byte>(((x + y) % 16) << (x % 2 ? 0 : 4));  // 4-bit indexes
      } else if (s.colorType == PNG_COLOR_TYPE_GRAY && s.depth == 1) {
        // Bit 7 is the leftmost pixel of each byte. Pixels with (x + y) % 3 == 0 are set.
        if ((x + y) % 3 == 0) row[x / 8] |= static_cast<png_byte>(0x80 >> (x % 8));
      } else {
        for (int c = 0; c < channels; ++c) {
          // Grey takes the red formula, and its alpha takes the alpha formula.
          const int source = (s.colorType == PNG_COLOR_TYPE_GRAY || s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
                                 ? (c == 0 ? 0 : 3) : c;
          const unsigned v = Sample16(x, y, source);
          // Sixteen-bit samples are stored high byte first. Eight-bit samples keep only the high
          // byte of the 16-bit value.
          if (s.depth == 16) {
            row[(x * channels + c) * 2] = static_cast<png_byte>(v >> 8);
            row[(x * channels + c) * 2 + 1] = static_cast<png_byte>(v & 0xFF);
          } else {
            row[x * channels + c] = static_cast<png_byte>(v >> 8);
          }
        }
      }
    }
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 ? 0 : 1;
}

// Big-endian, the byte order of PNG chunk lengths, fields and CRCs.
void PutBe32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// A signature and a well-formed IHDR claiming a picture of width x height.
int WriteHeaderOnlyPng(const std::string& path, uint32_t width, uint32_t height) {
  // An 8-byte signature, then one chunk of 25 bytes: a 4-byte length, a 4-byte type, 13 data bytes
  // and a 4-byte CRC. No further chunks follow.
  unsigned char b[8 + 25] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  unsigned char* c = b + 8;
  PutBe32(c, 13);
  std::memcpy(c + 4, "IHDR", 4);
  PutBe32(c + 8, width);
  PutBe32(c + 12, height);
  c[16] = 8;  // depth
  c[17] = 2;  // RGB
  // Compression, filter and interlace methods all 0.
  c[18] = c[19] = c[20] = 0;
  // The CRC covers the type and the data (17 bytes) but not the length.
  PutBe32(c + 21, static_cast<uint32_t>(crc32(0, c + 4, 17)));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 1;
  std::fwrite(b, 1, sizeof b, f);
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi yields 0 for a non-numeric size.
  if (argc == 5 && (std::strcmp(argv[1], "ppm") == 0 || std::strcmp(argv[1], "pgm") == 0))
    return WritePnm(std::strcmp(argv[1], "ppm") == 0, std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
  if (argc == 3 && std::strcmp(argv[1], "png") == 0) {
    const std::string dir = argv[2];
    const PngSpec specs[] = {
        {"rgb8.png", 33, 21, PNG_COLOR_TYPE_RGB, 8, false, false, 0},
        {"rgba16.png", 19, 7, PNG_COLOR_TYPE_RGBA, 16, false, false, 0},
        {"palette_trns.png", 23, 9, PNG_COLOR_TYPE_PALETTE, 4, false, true, 0},
        {"grey1.png", 29, 5, PNG_COLOR_TYPE_GRAY, 1, false, false, 0},
        {"grey8.png", 15, 11, PNG_COLOR_TYPE_GRAY, 8, false, false, 0},
        {"greyalpha.png", 13, 6, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, 0},
        {"interlaced.png", 33, 21, PNG_COLOR_TYPE_RGB, 8, true, false, 0},
        {"gamma.png", 33, 21, PNG_COLOR_TYPE_RGB, 8, false, false, 1.0},
    };
    for (const PngSpec& s : specs)
      if (WritePng(dir, s) != 0) return 1;
    // The header claims 100000 x 100000 pixels, while the file holds no pixel data at all.
    return WriteHeaderOnlyPng(dir + "/huge.png", 100000, 100000);
  }
  std::fprintf(stderr, "usage: fixture_gen ppm|pgm WIDTH HEIGHT FILE | fixture_gen png DIR\n");
  // Exit status 2 marks a usage error, distinct from the 1 returned for a failed write.
  return 2;
}
