// Frame set-up by sampling kind, the integer inverse DCT and the colour output rows.
#include <climits>
#include <cstring>

#include "jpeg_decoder.h"
#include "jpeg_internal.h"

using jpeg_detail::kZigzag;

namespace {

// For a block whose coefficients from zig-zag index e on are zero: the number of
// leading columns that may hold non-zero coefficients.
struct ColsByExtent {
  BYTE cols[65];
  constexpr ColsByExtent() : cols() {
    int maxCol = 0;
    cols[0] = 1;
    for (int e = 1; e <= 64; ++e) {
      const int col = kZigzagCol(e - 1);
      if (col > maxCol) maxCol = col;
      cols[e] = static_cast<BYTE>(maxCol + 1);
    }
  }
  static constexpr int kZigzagCol(int k) {
    constexpr BYTE zz[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    return zz[k] % 8;
  }
};
constexpr ColsByExtent kColsByExtent{};

// 13-bit fixed-point constants of the inverse DCT.
constexpr int32_t F0_298 = 2446, F0_390 = 3196, F0_541 = 4433, F0_765 = 6270, F0_899 = 7373, F1_175 = 9633,
                  F1_501 = 12299, F1_847 = 15137, F1_961 = 16069, F2_053 = 16819, F2_562 = 20995, F3_072 = 25172;

// One 8-point pass (Loeffler-Ligtenberg-Moschytz); out[] before descaling. Every value
// it forms, intermediate or final, is a sum of the inputs with weights whose absolute
// values add up to at most kIdctGain, so an input bound M bounds them all by
// kIdctGain * M.
constexpr int64_t kIdctGain = 61214;

template <typename T>
inline void Idct8(T z0, T z1, T z2, T z3, T z4, T z5, T z6, T z7, T out[8]) {
  const T tmp = (z2 + z6) * T{F0_541};
  const T e2 = tmp + z2 * T{F0_765};
  const T e3 = tmp - z6 * T{F1_847};
  const T a = (z0 + z4) * T{8192};
  const T b = (z0 - z4) * T{8192};
  const T t0 = a + e2, t3 = a - e2, t1 = b + e3, t2 = b - e3;
  const T s1 = z5 + z1, s2 = z7 + z3;
  const T common = (s1 + s2) * T{F1_175};
  const T q1 = (z7 + z1) * T{-F0_899};
  const T q2 = (z5 + z3) * T{-F2_562};
  const T u2 = common + s2 * T{-F1_961};
  const T u1 = common + s1 * T{-F0_390};
  const T o0 = z7 * T{F0_298} + q1 + u2;
  const T o1 = z5 * T{F2_053} + u1 + q2;
  const T o2 = z3 * T{F3_072} + u2 + q2;
  const T o3 = z1 * T{F1_501} + u1 + q1;
  out[0] = t0 + o3;
  out[7] = t0 - o3;
  out[1] = t1 + o2;
  out[6] = t1 - o2;
  out[2] = t2 + o1;
  out[5] = t2 - o1;
  out[3] = t3 + o0;
  out[4] = t3 - o0;
}

// Coefficients are 16-bit, so the column pass stays within kIdctGain * 2^15 + 2^10 <
// 2^31 and runs in 32 bits. Its outputs, descaled by 2^11, reach about 2^20: a row whose
// values all lie within kRowLimit runs in 32 bits too (kIdctGain * kRowLimit + 2^17 <
// 2^31); only damaged data needs the 64-bit row pass.
constexpr int32_t kRowLimit = 35079;
static_assert(kIdctGain * 32768 + 1024 <= INT32_MAX, "column pass must fit 32 bits");
static_assert(kIdctGain * kRowLimit + 131072 <= INT32_MAX, "row pass must fit 32 bits");

// Output samples from descaled values: 128 + v clamped to 0..255 for |v| < 512, and
// beyond that the low 10 bits decide, as in the reference decoder (damaged data wraps).
struct RangeLimit {
  BYTE v[1024];
  constexpr RangeLimit() : v() {
    for (int x = 0; x < 1024; ++x) {
      const int s = (x < 512 ? x : x - 1024) + 128;
      v[x] = static_cast<BYTE>(s < 0 ? 0 : (s > 255 ? 255 : s));
    }
  }
};
constexpr RangeLimit kRangeLimit{};

inline BYTE LimitSample(int64_t descaled) { return kRangeLimit.v[static_cast<int>(descaled) & 1023]; }

// The first kCols columns (the others are zero) in a branch-free loop the compiler can
// turn into vector code. True when every output lies within kRowLimit, so that the rows
// can run in 32 bits.
template <int kCols>
bool IdctColumns(const int16_t* coef, int32_t* ws) {
  uint32_t outside = 0;
  for (int c = 0; c < kCols; ++c) {
    int32_t o[8];
    Idct8<int32_t>(coef[c], coef[8 + c], coef[16 + c], coef[24 + c], coef[32 + c], coef[40 + c], coef[48 + c],
                   coef[56 + c], o);
    for (int i = 0; i < 8; ++i) {
      const int32_t v = (o[i] + 1024) >> 11;
      ws[i * 8 + c] = v;
      outside |= static_cast<uint32_t>(v + kRowLimit) > 2u * kRowLimit;
    }
  }
  return outside == 0;
}

// Rows of a work block whose columns from kCols on are zero.
template <typename T, int kCols>
void IdctRows(const int32_t* ws, BYTE* out) {
  for (int r = 0; r < 8; ++r, ws += 8, out += 8) {
    T w[8] = {};
    int ac = 0;
    for (int c = 0; c < kCols; ++c) w[c] = ws[c];
    for (int c = 1; c < kCols; ++c) ac |= ws[c];
    if (ac == 0) {
      std::memset(out, LimitSample((ws[0] + 16) >> 5), 8);
      continue;
    }
    T o[8];
    Idct8<T>(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], o);
    for (int i = 0; i < 8; ++i) out[i] = LimitSample((o[i] + 131072) >> 18);
  }
}

template <int kCols>
void Idct(const int16_t* coef, BYTE* out) {
  int32_t ws[64];
  if (IdctColumns<kCols>(coef, ws))
    IdctRows<int32_t, kCols>(ws, out);
  else
    IdctRows<int64_t, kCols>(ws, out);
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------------------------

int CJpegDecoder::BeginDecoding() {
  if (m_nError) return -1;
  if (m_bStarted) return 0;
  if (setjmp(m_jmp)) return -1;
  SetUpDecoding();
  m_bStarted = TRUE;
  return 0;
}

void CJpegDecoder::SetUpDecoding() {
  InitFrame();
  if (m_bProgressive)
    DecodeAllScans();
  else
    StartSequential();
}

void CJpegDecoder::InitFrame() {
  if (m_nComps != 1 && m_nComps != 3) Fail(JPEG_ERR_COLOR_LAYOUT);
  // T.81 allows factors 1..4; a factor of 0 would divide by zero in the geometry.
  for (int c = 0; c < m_nComps; ++c)
    if (m_compH[c] < 1 || m_compH[c] > 4 || m_compV[c] < 1 || m_compV[c] > 4) Fail(JPEG_ERR_SAMPLING);
  if (m_nComps == 1) {
    m_nKind = JPEG_KIND_GREY;
    m_nMcuWidth = m_nMcuHeight = 8;
    m_nFrameBlocksPerMcu = 1;
  } else {
    if (m_compH[1] != 1 || m_compV[1] != 1 || m_compH[2] != 1 || m_compV[2] != 1) Fail(JPEG_ERR_SAMPLING);
    const int h = m_compH[0], v = m_compV[0];
    if (h == 1 && v == 1)
      m_nKind = JPEG_KIND_H1V1;
    else if (h == 2 && v == 1)
      m_nKind = JPEG_KIND_H2V1;
    else if (h == 1 && v == 2)
      m_nKind = JPEG_KIND_H1V2;
    else if (h == 2 && v == 2)
      m_nKind = JPEG_KIND_H2V2;
    else
      Fail(JPEG_ERR_SAMPLING);
    m_nMcuWidth = 8 * h;
    m_nMcuHeight = 8 * v;
    m_nFrameBlocksPerMcu = h * v + 2;
  }
  m_nFrameMcusPerRow = (m_nWidth + m_nMcuWidth - 1) / m_nMcuWidth;
  m_nFrameMcusPerCol = (m_nHeight + m_nMcuHeight - 1) / m_nMcuHeight;
  m_nMcusPerRow = m_nFrameMcusPerRow;
  m_nMcusPerCol = m_nFrameMcusPerCol;
  m_nBlocksPerMcu = m_nFrameBlocksPerMcu;

  m_nBytesPerPixel = m_nKind == JPEG_KIND_GREY ? 1 : 4;
  m_nRowBytes = m_nBytesPerPixel * m_nWidth;
  m_nRowBufSize = ((m_nWidth + 15) & ~15) * m_nBytesPerPixel;
  m_pRowBuf[0] = static_cast<BYTE*>(Alloc(static_cast<size_t>(m_nRowBufSize) + 8));
  m_pRowBuf[1] = static_cast<BYTE*>(Alloc(static_cast<size_t>(m_nRowBufSize) + 8));

  m_nBlocksPerMcuRow = m_nFrameBlocksPerMcu * m_nFrameMcusPerRow;
  if (m_nBlocksPerMcuRow > kMaxBlocksPerRow) Fail(JPEG_ERR_BLOCK_RANGE);
  m_pBlocks = static_cast<int16_t*>(Alloc(static_cast<size_t>(m_nBlocksPerMcuRow) * 128));
  std::memset(m_zeroExtent, 64, sizeof m_zeroExtent);
  m_pSamples = static_cast<BYTE*>(Alloc(static_cast<size_t>(m_nBlocksPerMcuRow) * 64));
  std::memset(m_nextBlockRow, 0, sizeof m_nextBlockRow);

  m_nMcuLinesLeft = 0;
  m_nLinesLeft = m_nHeight;
}

// ---- Rows -------------------------------------------------------------------------------------------

int CJpegDecoder::DecodeRow(const BYTE** row, int* bytes) {
  if (m_nError || !m_bStarted) return -1;
  if (m_nLinesLeft <= 0) return 1;
  if (m_nMcuLinesLeft <= 0) {
    if (setjmp(m_jmp)) return JPEG_ERR_BAD_DATA;
    if (m_bProgressive)
      LoadMcuRowFromCoefficients();
    else
      DecodeMcuRow();
    if (m_nLinesLeft <= m_nMcuHeight) FinishDecoding();
    TransformMcuRow();
    m_nMcuLinesLeft = m_nMcuHeight;
  }
  const int y = m_nMcuHeight - m_nMcuLinesLeft;
  BYTE* out = m_pRowBuf[0];
  switch (m_nKind) {
    case JPEG_KIND_GREY: ConvertGrey(y); break;
    case JPEG_KIND_H1V1: ConvertH1V1(y); break;
    case JPEG_KIND_H2V1: ConvertH2V1(y); break;
    case JPEG_KIND_H1V2:
      if (m_nMcuLinesLeft & 1)
        out = m_pRowBuf[1];
      else
        ConvertH1V2(y);
      break;
    default:
      if (m_nMcuLinesLeft & 1)
        out = m_pRowBuf[1];
      else
        ConvertH2V2(y);
      break;
  }
  if (row) *row = out;
  if (bytes) *bytes = m_nRowBytes / m_nReduction;
  m_nMcuLinesLeft -= m_nReduction;
  if (m_nMcuLinesLeft < 0) m_nMcuLinesLeft = 0;
  m_nLinesLeft -= m_nReduction;
  return 0;
}

void CJpegDecoder::TransformMcuRow() {
  for (int b = 0; b < m_nBlocksPerMcuRow; ++b)
    InverseDct(m_pBlocks + static_cast<size_t>(b) * 64, m_zeroExtent[b], m_pSamples + static_cast<size_t>(b) * 64);
}

// Columns first, then rows, with the reference decoder's integer DCT and rounding, whose
// results this matches exactly; a block that is zero from zig-zag index `extent` on
// skips the columns that are all zero.
void CJpegDecoder::InverseDct(const int16_t* coef, int extent, BYTE* out) {
  if (extent <= 1) {
    std::memset(out, LimitSample((coef[0] * 4 + 16) >> 5), 64);
    return;
  }
  const int cols = kColsByExtent.cols[extent > 64 ? 64 : extent];
  if (cols <= 2)
    Idct<2>(coef, out);
  else if (cols <= 4)
    Idct<4>(coef, out);
  else
    Idct<8>(coef, out);
}

// ---- Colour conversion -------------------------------------------------------------------------------

namespace {

// The colour offsets of a chroma pair; with a luma sample of 0..255 they give values
// from -227 to 481.
struct Chroma {
  int red;
  int green;
  int blue;
};

struct ColorTables {
  int32_t crToRed[256];
  int32_t cbToBlue[256];
  int32_t crToGreen[256];
  int32_t cbToGreen[256];
  constexpr ColorTables() : crToRed(), cbToBlue(), crToGreen(), cbToGreen() {
    for (int i = 0; i < 256; ++i) {
      const int x = i - 128;
      crToRed[i] = (91882 * x + 32768) >> 16;
      cbToBlue[i] = (116130 * x + 32768) >> 16;
      crToGreen[i] = -46802 * x;
      cbToGreen[i] = -22554 * x + 32768;
    }
  }
};
constexpr ColorTables kColor{};

inline Chroma ChromaOf(int cb, int cr) {
  return {kColor.crToRed[cr], (kColor.cbToGreen[cb] + kColor.crToGreen[cr]) >> 16, kColor.cbToBlue[cb]};
}

// Channel values clamped to 0..255 by lookup: entry i holds i - kSaturateZero.
constexpr int kSaturateZero = 256;
struct SaturateTable {
  BYTE v[1024];
  constexpr SaturateTable() : v() {
    for (int i = 0; i < 1024; ++i) v[i] = static_cast<BYTE>(i < kSaturateZero ? 0 : (i > kSaturateZero + 255 ? 255 : i - kSaturateZero));
  }
};
constexpr SaturateTable kSaturate{};

// One pixel (red, green, blue, 0) in a single store.
inline void PutRgb(BYTE* dst, int luma, const Chroma& c) {
  const BYTE* sat = kSaturate.v + kSaturateZero + luma;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  const uint32_t v = uint32_t{sat[c.red]} << 24 | uint32_t{sat[c.green]} << 16 | uint32_t{sat[c.blue]} << 8;
#else
  const uint32_t v = uint32_t{sat[c.red]} | uint32_t{sat[c.green]} << 8 | uint32_t{sat[c.blue]} << 16;
#endif
  std::memcpy(dst, &v, 4);
}

}  // namespace

void CJpegDecoder::ConvertGrey(int y) {
  BYTE* dst = m_pRowBuf[0];
  const BYTE* src = m_pSamples + y * 8;
  for (int m = 0; m < m_nMcusPerRow; ++m, src += 64, dst += 8) std::memcpy(dst, src, 8);
}

void CJpegDecoder::ConvertH1V1(int y) {
  BYTE* dst = m_pRowBuf[0];
  const BYTE* blk = m_pSamples + y * 8;
  for (int m = 0; m < m_nMcusPerRow; ++m, blk += 3 * 64) {
    const BYTE* ys = blk;
    const BYTE* cb = blk + 64;
    const BYTE* cr = blk + 128;
    for (int i = 0; i < 8; ++i, dst += 4) PutRgb(dst, ys[i], ChromaOf(cb[i], cr[i]));
  }
}

void CJpegDecoder::ConvertH2V1(int y) {
  BYTE* dst = m_pRowBuf[0];
  const int f = m_nReduction;
  const BYTE* blk = m_pSamples + y * 8;
  for (int m = 0; m < m_nMcusPerRow; ++m, blk += 4 * 64) {
    const BYTE* cb = blk + 2 * 64;
    const BYTE* cr = blk + 3 * 64;
    for (int half = 0; half < 2; ++half) {
      const BYTE* ys = blk + half * 64;
      const BYTE* cbh = cb + 4 * half;
      const BYTE* crh = cr + 4 * half;
      if (f == 1) {
        for (int i = 0; i < 4; ++i, dst += 8) {
          const Chroma c = ChromaOf(cbh[i], crh[i]);
          PutRgb(dst, ys[2 * i], c);
          PutRgb(dst + 4, ys[2 * i + 1], c);
        }
      } else {
        for (int i = 0; i < 4; i += f / 2, dst += 4) PutRgb(dst, ys[2 * i], ChromaOf(cbh[i], crh[i]));
      }
    }
  }
}

void CJpegDecoder::ConvertH1V2(int y) {
  BYTE* dst0 = m_pRowBuf[0];
  BYTE* dst1 = m_pRowBuf[1];
  const bool both = m_nReduction == 1;
  const int top = y < 8 ? 0 : 1;
  const int row = y & 7;
  const BYTE* blk = m_pSamples;
  for (int m = 0; m < m_nMcusPerRow; ++m, blk += 4 * 64) {
    const BYTE* y0 = blk + top * 64 + row * 8;
    const BYTE* y1 = row < 7 ? y0 + 8 : blk + 64;  // line y + 1 of the pair
    const BYTE* cb = blk + 2 * 64 + (y / 2) * 8;
    const BYTE* cr = blk + 3 * 64 + (y / 2) * 8;
    for (int i = 0; i < 8; ++i, dst0 += 4, dst1 += 4) {
      const Chroma c = ChromaOf(cb[i], cr[i]);
      PutRgb(dst0, y0[i], c);
      if (both) PutRgb(dst1, y1[i], c);
    }
  }
}

void CJpegDecoder::ConvertH2V2(int y) {
  BYTE* dst0 = m_pRowBuf[0];
  BYTE* dst1 = m_pRowBuf[1];
  const int f = m_nReduction;
  const int pair = y < 8 ? 0 : 2;
  const int row = y & 7;
  const BYTE* blk = m_pSamples;
  for (int m = 0; m < m_nMcusPerRow; ++m, blk += 6 * 64) {
    const BYTE* cb = blk + 4 * 64 + (y / 2) * 8;
    const BYTE* cr = blk + 5 * 64 + (y / 2) * 8;
    for (int half = 0; half < 2; ++half) {
      const BYTE* y0 = blk + (pair + half) * 64 + row * 8;
      const BYTE* cbh = cb + 4 * half;
      const BYTE* crh = cr + 4 * half;
      if (f == 1) {
        const BYTE* y1 = y0 + 8;  // y is even with factor 1, so y + 1 is in the same block
        for (int i = 0; i < 4; ++i, dst0 += 8, dst1 += 8) {
          const Chroma c = ChromaOf(cbh[i], crh[i]);
          PutRgb(dst0, y0[2 * i], c);
          PutRgb(dst0 + 4, y0[2 * i + 1], c);
          PutRgb(dst1, y1[2 * i], c);
          PutRgb(dst1 + 4, y1[2 * i + 1], c);
        }
      } else {
        for (int i = 0; i < 4; i += f / 2, dst0 += 4) PutRgb(dst0, y0[2 * i], ChromaOf(cbh[i], crh[i]));
      }
    }
  }
}
