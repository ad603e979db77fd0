// Tables and helpers shared by the decoder's source files; not for other users.
#pragma once

#include <cstdint>

#include "jpeg_decoder.h"

// Huffman decoding table of one table index, rebuilt at every scan start.
struct CJpegDecoder::HuffTable {
  // Indexed by the next 9 bits: (code length << 8) | symbol for codes of up to 9 bits;
  // 0 where a longer code starts or no code does.
  uint16_t fast[512];
  // AC tables only, indexed the same way: when the code and its value bits fit in 9
  // bits, (value << 16) | (run << 8) | total bits; else 0.
  int32_t fastAc[512];
  // Canonical decoding of longer codes (T.81 F.2.2.3): for each length the largest
  // code (-1 when none) and the offset from a code to its position in symbols[].
  int32_t maxCode[18];
  int32_t valOffset[18];
  BYTE symbols[256];
  BYTE codeLength[256];  // of each symbol value, 0 when it has no code
};

// All blocks of one component of a progressive picture.
struct CJpegDecoder::CoefBuffer {
  int blocksX;
  int blocksY;
  int blockW;
  int blockH;
  int blockBytes;
  int16_t* data;
};

namespace jpeg_detail {

// Natural (row-major) position of each zig-zag index; 16 spare entries so that a
// run that overshoots 63 by at most 15 still reads inside the table before the check.
extern const BYTE kZigzag[64 + 16];

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// T.81 F.2.2.1: an s-bit value below 2^(s-1) stands for a negative number.
inline int Extend(int v, int s) { return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v; }

// Keeps the low 16 bits (the decoder's coefficients are 16-bit) without relying on
// signed overflow.
inline int16_t Cut16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

}  // namespace jpeg_detail
