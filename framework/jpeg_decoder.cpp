// The decoder object, its error exit and memory, the input stream and buffer, and the
// marker parser with its table, frame, restart and scan segments.
#include "jpeg_decoder.h"

#include <cstdlib>
#include <cstring>

#include "jpeg_internal.h"

namespace jpeg_detail {
// The 16 entries after the first 64 all repeat 63, so an index up to 79 still gives a position
// inside a 64-coefficient block.
const BYTE kZigzag[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};
}  // namespace jpeg_detail

// ---- Memory stream -----------------------------------------------------------------------

CJpegMemoryStream::CJpegMemoryStream(const void* data, int size)
    : m_nSize(data && size > 0 ? size : 0), m_pData(static_cast<const BYTE*>(data)) {}

// Copies from m_nPos onward and reports the end once a read comes up short. For example, 10 bytes
// read 4 at a time give 4, 4, then 2 with the end set. A read that stops exactly at the last byte
// does not set the end; the next call returns 0 and sets it.
int CJpegMemoryStream::Read(BYTE* buffer, int maxCount, BOOL* endOfStream) {
  if (m_bEnd) {
    *endOfStream = TRUE;
    return 0;
  }
  // A negative count acts as zero: nothing is copied and, since 0 is not below 0, the end is not
  // set.
  if (maxCount < 0) maxCount = 0;
  int n = m_nSize - m_nPos;
  if (n > maxCount) n = maxCount;
  if (n > 0) std::memcpy(buffer, m_pData + m_nPos, static_cast<size_t>(n));
  m_nPos += n;
  if (n < maxCount) {
    m_bEnd = TRUE;
    *endOfStream = TRUE;
  }
  return n;
}

// ---- Life ----------------------------------------------------------------------------------

CJpegDecoder::CJpegDecoder(CJpegInputStream* stream) {
  // Set outside the guarded part, so it keeps its default of 1 even when header parsing fails.
  m_nReduction = 1;
  // Any Fail during Reset or header parsing jumps back here with setjmp returning 1. The
  // constructor then simply returns with m_nError set and every allocation and the stream already
  // released; callers see this through GetErrorCode.
  if (setjmp(m_jmp) == 0) {
    Reset(stream);
    ReadHeadersToFrame();
  }
}

// FreeAll clears the stream pointer and every slot, so running it again after Release closes
// nothing twice.
CJpegDecoder::~CJpegDecoder() { FreeAll(); }

void CJpegDecoder::Release() { FreeAll(); }

void CJpegDecoder::SetReductionFactor(int factor) {
  if (factor == 1 || factor == 2 || factor == 4 || factor == 8) m_nReduction = factor;
}

// Every pointer and slot is cleared before the first read, because FillInputBuffer can Fail, and
// Fail's FreeAll walks these arrays.
void CJpegDecoder::Reset(CJpegInputStream* stream) {
  m_nWidth = m_nHeight = 0;
  m_bProgressive = FALSE;
  std::memset(m_pHuffCounts, 0, sizeof m_pHuffCounts);
  std::memset(m_pHuffSymbols, 0, sizeof m_pHuffSymbols);
  m_nHuffChanged = 0;
  std::memset(m_pQuant, 0, sizeof m_pQuant);
  m_nKind = m_nComps = 0;
  m_nScanComps = 0;
  std::memset(m_pSlots, 0, sizeof m_pSlots);
  std::memset(m_pHuff, 0, sizeof m_pHuff);
  std::memset(m_pCoef, 0, sizeof m_pCoef);
  m_pBlocks = nullptr;
  m_pSamples = nullptr;
  m_pRowBuf[0] = m_pRowBuf[1] = nullptr;
  m_nEobRun = 0;
  m_nRestartInterval = m_nRestartsLeft = m_nNextRestart = 0;
  m_nError = 0;
  m_bStarted = FALSE;
  m_nTotalRead = 0;
  m_nBytesConsumed = 0;
  m_bEndOfStream = FALSE;
  m_bMarkerToggle = 0;
  m_nPendingNibble = -1;
  m_bitBuf = 0;
  m_bitCount = 0;

  m_pStream = stream;
  // The stream is opened before the first fill, which leaves up to kInputSize bytes ready for
  // FindStartOfImage.
  if (m_pStream) m_pStream->Open();
  FillInputBuffer();
  std::memset(m_zeroExtent, 64, sizeof m_zeroExtent);
}

