/*
 * Checks the decoder three ways: against reference decodes of fixture files, reduced output
 * against the full picture, and a table of corrupted files against the error code each must give.
 * Corruptions edit fixture bytes at offsets counted from FindSegment's result, where +1 is the
 * marker code and +2 the segment length. Further tests cover the error lifecycle (-1 after a
 * failure, -227 from a DecodeRow that fails) and stream behaviour: read failures, 3-byte reads and
 * markers split across the 4096-byte input buffer. Each decode on a thread can reuse blocks the
 * previous one returned to that thread's cache.
 */
#include "jpeg_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "jpeg_test_util.h"

using namespace jpeg_test;

namespace {

// ---- Against the reference decoder ---------------------------------------------------------

struct RefCase {
  // Fixture base name; the test also uses it as the test name.
  const char* name;
  // The sampling kind the decoder must report for this fixture.
  int kind;
};

class JpegMatchesReference : public ::testing::TestWithParam<RefCase> {};

// Decodes a fixture and compares it with its reference decode: the largest difference
// of any channel, or -1 when the layout differs.
int WorstDifferenceFromReference(const std::string& name) {
  const Bytes jpg = ReadFixture(name + ".jpg");
  const Pnm ref = ReadPnm(name + ".ref.pnm");
  const Decoded d = Decode(jpg);
  // Returns -1 for a missing fixture, a decode error, or any mismatch in size, row count or pixel
  // width (1 byte for grey, 4 for colour).
  if (jpg.empty() || d.error != 0 || d.width != ref.width || d.height != ref.height ||
      static_cast<int>(d.rows.size()) != ref.height || d.bytesPerPixel != (ref.channels == 1 ? 1 : 4))
    return -1;
  int worst = 0;
  for (int y = 0; y < ref.height; ++y) {
    // Every delivered row must be exactly width × bytes per pixel long.
    if (d.rows[y].size() != static_cast<size_t>(d.width * d.bytesPerPixel)) return -1;
    for (int x = 0; x < ref.width; ++x) {
      for (int c = 0; c < ref.channels; ++c) {
        const int got = d.rows[y][x * d.bytesPerPixel + c];
        const int want = ref.pixels[(static_cast<size_t>(y) * ref.width + x) * ref.channels + c];
        worst = std::max(worst, std::abs(got - want));
      }
      // The fourth byte of each colour pixel must be 0.
      if (d.bytesPerPixel == 4 && d.rows[y][x * 4 + 3] != 0) return -1;
    }
  }
  return worst;
}

// Every layout, odd sizes, restarts and progressive files decode to exactly the pixels of
// libjpeg-turbo's integer DCT without smoothing.
TEST_P(JpegMatchesReference, IdenticalPixels) {
  const std::string name = GetParam().name;
  // The sampling kind is checked on a separate decode of the same file.
  EXPECT_EQ(Decode(ReadFixture(name + ".jpg")).kind, GetParam().kind) << name;
  EXPECT_EQ(WorstDifferenceFromReference(name), 0) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, JpegMatchesReference,
    ::testing::Values(RefCase{"grey", JPEG_KIND_GREY}, RefCase{"grey_odd", JPEG_KIND_GREY},
                      RefCase{"grey_1x1", JPEG_KIND_GREY}, RefCase{"s444", JPEG_KIND_H1V1},
                      RefCase{"s422", JPEG_KIND_H2V1}, RefCase{"s440", JPEG_KIND_H1V2},
                      RefCase{"s420", JPEG_KIND_H2V2}, RefCase{"odd444", JPEG_KIND_H1V1},
                      RefCase{"odd422", JPEG_KIND_H2V1}, RefCase{"odd440", JPEG_KIND_H1V2},
                      RefCase{"odd420", JPEG_KIND_H2V2}, RefCase{"odd420_203", JPEG_KIND_H2V2},
                      RefCase{"q100_420", JPEG_KIND_H2V2}, RefCase{"opt420", JPEG_KIND_H2V2},
                      RefCase{"rst1_420", JPEG_KIND_H2V2}, RefCase{"rst2_422", JPEG_KIND_H2V1},
                      RefCase{"rst_grey", JPEG_KIND_GREY}, RefCase{"prog420", JPEG_KIND_H2V2},
                      RefCase{"prog444", JPEG_KIND_H1V1}, RefCase{"prog422", JPEG_KIND_H2V1},
                      RefCase{"prog440", JPEG_KIND_H1V2}, RefCase{"prog_grey", JPEG_KIND_GREY},
                      RefCase{"prog_rst", JPEG_KIND_H2V2}, RefCase{"pic500", JPEG_KIND_H2V2},
                      RefCase{"prog_q0_444", JPEG_KIND_H1V1}, RefCase{"prog_q0_420", JPEG_KIND_H2V2},
                      RefCase{"prog_q100_420", JPEG_KIND_H2V2}, RefCase{"prog_deep", JPEG_KIND_H2V2},
                      RefCase{"bigcoef", JPEG_KIND_GREY}, RefCase{"bigrow", JPEG_KIND_GREY}),
    [](const ::testing::TestParamInfo<RefCase>& info) { return std::string(info.param.name); });

// A decode takes over the memory of the one before (kept to spare fresh pages): pictures
// of much and little detail in turn must still each give their own pixels.
TEST(JpegDecoder, PicturesInTurnReuseMemoryWithoutTrace) {
  // Alternates pictures of much and little detail, so blocks kept in this thread's cache carry the
  // previous picture's data into the next decode.
  for (const char* name : {"prog500", "prog_q0_420", "prog500", "prog_q0_444", "prog_q0_420", "pic500"})
    EXPECT_EQ(WorstDifferenceFromReference(name), 0) << name;
}

// Lossless transcodes carry the same coefficients: the pixels must be identical.
TEST(JpegDecoder, TranscodesDecodeToTheBaselinePixels) {
  // Each transcode is compared with the baseline file it was made from.
  const struct {
    const char* transcode;
    const char* baseline;
  } cases[] = {{"tran_prog420", "s420"}, {"tran_rst420", "s420"}, {"tran_prog_rst420", "s420"},
               {"tran_prog_grey", "grey"}};
  for (const auto& c : cases) {
    const Decoded a = Decode(ReadFixture(std::string(c.transcode) + ".jpg"));
    const Decoded b = Decode(ReadFixture(std::string(c.baseline) + ".jpg"));
    ASSERT_EQ(a.error, 0) << c.transcode;
    ASSERT_EQ(b.error, 0) << c.baseline;
    ASSERT_FALSE(a.rows.empty());
    // Every byte of every row must match.
    EXPECT_TRUE(a.rows == b.rows) << c.transcode;
  }
}

// ---- Reduction ------------------------------------------------------------------------------

// A reduced picture is every f-th pixel of every f-th line of the full one.
TEST(JpegDecoder, ReductionTakesEveryFthPixelAndLine) {
  for (const char* name : {"pic500", "s422", "odd420_203"}) {
    const Bytes jpg = ReadFixture(std::string(name) + ".jpg");
    const Decoded full = Decode(jpg);
    ASSERT_EQ(full.error, 0);
    for (int f : {2, 4, 8}) {
      const Decoded r = Decode(jpg, f);
      ASSERT_EQ(r.error, 0);
      // The row count is the height divided by f, rounded up.
      ASSERT_EQ(static_cast<int>(r.rows.size()), (full.height + f - 1) / f) << name << " /" << f;
      // Integer division: width × 4 / f.
      EXPECT_EQ(r.rowBytes, full.width * 4 / f);
      // Only the first width / f pixels of each reduced row are compared.
      for (size_t j = 0; j < r.rows.size(); ++j)
        for (int i = 0; i < full.width / f; ++i)
          for (int c = 0; c < 4; ++c)
            ASSERT_EQ(r.rows[j][i * 4 + c], full.rows[j * f][static_cast<size_t>(i) * f * 4 + c])
                << name << " /" << f << " at " << i << "," << j;
    }
  }
}

TEST(JpegDecoder, Reduced500x375By4Gives94RowsOf125Pixels) {
  // 375 / 4 = 93.75 rounds up to 94 rows, and 500 / 4 gives 125 pixels of 4 bytes.
  const Decoded r = Decode(ReadFixture("pic500.jpg"), 4);
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.rows.size(), 94u);
  EXPECT_EQ(r.rowBytes, 125 * 4);
}

