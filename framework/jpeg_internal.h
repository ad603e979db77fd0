// Tables and helpers shared by the decoder's source files; not for other users.
#pragma once

#include <cstdint>
#include <cstring>

#include "jpeg_decoder.h"

// Huffman decoding table of one table index, rebuilt at the first scan after the table
// was defined.
struct CJpegDecoder::HuffTable {
  static constexpr int kFastBits = 10;
  static constexpr int kFastSize = 1 << kFastBits;
  // Indexed by the next kFastBits bits: (code length << 8) | symbol for codes of up to
  // kFastBits bits; 0 where a longer code starts or no code does.
  uint16_t fast[kFastSize];
  // AC tables only, indexed the same way: when the code and its value bits fit in
  // kFastBits bits, (value << 16) | (run << 8) | total bits; else 0.
  int32_t fastAc[kFastSize];
  // Canonical decoding of longer codes (T.81 F.2.2.3): for each length the largest
  // code (-1 when none) and the offset from a code to its position in symbols[].
  int32_t maxCode[18];
  int32_t valOffset[18];
  BYTE symbols[256];
  BYTE codeLength[256];  // of each symbol value, 0 when it has no code
};

// All blocks of one component of a progressive picture: the DC coefficients, dense; the
// AC coefficients, 64 a block in natural order (the first unused); and a mask a block
// of the zig-zag positions whose AC coefficient is not zero. Only masked coefficients
// are ever read, so the AC memory starts uninitialised and a DC scan touches only the
// dense array.
struct CJpegDecoder::CoefBuffer {
  int blocksX;
  int blocksY;
  int16_t* dc;
  int16_t* ac;
  uint64_t* nonzero;
};

namespace jpeg_detail {

// Natural (row-major) position of each zig-zag index; 16 spare entries so that a
// run that overshoots 63 by at most 15 still reads inside the table before the check.
extern const BYTE kZigzag[64 + 16];

// T.81 F.2.2.1: an s-bit value below 2^(s-1) stands for a negative number.
inline int Extend(int v, int s) { return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v; }

// Keeps the low 16 bits (the decoder's coefficients are 16-bit) without relying on
// signed overflow.
inline int16_t Cut16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

}  // namespace jpeg_detail

// ---- The bit reader, shared by the sequential and progressive decoding loops -------------

// Tops the bit buffer up to at least 57 bits.
inline void CJpegDecoder::FillBits() {
  if (m_nInLeft >= 8) {
    uint64_t x;
    std::memcpy(&x, m_pIn, 8);
    x = __builtin_bswap64(x);
    const uint64_t nx = ~x;
    // Eight bytes at once when none of them is 0xFF.
    if (((nx - 0x0101010101010101ull) & ~nx & 0x8080808080808080ull) == 0) {
      const int free = 64 - m_bitCount;
      const int k = free >> 3;
      const int rest = free & 7;
      uint64_t bits = m_bitCount ? (x >> m_bitCount) : x;
      bits &= ~((uint64_t{1} << rest) - 1);
      m_bitBuf |= bits;
      m_bitCount += 8 * k;
      m_pIn += k;
      m_nInLeft -= k;
      return;
    }
  }
  while (m_bitCount <= 56) {
    int b;
    if (m_nInLeft > 0 && *m_pIn != 0xFF) {
      b = *m_pIn++;
      --m_nInLeft;
    } else {
      b = GetEntropyByte();
    }
    m_bitBuf |= static_cast<uint64_t>(b) << (56 - m_bitCount);
    m_bitCount += 8;
  }
}

inline int CJpegDecoder::GetBits(int n) {
  if (m_bitCount < n) FillBits();
  int v = static_cast<int>(m_bitBuf >> (64 - n));
  m_bitBuf <<= n;
  m_bitCount -= n;
  return v;
}

inline int CJpegDecoder::GetBit() {
  if (m_bitCount < 1) FillBits();
  int v = static_cast<int>(m_bitBuf >> 63);
  m_bitBuf <<= 1;
  m_bitCount -= 1;
  return v;
}

__attribute__((always_inline)) inline int CJpegDecoder::DecodeHuffman(const HuffTable* t) {
  if (m_bitCount < 16) FillBits();
  const int e = t->fast[m_bitBuf >> (64 - HuffTable::kFastBits)];
  if (e >> 8) {
    const int len = e >> 8;
    m_bitBuf <<= len;
    m_bitCount -= len;
    return e & 255;
  }
  return DecodeHuffmanSlow(t);
}

// The next run and value of an AC band from zig-zag position k: the position of the
// coefficient, with its value in *value (0 after a run of 16 zeros); or, for an end of
// band, -1 - r where r is the symbol's run field, with *value 0.
__attribute__((always_inline)) inline int CJpegDecoder::DecodeAcRun(const HuffTable* t, int k, int* value) {
  if (m_bitCount < 32) FillBits();
  const int32_t fe = t->fastAc[m_bitBuf >> (64 - HuffTable::kFastBits)];
  if (fe) {
    k += (fe >> 8) & 15;
    if (k > 63) Fail(JPEG_ERR_BAD_DATA);
    const int bits = fe & 255;
    m_bitBuf <<= bits;
    m_bitCount -= bits;
    *value = fe >> 16;
    return k;
  }
  const int rs = DecodeHuffman(t);
  const int r = rs >> 4;
  const int s = rs & 15;
  if (s == 0 && r != 15) {
    *value = 0;
    return -1 - r;
  }
  k += s ? r : 15;
  if (k > 63) Fail(JPEG_ERR_BAD_DATA);
  *value = s ? jpeg_detail::Extend(GetBits(s), s) : 0;
  return k;
}

// The DC value of component c's next block: its prediction plus the coded difference
// (wrapping like the 32-bit sum it is).
__attribute__((always_inline)) inline uint32_t CJpegDecoder::DecodeDcValue(int c, const HuffTable* t) {
  const int s = DecodeHuffman(t);
  int diff = 0;
  if (s) {
    if (s > 15) Fail(JPEG_ERR_BAD_DATA);
    diff = jpeg_detail::Extend(GetBits(s), s);
  }
  const uint32_t dc = static_cast<uint32_t>(m_dcPred[c]) + static_cast<uint32_t>(diff);
  m_dcPred[c] = static_cast<int32_t>(dc);
  return dc;
}
