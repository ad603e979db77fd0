// Frame set-up by sampling kind, the integer inverse DCT and the colour output rows.
#include <cstring>

#include "jpeg_decoder.h"
#include "jpeg_internal.h"

using jpeg_detail::Clamp255;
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
constexpr int64_t F0_298 = 2446, F0_390 = 3196, F0_541 = 4433, F0_765 = 6270, F0_899 = 7373, F1_175 = 9633,
                  F1_501 = 12299, F1_847 = 15137, F1_961 = 16069, F2_053 = 16819, F2_562 = 20995, F3_072 = 25172;

// One 8-point pass (Loeffler-Ligtenberg-Moschytz); out[] before descaling. 64-bit
// products keep damaged coefficients from overflowing.
inline void Idct8(int64_t z0, int64_t z1, int64_t z2, int64_t z3, int64_t z4, int64_t z5, int64_t z6, int64_t z7,
                  int64_t out[8]) {
  const int64_t tmp = (z2 + z6) * F0_541;
  const int64_t e2 = tmp + z2 * F0_765;
  const int64_t e3 = tmp - z6 * F1_847;
  const int64_t a = (z0 + z4) * 8192;
  const int64_t b = (z0 - z4) * 8192;
  const int64_t t0 = a + e2, t3 = a - e2, t1 = b + e3, t2 = b - e3;
  const int64_t s1 = z5 + z1, s2 = z7 + z3;
  const int64_t common = (s1 + s2) * F1_175;
  const int64_t q1 = (z7 + z1) * -F0_899;
  const int64_t q2 = (z5 + z3) * -F2_562;
  const int64_t u2 = common + s2 * -F1_961;
  const int64_t u1 = common + s1 * -F0_390;
  const int64_t o0 = z7 * F0_298 + q1 + u2;
  const int64_t o1 = z5 * F2_053 + u1 + q2;
  const int64_t o2 = z3 * F3_072 + u2 + q2;
  const int64_t o3 = z1 * F1_501 + u1 + q1;
  out[0] = t0 + o3;
  out[7] = t0 - o3;
  out[1] = t1 + o2;
  out[6] = t1 - o2;
  out[2] = t2 + o1;
  out[5] = t2 - o1;
  out[3] = t3 + o0;
  out[4] = t3 - o0;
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
  BuildColorTables();
}

void CJpegDecoder::BuildColorTables() {
  for (int i = 0; i < 256; ++i) {
    const int x = i - 128;
    m_crToRed[i] = (91882 * x + 32768) >> 16;
    m_cbToBlue[i] = (116130 * x + 32768) >> 16;
    m_crToGreen[i] = -46802 * x;
    m_cbToGreen[i] = -22554 * x + 32768;
  }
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

// Columns first, then rows (the order of libjpeg's integer DCT, whose results this
// matches exactly); a block that is zero from zig-zag index `extent` on skips the
// columns that are all zero.
void CJpegDecoder::InverseDct(const int16_t* coef, int extent, BYTE* out) {
  if (extent <= 1) {
    const BYTE v = static_cast<BYTE>(Clamp255(((coef[0] * 4 + 16) >> 5) + 128));
    std::memset(out, v, 64);
    return;
  }
  int32_t ws[64];
  const int cols = kColsByExtent.cols[extent > 64 ? 64 : extent];
  if (cols < 8) std::memset(ws, 0, sizeof ws);
  for (int c = 0; c < cols; ++c) {
    const int16_t* in = coef + c;
    int32_t* w = ws + c;
    if ((in[8] | in[16] | in[24] | in[32] | in[40] | in[48] | in[56]) == 0) {
      const int32_t dc = in[0] * 4;
      for (int i = 0; i < 8; ++i) w[i * 8] = dc;
      continue;
    }
    int64_t o[8];
    Idct8(in[0], in[8], in[16], in[24], in[32], in[40], in[48], in[56], o);
    for (int i = 0; i < 8; ++i) w[i * 8] = static_cast<int32_t>((o[i] + 1024) >> 11);
  }
  for (int r = 0; r < 8; ++r) {
    const int32_t* w = ws + r * 8;
    BYTE* dst = out + r * 8;
    if (cols == 1 || (w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
      std::memset(dst, Clamp255(static_cast<int>((static_cast<int64_t>(w[0]) + 16) >> 5) + 128), 8);
      continue;
    }
    int64_t o[8];
    Idct8(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], o);
    for (int i = 0; i < 8; ++i) dst[i] = static_cast<BYTE>(Clamp255(static_cast<int>((o[i] + 131072) >> 18) + 128));
  }
}

// ---- Colour conversion -------------------------------------------------------------------------------

#define JPEG_PUT_RGB(dst, yy, red, green, blue) \
  do {                                          \
    (dst)[0] = static_cast<BYTE>(Clamp255((yy) + (red)));   \
    (dst)[1] = static_cast<BYTE>(Clamp255((yy) + (green))); \
    (dst)[2] = static_cast<BYTE>(Clamp255((yy) + (blue)));  \
    (dst)[3] = 0;                               \
  } while (0)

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
    for (int i = 0; i < 8; ++i, dst += 4) {
      const int green = (m_cbToGreen[cb[i]] + m_crToGreen[cr[i]]) >> 16;
      JPEG_PUT_RGB(dst, ys[i], m_crToRed[cr[i]], green, m_cbToBlue[cb[i]]);
    }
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
          const int red = m_crToRed[crh[i]];
          const int green = (m_cbToGreen[cbh[i]] + m_crToGreen[crh[i]]) >> 16;
          const int blue = m_cbToBlue[cbh[i]];
          JPEG_PUT_RGB(dst, ys[2 * i], red, green, blue);
          JPEG_PUT_RGB(dst + 4, ys[2 * i + 1], red, green, blue);
        }
      } else {
        for (int i = 0; i < 4; i += f / 2, dst += 4) {
          const int green = (m_cbToGreen[cbh[i]] + m_crToGreen[crh[i]]) >> 16;
          JPEG_PUT_RGB(dst, ys[2 * i], m_crToRed[crh[i]], green, m_cbToBlue[cbh[i]]);
        }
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
      const int red = m_crToRed[cr[i]];
      const int green = (m_cbToGreen[cb[i]] + m_crToGreen[cr[i]]) >> 16;
      const int blue = m_cbToBlue[cb[i]];
      JPEG_PUT_RGB(dst0, y0[i], red, green, blue);
      if (both) JPEG_PUT_RGB(dst1, y1[i], red, green, blue);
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
          const int red = m_crToRed[crh[i]];
          const int green = (m_cbToGreen[cbh[i]] + m_crToGreen[crh[i]]) >> 16;
          const int blue = m_cbToBlue[cbh[i]];
          JPEG_PUT_RGB(dst0, y0[2 * i], red, green, blue);
          JPEG_PUT_RGB(dst0 + 4, y0[2 * i + 1], red, green, blue);
          JPEG_PUT_RGB(dst1, y1[2 * i], red, green, blue);
          JPEG_PUT_RGB(dst1 + 4, y1[2 * i + 1], red, green, blue);
        }
      } else {
        for (int i = 0; i < 4; i += f / 2, dst0 += 4) {
          const int green = (m_cbToGreen[cbh[i]] + m_crToGreen[crh[i]]) >> 16;
          JPEG_PUT_RGB(dst0, y0[2 * i], m_crToRed[crh[i]], green, m_cbToBlue[cbh[i]]);
        }
      }
    }
  }
}
