/*
 * Runs one parameterised test over a table of hand-built M4A byte strings. Each case gives the
 * expected Open result, the four texts (null meaning none), and the picture type and bytes.
 * ReadsItems writes the case's file, opens it, and checks every getter plus PictureInfo and
 * ReadPicture against the case.
 */
#include "audioplayer/mp4_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "audioplayer/tag_fixtures.h"
#include "testing/device_test.h"

namespace {

using namespace tagfx;

struct Mp4Case {
  const char* name;
  Bytes file;
  BOOL opens;
  const char16_t* title;  // null: the reader has none
  const char16_t* artist;
  const char16_t* album;
  const char16_t* genre;
  // By default a case expects no picture: type NONE and empty bytes.
  DWORD pictureType = TAG_PICTURE_NONE;
  Bytes picture;
};

// 255 code units, the expected result of a 280-byte title after the cap.
const std::u16string kLongTitle(255, u'n');
const Bytes kCover = "\xFF\xD8\xFF\xE0" + Filler(400, 'c');

Bytes Texts() {
  return Item("\xA9nam", 1, "Title") + Item("\xA9" "ART", 1, "Artist") + Item("\xA9" "alb", 1, "Album");
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Mp4Case& c, std::ostream* os) { *os << c.name; }

std::vector<Mp4Case> Cases() {
  // MetaVersionCutOff is the one FALSE case: the file ends right after the meta header, so its
  // version bytes cannot be read. A zero-size atom, a missing ftyp, truncation and oversized items
  // all still open with no tags.
  return {
      {"ItemsWithGenreNumberAndCover",
       M4a(Moov(Ilst(Texts() + Item("gnre", 0, Bytes("\0\x12", 2)) + Item("covr", 13, kCover)))), TRUE, u"Title",
       u"Artist", u"Album", u"Rock", TAG_PICTURE_JPEG, kCover},
      {"MoovAfterMdat", M4a(Moov(Ilst(Texts())), true), TRUE, u"Title", u"Artist", u"Album", nullptr},
      {"Utf8ChineseTitle", M4a(Moov(Ilst(Item("\xA9nam", 1, "\xE4\xB8\xAD\xE6\x96\x87")))), TRUE,
       u"\u4E2D\u6587", nullptr, nullptr, nullptr},
      {"LongTitleKeeps255Bytes", M4a(Moov(Ilst(Item("\xA9nam", 1, Filler(280, 'n')) + Item("\xA9" "ART", 1, "Next")))),
       TRUE, kLongTitle.c_str(), u"Next", nullptr, nullptr},
      {"GenreNumberZeroIsNoGenre", M4a(Moov(Ilst(Item("gnre", 0, Bytes("\0\0", 2))))), TRUE, nullptr, nullptr,
       nullptr, nullptr},
      {"GenreTextWinsOverNumber", M4a(Moov(Ilst(Item("\xA9gen", 1, "Jazz") + Item("gnre", 0, Bytes("\0\x12", 2))))),
       TRUE, nullptr, nullptr, nullptr, u"Jazz"},
      {"CapitalItemNames", M4a(Moov(Ilst(Item("\xA9NAM", 1, "Caps") + Item("COVR", 14, "\x89PNG")))), TRUE, u"Caps",
       nullptr, nullptr, nullptr, TAG_PICTURE_PNG, "\x89PNG"},
      {"CoverOfUnknownType", M4a(Moov(Ilst(Item("covr", 27, kCover)))), TRUE, nullptr, nullptr, nullptr, nullptr},
      {"CoverOfUnstatedFormat", M4a(Moov(Ilst(Item("covr", 0, kCover)))), TRUE, nullptr, nullptr, nullptr, nullptr,
       TAG_PICTURE_OTHER, kCover},
      {"FreeItemEndsTheWalk", M4a(Moov(Ilst(Item("free", 0, "....") + Texts()))), TRUE, nullptr, nullptr, nullptr,
       nullptr},
      {"NotStartingWithFtyp", Atom("moov", "") + M4a(Moov(Ilst(Texts()))), TRUE, nullptr, nullptr, nullptr, nullptr},
      {"TruncatedInsideMoov", M4a(Moov(Ilst(Texts()))).substr(0, 40), TRUE, nullptr, nullptr, nullptr, nullptr},
      {"ItemLargerThanTheList", M4a(Moov(Ilst(Be32(5000) + "\xA9nam" + Filler(16, '\0')))), TRUE, nullptr, nullptr,
       nullptr, nullptr},
      {"AtomSizeZeroEndsTheWalk", Atom("ftyp", "M4A ") + Be32(0) + "skip" + Moov(Ilst(Texts())), TRUE, nullptr,
       nullptr, nullptr, nullptr},
      {"CoverLargerThanTheFile",
       M4a(Moov(Ilst(Be32(24 + 8) + "covr" + Be32(0x7FFFFFF0) + "data" + Be32(13) + Be32(0) + Filler(8)))), TRUE,
       nullptr, nullptr, nullptr, nullptr},
      {"MetaVersionCutOff", Atom("ftyp", "M4A ") + Be32(100) + "moov" + Be32(92) + "udta" + Be32(84) + "meta", FALSE,
       nullptr, nullptr, nullptr, nullptr},
  };
}

class Mp4ReaderTest : public plat::testing::DeviceTest, public ::testing::WithParamInterface<Mp4Case> {};

void ExpectText(LPCWSTR actual, const char16_t* expected, const char* what) {
  if (!expected) {
    EXPECT_EQ(actual, nullptr) << what;
  } else {
    ASSERT_NE(actual, nullptr) << what;
    EXPECT_EQ(std::u16string(actual), std::u16string(expected)) << what;
  }
}

TEST_P(Mp4ReaderTest, ReadsItems) {
  const Mp4Case& c = GetParam();
  WriteHostFile("song.m4a", c.file);
  CM4aTagReader reader;
  ASSERT_EQ(reader.Open(u"\\song.m4a"), c.opens);
  ExpectText(reader.Title(), c.title, "title");
  ExpectText(reader.Artist(), c.artist, "artist");
  ExpectText(reader.Album(), c.album, "album");
  ExpectText(reader.Genre(), c.genre, "genre");
  // Sentinels check that PictureInfo writes both outputs even when there is no picture.
  DWORD type = 99;
  int size = -1;
  // PictureInfo's result is true exactly when the case expects picture bytes.
  EXPECT_EQ(reader.PictureInfo(&type, &size), !c.picture.empty());
  EXPECT_EQ(type, c.pictureType);
  ASSERT_EQ(size, static_cast<int>(c.picture.size()));
  if (size > 0) {
    std::vector<BYTE> buffer(size);
    ASSERT_TRUE(reader.ReadPicture(buffer.data()));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), c.picture);
  }
}

// Tests are named by the case's name field.
INSTANTIATE_TEST_SUITE_P(Tags, Mp4ReaderTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
