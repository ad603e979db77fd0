// Writes the seed corpora of the tag fuzzers from the same byte builders the tests use.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "audioplayer/tag_fixtures.h"

using namespace tagfx;

namespace {

// Creates the corpus folder on first use and writes the bytes in binary mode, replacing any file
// of that name; the stream is a temporary, so each file is closed before the next seed is written.
void Seed(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

}  // namespace

// Takes exactly one argument, the corpus root, and gives each tag format its own subfolder under
// it.
int main(int argc, char** argv) {
  // Any other number of arguments writes nothing and exits with status 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_ROOT\n", argv[0]);
    return 2;
  }
  std::filesystem::path root = argv[1];
  // One 44-byte picture body, four leading bytes and then 40 filler bytes, is shared by every
  // picture seed below.
  const Bytes jpeg = "\xFF\xD8\xFF\xE0" + Filler(40, 'j');

  auto id3 = root / "id3";
  Seed(id3, "v23", Id3Tag(3, Id3Frame(3, "TIT2", Latin("Title")) + Id3Frame(3, "TPE1", Utf16LeBom(u"Artist")) +
                                 Id3Frame(3, "TCON", Latin("(17)")) + Id3Frame(3, "APIC", Apic("image/png", "d", jpeg))) +
                          Audio());
  Seed(id3, "v24", Id3Tag(4, Id3Frame(4, "COMM", Latin(Filler(200))) + Id3Frame(4, "TIT2", Id3Text(3, "Caf\xC3\xA9")) +
                                 Id3Frame(4, "TALB", Id3Text(2, Utf16Be(u"Al")))) +
                          Audio());
  // Unlike the other ID3 seeds, the v2.2 seed has no audio after its tag.
  Seed(id3, "v22", Id3Tag(2, Id3Frame(2, "TT2", Latin("\xD6\xD0")) + Id3Frame(2, "PIC", Pic("JPG", "", jpeg))));
  Seed(id3, "v1", Audio(20) + Id3v1("T", "A", "B", 17));

  auto mp4 = root / "mp4";
  // The explicit count of two keeps the genre item's leading zero byte.
  Seed(mp4, "items", M4a(Moov(Ilst(Item("\xA9nam", 1, "\xE4\xB8\xAD") + Item("gnre", 0, Bytes("\0\x12", 2)) +
                                   Item("covr", 13, jpeg)))));
  Seed(mp4, "mdat_first", M4a(Moov(Ilst(Item("\xA9" "ART", 1, "Artist"))), true));

  auto asf = root / "asf";
  Seed(asf, "full", AsfFile(AsfContent(u"Title", u"Author") +
                                AsfExtended({{u"WM/AlbumTitle", 0, AsfText(u"Album")},
                                             {u"WM/Genre", 0, AsfText(u"(17)")},
                                             {u"WM/Picture", 1, WmPicture(u"image/jpeg", u"", jpeg)}}),
                            2));
  Seed(asf, "library", AsfFile(AsfExtension(AsfMetadataLibrary({{u"WM/Picture", 1, WmPicture(u"image/png", u"d", jpeg)}})),
                               1));

  auto text = root / "text";
  Seed(text, "gb", Bytes("\x04\x04\x02\x00", 4) + "\xD6\xD0\xCE\xC4" "\xA4\xA4\xA4\xE5" "ab");
  Seed(text, "utf16", Bytes("\x06\x00\x00\x00", 4) + "\xFF\xFEH\0i\0");

  auto playlist = root / "playlist";
  Seed(playlist, "two", Utf16Le(u"\\SDMMC\\Music\\a.mp3") + Utf16Le(u"\\SDMMC\\Music\\b.mp3"));
  // A single byte follows the last path, after the mark at the start.
  Seed(playlist, "odd", "\xFF\xFE" + Utf16Le(u"\\SDMMC\\Music\\a.mp3", false) + "\x01");
  return 0;
}
