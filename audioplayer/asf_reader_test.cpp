/*
 * Table-driven tests for the ASF parser and the WMA tag reader. Each AsfCase builds a file from
 * the tag fixtures and writes it to the device. The test runs ParseAsfHeader on a bare context and
 * checks its result, then opens the file with CWmaTagReader and compares its four text fields and
 * picture with the case. Two further tests check that a null context is refused and that
 * CTrackInfo falls back to the file name and an unknown artist when the tags are empty.
 */
#include "audioplayer/asf_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "audioplayer/tag_fixtures.h"
#include "testing/device_test.h"

namespace {

using namespace tagfx;

const Bytes kJpeg = "\xFF\xD8\xFF\xE0" + Filler(500, 'j');
const Bytes kPng = "\x89PNG\r\n\x1A\n" + Filler(300, 'p');

// `parse` is the expected ParseAsfHeader result and `opens` the expected Open result; an empty
// `picture` means no picture may be offered.
struct AsfCase {
  const char* name;
  Bytes file;
  int parse;  // ParseAsfHeader
  BOOL opens;
  std::u16string title, artist, album, genre;
  DWORD pictureType = TAG_PICTURE_NONE;
  Bytes picture;
};

Bytes Content() { return AsfContent(u"Title", u"Author"); }

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AsfCase& c, std::ostream* os) { *os << c.name; }

std::vector<AsfCase> Cases() {
  // Far larger than the 512-byte picture head and the 128-byte window, so the picture must be read
  // through its offset.
  Bytes bigPicture = "\xFF\xD8" + Filler(100 * 1024, 'b');
  // In DescriptorNameOf126Bytes, 62 characters plus a terminator make 126 bytes, two over the
  // 124-byte limit. NegativeDescriptorCount stores 0x8000, read as a negative count, so it yields
  // an empty list and still opens. ObjectsTenBytesPastTheHeader stays within the 50-byte slack but
  // ends the walk off the stated header size. SmallLetterPictureNameHidesTheMetadataLibrary: the
  // lowercase name sets the picture flag, yet it matches no tag in Open, so no picture is found.
  return {
      {"ContentAndExtendedDescription",
       AsfFile(Content() + AsfExtended({{u"WM/AlbumTitle", 0, AsfText(u"Album")},
                                        {u"WM/Genre", 0, AsfText(u"(17)")},
                                        {u"WM/Picture", 1, WmPicture(u"image/jpeg", u"", kJpeg)}}),
               2),
       ASF_OK, TRUE, u"Title", u"Author", u"Album", u"Rock", TAG_PICTURE_JPEG, kJpeg},
      {"GenreTextAndOutOfRangeNumberStay",
       AsfFile(AsfExtended({{u"WM/Genre", 0, AsfText(u"(200)")}}), 1), ASF_OK, TRUE, u"", u"", u"", u"(200)"},
      {"PictureWithDescription",
       AsfFile(AsfExtended({{u"WM/Picture", 1, WmPicture(u"image/png", u"Front cover", kPng)}}), 1), ASF_OK, TRUE,
       u"", u"", u"", u"", TAG_PICTURE_PNG, kPng},
      {"PictureOnlyInTheMetadataLibrary",
       AsfFile(Content() + AsfExtension(AsfMetadataLibrary({{u"WM/Picture", 1, WmPicture(u"image/jpeg", u"",
                                                                                           bigPicture)}})),
               2),
       ASF_OK, TRUE, u"Title", u"Author", u"", u"", TAG_PICTURE_JPEG, bigPicture},
      {"SmallLetterPictureNameHidesTheMetadataLibrary",
       AsfFile(AsfExtended({{u"wm/picture", 0, AsfText(u"x")}}) +
                   AsfExtension(AsfMetadataLibrary({{u"WM/Picture", 1, WmPicture(u"image/jpeg", u"", kJpeg)}})),
               2),
       ASF_OK, TRUE, u"", u"", u"", u""},
      {"NameCaseMatters", AsfFile(AsfExtended({{u"wm/albumtitle", 0, AsfText(u"No")}}), 1), ASF_OK, TRUE, u"", u"",
       u"", u""},
      {"NoContentDescription", AsfFile(AsfObject(kAsfOther, Filler(10)), 1), ASF_OK, TRUE, u"", u"", u"", u""},
      {"LongTitleIsCut", AsfFile(AsfContent(std::u16string(300, u't'), u"A"), 1), ASF_OK, TRUE,
       std::u16string(255, u't'), u"A", u"", u""},
      {"ObjectsTenBytesPastTheHeader", AsfFile(Content(), 1, -10), ASF_READ_ERROR, FALSE},
      {"ObjectFarPastTheHeader", AsfFile(AsfObject(kAsfContent, Filler(200)), 1, -100), ASF_READ_ERROR, FALSE},
      {"BadReservedBytes", kAsfHeader + Le64(30) + Le32(0) + "\x01\x03", ASF_READ_ERROR, FALSE},
      {"NotAnAsfFile", "RIFF" + Filler(60), ASF_READ_ERROR, FALSE},
      {"TruncatedHeader", AsfFile(Content(), 1).substr(0, 40), ASF_READ_ERROR, FALSE},
      {"ObjectSizeBelow24", AsfFile(kAsfOther + Le64(10) + Filler(8), 1), ASF_READ_ERROR, FALSE},
      {"DescriptorNameOf126Bytes", AsfFile(AsfExtended({{std::u16string(62, u'n'), 0, AsfText(u"v")}}), 1),
       ASF_READ_ERROR, FALSE},
      {"DescriptorNameLongerThanItsObject",
       AsfFile(AsfObject(kAsfExtended, Le16(1) + Le16(0xFFF0) + Filler(8)), 1), ASF_READ_ERROR, FALSE},
      {"NegativeDescriptorCount", AsfFile(AsfObject(kAsfExtended, Le16(0x8000) + Filler(6)), 1), ASF_OK, TRUE,
       u"", u"", u"", u""},
      {"SecondMetadataLibrary",
       AsfFile(AsfExtension(AsfMetadataLibrary({}) + AsfMetadataLibrary({})), 1), ASF_READ_ERROR, FALSE},
      {"BadExtensionReserved",
       AsfFile(AsfObject(kAsfExtension, kAsfOther + Le16(6) + Le32(0) + Filler(4)), 1), ASF_READ_ERROR, FALSE},
      {"PictureCutByTheEndOfTheFileIsNotOffered",
       AsfFile(AsfExtension(AsfMetadataLibrary({{u"WM/Picture", 1, WmPicture(u"image/png", u"", kPng)}})), 1)
           .substr(0, 200),
       ASF_OK, TRUE, u"", u"", u"", u""},
  };
}