TEST(JpegDecoder, OneByOneGreyGivesOneRowOfOneByte) {
  const Decoded d = Decode(ReadFixture("grey_1x1.jpg"));
  ASSERT_EQ(d.error, 0);
  ASSERT_EQ(d.rows.size(), 1u);
  EXPECT_EQ(d.rows[0].size(), 1u);
}

// ---- Error codes ------------------------------------------------------------------------------

Bytes WithJunkBytes(const Bytes& jpg, size_t junk) {
  // Puts junk bytes of 0x20 in front of the file, which FindStartOfImage must skip.
  Bytes d(junk, 0x20);
  d.insert(d.end(), jpg.begin(), jpg.end());
  return d;
}
Bytes WithJunk(const char* file, size_t junk) { return WithJunkBytes(ReadFixture(file), junk); }

Bytes Edited(const char* file, const std::function<void(Bytes&)>& edit) {
  // An empty result (missing fixture) is returned unedited, and GiveTheirCode's ASSERT_FALSE
  // catches it.
  Bytes d = ReadFixture(file);
  if (!d.empty()) edit(d);
  return d;
}

// The frame header of a 3-component picture rewritten with a fourth component.
void AddFourthComponent(Bytes& d) {
  const long sof = FindSegment(d, 0xC0);
  Bytes comp = {4, 0x11, 0};
  // sof + 2 + 17 is the end of a three-component header, whose length of 17 is counted from the
  // length field.
  d.insert(d.begin() + sof + 2 + 17, comp.begin(), comp.end());
  // The new length is 8 + 3 × 4 = 20.
  Put16(d, static_cast<size_t>(sof) + 2, 8 + 3 * 4);
  // The component count byte.
  d[static_cast<size_t>(sof) + 9] = 4;
}

