// Progressive pictures: every scan adds to the coefficient buffers (one a component),
// which are dequantised MCU row by MCU row on output. Each block keeps beside its coefficients a
// mask of the zig-zag positions that are non-zero, so refinement scans walk only the
// coefficients they correct and find the zeros they skip with bit operations.
#include <cstring>

#include "jpeg_decoder.h"
#include "jpeg_internal.h"

using jpeg_detail::Cut16;
using jpeg_detail::kZigzag;

namespace {

enum { kDcFirst, kDcRefine, kAcFirst, kAcRefine };

// Zig-zag positions k and above (none when k > 63).
inline uint64_t PositionsFrom(int k) { return k > 63 ? 0 : ~uint64_t{0} << k; }

// Zig-zag positions below k (all when k > 63).
inline uint64_t PositionsBelow(int k) { return k > 63 ? ~uint64_t{0} : (uint64_t{1} << k) - 1; }

// Entry [n][byte]: the position of the byte's set bit that has n set bits below it (8
// when there is none).
struct NthBitTable {
  BYTE pos[8][256];
  constexpr NthBitTable() : pos() {
    for (int byte = 0; byte < 256; ++byte) {
      int n = 0;
      for (int i = 0; i < 8; ++i) pos[i][byte] = 8;
      for (int bit = 0; bit < 8; ++bit)
        if (byte & (1 << bit)) pos[n++][byte] = static_cast<BYTE>(bit);
    }
  }
};
constexpr NthBitTable kNthBit{};

// The position of the set bit of `bits` that has n set bits below it, or -1 when bits
// has no more than n set bits; without a loop over n, whose length would be as good as
// random.
inline int NthSetBit(uint64_t bits, int n) {
  if (n == 0) return bits ? __builtin_ctzll(bits) : -1;  // the common case, cheaply
  constexpr uint64_t kBytes = 0x0101010101010101ull;
  uint64_t counts = bits - ((bits >> 1) & 0x5555555555555555ull);
  counts = (counts & 0x3333333333333333ull) + ((counts >> 2) & 0x3333333333333333ull);
  counts = (counts + (counts >> 4)) & 0x0f0f0f0f0f0f0f0full;
  const uint64_t upTo = counts * kBytes;  // byte i: the set bits in bytes 0..i
  // High bit of byte i: more than n set bits in bytes 0..i (no byte carries: 64 + 127 < 256).
  const uint64_t beyond = (upTo + (127 - static_cast<uint64_t>(n)) * kBytes) & (kBytes << 7);
  if (beyond == 0) return -1;
  const int byteIndex = __builtin_ctzll(beyond) >> 3;
  const int below = static_cast<int>((upTo << 8) >> (8 * byteIndex)) & 0xff;
  return 8 * byteIndex + kNthBit.pos[n - below][(bits >> (8 * byteIndex)) & 0xff];
}

// Stores the coefficient at zig-zag position k; its mask bit follows (clear for a zero).
inline void StoreCoefficient(int16_t* block, uint64_t* nonzero, int k, int16_t value) {
  block[kZigzag[k]] = value;
  const uint64_t bit = uint64_t{1} << k;
  *nonzero = value ? (*nonzero | bit) : (*nonzero & ~bit);
}

}  // namespace

CJpegDecoder::CoefBuffer* CJpegDecoder::CreateCoefficientBuffer(int blocksX, int blocksY) {
  CoefBuffer* buffer = static_cast<CoefBuffer*>(Alloc(sizeof(CoefBuffer)));
  const size_t blocks = static_cast<size_t>(blocksX) * static_cast<size_t>(blocksY);
  buffer->blocksX = blocksX;
  buffer->blocksY = blocksY;
  buffer->dc = static_cast<int16_t*>(Alloc(blocks * sizeof(int16_t)));
  buffer->ac = static_cast<int16_t*>(Alloc(blocks * 64 * sizeof(int16_t), false));
  buffer->nonzero = static_cast<uint64_t*>(Alloc(blocks * sizeof(uint64_t)));
  return buffer;
}

size_t CJpegDecoder::CoefficientIndex(const CoefBuffer* buffer, int x, int y) {
  if (!buffer || x < 0 || y < 0 || x >= buffer->blocksX || y >= buffer->blocksY) Fail(JPEG_ERR_BLOCK_RANGE);
  return static_cast<size_t>(y) * static_cast<size_t>(buffer->blocksX) + static_cast<size_t>(x);
}

