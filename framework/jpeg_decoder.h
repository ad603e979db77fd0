// The cover-picture JPEG decoder: sequential and progressive Huffman-coded pictures,
// 8-bit samples, grey or YCbCr (luma 1x1, 2x1, 1x2, 2x2), up to 8192 x 8192, delivered
// row by row as 8-bit grey or 32-bit colour (red, green, blue, 0), optionally reduced
// by 2, 4 or 8.
//
// Errors leave the decoder through one exit (a non-local jump) that frees every
// allocation at once (large blocks go to a small per-thread cache for the next picture). Everything between a jump point and the exit is plain data: no
// function on that path keeps an object with a destructor, so the jump skips nothing.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "kernel/types.h"

enum {
  JPEG_ERR_HUFF_COUNT_SUM = -200,
  JPEG_ERR_HUFF_TABLE_ID = -201,
  JPEG_ERR_HUFF_SEGMENT = -202,
  JPEG_ERR_QUANT_SEGMENT = -203,
  JPEG_ERR_QUANT_TABLE_ID = -204,
  JPEG_ERR_SAMPLE_PRECISION = -205,
  JPEG_ERR_IMAGE_HEIGHT = -206,
  JPEG_ERR_IMAGE_WIDTH = -207,
  JPEG_ERR_COMPONENT_COUNT = -208,
  JPEG_ERR_FRAME_LENGTH = -209,
  JPEG_ERR_SEGMENT_LENGTH = -210,
  JPEG_ERR_RESTART_SEGMENT = -211,
  JPEG_ERR_SCAN_LENGTH = -212,
  JPEG_ERR_SCAN_COMPONENT = -213,
  JPEG_ERR_ARITHMETIC = -215,
  JPEG_ERR_MARKER_ORDER = -216,
  JPEG_ERR_NO_START = -217,
  JPEG_ERR_FRAME_TYPE = -218,
  JPEG_ERR_QUANT_LENGTH = -219,
  JPEG_ERR_ALLOC_LIMIT = -221,
  JPEG_ERR_NO_QUANT_TABLE = -222,
  JPEG_ERR_NO_HUFF_TABLE = -223,
  JPEG_ERR_COLOR_LAYOUT = -225,
  JPEG_ERR_SAMPLING = -226,
  JPEG_ERR_BAD_DATA = -227,
  JPEG_ERR_RESTART_MARKER = -228,
  JPEG_ERR_BLOCK_RANGE = -229,
  JPEG_ERR_SPECTRAL_RANGE = -230,
  JPEG_ERR_APPROXIMATION = -231,
  JPEG_ERR_STREAM_READ = -232,
  JPEG_ERR_OUT_OF_MEMORY = -233,
};

enum {
  JPEG_KIND_GREY = 0,
  JPEG_KIND_H1V1 = 1,
  JPEG_KIND_H2V1 = 2,
  JPEG_KIND_H1V2 = 3,
  JPEG_KIND_H2V2 = 4,
};

// A byte source for the decoder.
class CJpegInputStream {
 public:
  virtual ~CJpegInputStream() = default;
  // Up to maxCount bytes into buffer; sets *endOfStream when the source is exhausted.
  // Returns the number of bytes delivered, or -1 on a read failure.
  virtual int Read(BYTE* buffer, int maxCount, BOOL* endOfStream) = 0;
  virtual void Open() {}
  virtual void Close() {}
};

// A stream over the caller's memory; the memory must outlive the decode.
class CJpegMemoryStream : public CJpegInputStream {
 public:
  CJpegMemoryStream(const void* data, int size);
  int Read(BYTE* buffer, int maxCount, BOOL* endOfStream) override;

 private:
  int32_t m_nPos = 0;
  int32_t m_nSize = 0;
  BYTE m_bEnd = FALSE;
  const BYTE* m_pData = nullptr;
};