// The code is stored before FreeAll so it survives the cleanup. FreeAll closes the stream, and the
// jump lands at whichever setjmp last filled m_jmp, with the value 1.
void CJpegDecoder::Fail(int code) {
  m_nError = code;
  FreeAll();
  std::longjmp(m_jmp, 1);
}

namespace {

// Large blocks of finished decodes, kept for the next picture this thread decodes: fresh
// memory costs a page fault every 4 KB on first touch, which can take longer than
// decoding a small picture. Bounded in total, oldest out first; a block serves only
// requests of at least half its size, so a decode's memory stays proportional to its
// picture.
class BlockCache {
 public:
  // Requests below this size go straight to malloc and calloc, and Give frees such blocks instead
  // of keeping them.
  static constexpr size_t kMinBlock = 16 * 1024;
  // Bounds both the bytes kept in all and the largest single block kept.
  static constexpr size_t kMaxTotal = 16 * 1024 * 1024;

  BlockCache() = default;
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;
  // For the thread_local instance this runs at thread exit and frees whatever blocks the thread
  // still holds.
  ~BlockCache() {
    for (int i = 0; i < count_; ++i) std::free(blocks_[i].p);
  }

  // A kept block of `size` to 2 x `size` bytes (its size in *blockSize), or nullptr.
  void* Take(size_t size, size_t* blockSize) {
    // Picks the smallest block that fits without being more than twice the request. For 20 KB with
    // blocks of 16, 32 and 48 KB kept, 16 is too small and 48 exceeds 40, so the 32 KB block is
    // taken and removed.
    int best = -1;
    for (int i = 0; i < count_; ++i)
      if (blocks_[i].size >= size && blocks_[i].size / 2 <= size && (best < 0 || blocks_[i].size < blocks_[best].size))
        best = i;
    if (best < 0) return nullptr;
    const Block b = blocks_[best];
    Remove(best);
    *blockSize = b.size;
    return b.p;
  }

  // Keeps a large block, making room by freeing the oldest; frees any other.
  void Give(void* p, size_t size) {
    // Blocks below kMinBlock or above kMaxTotal are freed at once.
    if (size < kMinBlock || size > kMaxTotal) {
      std::free(p);
      return;
    }
    // Evicts from the front (the oldest) until an entry is free and the new total stays within
    // kMaxTotal. For example, with 15 MB kept, a 2 MB block evicts old blocks until at most 14 MB
    // remain.
    while (count_ > 0 && (count_ == kMaxBlocks || total_ + size > kMaxTotal)) {
      std::free(blocks_[0].p);
      Remove(0);
    }
    blocks_[count_++] = {p, size};
    total_ += size;
  }

 private:
  struct Block {
    void* p;
    size_t size;
  };
  static constexpr int kMaxBlocks = 8;

  // Shifts later entries down, so index 0 always stays the oldest block.
  void Remove(int i) {
    total_ -= blocks_[i].size;
    for (int j = i; j + 1 < count_; ++j) blocks_[j] = blocks_[j + 1];
    --count_;
  }

  Block blocks_[kMaxBlocks] = {};
  int count_ = 0;
  size_t total_ = 0;
};

// One cache per thread: a decode draws only on blocks returned by earlier decodes on its own
// thread, with no locking.
thread_local BlockCache tBlockCache;

}  // namespace