void CJpegDecoder::DecodeAllScans() {
  for (int c = 0; c < m_nComps; ++c)
    m_pCoef[c] = CreateCoefficientBuffer(m_compH[c] * m_nFrameMcusPerRow, m_compV[c] * m_nFrameMcusPerCol);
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

// Calls decode(component, index of the block in the component's buffer) for every block
// of the scan in stream order, with the restarts between MCUs.
template <typename Decode>
void CJpegDecoder::ForEachScanBlock(Decode decode) {
  if (m_nScanComps == 1) {
    // One component (every AC scan): its blocks row by row, an MCU each.
    const int c = m_scanComp[0];
    const CoefBuffer* buffer = m_pCoef[c];
    CoefficientIndex(buffer, m_nMcusPerRow - 1, m_nMcusPerCol - 1);  // the scan fits the buffer
    for (int y = 0; y < m_nMcusPerCol; ++y) {
      size_t index = static_cast<size_t>(y) * static_cast<size_t>(buffer->blocksX);
      for (int x = 0; x < m_nMcusPerRow; ++x, ++index) {
        if (m_nRestartInterval && m_nRestartsLeft == 0) ProcessRestart();
        decode(c, index);
        --m_nRestartsLeft;
      }
    }
    return;
  }
  for (int my = 0; my < m_nMcusPerCol; ++my) {
    for (int mx = 0; mx < m_nMcusPerRow; ++mx) {
      if (m_nRestartInterval && m_nRestartsLeft == 0) ProcessRestart();
      for (int i = 0; i < m_nScanComps; ++i) {
        const int c = m_scanComp[i];
        CoefBuffer* buffer = m_pCoef[c];
        for (int j = 0; j < m_compV[c]; ++j) {
          for (int ii = 0; ii < m_compH[c]; ++ii) {
            decode(c, CoefficientIndex(buffer, mx * m_compH[c] + ii, my * m_compV[c] + j));
          }
        }
      }
      --m_nRestartsLeft;
    }
  }
}

void CJpegDecoder::DecodeProgressiveScan(int procedure) {
  switch (procedure) {
    case kDcFirst:
      ForEachScanBlock([this](int c, size_t index) { DecodeDcFirst(c, m_pCoef[c]->dc + index); });
      break;
    case kDcRefine:
      ForEachScanBlock([this](int c, size_t index) { DecodeDcRefine(m_pCoef[c]->dc + index); });
      break;
    case kAcFirst:
      ForEachScanBlock([this](int c, size_t index) {
        // A block inside an end-of-band run gets nothing.
        if (m_nEobRun > 0)
          --m_nEobRun;
        else
          DecodeAcFirst(c, m_pCoef[c]->ac + index * 64, m_pCoef[c]->nonzero + index);
      });
      break;
    default: {
      const uint64_t band = PositionsFrom(m_nSpectralStart) & PositionsBelow(m_nSpectralEnd + 1);
      ForEachScanBlock([this, band](int c, size_t index) {
        // Nor does one inside a run that has no coefficient of the band to correct.
        if (m_nEobRun > 0 && (m_pCoef[c]->nonzero[index] & band) == 0)
          --m_nEobRun;
        else
          DecodeAcRefine(c, m_pCoef[c]->ac + index * 64, m_pCoef[c]->nonzero + index);
      });
      break;
    }
  }
}

void CJpegDecoder::DecodeDcFirst(int c, int16_t* dc) {
  *dc = Cut16(DecodeDcValue(c, m_compDc[c]) << m_nAl);
}

void CJpegDecoder::DecodeDcRefine(int16_t* dc) {
  if (GetBit()) *dc = Cut16(static_cast<uint16_t>(*dc) | (1u << m_nAl));
}

// A block outside an end-of-band run.
void CJpegDecoder::DecodeAcFirst(int c, int16_t* block, uint64_t* nonzero) {
  const HuffTable* t = m_compAc[c];
  for (int k = m_nSpectralStart; k <= m_nSpectralEnd;) {
    int value;
    const int at = DecodeAcRun(t, k, &value);
    if (at < 0) {
      const int r = -1 - at;
      m_nEobRun = 1 << r;
      if (r) m_nEobRun += GetBits(r);
      --m_nEobRun;
      break;
    }
    if (value) StoreCoefficient(block, nonzero, at, Cut16(static_cast<uint32_t>(value) << m_nAl));
    k = at + 1;
  }
}

// One correction bit for each coefficient of `positions` (non-zero ones), in zig-zag
// order: a set bit adds 1 << Al away from zero unless that bit is already set. The bits
// are taken straight from a local copy of the bit buffer.
inline void CJpegDecoder::RefineNonzero(int16_t* block, uint64_t positions) {
  if (!positions) return;
  const int p1 = 1 << m_nAl;
  uint64_t bits = m_bitBuf;
  int count = m_bitCount;
  for (; positions; positions &= positions - 1) {
    if (count == 0) {
      m_bitBuf = 0;
      m_bitCount = 0;
      FillBits();
      bits = m_bitBuf;
      count = m_bitCount;
    }
    const uint32_t bit = static_cast<uint32_t>(bits >> 63);
    bits <<= 1;
    --count;
    // Branch-free: the bits are as good as random.
    int16_t* coef = &block[kZigzag[__builtin_ctzll(positions)]];
    const int value = *coef;
    const int apply = -static_cast<int>(bit & static_cast<uint32_t>((value & p1) == 0));
    *coef = Cut16(static_cast<uint32_t>(value + ((value >= 0 ? p1 : -p1) & apply)));
  }
  m_bitBuf = bits;
  m_bitCount = count;
}

void CJpegDecoder::DecodeAcRefine(int c, int16_t* block, uint64_t* nonzero) {
  const int p1 = 1 << m_nAl;
  const int se = m_nSpectralEnd;
  const uint64_t band = PositionsFrom(m_nSpectralStart) & PositionsBelow(se + 1);
  int k = m_nSpectralStart;
  if (m_nEobRun == 0) {
    const HuffTable* t = m_compAc[c];
    for (; k <= se; ++k) {
      const int rs = DecodeHuffman(t);
      const int r = rs >> 4;
      const int s = rs & 15;
      int value = 0;
      if (s) {
        if (s != 1) Fail(JPEG_ERR_BAD_DATA);
        value = GetBit() ? p1 : -p1;
      } else if (r != 15) {
        m_nEobRun = 1 << r;
        if (r) m_nEobRun += GetBits(r);
        break;
      }
      // The new value lands on the (r + 1)th zero from k (past the band when there are
      // fewer); the non-zero coefficients passed on the way get their correction bits.
      const uint64_t ahead = band & PositionsFrom(k);
      const int zero = NthSetBit(ahead & ~*nonzero, r);
      const int landing = zero >= 0 ? zero : se + 1;
      RefineNonzero(block, ahead & *nonzero & PositionsBelow(landing));
      k = landing;
      if (value && k < 64) StoreCoefficient(block, nonzero, k, Cut16(static_cast<uint32_t>(value)));
    }
  }
  if (m_nEobRun > 0) {
    RefineNonzero(block, band & *nonzero & PositionsFrom(k));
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
      const CoefBuffer* buffer = m_pCoef[c];
      for (int j = 0; j < v; ++j) {
        for (int i = 0; i < h; ++i, ++b, dst += 64, ++extent) {
          const size_t index = CoefficientIndex(buffer, mcu * h + i, m_nextBlockRow[c] + j);
          const int16_t* coef = buffer->ac + index * 64;
          std::memset(dst, 0, 64 * sizeof(int16_t));
          dst[0] = Cut16(static_cast<uint32_t>(buffer->dc[index]) * q[0]);
          int last = 0;
          for (uint64_t left = buffer->nonzero[index]; left; left &= left - 1) {
            last = __builtin_ctzll(left);
            const int pos = kZigzag[last];
            dst[pos] = Cut16(static_cast<uint32_t>(coef[pos]) * q[last]);
          }
          *extent = static_cast<BYTE>(last + 1);
        }
      }
    }
  }
  for (int c = 0; c < m_nComps; ++c) m_nextBlockRow[c] += m_nComps == 1 ? 1 : m_compV[c];
}