// Renumbers every restart marker of the scan data by one.
void ShiftRestartMarkers(Bytes& d) {
  const long sos = FindSegment(d, 0xDA);
  // RST0 to RST6 become RST1 to RST7, and RST7 becomes RST0.
  for (size_t i = static_cast<size_t>(sos) + 2; i + 1 < d.size(); ++i)
    if (d[i] == 0xFF && d[i + 1] >= 0xD0 && d[i + 1] <= 0xD7) d[i + 1] = static_cast<uint8_t>(0xD0 + ((d[i + 1] - 0xD0 + 1) & 7));
}

// Offset of the first SOS whose component count and spectral and approximation fields
// satisfy `pred`, or -1; Field(d, sos, k) gives Ss (0), Se (1), Ah (2) and Al (3).
size_t ScanField(const Bytes& d, long sos, int k) {
  // Ss sits at sos + 5 + 2 × count. For a count of 3: Ss at +11, Se at +12, and Ah/Al at +13; k
  // values 2 and 3 share that byte.
  const size_t at = static_cast<size_t>(sos) + 5 + 2 * d[static_cast<size_t>(sos) + 4];
  return k < 2 ? at + k : at + 2;
}
long FindScanWhere(const Bytes& d, const std::function<bool(int count, int ss, int se, int ah, int al)>& pred) {
  for (int n = 0;; ++n) {
    // Tries each SOS in file order until the predicate accepts one or none are left.
    const long sos = FindSegment(d, 0xDA, n);
    if (sos < 0) return -1;
    const int a = d[ScanField(d, sos, 2)];
    if (pred(d[static_cast<size_t>(sos) + 4], d[ScanField(d, sos, 0)], d[ScanField(d, sos, 1)], a >> 4, a & 15))
      return sos;
  }
}
// A DC refinement scan of all three components: by then every table is defined.
long FindDcRefineScan(const Bytes& d) {
  return FindScanWhere(d, [](int count, int ss, int, int ah, int) { return count == 3 && ss == 0 && ah != 0; });
}

// Every symbol of the Huffman tables with this class and id byte becomes `symbol`.
void SetTableSymbols(Bytes& d, int classAndId, int symbol) {
  for (int n = 0;; ++n) {
    const long dht = FindSegment(d, 0xC4, n);
    if (dht < 0) return;
    // Only the first table of each DHT segment is compared with classAndId.
    if (d[static_cast<size_t>(dht) + 4] != classAndId) continue;
    const size_t counts = static_cast<size_t>(dht) + 5;
    int sum = 0;
    for (int i = 0; i < 16; ++i) sum += d[counts + i];
    // The symbols follow the 16 count bytes.
    for (int i = 0; i < sum; ++i) d[counts + 16 + i] = static_cast<uint8_t>(symbol);
  }
}

