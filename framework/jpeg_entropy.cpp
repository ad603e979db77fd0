// Entropy decoding: the bit reader over the scan data, Huffman tables, scan start and
// geometry, sequential MCU rows and restarts.
#include <climits>
#include <cstring>

#include "jpeg_decoder.h"
#include "jpeg_internal.h"

using jpeg_detail::Cut16;
using jpeg_detail::Extend;
using jpeg_detail::kZigzag;

// ---- Bit reader ---------------------------------------------------------------------------

// The next byte of scan data. A stuffed FF 00 reads as FF; a marker is left unread and
// reads as FF for as long as nobody deals with it, so the rest of the scan is 1-bits;
// so is an exhausted stream.
int CJpegDecoder::GetEntropyByte() {
  if (m_nInLeft == 0) {
    if (m_bEndOfStream) return 0xFF;
    FillInputBuffer();
    if (m_nInLeft == 0) return 0xFF;
  }
  int b = *m_pIn;
  if (b != 0xFF) {
    ++m_pIn;
    --m_nInLeft;
    return b;
  }
  if (m_nInLeft >= 2) {
    if (m_pIn[1] == 0) {
      m_pIn += 2;
      m_nInLeft -= 2;
    }
    return 0xFF;
  }
  // The FF is the last byte of the buffer. At the end of the stream nothing follows it:
  // it stays unread. Otherwise keep it in the reserve and look behind it.
  if (m_bEndOfStream) return 0xFF;
  ++m_pIn;
  --m_nInLeft;
  FillInputBuffer();
  if (m_nInLeft > 0 && *m_pIn == 0) {
    ++m_pIn;
    --m_nInLeft;
    return 0xFF;
  }
  PutBack(0xFF);
  return 0xFF;
}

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

void CJpegDecoder::StartEntropyBits() {
  // Header fields are read in whole bytes, so nothing read ahead needs to go back.
  m_nPendingNibble = -1;
  m_bitBuf = 0;
  m_bitCount = 0;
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

// ---- Huffman tables -------------------------------------------------------------------------

void CJpegDecoder::BuildHuffmanLookup(int index) {
  if (!m_pHuff[index]) m_pHuff[index] = static_cast<HuffTable*>(Alloc(sizeof(HuffTable)));
  HuffTable* t = m_pHuff[index];
  std::memset(t, 0, sizeof *t);
  const BYTE* counts = m_pHuffCounts[index];
  const BYTE* symbols = m_pHuffSymbols[index];
  std::memcpy(t->symbols, symbols, 256);
  int code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    const int n = counts[len];
    t->valOffset[len] = k - code;
    t->maxCode[len] = n ? code + n - 1 : -1;
    for (int i = 0; i < n; ++i, ++k, ++code) {
      // Over-subscribed counts would give codes that do not fit their length.
      if (code >= (1 << len)) Fail(JPEG_ERR_HUFF_SEGMENT);
      const int sym = symbols[k];
      t->codeLength[sym] = static_cast<BYTE>(len);
      if (len <= 9) {
        const int first = code << (9 - len);
        const int count = 1 << (9 - len);
        for (int j = 0; j < count; ++j) t->fast[first + j] = static_cast<uint16_t>((len << 8) | sym);
      }
    }
    code <<= 1;
  }
  t->maxCode[17] = INT_MAX;
  if (index >= 4) {
    for (int p = 0; p < 512; ++p) {
      const int e = t->fast[p];
      const int len = e >> 8;
      const int run = (e >> 4) & 15;
      const int size = e & 15;
      if (len == 0 || size == 0 || len + size > 9) continue;
      const int v = (p >> (9 - len - size)) & ((1 << size) - 1);
      t->fastAc[p] = Extend(v, size) * 65536 + (run << 8) + len + size;
    }
  }
}

int CJpegDecoder::DecodeHuffmanSlow(const HuffTable* t) {
  for (int len = 10; len <= 16; ++len) {
    const int code = static_cast<int>(m_bitBuf >> (64 - len));
    if (code <= t->maxCode[len]) {
      m_bitBuf <<= len;
      m_bitCount -= len;
      return t->symbols[(t->valOffset[len] + code) & 255];
    }
  }
  // Bits that are no code read as symbol 0.
  const int len = t->codeLength[0];
  m_bitBuf <<= len;
  m_bitCount -= len;
  return 0;
}