class CJpegDecoder {
 public:
  enum {
    kMaxAllocations = 100,
    kInputSize = 4096,
    kInputPadding = 128,
    kInputReserve = 16,  // room in front of the buffer for bytes put back
    kMaxBlocksPerRow = 6144,
    kMaxMcuBlocks = 10,
  };

  explicit CJpegDecoder(CJpegInputStream* stream);
  ~CJpegDecoder();
  CJpegDecoder(const CJpegDecoder&) = delete;
  CJpegDecoder& operator=(const CJpegDecoder&) = delete;

  int BeginDecoding();
  // 0: *row holds the next row of *bytes bytes; 1: no rows left; -1: not begun or
  // failed before; -227: an error occurred in this call (GetErrorCode has it).
  int DecodeRow(const BYTE** row, int* bytes);
  void Release();

  int GetErrorCode() const { return m_nError; }
  int GetWidth() const { return m_nWidth; }
  int GetHeight() const { return m_nHeight; }
  int GetSamplingKind() const { return m_nKind; }
  int GetBytesPerPixel() const { return m_nBytesPerPixel; }
  int GetComponentCount() const { return m_nComps; }
  BOOL IsProgressive() const { return m_bProgressive; }
  int GetReductionFactor() const { return m_nReduction; }
  // 1, 2, 4 or 8, before the first row; other values are ignored.
  void SetReductionFactor(int factor);
  // Bytes taken from the stream when the last MCU row was made.
  int64_t GetBytesConsumed() const { return m_nBytesConsumed; }

  struct HuffTable;
  struct CoefBuffer;

 private:
  // Errors and memory.
  void Reset(CJpegInputStream* stream);
  [[noreturn]] void Fail(int code);
  // Zero-filled unless the caller writes everything it reads.
  void* Alloc(size_t size, bool zeroed = true);
  void FreeAll();

  // Input.
  void FillInputBuffer();
  int GetByte();
  void PutBack(int byte);
  int GetHeaderBits(int n);
  int NextMarker();
  int ProcessMarkers();
  void FindStartOfImage();
  void ReadHeadersToFrame();
  BOOL FindNextScan();
  void ReadHuffmanTables();
  void ReadQuantTables();
  void ReadFrameHeader();
  void SkipSegment();
  void ReadRestartInterval();
  void ReadScanHeader();

  // Entropy decoding.
  int GetEntropyByte();
  void FillBits();
  void StartEntropyBits();
  int GetBits(int n);
  int GetBit();
  void BuildHuffmanLookup(int index);
  int DecodeHuffman(const HuffTable* table);
  int DecodeHuffmanSlow(const HuffTable* table);
  int DecodeAcRun(const HuffTable* table, int k, int* value);
  uint32_t DecodeDcValue(int comp, const HuffTable* table);
  void CheckQuantTables();
  void PrepareHuffmanTables();
  void ComputeScanGeometry();
  void ProcessRestart();
  BOOL StartScan();
  void StartSequential();
  void DecodeMcuRow();
  void FinishDecoding();

  // Progressive scans.
  void DecodeAllScans();
  void DecodeProgressiveScan(int procedure);
  template <typename Decode>
  void ForEachScanBlock(Decode decode);
  void DecodeDcFirst(int comp, int16_t* dc);
  void DecodeDcRefine(int16_t* dc);
  void DecodeAcFirst(int comp, int16_t* block, uint64_t* nonzero);
  void DecodeAcRefine(int comp, int16_t* block, uint64_t* nonzero);
  void RefineNonzero(int16_t* block, uint64_t positions);
  CoefBuffer* CreateCoefficientBuffer(int blocksX, int blocksY);
  size_t CoefficientIndex(const CoefBuffer* buffer, int x, int y);
  void LoadMcuRowFromCoefficients();

  // Set-up and output.
  void SetUpDecoding();
  void InitFrame();
  void TransformMcuRow();
  void InverseDct(const int16_t* coef, int extent, BYTE* out);
  void ConvertGrey(int y);
  void ConvertH1V1(int y);
  void ConvertH2V1(int y);
  void ConvertH1V2(int y);
  void ConvertH2V2(int y);