// Takes the first empty slot. A decode can hold at most kMaxAllocations blocks at once; one more
// Fails.
void* CJpegDecoder::Alloc(size_t size, bool zeroed) {
  int slot = 0;
  while (slot < kMaxAllocations && m_pSlots[slot]) ++slot;
  if (slot == kMaxAllocations) Fail(JPEG_ERR_ALLOC_LIMIT);
  // Keeps size + 8 from overflowing.
  if (size > (SIZE_MAX >> 1)) Fail(JPEG_ERR_OUT_OF_MEMORY);
  // The 8 extra bytes leave room to round the start up to a multiple of 8.
  size_t bytes = size + 8;
  // A reused block writes its real size into bytes, so Give later receives the size the block
  // really has.
  void* p = bytes >= BlockCache::kMinBlock ? tBlockCache.Take(bytes, &bytes) : nullptr;
  if (p) {
    // Only the bytes the caller can reach are zeroed; the rest of a larger block keeps what the
    // previous decode left there.
    if (zeroed) std::memset(p, 0, size + 8);
  } else {
    p = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
    if (!p) Fail(JPEG_ERR_OUT_OF_MEMORY);
  }
  // The slot keeps the raw pointer, not the aligned one, because the raw pointer is what gets
  // freed or cached.
  m_pSlots[slot] = p;
  m_slotBytes[slot] = bytes;
  // For example, a block at an address ending in 0x03 is returned at one ending in 0x08, using 5
  // of the 8 spare bytes.
  return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(p) + 7) & ~static_cast<uintptr_t>(7));
}

void CJpegDecoder::FreeAll() {
  if (m_pStream) {
    CJpegInputStream* stream = m_pStream;
    // The pointer is cleared before Close, so a second FreeAll (Release, then the destructor)
    // skips the stream.
    m_pStream = nullptr;
    stream->Close();
  }
  for (int slot = 0; slot < kMaxAllocations; ++slot) {
    // Give frees small blocks and keeps large ones for this thread's next decode.
    if (m_pSlots[slot]) tBlockCache.Give(m_pSlots[slot], m_slotBytes[slot]);
    m_pSlots[slot] = nullptr;
  }
  // Nothing may point into the freed blocks any more.
  std::memset(m_pHuffCounts, 0, sizeof m_pHuffCounts);
  std::memset(m_pHuffSymbols, 0, sizeof m_pHuffSymbols);
  std::memset(m_pQuant, 0, sizeof m_pQuant);
  std::memset(m_pHuff, 0, sizeof m_pHuff);
  std::memset(m_pCoef, 0, sizeof m_pCoef);
  std::memset(m_blockDc, 0, sizeof m_blockDc);
  std::memset(m_blockAc, 0, sizeof m_blockAc);
  std::memset(m_blockQuant, 0, sizeof m_blockQuant);
  m_pBlocks = nullptr;
  m_pSamples = nullptr;
  m_pRowBuf[0] = m_pRowBuf[1] = nullptr;
}

// ---- Input ----------------------------------------------------------------------------------

void CJpegDecoder::FillInputBuffer() {
  // Each refill starts writing right after the reserve, so bytes PutBack returns after a refill
  // land in the reserve.
  BYTE* start = m_inBuf + kInputReserve;
  m_pIn = start;
  m_nInLeft = 0;
  // Reads until the buffer is full, the stream reports its end, or a read delivers nothing.
  while (!m_bEndOfStream && m_nInLeft < kInputSize && m_pStream) {
    BOOL end = FALSE;
    int n = m_pStream->Read(start + m_nInLeft, kInputSize - m_nInLeft, &end);
    if (n < 0) Fail(JPEG_ERR_STREAM_READ);
    if (n > kInputSize - m_nInLeft) n = kInputSize - m_nInLeft;  // a stream that over-reports
    m_nInLeft += n;
    if (end) m_bEndOfStream = TRUE;
    if (n == 0) break;  // nothing now; the next refill asks again
  }
  m_nTotalRead += m_nInLeft;
  // An overrun of the readers meets EOI markers.
  BYTE* pad = start + m_nInLeft;
  // kInputPadding / 2 byte pairs, which is 64 EOI markers placed right after the data.
  for (int i = 0; i < kInputPadding / 2; ++i) {
    pad[2 * i] = 0xFF;
    pad[2 * i + 1] = 0xD9;
  }
}

