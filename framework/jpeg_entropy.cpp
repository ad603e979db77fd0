// Entropy decoding: the scan data's bytes, Huffman tables, scan start and geometry,
// sequential MCU rows and restarts. The bit reader's inline parts are in
// jpeg_internal.h, shared with the progressive scans.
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

void CJpegDecoder::StartEntropyBits() {
  // Header fields are read in whole bytes, so nothing read ahead needs to go back.
  m_nPendingNibble = -1;
  m_bitBuf = 0;
  m_bitCount = 0;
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
      if (len <= HuffTable::kFastBits) {
        const int first = code << (HuffTable::kFastBits - len);
        const int count = 1 << (HuffTable::kFastBits - len);
        for (int j = 0; j < count; ++j) t->fast[first + j] = static_cast<uint16_t>((len << 8) | sym);
      }
    }
    code <<= 1;
  }
  t->maxCode[17] = INT_MAX;
  if (index >= 4) {
    for (int p = 0; p < HuffTable::kFastSize; ++p) {
      const int e = t->fast[p];
      const int len = e >> 8;
      const int run = (e >> 4) & 15;
      const int size = e & 15;
      if (len == 0 || size == 0 || len + size > HuffTable::kFastBits) continue;
      const int v = (p >> (HuffTable::kFastBits - len - size)) & ((1 << size) - 1);
      t->fastAc[p] = Extend(v, size) * 65536 + (run << 8) + len + size;
    }
  }
}

int CJpegDecoder::DecodeHuffmanSlow(const HuffTable* t) {
  for (int len = HuffTable::kFastBits + 1; len <= 16; ++len) {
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
  // A table's lookup is built once after each definition of it (all of them, so that a
  // damaged one fails here whether or not this scan uses it).
  for (int index = 0; index < 8; ++index)
    if (m_pHuffCounts[index] && (m_nHuffChanged & (1 << index))) BuildHuffmanLookup(index);
  m_nHuffChanged = 0;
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

      coef[0] = Cut16(DecodeDcValue(comp, m_blockDc[b]) * q[0]);

      int k = 1;
      while (k < 64) {
        int value;
        const int at = DecodeAcRun(ac, k, &value);
        if (at < 0) break;
        if (value) coef[kZigzag[at]] = Cut16(static_cast<uint32_t>(value) * q[at]);
        k = at + 1;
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