  // Frame.
  int m_nWidth = 0;
  int m_nHeight = 0;
  CJpegInputStream* m_pStream = nullptr;
  BOOL m_bProgressive = FALSE;

  // Tables as the file defines them: index = id + 4 x class.
  BYTE* m_pHuffCounts[8] = {};
  BYTE* m_pHuffSymbols[8] = {};
  int m_nHuffChanged = 0;  // bit i: table i was defined after its lookup was built
  uint16_t* m_pQuant[4] = {};  // zig-zag order

  // Frame components.
  int m_nKind = 0;
  int m_nComps = 0;
  int m_compH[4] = {};
  int m_compV[4] = {};
  int m_compQuant[4] = {};
  int m_compId[4] = {};
  int m_compBlocksX[4] = {};
  int m_compBlocksY[4] = {};

  // Scan.
  int m_nScanComps = 0;
  int m_scanComp[4] = {};
  int m_scanDcTable[4] = {};
  int m_scanAcTable[4] = {};
  int m_nSpectralStart = 0;
  int m_nSpectralEnd = 0;
  int m_nAl = 0;
  int m_nAh = 0;

  // Geometry.
  int m_nMcuWidth = 0;
  int m_nMcuHeight = 0;
  int m_nBlocksPerMcu = 0;
  int m_nBlocksPerMcuRow = 0;
  int m_nMcusPerRow = 0;
  int m_nMcusPerCol = 0;
  int m_mcuOrg[kMaxMcuBlocks] = {};
  int m_nLinesLeft = 0;
  int m_nMcuLinesLeft = 0;
  int m_nRowBytes = 0;
  int m_nRowBufSize = 0;
  int m_nBytesPerPixel = 0;
  int m_nFrameMcusPerRow = 0;  // of the frame's MCU layout (block buffers)
  int m_nFrameMcusPerCol = 0;
  int m_nFrameBlocksPerMcu = 0;

  // Memory.
  void* m_pSlots[kMaxAllocations] = {};
  size_t m_slotBytes[kMaxAllocations] = {};
  HuffTable* m_pHuff[8] = {};
  CoefBuffer* m_pCoef[4] = {};  // progressive pictures: every block of each component
  int m_nEobRun = 0;
  int m_nextBlockRow[4] = {};

  // Input.
  BYTE* m_pIn = nullptr;
  int m_nInLeft = 0;
  BYTE m_bMarkerToggle = 0;
  BOOL m_bEndOfStream = FALSE;
  int m_nPendingNibble = -1;
  BYTE m_inBuf[kInputReserve + kInputSize + kInputPadding] = {};

  // Bit reader: the next bits at the top of a 64-bit word.
  uint64_t m_bitBuf = 0;
  int m_bitCount = 0;

  // Restarts.
  int m_nRestartInterval = 0;
  int m_nRestartsLeft = 0;
  int m_nNextRestart = 0;

  int32_t m_dcPred[4] = {};
  const HuffTable* m_compDc[4] = {};  // the current scan's tables by frame component
  const HuffTable* m_compAc[4] = {};
  const HuffTable* m_blockDc[kMaxMcuBlocks] = {};
  const HuffTable* m_blockAc[kMaxMcuBlocks] = {};
  const uint16_t* m_blockQuant[kMaxMcuBlocks] = {};
  int16_t* m_pBlocks = nullptr;  // one MCU row, 64 coefficients a block, natural order
  BYTE m_zeroExtent[kMaxBlocksPerRow] = {};
  BYTE* m_pSamples = nullptr;  // 64 samples a block
  BYTE* m_pRowBuf[2] = {};

  // State.
  int m_nError = 0;
  BYTE m_bStarted = FALSE;
  std::jmp_buf m_jmp;
  int64_t m_nTotalRead = 0;
  int64_t m_nBytesConsumed = 0;
  int m_nReduction = 1;
};