inline int CJpegDecoder::DecodeHuffman(const HuffTable* t) {
  if (m_bitCount < 16) FillBits();
  const int e = t->fast[m_bitBuf >> 55];
  if (e >> 8) {
    const int len = e >> 8;
    m_bitBuf <<= len;
    m_bitCount -= len;
    return e & 255;
  }
  return DecodeHuffmanSlow(t);
}

// ---- Scans ---------------------------------------------------------------------------------------

void CJpegDecoder::ComputeScanGeometry() {
  int hmax = 1, vmax = 1;
  for (int c = 0; c < m_nComps; ++c) {
    if (m_compH[c] > hmax) hmax = m_compH[c];
    if (m_compV[c] > vmax) vmax = m_compV[c];
  }
  for (int c = 0; c < m_nComps; ++c) {
    const int w = (m_compH[c] * m_nWidth + hmax - 1) / hmax;
    const int h = (m_compV[c] * m_nHeight + vmax - 1) / vmax;
    m_compBlocksX[c] = (w + 7) / 8;
    m_compBlocksY[c] = (h + 7) / 8;
  }
  if (m_nScanComps == 1) {
    const int c = m_scanComp[0];
    m_nMcusPerRow = m_compBlocksX[c];
    m_nMcusPerCol = m_compBlocksY[c];
    m_nBlocksPerMcu = 1;
    m_mcuOrg[0] = c;
    return;
  }
  m_nMcusPerRow = ((m_nWidth + 7) / 8 + hmax - 1) / hmax;
  m_nMcusPerCol = ((m_nHeight + 7) / 8 + vmax - 1) / vmax;
  m_nBlocksPerMcu = 0;
  for (int i = 0; i < m_nScanComps; ++i) {
    const int c = m_scanComp[i];
    const int n = m_compH[c] * m_compV[c];
    if (m_nBlocksPerMcu + n > kMaxMcuBlocks) Fail(JPEG_ERR_BLOCK_RANGE);
    for (int j = 0; j < n; ++j) m_mcuOrg[m_nBlocksPerMcu++] = c;
  }
}

void CJpegDecoder::PrepareHuffmanTables() {
  for (int i = 0; i < m_nScanComps; ++i) {
    // Selectors index arrays of four tables of each class.
    if (m_nSpectralStart == 0 && (m_scanDcTable[i] > 3 || !m_pHuffCounts[m_scanDcTable[i]]))
      Fail(JPEG_ERR_NO_HUFF_TABLE);
    if (m_nSpectralEnd > 0 && (m_scanAcTable[i] > 7 || !m_pHuffCounts[m_scanAcTable[i]]))
      Fail(JPEG_ERR_NO_HUFF_TABLE);
  }
  for (int index = 0; index < 8; ++index)
    if (m_pHuffCounts[index]) BuildHuffmanLookup(index);
  for (int i = 0; i < m_nScanComps; ++i) {
    const int c = m_scanComp[i];
    m_compDc[c] = m_scanDcTable[i] <= 3 ? m_pHuff[m_scanDcTable[i]] : nullptr;
    m_compAc[c] = m_scanAcTable[i] <= 7 ? m_pHuff[m_scanAcTable[i]] : nullptr;
  }
  for (int b = 0; b < m_nBlocksPerMcu; ++b) {
    m_blockDc[b] = m_compDc[m_mcuOrg[b]];
    m_blockAc[b] = m_compAc[m_mcuOrg[b]];
  }
}

void CJpegDecoder::CheckQuantTables() {
  for (int i = 0; i < m_nScanComps; ++i) {
    const int q = m_compQuant[m_scanComp[i]];
    if (q > 3 || !m_pQuant[q]) Fail(JPEG_ERR_NO_QUANT_TABLE);
  }
  for (int b = 0; b < m_nBlocksPerMcu; ++b) m_blockQuant[b] = m_pQuant[m_compQuant[m_mcuOrg[b]]];
}

BOOL CJpegDecoder::StartScan() {
  if (!FindNextScan()) return FALSE;
  ComputeScanGeometry();
  PrepareHuffmanTables();
  CheckQuantTables();
  std::memset(m_dcPred, 0, sizeof m_dcPred);
  m_nEobRun = 0;
  if (m_nRestartInterval) {
    m_nRestartsLeft = m_nRestartInterval;
    m_nNextRestart = 0;
  }
  StartEntropyBits();
  return TRUE;
}

void CJpegDecoder::StartSequential() {
  if (!StartScan()) Fail(JPEG_ERR_MARKER_ORDER);
  // The MCU-row buffers hold every frame component once; a first scan of another
  // layout would decode more blocks per MCU than they hold.
  if (m_nScanComps != m_nComps || m_nBlocksPerMcu != m_nFrameBlocksPerMcu || m_nMcusPerRow != m_nFrameMcusPerRow)
    Fail(JPEG_ERR_MARKER_ORDER);
}