struct ErrorCase {
  const char* name;
  std::function<Bytes()> make;
  int code;
};

class JpegErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(JpegErrors, GiveTheirCode) {
  // Each case builds its bytes from a fixture at test time.
  const Bytes data = GetParam().make();
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(Decode(data).error, GetParam().code);
}

// Frame header offsets: +4 precision, +5 height, +7 width, +9 component count, then three bytes
// per component from +10 (id, sampling, quantisation selector). So +11 and +12 belong to the first
// component, and +14 and +15 to the second. In a scan header, +4 is the count, +5 and +6 the first
// component's id and table byte, and +9 the third id. The junk cases sit on either side of
// FindStartOfImage's 511-byte limit.
const ErrorCase kErrorCases[] = {
    {"Junk250", [] { return WithJunk("s420.jpg", 250); }, 0},
    {"Junk511", [] { return WithJunk("s420.jpg", 511); }, 0},
    {"Junk512", [] { return WithJunk("s420.jpg", 512); }, JPEG_ERR_NO_START},
    {"Junk600", [] { return WithJunk("s420.jpg", 600); }, JPEG_ERR_NO_START},
    {"TenBytes", [] { return Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}; }, JPEG_ERR_NO_START},
    {"SoiNotFollowedByMarker", [] { return Bytes{0xFF, 0xD8, 0x00, 0xFF, 0xD9}; }, JPEG_ERR_NO_START},
    {"EndsBeforeTheFrame",
     [] { return Edited("s420.jpg", [](Bytes& d) { d.resize(static_cast<size_t>(FindSegment(d, 0xC0))); }); },
     JPEG_ERR_FRAME_TYPE},
    {"Sof3", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xC0) + 1] = 0xC3; }); },
     JPEG_ERR_FRAME_TYPE},
    {"Sof9", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xC0) + 1] = 0xC9; }); },
     JPEG_ERR_ARITHMETIC},
    {"ArithmeticFile", [] { return ReadFixture("arith.jpg"); }, JPEG_ERR_ARITHMETIC},
    {"ArithmeticTranscode", [] { return ReadFixture("tran_arith420.jpg"); }, JPEG_ERR_ARITHMETIC},
    {"Dac",
     [] {
       return Edited("s420.jpg", [](Bytes& d) {
         // A DAC segment placed right after SOI, reached before any table.
         const Bytes dac = {0xFF, 0xCC, 0x00, 0x04, 0x01, 0x10};
         d.insert(d.begin() + 2, dac.begin(), dac.end());
       });
     },
     JPEG_ERR_ARITHMETIC},
    {"Precision12", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xC0) + 4] = 12; }); },
     JPEG_ERR_SAMPLE_PRECISION},
    {"Height0", [] { return Edited("s420.jpg", [](Bytes& d) { Put16(d, FindSegment(d, 0xC0) + 5, 0); }); },
     JPEG_ERR_IMAGE_HEIGHT},
    {"Width8193", [] { return Edited("s420.jpg", [](Bytes& d) { Put16(d, FindSegment(d, 0xC0) + 7, 8193); }); },
     JPEG_ERR_IMAGE_WIDTH},
    {"FiveComponents", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xC0) + 9] = 5; }); },
     JPEG_ERR_COMPONENT_COUNT},
    {"FrameLength", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xC0) + 3] += 1; }); },
     JPEG_ERR_FRAME_LENGTH},
    {"FourComponents", [] { return Edited("s444.jpg", AddFourthComponent); }, JPEG_ERR_COLOR_LAYOUT},
    {"SegmentLength1",
     [] { return Edited("s420.jpg", [](Bytes& d) { Put16(d, static_cast<size_t>(FindSegment(d, 0xE0)) + 2, 1); }); },
     JPEG_ERR_SEGMENT_LENGTH},
    {"RestartMarkerAmongHeaders",
     [] {
       return Edited("s420.jpg", [](Bytes& d) {
         const Bytes rst = {0xFF, 0xD0};
         // A restart marker put between header segments, in front of the first DQT.
         d.insert(d.begin() + FindSegment(d, 0xDB), rst.begin(), rst.end());
       });
     },
     JPEG_ERR_MARKER_ORDER},
    {"DriLength5",
     [] { return Edited("rst1_420.jpg", [](Bytes& d) { Put16(d, FindSegment(d, 0xDD) + 2, 5); }); },
     JPEG_ERR_RESTART_SEGMENT},
    {"RestartsStartAtRst1", [] { return Edited("rst1_420.jpg", ShiftRestartMarkers); }, JPEG_ERR_RESTART_MARKER},
    {"DhtLength1", [] { return Edited("s420.jpg", [](Bytes& d) { Put16(d, FindSegment(d, 0xC4) + 2, 1); }); },
     JPEG_ERR_HUFF_SEGMENT},
    {"DhtTooShortForItsTable",
     [] { return Edited("s420.jpg", [](Bytes& d) { Put16(d, FindSegment(d, 0xC4) + 2, 2 + 17); }); },
     JPEG_ERR_HUFF_SEGMENT},
    {"DhtCountsAbove255",
     [] {
       return Edited("s420.jpg", [](Bytes& d) {
         const size_t counts = static_cast<size_t>(FindSegment(d, 0xC4)) + 5;
         // Two counts of 200 push the sum past 255.
         d[counts + 14] = 200;
         d[counts + 15] = 200;
       });
     },
     JPEG_ERR_HUFF_COUNT_SUM},
    {"DhtTableIndex8", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xC4) + 4] = 0x14; }); },
     JPEG_ERR_HUFF_TABLE_ID},
    {"DhtOverSubscribed",
     [] {
       // Three codes of length 1 (the sum stays that of the table).
       return Edited("s420.jpg", [](Bytes& d) {
         const size_t counts = static_cast<size_t>(FindSegment(d, 0xC4)) + 5;
         int sum = 0;
         for (int i = 0; i < 16; ++i) sum += d[counts + i];
         // Codes of length 1 can only be two, so three is impossible.
         d[counts] = 3;
         d[counts + 1] = static_cast<uint8_t>(sum - 3);
         for (int i = 2; i < 16; ++i) d[counts + i] = 0;
       });
     },
     JPEG_ERR_HUFF_SEGMENT},
    {"DqtLength1", [] { return Edited("s420.jpg", [](Bytes& d) { Put16(d, FindSegment(d, 0xDB) + 2, 1); }); },
     JPEG_ERR_QUANT_SEGMENT},
    {"DqtOneByteShort",
     [] {
       return Edited("s420.jpg", [](Bytes& d) {
         const size_t at = static_cast<size_t>(FindSegment(d, 0xDB)) + 2;
         // The declared length is one byte short, so the last table needs more than is left.
         Put16(d, at, (d[at] << 8 | d[at + 1]) - 1);
       });
     },
     JPEG_ERR_QUANT_LENGTH},
    {"DqtTableId4", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xDB) + 4] = 0x04; }); },
     JPEG_ERR_QUANT_TABLE_ID},
    {"QuantSelector7", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xC0) + 12] = 7; }); },
     JPEG_ERR_NO_QUANT_TABLE},
    {"QuantTableNeverDefined", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xC0) + 12] = 3; }); },
     JPEG_ERR_NO_QUANT_TABLE},
    {"ProgressiveQuantSelector9",
     [] { return Edited("prog420.jpg", [](Bytes& d) { d[FindSegment(d, 0xC2) + 15] = 9; }); },
     JPEG_ERR_NO_QUANT_TABLE},
    {"DcSelector4", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xDA) + 6] = 0x40; }); },
     JPEG_ERR_NO_HUFF_TABLE},
    {"AcSelector5", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xDA) + 6] = 0x05; }); },
     JPEG_ERR_NO_HUFF_TABLE},
    {"HuffTableNeverDefined", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xDA) + 6] = 0x33; }); },
     JPEG_ERR_NO_HUFF_TABLE},
    {"ScanNamesUnknownComponent", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xDA) + 5] = 9; }); },
     JPEG_ERR_SCAN_COMPONENT},
    {"ScanNamesComponentTwice",
     [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xDA) + 9] = d[FindSegment(d, 0xDA) + 5]; }); },
     JPEG_ERR_SCAN_COMPONENT},
    {"ScanCount5", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xDA) + 4] = 5; }); },
     JPEG_ERR_SCAN_LENGTH},
    {"FirstScanWithoutAllComponents", [] { return ReadFixture("seq_scans.jpg"); }, JPEG_ERR_MARKER_ORDER},
    {"GreyFactorZero", [] { return Edited("grey.jpg", [](Bytes& d) { d[FindSegment(d, 0xC0) + 11] = 0x00; }); },
     JPEG_ERR_SAMPLING},
    {"LumaFactors3x1", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xC0) + 11] = 0x31; }); },
     JPEG_ERR_SAMPLING},
    {"ChromaFactors2x2", [] { return Edited("s420.jpg", [](Bytes& d) { d[FindSegment(d, 0xC0) + 14] = 0x22; }); },
     JPEG_ERR_SAMPLING},
    {"ProgressiveAcScanOfThreeComponents",
     [] {
       return Edited("prog420.jpg", [](Bytes& d) {
         const long sos = FindDcRefineScan(d);
         // An AC band (1 to 5) on a scan of all three components.
         d[ScanField(d, sos, 0)] = 1;
         d[ScanField(d, sos, 1)] = 5;
       });
     },
     JPEG_ERR_SPECTRAL_RANGE},
    {"ProgressiveDcScanEndingAt5",
     [] { return Edited("prog420.jpg", [](Bytes& d) { d[ScanField(d, FindDcRefineScan(d), 1)] = 5; }); },
     JPEG_ERR_SPECTRAL_RANGE},
    {"ProgressiveStartAboveEnd",
     [] {
       return Edited("prog420.jpg", [](Bytes& d) {
         // Sets Se to 0, below a nonzero Ss.
         const long sos = FindScanWhere(d, [](int, int ss, int, int, int) { return ss > 0; });
         d[ScanField(d, sos, 1)] = 0;
       });
     },
     JPEG_ERR_SPECTRAL_RANGE},
    {"ProgressiveRefinementWithAlEqualAh",
     [] {
       return Edited("prog420.jpg", [](Bytes& d) {
         const size_t a = ScanField(d, FindDcRefineScan(d), 2);
         // Copies Ah into Al; for example, 0x10 becomes 0x11.
         d[a] = static_cast<uint8_t>((d[a] & 0xF0) | (d[a] >> 4));
       });
     },
     JPEG_ERR_APPROXIMATION},
    {"DcSizeAbove15",
     [] { return Edited("s420.jpg", [](Bytes& d) { SetTableSymbols(d, 0x00, 16); }); },
     JPEG_ERR_BAD_DATA},
    {"AcRunPast63",
     [] { return Edited("s420.jpg", [](Bytes& d) { SetTableSymbols(d, 0x10, 0xF1); }); },
     JPEG_ERR_BAD_DATA},
    {"ProgressiveAcRunPast63",
     [] {
       // The first AC scan (band 1..5) only stores out of its band; a full band runs past 63.
       return Edited("prog444.jpg", [](Bytes& d) {
         // Symbol 0xF1 in both AC tables (0x10 and 0x11) means a run of 15 and one coefficient, so
         // four symbols carry k from 1 past 63.
         SetTableSymbols(d, 0x10, 0xF1);
         SetTableSymbols(d, 0x11, 0xF1);
       });
     },
     JPEG_ERR_BAD_DATA},
    {"TruncatedScanReadsAsOneBits",
     [] { return Edited("s420.jpg", [](Bytes& d) { d.resize(static_cast<size_t>(FindSegment(d, 0xDA)) + 400); }); },
     0},
};

