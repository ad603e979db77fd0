/*
 * Table-driven tests of ID3 reading through CTrackInfo. Each case writes its bytes to a device
 * file named fallback.mp3, opens it and checks the four texts, the track number and the picture.
 * Expected texts include the facade's fallbacks, so a title of "fallback" means no title was read
 * and the base name stands. Further tests cover the choice of reader by extension, trimming, a
 * missing file and the genre table.
 */
#include "audioplayer/id3_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "audioplayer/tag_fixtures.h"
#include "audioplayer/track_info.h"
#include "testing/device_test.h"

namespace {

using namespace tagfx;

struct Id3Case {
  const char* name;
  Bytes file;
  std::u16string title, artist, album, genre;  // through the facade, fallbacks included
  // Left at TAG_PICTURE_NONE with an empty picture in cases that offer none.
  DWORD pictureType = TAG_PICTURE_NONE;
  Bytes picture;  // the bytes ReadPicture must give
};

// Picture bodies long enough to check that ReadPicture returns every byte past the description.
const Bytes kPng = "\x89PNG\r\n\x1A\n" + Filler(200, 'p');
const Bytes kJpeg = "\xFF\xD8\xFF\xE0" + Filler(300, 'j');

// V3 and V4 wrap frames in a tag of that version, followed by audio; F3 and F4 build frames with
// the matching size format.
Bytes V3(const Bytes& frames) { return Id3Tag(3, frames) + Audio(); }
Bytes V4(const Bytes& frames) { return Id3Tag(4, frames) + Audio(); }
Bytes F3(const Bytes& id, const Bytes& data) { return Id3Frame(3, id, data); }
Bytes F4(const Bytes& id, const Bytes& data) { return Id3Frame(4, id, data); }

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Id3Case& c, std::ostream* os) { *os << c.name; }