class AsfReaderTest : public plat::testing::DeviceTest, public ::testing::WithParamInterface<AsfCase> {};

TEST_P(AsfReaderTest, ParsesTheHeaderAndReadsTags) {
  const AsfCase& c = GetParam();
  WriteHostFile("song.wma", c.file);

  HANDLE file = CreateFileW(u"\\song.wma", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    CTagFile window(file);
    AsfHeaderContext context = {};
    context.hFile = file;
    context.file = &window;
    EXPECT_EQ(ParseAsfHeader(&context), c.parse);
    // The lists stay in the context after a parse and must be freed here.
    FreeAsfContext(&context);
  }
  CloseHandle(file);

  CWmaTagReader reader;
  ASSERT_EQ(reader.Open(u"\\song.wma"), c.opens);
  if (!c.opens) return;
  // A null field counts as empty text.
  auto text = [](LPCWSTR s) { return std::u16string(s ? s : u""); };
  EXPECT_EQ(text(reader.Title()), c.title);
  EXPECT_EQ(text(reader.Artist()), c.artist);
  EXPECT_EQ(text(reader.Album()), c.album);
  EXPECT_EQ(text(reader.Genre()), c.genre);
  // Values no reader sets, so a PictureInfo that leaves them alone fails the checks below.
  DWORD type = 99;
  int size = -1;
  EXPECT_EQ(reader.PictureInfo(&type, &size), !c.picture.empty());
  EXPECT_EQ(type, c.pictureType);
  ASSERT_EQ(size, static_cast<int>(c.picture.size()));
  if (size > 0) {
    std::vector<BYTE> buffer(size);
    ASSERT_TRUE(reader.ReadPicture(buffer.data()));
    EXPECT_TRUE(Bytes(buffer.begin(), buffer.end()) == c.picture);
  }
}

// Uses each case's name as the test name.
INSTANTIATE_TEST_SUITE_P(Headers, AsfReaderTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AsfHeader, MissingContextIsRefused) { EXPECT_EQ(ParseAsfHeader(nullptr), ASF_BAD_CONTEXT); }

class AsfFacadeTest : public plat::testing::DeviceTest {};

// With no Content Description, the title falls back to the file name without its extension.
TEST_F(AsfFacadeTest, EmptyTitleAndAuthorFallBack) {
  WriteHostFile("Music/quiet.WMA", AsfFile(AsfObject(kAsfOther, Filler(4)), 1));
  CTrackInfo info;
  ASSERT_TRUE(info.Open(u"\\Music\\quiet.WMA"));
  EXPECT_EQ(std::u16string(info.Title()), u"quiet");
  EXPECT_EQ(std::u16string(info.Artist()), u"Unknown Artist");
  info.Close();
}

}  // namespace