void CJpegDecoder::ProcessRestart() {
  int budget = 1536;
  int c;
  do {
    if (budget-- == 0) Fail(JPEG_ERR_RESTART_MARKER);
    c = GetByte();
  } while (c != 0xFF);
  do {
    if (budget-- == 0) Fail(JPEG_ERR_RESTART_MARKER);
    c = GetByte();
  } while (c == 0xFF);
  if (c != 0xD0 + m_nNextRestart) Fail(JPEG_ERR_RESTART_MARKER);
  std::memset(m_dcPred, 0, sizeof m_dcPred);
  m_nRestartsLeft = m_nRestartInterval;
  m_nEobRun = 0;
  m_nNextRestart = (m_nNextRestart + 1) & 7;
  m_bitBuf = 0;
  m_bitCount = 0;
}

void CJpegDecoder::DecodeMcuRow() {
  const int bpm = m_nBlocksPerMcu;
  int16_t* coef = m_pBlocks;
  BYTE* extent = m_zeroExtent;
  for (int mcu = 0; mcu < m_nMcusPerRow; ++mcu) {
    if (m_nRestartInterval && m_nRestartsLeft == 0) ProcessRestart();
    for (int b = 0; b < bpm; ++b, coef += 64, ++extent) {
      const int comp = m_mcuOrg[b];
      const uint16_t* q = m_blockQuant[b];
      const HuffTable* ac = m_blockAc[b];
      // Clear only what the block's previous use may have written.
      const int old = *extent;
      if (old > 16) {
        std::memset(coef, 0, 64 * sizeof(int16_t));
      } else {
        for (int i = 1; i < old; ++i) coef[kZigzag[i]] = 0;
      }

      int s = DecodeHuffman(m_blockDc[b]);
      int diff = 0;
      if (s) {
        if (s > 15) Fail(JPEG_ERR_BAD_DATA);
        diff = Extend(GetBits(s), s);
      }
      m_dcPred[comp] = static_cast<int32_t>(static_cast<uint32_t>(m_dcPred[comp]) + static_cast<uint32_t>(diff));
      coef[0] = Cut16(static_cast<uint32_t>(m_dcPred[comp]) * q[0]);

      int k = 1;
      while (k < 64) {
        if (m_bitCount < 32) FillBits();
        const int32_t fe = ac->fastAc[m_bitBuf >> 55];
        if (fe) {
          k += (fe >> 8) & 15;
          if (k > 63) Fail(JPEG_ERR_BAD_DATA);
          const int bits = fe & 255;
          m_bitBuf <<= bits;
          m_bitCount -= bits;
          coef[kZigzag[k]] = Cut16(static_cast<uint32_t>(fe >> 16) * q[k]);
          ++k;
          continue;
        }
        const int rs = DecodeHuffman(ac);
        const int r = rs >> 4;
        s = rs & 15;
        if (s) {
          k += r;
          if (k > 63) Fail(JPEG_ERR_BAD_DATA);
          const int v = Extend(GetBits(s), s);
          coef[kZigzag[k]] = Cut16(static_cast<uint32_t>(v) * q[k]);
        } else if (r == 15) {
          k += 15;
          if (k > 63) Fail(JPEG_ERR_BAD_DATA);
        } else {
          break;
        }
        ++k;
      }
      *extent = static_cast<BYTE>(k);
    }
    --m_nRestartsLeft;
  }
}

void CJpegDecoder::FinishDecoding() {
  if (!m_bProgressive) {
    m_nPendingNibble = -1;
    ProcessMarkers();
  }
  m_nBytesConsumed = m_nTotalRead - m_nInLeft;
}

// ---- Progressive scans ----------------------------------------------------------------------------

enum { kDcFirst, kDcRefine, kAcFirst, kAcRefine };

CJpegDecoder::CoefBuffer* CJpegDecoder::CreateCoefficientBuffer(int blocksX, int blocksY, int blockW, int blockH) {
  CoefBuffer* buffer = static_cast<CoefBuffer*>(Alloc(sizeof(CoefBuffer)));
  buffer->blocksX = blocksX;
  buffer->blocksY = blocksY;
  buffer->blockW = blockW;
  buffer->blockH = blockH;
  buffer->blockBytes = blockW * blockH * 2;
  buffer->data = static_cast<int16_t*>(
      Alloc(static_cast<size_t>(blocksX) * static_cast<size_t>(blocksY) * static_cast<size_t>(buffer->blockBytes)));
  return buffer;
}