std::vector<Id3Case> Cases() {
  // Worked numbers: the long title reads 255 bytes, one of them the encoding byte, leaving 254
  // 'T's; the cut frame states 0x3E8 = 1000 bytes but only four follow, so "Cut" is read and the
  // next header fails; the album after TSOP is lost because TSOP is not in the table; HeaderOnly's
  // four bytes hold no frame header.
  return {
      {"LatinFramesAndGenreNumber",
       V3(F3("TIT2", Latin("Hello")) + F3("TPE1", Latin("Band")) + F3("TALB", Latin("Record")) +
          F3("TCON", Latin("(13)"))),
       u"Hello", u"Band", u"Record", u"Pop"},
      {"Utf16LittleEndianWithMark", V3(F3("TIT2", Utf16LeBom(u"Gr\u00FC\u00DFe")) + F3("TPE1", Latin("Band"))),
       u"Gr\u00FC\u00DFe", u"Band", u"Unknown Album", u"Unknown Genre"},
      {"Utf16BigEndianWithMark", V3(F3("TIT2", Id3Text(1, "\xFE\xFF" + Utf16Be(u"\u4E2D\u6587"))) +
                                    F3("TPE1", Id3Text(1, "\xFE\xFF" + Utf16Be(u"Tom")))),
       u"\u4E2D\u6587", u"Tom", u"Unknown Album", u"Unknown Genre"},
      {"Utf16BigEndianWithoutMark", V4(F4("TIT2", Id3Text(2, Utf16Be(u"\u00C9t\u00E9")))), u"\u00C9t\u00E9",
       u"Unknown Artist", u"Unknown Album", u"Unknown Genre"},
      {"Utf8", V4(F4("TIT2", Id3Text(3, "Caf\xC3\xA9")) + F4("TPE1", Id3Text(3, "\xE7\x8E\x8B"))), u"Caf\u00E9",
       u"\u738B", u"Unknown Album", u"Unknown Genre"},
      {"Utf16TitleBeside8BitGb2312Artist",
       V3(F3("TIT2", Utf16LeBom(u"Song")) + F3("TPE1", Latin("\xD6\xD0\xCE\xC4\xB8\xE8"))), u"Song",
       u"\u4E2D\u6587\u6B4C", u"Unknown Album", u"Unknown Genre"},
      {"Gb2312In8BitFrames", V3(F3("TIT2", Latin("\xD6\xD0\xCE\xC4")) + F3("TALB", Latin("\xB8\xE8"))),
       u"\u4E2D\u6587", u"Unknown Artist", u"\u6B4C", u"Unknown Genre"},
      {"Big5In8BitFrames", V3(F3("TIT2", Latin("\xA4\xA4\xA4\xE5")) + F3("TPE1", Latin("\xBA\x71"))),
       u"\u4E2D\u6587", u"\u6B4C", u"Unknown Album", u"Unknown Genre"},
      {"V24FramesOf128BytesAndMoreAreSyncSafe",
       V4(F4("COMM", Latin(Filler(300))) + F4("APIC", Apic("image/jpeg", "", kJpeg)) + F4("TIT2", Latin("After")) +
          F4("TALB", Latin("Big frames"))),
       u"After", u"Unknown Artist", u"Big frames", u"Unknown Genre", TAG_PICTURE_JPEG, kJpeg},
      {"LongTitleKeeps254BytesAndTheWalkGoesOn",
       V3(F3("TIT2", Latin(Filler(279, 'T'))) + F3("TPE1", Latin("Next"))), std::u16string(254, u'T'), u"Next",
       u"Unknown Album", u"Unknown Genre"},
      {"UnlistedFrameEndsTheWalk", V4(F4("TIT2", Latin("T")) + F4("TSOP", Latin("x")) + F4("TALB", Latin("Lost"))),
       u"T", u"Unknown Artist", u"Unknown Album", u"Unknown Genre"},
      {"SecondTitleWins", V3(F3("TIT2", Latin("First title")) + F3("TIT2", Latin("Two"))), u"Two",
       u"Unknown Artist", u"Unknown Album", u"Unknown Genre"},
      {"GenreNumberWithTextStays", V3(F3("TCON", Latin("(17)Rock"))), u"fallback", u"Unknown Artist",
       u"Unknown Album", u"(17)Rock"},
      {"GenreNumberOutOfRangeStays", V3(F3("TCON", Latin("(148)"))), u"fallback", u"Unknown Artist",
       u"Unknown Album", u"(148)"},
      {"V22FramesAndJpegPicture",
       Id3Tag(2, Id3Frame(2, "TT2", Latin("Old")) + Id3Frame(2, "TP1", Latin("Timer")) +
                     Id3Frame(2, "PIC", Pic("JPG", "", kJpeg))) +
           Audio(),
       u"Old", u"Timer", u"Unknown Album", u"Unknown Genre", TAG_PICTURE_JPEG, kJpeg},
      {"V22PictureWithDescription",
       Id3Tag(2, Id3Frame(2, "PIC", Pic("PNG", "front", kPng))) + Audio(), u"fallback", u"Unknown Artist",
       u"Unknown Album", u"Unknown Genre", TAG_PICTURE_PNG, kPng},
      {"PngPictureWithEmptyDescription", V3(F3("APIC", Apic("image/png", "", kPng))), u"fallback",
       u"Unknown Artist", u"Unknown Album", u"Unknown Genre", TAG_PICTURE_PNG, kPng},
      {"PictureAfterItsDescription", V3(F3("APIC", Apic("image/png", "Front cover", kPng))), u"fallback",
       u"Unknown Artist", u"Unknown Album", u"Unknown Genre", TAG_PICTURE_PNG, kPng},
      {"PictureAfterUtf16Description",
       V3(F3("APIC", Apic("image/jpeg", "\xFF\xFE" + Utf16Le(u"Cover", false), kJpeg, 1))), u"fallback",
       u"Unknown Artist", u"Unknown Album", u"Unknown Genre", TAG_PICTURE_JPEG, kJpeg},
      {"GifPictureIsNotOffered", V3(F3("APIC", Apic("image/gif", "", "GIF89a"))), u"fallback", u"Unknown Artist",
       u"Unknown Album", u"Unknown Genre"},
      {"PictureLargerThanTheFileIsNotOffered",
       Id3Tag(3, "APIC" + Be32(0x7FFFFF00) + Bytes(2, '\0') + Apic("image/png", "", kPng), 0), u"fallback",
       u"Unknown Artist", u"Unknown Album", u"Unknown Genre"},
      {"FrameCutByTheEndOfTheFile", Bytes("ID3\x03\0\0\0\0\x10\0TIT2\0\0\x03\xE8\0\0\0Cut", 24), u"Cut",
       u"Unknown Artist", u"Unknown Album", u"Unknown Genre"},
      {"HeaderOnly", Bytes("ID3\x04", 4), u"fallback", u"Unknown Artist", u"Unknown Album", u"Unknown Genre"},
      {"Id3v1Only", Audio(300) + Id3v1("V1 Title", "V1 Artist", "V1 Album", 17), u"V1 Title", u"V1 Artist",
       u"V1 Album", u"Rock"},
      {"Id3v1GenreOutOfRange", Audio(10) + Id3v1("T", "A", "B", 255), u"T", u"A", u"B", u"Unknown Genre"},
      {"Id3v1BlankTitle", Id3v1(Bytes(30, ' '), "", "", 0), u"fallback", u"Unknown Artist", u"Unknown Album",
       u"Blues"},
      {"Id3v1Gb2312", Id3v1("\xD6\xD0\xCE\xC4", "", "", 255), u"\u4E2D\u6587", u"Unknown Artist", u"Unknown Album",
       u"Unknown Genre"},
      {"Untagged", Audio(500), u"fallback", u"Unknown Artist", u"Unknown Album", u"Unknown Genre"},
      {"Empty", Bytes(), u"fallback", u"Unknown Artist", u"Unknown Album", u"Unknown Genre"},
  };
}