int CJpegDecoder::GetByte() {
  // Once the stream is exhausted, returns 0xFF and 0xD9 in turn without end, so marker searches
  // meet EOI instead of looping forever.
  if (m_nInLeft == 0) {
    if (!m_bEndOfStream) FillInputBuffer();
    if (m_nInLeft == 0) {
      m_bMarkerToggle ^= 1;
      return m_bMarkerToggle ? 0xFF : 0xD9;
    }
  }
  --m_nInLeft;
  return *m_pIn++;
}

// Steps m_pIn back one byte and stores the byte there, so GetByte returns it next.
void CJpegDecoder::PutBack(int byte) {
  // The reserve in front of the buffer takes what was read before a refill.
  if (m_pIn == m_inBuf) return;  // cannot happen: at most a few bytes are put back
  *--m_pIn = static_cast<BYTE>(byte);
  ++m_nInLeft;
}

// Header fields are whole bytes, 16-bit words or pairs of nibbles.
int CJpegDecoder::GetHeaderBits(int n) {
  // A byte read as nibbles gives its high half first. For example, 0x21 gives 2, then 1 on the
  // next call.
  if (n == 4) {
    if (m_nPendingNibble >= 0) {
      int v = m_nPendingNibble;
      m_nPendingNibble = -1;
      return v;
    }
    int b = GetByte();
    m_nPendingNibble = b & 15;
    return b >> 4;
  }
  // A byte or word read discards any half-used byte.
  m_nPendingNibble = -1;
  if (n == 8) return GetByte();
  // Words are big-endian.
  int hi = GetByte();
  return (hi << 8) | GetByte();
}

// Skips to an 0xFF, then past any fill bytes of 0xFF. FF 00 is a stuffed data byte, so the search
// goes on; any other code is returned as the marker.
int CJpegDecoder::NextMarker() {
  for (;;) {
    int c;
    do {
      c = GetByte();
    } while (c != 0xFF);
    do {
      c = GetByte();
    } while (c == 0xFF);
    if (c != 0) return c;
  }
}

// Reads DHT, DQT and DRI segments as they come and skips any other segment by its length. Returns
// at the first frame header, SOI, EOI or SOS. Restart markers, 0xC8 and 0x01 outside a scan Fail,
// and so does DAC.
int CJpegDecoder::ProcessMarkers() {
  for (;;) {
    int c = NextMarker();
    switch (c) {
      case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
      case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
        return c;
      case 0xC4:
        ReadHuffmanTables();
        break;
      case 0xC8: case 0x01:
      case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        Fail(JPEG_ERR_MARKER_ORDER);
      case 0xCC:
        Fail(JPEG_ERR_ARITHMETIC);
      case 0xD8: case 0xD9: case 0xDA:
        return c;
      case 0xDB:
        ReadQuantTables();
        break;
      case 0xDD:
        ReadRestartInterval();
        break;
      default:
        SkipSegment();
        break;
    }
  }
}

// Allows at most 511 junk bytes before SOI. With 511, the 0xD8 sits at offset 512 and is read when
// i is 510. With 512, the loop ends at i = 511 and Fails.
void CJpegDecoder::FindStartOfImage() {
  int last = GetByte();
  int cur = GetByte();
  if (!(last == 0xFF && cur == 0xD8)) {
    int i = 0;
    for (; i < 511; ++i) {
      last = cur;
      cur = GetByte();
      if (last == 0xFF && cur == 0xD8) break;
    }
    if (i == 511) Fail(JPEG_ERR_NO_START);
  }
  // The SOI must be followed by a marker.
  int next = GetByte();
  // Put back so the first NextMarker of ProcessMarkers finds this 0xFF.
  PutBack(next);
  if (next != 0xFF) Fail(JPEG_ERR_NO_START);
}