int16_t* CJpegDecoder::CoefficientBlock(CoefBuffer* buffer, int x, int y) {
  if (!buffer || x < 0 || y < 0 || x >= buffer->blocksX || y >= buffer->blocksY) Fail(JPEG_ERR_BLOCK_RANGE);
  return buffer->data + (static_cast<size_t>(y) * buffer->blocksX + x) * (buffer->blockBytes / 2);
}

void CJpegDecoder::DecodeAllScans() {
  for (int c = 0; c < m_nComps; ++c) {
    const int bx = m_compH[c] * m_nFrameMcusPerRow;
    const int by = m_compV[c] * m_nFrameMcusPerCol;
    m_pDcCoef[c] = CreateCoefficientBuffer(bx, by, 1, 1);
    m_pAcCoef[c] = CreateCoefficientBuffer(bx, by, 8, 8);
  }
  while (StartScan()) {
    const int ss = m_nSpectralStart;
    const int se = m_nSpectralEnd;
    if (ss > se || se > 63 || (ss == 0 && se != 0) || (ss > 0 && m_nScanComps != 1)) Fail(JPEG_ERR_SPECTRAL_RANGE);
    if (m_nAh != 0 && m_nAl != m_nAh - 1) Fail(JPEG_ERR_APPROXIMATION);
    const int procedure = ss > 0 ? (m_nAh ? kAcRefine : kAcFirst) : (m_nAh ? kDcRefine : kDcFirst);
    DecodeProgressiveScan(procedure);
    m_nPendingNibble = -1;
  }
  m_nScanComps = m_nComps;
  for (int c = 0; c < m_nComps; ++c) m_scanComp[c] = c;
  ComputeScanGeometry();
  // Every component is dequantised on output, also one that no scan named.
  for (int c = 0; c < m_nComps; ++c)
    if (m_compQuant[c] > 3 || !m_pQuant[m_compQuant[c]]) Fail(JPEG_ERR_NO_QUANT_TABLE);
}

void CJpegDecoder::DecodeProgressiveScan(int procedure) {
  for (int my = 0; my < m_nMcusPerCol; ++my) {
    for (int mx = 0; mx < m_nMcusPerRow; ++mx) {
      if (m_nRestartInterval && m_nRestartsLeft == 0) ProcessRestart();
      for (int i = 0; i < m_nScanComps; ++i) {
        const int c = m_scanComp[i];
        const int h = m_nScanComps == 1 ? 1 : m_compH[c];
        const int v = m_nScanComps == 1 ? 1 : m_compV[c];
        for (int j = 0; j < v; ++j) {
          for (int ii = 0; ii < h; ++ii) {
            const int x = mx * h + ii;
            const int y = my * v + j;
            switch (procedure) {
              case kDcFirst: DecodeDcFirst(c, x, y); break;
              case kDcRefine: DecodeDcRefine(c, x, y); break;
              case kAcFirst: DecodeAcFirst(c, x, y); break;
              default: DecodeAcRefine(c, x, y); break;
            }
          }
        }
      }
      --m_nRestartsLeft;
    }
  }
}

void CJpegDecoder::DecodeDcFirst(int c, int x, int y) {
  int16_t* block = CoefficientBlock(m_pDcCoef[c], x, y);
  const int s = DecodeHuffman(m_compDc[c]);
  int diff = 0;
  if (s) {
    if (s > 15) Fail(JPEG_ERR_BAD_DATA);
    diff = Extend(GetBits(s), s);
  }
  m_dcPred[c] = static_cast<int32_t>(static_cast<uint32_t>(m_dcPred[c]) + static_cast<uint32_t>(diff));
  *block = Cut16(static_cast<uint32_t>(m_dcPred[c]) << m_nAl);
}

void CJpegDecoder::DecodeDcRefine(int c, int x, int y) {
  int16_t* block = CoefficientBlock(m_pDcCoef[c], x, y);
  if (GetBit()) *block = Cut16(static_cast<uint16_t>(*block) | (1u << m_nAl));
}