// Uses the device test base so WriteHostFile can place files under the paths the reader opens.
class Id3ReaderTest : public plat::testing::DeviceTest, public ::testing::WithParamInterface<Id3Case> {};

TEST_P(Id3ReaderTest, ReadsTagsAndPicture) {
  const Id3Case& c = GetParam();
  // Every case uses the same file name, so the base-name fallback is always "fallback".
  WriteHostFile("SDMMC/Music/fallback.mp3", c.file);
  CTrackInfo info;
  ASSERT_TRUE(info.Open(u"\\SDMMC\\Music\\fallback.mp3"));
  EXPECT_EQ(std::u16string(info.Title()), c.title);
  EXPECT_EQ(std::u16string(info.Artist()), c.artist);
  EXPECT_EQ(std::u16string(info.Album()), c.album);
  EXPECT_EQ(std::u16string(info.Genre()), c.genre);
  // An opened MP3 reports track number 0; a failed open reports -1, as TrackInfoTest shows.
  EXPECT_EQ(info.Number(), 0);
  // Out-of-range starting values show whether PictureInfo writes both outputs even when it offers
  // no picture.
  DWORD type = 99;
  int size = -1;
  EXPECT_EQ(info.PictureInfo(&type, &size), !c.picture.empty());
  EXPECT_EQ(type, c.pictureType);
  // ASSERT, because the buffer below is sized from this value.
  ASSERT_EQ(size, static_cast<int>(c.picture.size()));
  if (size > 0) {
    std::vector<BYTE> buffer(size);
    ASSERT_TRUE(info.ReadPicture(buffer.data()));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), c.picture);
  } else {
    BYTE dummy[4];
    // Without a picture, ReadPicture must fail.
    EXPECT_FALSE(info.ReadPicture(dummy));
  }
  // After a successful open, Close must not return the -1 seen after a failed one.
  EXPECT_NE(info.Close(), -1);
}

// Cases are named by their name field, so listings and failures show readable names.
INSTANTIATE_TEST_SUITE_P(Tags, Id3ReaderTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

class TrackInfoTest : public plat::testing::DeviceTest {};

// .MP3 opens with the ID3 reader; .mp4 and a name without an extension are refused even though
// they hold an ID3v1 tag, leaving Title and Artist null and Number at -1.
TEST_F(TrackInfoTest, ChoosesTheReaderByExtensionWithoutCase) {
  WriteHostFile("Music/song.MP3", Id3v1("Upper", "", "", 0));
  WriteHostFile("Music/song.mp4", Id3v1("Other", "", "", 0));
  WriteHostFile("Music/song", Id3v1("None", "", "", 0));
  CTrackInfo info;
  ASSERT_TRUE(info.Open(u"\\Music\\song.MP3"));
  EXPECT_EQ(std::u16string(info.Title()), u"Upper");
  info.Close();
  EXPECT_FALSE(info.Open(u"\\Music\\song.mp4"));
  EXPECT_EQ(info.Title(), nullptr);
  EXPECT_EQ(info.Number(), -1);
  EXPECT_FALSE(info.Open(u"\\Music\\song"));
  EXPECT_EQ(info.Artist(), nullptr);
}

// Spaces are trimmed from tag texts but kept in a base name used as the title.
TEST_F(TrackInfoTest, TrimsTheTagButNotTheBaseName) {
  WriteHostFile("Music/  spaced.mp3", Audio(10));
  WriteHostFile("Music/lead.mp3", V3(F3("TIT2", Latin("   Lead"))));
  CTrackInfo info;
  ASSERT_TRUE(info.Open(u"\\Music\\  spaced.mp3"));
  EXPECT_EQ(std::u16string(info.Title()), u"  spaced");
  info.Close();
  ASSERT_TRUE(info.Open(u"\\Music\\lead.mp3"));
  EXPECT_EQ(std::u16string(info.Title()), u"Lead");
  info.Close();
}

// A missing file still gets fallbacks made from its path.
TEST_F(TrackInfoTest, MissingFileFailsWithFallbacksLeft) {
  CTrackInfo info;
  EXPECT_FALSE(info.Open(u"\\Music\\absent.mp3"));
  EXPECT_EQ(std::u16string(info.Title()), u"absent");
  EXPECT_EQ(std::u16string(info.Genre()), u"Unknown Genre");
  EXPECT_EQ(info.Close(), -1);
}

// Spot checks at the first entry, one in the middle and index 147.
TEST(GenreNames, HasTheFullTable) {
  EXPECT_EQ(std::u16string(g_GenreNames[0]), u"Blues");
  EXPECT_EQ(std::u16string(g_GenreNames[79]), u"Hard Rock");
  EXPECT_EQ(std::u16string(g_GenreNames[147]), u"SynthPop");
}

}  // namespace