// Only SOF0, SOF1 and SOF2 are decoded. SOF9 gets the arithmetic code; any other frame type, or
// SOI, EOI or SOS before a frame (as with a file cut short, whose padding reads as EOI), gets
// JPEG_ERR_FRAME_TYPE.
void CJpegDecoder::ReadHeadersToFrame() {
  FindStartOfImage();
  int c = ProcessMarkers();
  switch (c) {
    case 0xC0:
    case 0xC1:
      ReadFrameHeader();
      break;
    case 0xC2:
      m_bProgressive = TRUE;
      ReadFrameHeader();
      break;
    case 0xC9:
      Fail(JPEG_ERR_ARITHMETIC);
    default:
      Fail(JPEG_ERR_FRAME_TYPE);
  }
}

// Returns FALSE at EOI and TRUE after reading an SOS header; a frame header or SOI here is out of
// order.
BOOL CJpegDecoder::FindNextScan() {
  int c = ProcessMarkers();
  if (c == 0xD9) return FALSE;
  if (c != 0xDA) Fail(JPEG_ERR_MARKER_ORDER);
  ReadScanHeader();
  return TRUE;
}

void CJpegDecoder::ReadHuffmanTables() {
  // The length counts its own two bytes.
  int left = GetHeaderBits(16);
  if (left < 2) Fail(JPEG_ERR_HUFF_SEGMENT);
  left -= 2;
  while (left != 0) {
    int index = GetHeaderBits(8);
    // A segment may hold several tables, each costing 1 + 16 + sum bytes.
    BYTE counts[17];
    BYTE symbols[256];
    counts[0] = 0;
    int sum = 0;
    for (int i = 1; i <= 16; ++i) {
      counts[i] = static_cast<BYTE>(GetHeaderBits(8));
      sum += counts[i];
    }
    // Keeps the symbols within the 256 entries of symbols.
    if (sum > 255) Fail(JPEG_ERR_HUFF_COUNT_SUM);
    std::memset(symbols, 0, sizeof symbols);
    for (int i = 0; i < sum; ++i) symbols[i] = static_cast<BYTE>(GetHeaderBits(8));
    // Checked only after the whole table has been read.
    if (left < 17 + sum) Fail(JPEG_ERR_HUFF_SEGMENT);
    left -= 17 + sum;
    // Bit 4 (the class) adds 4, so DC tables take 0 to 3 and AC tables 4 to 7. For example, 0x11
    // gives 5, while 0x14 gives 8 and Fails.
    index = (index & 15) + 4 * ((index >> 4) & 1);
    if (index > 7) Fail(JPEG_ERR_HUFF_TABLE_ID);
    // Storage is allocated once per index; a later definition overwrites it in place.
    if (!m_pHuffCounts[index]) {
      m_pHuffCounts[index] = static_cast<BYTE*>(Alloc(17));
      m_pHuffSymbols[index] = static_cast<BYTE*>(Alloc(256));
    }
    std::memcpy(m_pHuffCounts[index], counts, 17);
    m_nHuffChanged |= 1 << index;
    std::memcpy(m_pHuffSymbols[index], symbols, 256);
  }
}

void CJpegDecoder::ReadQuantTables() {
  int left = GetHeaderBits(16);
  if (left < 2) Fail(JPEG_ERR_QUANT_SEGMENT);
  left -= 2;
  while (left != 0) {
    int pq = GetHeaderBits(8);
    int id = pq & 15;
    // A nonzero precision means 16-bit entries.
    int precision = pq >> 4;
    if (id > 3) Fail(JPEG_ERR_QUANT_TABLE_ID);
    if (!m_pQuant[id]) m_pQuant[id] = static_cast<uint16_t*>(Alloc(64 * sizeof(uint16_t)));
    for (int i = 0; i < 64; ++i) m_pQuant[id][i] = static_cast<uint16_t>(GetHeaderBits(precision ? 16 : 8));
    // One selector byte plus 64 or 128 bytes of values.
    int took = precision ? 129 : 65;
    if (took > left) Fail(JPEG_ERR_QUANT_LENGTH);
    left -= took;
  }
}