void CJpegDecoder::DecodeAcFirst(int c, int x, int y) {
  int16_t* block = CoefficientBlock(m_pAcCoef[c], x, y);
  if (m_nEobRun > 0) {
    --m_nEobRun;
    return;
  }
  const HuffTable* t = m_compAc[c];
  for (int k = m_nSpectralStart; k <= m_nSpectralEnd; ++k) {
    if (m_bitCount < 32) FillBits();
    const int32_t fe = t->fastAc[m_bitBuf >> 55];
    if (fe) {
      k += (fe >> 8) & 15;
      if (k > 63) Fail(JPEG_ERR_BAD_DATA);
      const int bits = fe & 255;
      m_bitBuf <<= bits;
      m_bitCount -= bits;
      block[kZigzag[k]] = Cut16(static_cast<uint32_t>(fe >> 16) << m_nAl);
      continue;
    }
    const int rs = DecodeHuffman(t);
    const int r = rs >> 4;
    const int s = rs & 15;
    if (s) {
      k += r;
      if (k > 63) Fail(JPEG_ERR_BAD_DATA);
      const int v = Extend(GetBits(s), s);
      block[kZigzag[k]] = Cut16(static_cast<uint32_t>(v) << m_nAl);
    } else if (r == 15) {
      k += 15;
      if (k > 63) Fail(JPEG_ERR_BAD_DATA);
    } else {
      m_nEobRun = 1 << r;
      if (r) m_nEobRun += GetBits(r);
      --m_nEobRun;
      break;
    }
  }
}

void CJpegDecoder::DecodeAcRefine(int c, int x, int y) {
  int16_t* block = CoefficientBlock(m_pAcCoef[c], x, y);
  const int p1 = 1 << m_nAl;
  const int m1 = -p1;
  const int se = m_nSpectralEnd;
  int k = m_nSpectralStart;
  if (m_nEobRun == 0) {
    const HuffTable* t = m_compAc[c];
    for (; k <= se; ++k) {
      const int rs = DecodeHuffman(t);
      int r = rs >> 4;
      const int s = rs & 15;
      int value = 0;
      if (s) {
        if (s != 1) Fail(JPEG_ERR_BAD_DATA);
        value = GetBit() ? p1 : m1;
      } else if (r != 15) {
        m_nEobRun = 1 << r;
        if (r) m_nEobRun += GetBits(r);
        break;
      }
      // Walk the band: correction bits for coefficients that have a history, and
      // r zero positions skipped before the new value lands.
      do {
        int16_t* coef = &block[kZigzag[k]];
        if (*coef != 0) {
          if (GetBit() && (*coef & p1) == 0) *coef = Cut16(static_cast<uint32_t>(*coef + (*coef >= 0 ? p1 : m1)));
        } else if (--r < 0) {
          break;
        }
        ++k;
      } while (k <= se);
      if (value && k < 64) block[kZigzag[k]] = Cut16(static_cast<uint32_t>(value));
    }
  }
  if (m_nEobRun > 0) {
    for (; k <= se; ++k) {
      int16_t* coef = &block[kZigzag[k]];
      if (*coef != 0 && GetBit() && (*coef & p1) == 0)
        *coef = Cut16(static_cast<uint32_t>(*coef + (*coef >= 0 ? p1 : m1)));
    }
    --m_nEobRun;
  }
}

void CJpegDecoder::LoadMcuRowFromCoefficients() {
  const int bpm = m_nBlocksPerMcu;
  int16_t* dst = m_pBlocks;
  BYTE* extent = m_zeroExtent;
  for (int mcu = 0; mcu < m_nMcusPerRow; ++mcu) {
    int b = 0;
    while (b < bpm) {
      const int c = m_mcuOrg[b];
      const int h = bpm == 1 ? 1 : m_compH[c];
      const int v = bpm == 1 ? 1 : m_compV[c];
      const uint16_t* q = m_pQuant[m_compQuant[c]];
      for (int j = 0; j < v; ++j) {
        for (int i = 0; i < h; ++i, ++b, dst += 64, ++extent) {
          const int x = mcu * h + i;
          const int y = m_nextBlockRow[c] + j;
          const int16_t* ac = CoefficientBlock(m_pAcCoef[c], x, y);
          const int16_t* dc = CoefficientBlock(m_pDcCoef[c], x, y);
          int hi = 63;
          while (hi > 0 && ac[kZigzag[hi]] == 0) --hi;
          std::memset(dst, 0, 64 * sizeof(int16_t));
          dst[0] = Cut16(static_cast<uint32_t>(*dc) * q[0]);
          for (int k = 1; k <= hi; ++k) dst[kZigzag[k]] = Cut16(static_cast<uint32_t>(ac[kZigzag[k]]) * q[k]);
          *extent = static_cast<BYTE>(hi + 1);
        }
      }
    }
  }
  for (int c = 0; c < m_nComps; ++c) m_nextBlockRow[c] += m_nComps == 1 ? 1 : m_compV[c];
}