INSTANTIATE_TEST_SUITE_P(Files, JpegErrors, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(JpegDecoder, Width8192IsAccepted) {
  Bytes d = ReadFixture("s420.jpg");
  // The upper bound of 8192 is inclusive; the constructor parses only up to the frame header.
  Put16(d, static_cast<size_t>(FindSegment(d, 0xC0)) + 7, 8192);
  CJpegMemoryStream stream(d.data(), static_cast<int>(d.size()));
  CJpegDecoder decoder(&stream);
  EXPECT_EQ(decoder.GetErrorCode(), 0);
  EXPECT_EQ(decoder.GetWidth(), 8192);
  // The test calls Release itself.
  decoder.Release();
}

// An error frees everything and is final: later calls answer -1.
TEST(JpegDecoder, FailureIsFinalAndClosesTheStreamOnce) {
  struct CountingStream : CJpegMemoryStream {
    using CJpegMemoryStream::CJpegMemoryStream;
    int opens = 0, closes = 0;
    void Open() override { ++opens; }
    void Close() override { ++closes; }
  };
  Bytes d = ReadFixture("s420.jpg");
  // The constructor stops at the frame header, so it has not yet seen this selector.
  d[static_cast<size_t>(FindSegment(d, 0xDA)) + 6] = 0x40;  // bad DC selector: fails in BeginDecoding
  CountingStream stream(d.data(), static_cast<int>(d.size()));
  CJpegDecoder decoder(&stream);
  ASSERT_EQ(decoder.GetErrorCode(), 0);
  EXPECT_EQ(decoder.BeginDecoding(), -1);
  EXPECT_EQ(decoder.GetErrorCode(), JPEG_ERR_NO_HUFF_TABLE);
  const BYTE* row;
  int bytes;
  EXPECT_EQ(decoder.DecodeRow(&row, &bytes), -1);
  EXPECT_EQ(decoder.BeginDecoding(), -1);
  decoder.Release();
  // Open and Close each run once, even though Fail's FreeAll, Release and the destructor all reach
  // FreeAll.
  EXPECT_EQ(stream.opens, 1);
  EXPECT_EQ(stream.closes, 1);
}

// An error while rows are made: -227 from that call, the precise code kept, -1 after.
TEST(JpegDecoder, ErrorDuringRowsGives227ThenMinusOne) {
  Bytes d = ReadFixture("rst1_420.jpg");
  ShiftRestartMarkers(d);
  CJpegMemoryStream stream(d.data(), static_cast<int>(d.size()));
  CJpegDecoder decoder(&stream);
  ASSERT_EQ(decoder.BeginDecoding(), 0);
  const BYTE* row;
  int bytes;
  int r;
  while ((r = decoder.DecodeRow(&row, &bytes)) == 0) {
  }
  // DecodeRow reports -227 (JPEG_ERR_BAD_DATA), while GetErrorCode keeps the precise restart code.
  EXPECT_EQ(r, JPEG_ERR_BAD_DATA);
  EXPECT_EQ(decoder.GetErrorCode(), JPEG_ERR_RESTART_MARKER);
  EXPECT_EQ(decoder.DecodeRow(&row, &bytes), -1);
}

TEST(JpegDecoder, StreamReadFailureGives232) {
  struct FailingStream : CJpegInputStream {
    // The constructor's first fill meets -1 and Fails.
    int Read(BYTE*, int, BOOL*) override { return -1; }
  } stream;
  EXPECT_EQ(DecodeStream(&stream).error, JPEG_ERR_STREAM_READ);
}

// Input that arrives a few bytes at a time gives the same picture.
TEST(JpegDecoder, SmallReadsGiveTheSamePicture) {
  struct TrickleStream : CJpegInputStream {
    const Bytes* data;
    size_t pos = 0;
    int Read(BYTE* buffer, int n, BOOL* end) override {
      // At most 3 bytes a call, never past the end of the data.
      const size_t k = std::min<size_t>({static_cast<size_t>(n), 3, data->size() - pos});
      std::copy(data->begin() + static_cast<long>(pos), data->begin() + static_cast<long>(pos + k), buffer);
      pos += k;
      // The end is reported on the read that delivers the last byte.
      if (pos == data->size()) *end = TRUE;
      return static_cast<int>(k);
    }
  };
  for (const char* name : {"rst1_420.jpg", "prog_rst.jpg"}) {
    const Bytes jpg = ReadFixture(name);
    TrickleStream stream;
    stream.data = &jpg;
    const Decoded a = DecodeStream(&stream);
    const Decoded b = Decode(jpg);
    ASSERT_EQ(a.error, 0) << name;
    EXPECT_TRUE(a.rows == b.rows) << name;
  }
}

// APPn and COM segments before the tables are skipped.
TEST(JpegDecoder, SkipsApplicationAndCommentSegments) {
  const Bytes plain = ReadFixture("s420.jpg");
  Bytes d = plain;
  // A COM segment and an APP1 segment; the APP1's 4 payload bytes end in FF D9, which must be
  // skipped as data and not taken as EOI.
  const Bytes extra = {0xFF, 0xFE, 0x00, 0x05, 'h', 'i', '!', 0xFF, 0xE1, 0x00, 0x06, 'E', 'x', 0xFF, 0xD9};
  const long app0 = FindSegment(d, 0xE0);
  // Inserted right after the APP0 segment: its offset plus 2 marker bytes plus its length.
  d.insert(d.begin() + app0 + 2 + (d[app0 + 2] << 8 | d[app0 + 3]), extra.begin(), extra.end());
  const Decoded a = Decode(d);
  ASSERT_EQ(a.error, 0);
  EXPECT_TRUE(a.rows == Decode(plain).rows);
}

// One DQT segment holding an 8-bit and a 16-bit table reads both.
TEST(JpegDecoder, DqtWithEightAndSixteenBitTables) {
  const Bytes plain = ReadFixture("s420.jpg");
  Bytes d = plain;
  const size_t q0 = static_cast<size_t>(FindSegment(d, 0xDB, 0));
  const size_t q1 = static_cast<size_t>(FindSegment(d, 0xDB, 1));
  // Each 8-bit DQT segment takes 2 marker bytes plus a length of 67 (2 + 1 + 64).
  ASSERT_EQ(q1, q0 + 2 + 67);  // two single-table segments in a row
  Bytes merged = {0xFF, 0xDB, 0, 0};
  // The first table's selector byte and its 64 values.
  merged.insert(merged.end(), d.begin() + static_cast<long>(q0) + 4, d.begin() + static_cast<long>(q0) + 4 + 65);
  // Precision nibble 1; the second table keeps its id.
  merged.push_back(static_cast<uint8_t>(0x10 | (d[q1 + 4] & 15)));
  // Each value becomes a 16-bit big-endian word with a high byte of 0.
  for (int i = 0; i < 64; ++i) {
    merged.push_back(0);
    merged.push_back(d[q1 + 5 + i]);
  }
  // The length excludes the marker: 2 + 65 + 129 = 196.
  Put16(merged, 2, static_cast<int>(merged.size()) - 2);
  d.erase(d.begin() + static_cast<long>(q0), d.begin() + static_cast<long>(q1) + 2 + 67);
  d.insert(d.begin() + static_cast<long>(q0), merged.begin(), merged.end());
  const Decoded a = Decode(d);
  ASSERT_EQ(a.error, 0);
  EXPECT_TRUE(a.rows == Decode(plain).rows);
}

// A 0xFF that ends the 4,096-byte input buffer (a stuffed byte or a marker whose
// second byte comes with the next refill) reads the same as anywhere else.
TEST(JpegDecoder, MarkerAcrossInputBufferBoundary) {
  for (const char* name : {"rst1_420.jpg", "prog_rst.jpg"}) {
    const Bytes jpg = ReadFixture(name);
    const Decoded plain = Decode(jpg);
    ASSERT_EQ(plain.error, 0);
    int tried = 0;
    // Starting at 3585 keeps the junk at 510 bytes or fewer, within the 511 that FindStartOfImage
    // allows.
    for (size_t p = 4096 - 511; p < 4096 && p < jpg.size(); ++p) {
      if (jpg[p] != 0xFF) continue;
      // Junk in front moves this 0xFF to the last byte of the first buffer.
      const Bytes shifted = WithJunkBytes(jpg, 4095 - p);
      const Decoded d = Decode(shifted);
      ASSERT_EQ(d.error, 0) << name << " shift " << 4095 - p;
      ASSERT_TRUE(d.rows == plain.rows) << name << " shift " << 4095 - p;
      ++tried;
    }
    EXPECT_GT(tried, 0) << name;
  }
}

// Restart markers without a DRI segment: the first one turns the rest of the scan into
// 1-bits without an error; only the look for the next marker after the last MCU row
// meets it (-216), so the last MCU row is not delivered.
TEST(JpegDecoder, RestartMarkersWithoutIntervalReadAsOneBits) {
  Bytes d = ReadFixture("rst1_420.jpg");
  const long dri = FindSegment(d, 0xDD);
  // The DRI segment is 6 bytes: the marker, a length of 4 and the interval.
  d.erase(d.begin() + dri, d.begin() + dri + 6);
  const Decoded r = Decode(d);
  EXPECT_EQ(r.error, JPEG_ERR_MARKER_ORDER);
  // 192 rows: the last MCU row, here the picture's final 8 lines, is never delivered.
  EXPECT_EQ(r.rows.size(), 200u - 8u);
}

}  // namespace