void CJpegDecoder::ReadFrameHeader() {
  int length = GetHeaderBits(16);
  if (GetHeaderBits(8) != 8) Fail(JPEG_ERR_SAMPLE_PRECISION);
  m_nHeight = GetHeaderBits(16);
  if (m_nHeight < 1 || m_nHeight > 8192) Fail(JPEG_ERR_IMAGE_HEIGHT);
  m_nWidth = GetHeaderBits(16);
  if (m_nWidth < 1 || m_nWidth > 8192) Fail(JPEG_ERR_IMAGE_WIDTH);
  m_nComps = GetHeaderBits(8);
  if (m_nComps > 4) Fail(JPEG_ERR_COMPONENT_COUNT);
  // Three components need a length of 8 + 9 = 17.
  if (length != m_nComps * 3 + 8) Fail(JPEG_ERR_FRAME_LENGTH);
  for (int i = 0; i < m_nComps; ++i) {
    m_compId[i] = GetHeaderBits(8);
    // H and V share one byte, H in the high nibble.
    m_compH[i] = GetHeaderBits(4);
    m_compV[i] = GetHeaderBits(4);
    m_compQuant[i] = GetHeaderBits(8);
  }
}

// Skips buffered bytes in bulk. When the buffer is empty, it skips one byte through GetByte, which
// refills or reads the padding. For example, a length of 6 skips 4 bytes.
void CJpegDecoder::SkipSegment() {
  int length = GetHeaderBits(16);
  if (length < 2) Fail(JPEG_ERR_SEGMENT_LENGTH);
  int left = length - 2;
  while (left > 0) {
    if (m_nInLeft == 0) {
      GetByte();  // refills, or reads padding at the end
      --left;
      continue;
    }
    int n = left < m_nInLeft ? left : m_nInLeft;
    m_pIn += n;
    m_nInLeft -= n;
    left -= n;
  }
}

void CJpegDecoder::ReadRestartInterval() {
  // The DRI length must be exactly 4.
  if (GetHeaderBits(16) != 4) Fail(JPEG_ERR_RESTART_SEGMENT);
  m_nRestartInterval = GetHeaderBits(16);
}

void CJpegDecoder::ReadScanHeader() {
  int length = GetHeaderBits(16);
  int n = GetHeaderBits(8);
  // A scan header's length is 6 + 2n. For example, three components need 12, and 12 - 3 = 9 = 2 ×
  // 3 + 3.
  if (n < 1 || n > 4 || length - 3 != 2 * n + 3) Fail(JPEG_ERR_SCAN_LENGTH);
  m_nScanComps = n;
  for (int i = 0; i < n; ++i) {
    int id = GetHeaderBits(8);
    int tables = GetHeaderBits(8);
    int comp = 0;
    while (comp < m_nComps && m_compId[comp] != id) ++comp;
    if (comp == m_nComps) Fail(JPEG_ERR_SCAN_COMPONENT);
    // A component listed twice would make an MCU of more blocks than the buffers hold.
    for (int j = 0; j < i; ++j)
      if (m_scanComp[j] == comp) Fail(JPEG_ERR_SCAN_COMPONENT);
    m_scanComp[i] = comp;
    // The DC selector indexes tables 0 to 3 directly and the AC selector is offset by 4, matching
    // the index layout of ReadHuffmanTables; neither is range-checked here.
    m_scanDcTable[i] = tables >> 4;
    m_scanAcTable[i] = 4 + (tables & 15);
  }
  m_nSpectralStart = GetHeaderBits(8);
  m_nSpectralEnd = GetHeaderBits(8);
  m_nAh = GetHeaderBits(4);
  m_nAl = GetHeaderBits(4);
  // Sequential scans always cover the full band, whatever the header says.
  if (!m_bProgressive) {
    m_nSpectralStart = 0;
    m_nSpectralEnd = 63;
  }
}
