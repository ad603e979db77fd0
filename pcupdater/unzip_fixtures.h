// Small ZIP archives written with libarchive for the unzip tests and the fuzz seeds,
// including damaged ones whose damage sits exactly where a reader must notice it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace unzipfx {

struct Entry {
  enum Kind { kFile, kFolder, kLink };
  std::string name;
  std::string data;  // a file's bytes, or a link's target
  Kind kind = kFile;
};

// An entry written field by field, for archives libarchive's writer does not make: names
// from other hosts, methods it does not write, and local headers that disagree with the
// central directory.
struct RawEntry {
  RawEntry(std::string name, std::string data, uint16_t method = 0, uint8_t host = 0, uint16_t flags = 0)
      : name(std::move(name)), data(std::move(data)), method(method), host(host), flags(flags) {}

  std::string name;
  std::string data;             // what the entry unpacks to; the directory states its CRC and size
  uint16_t method = 0;          // the data is compressed with it (Compressed)
  uint8_t host = 0;             // of "version made by": 0 MS-DOS, 3 Unix, 10 NTFS, 19 macOS
  uint16_t flags = 0;           // bit 3 (data descriptor): the local header leaves CRC and sizes 0
  std::optional<uint32_t> crc;  // the directory's (and local header's) CRC, when not the data's
  // The local header's figures where they differ from the directory's; sizes past 32 bits,
  // or all with `localZip64`, go to a zip64 extra field.
  std::optional<std::string> localName;
  std::optional<uint16_t> localMethod, localFlags;
  std::optional<uint32_t> localCrc;
  std::optional<uint64_t> localSize, localCompressedSize;
  bool localZip64 = false;
  std::string comment;                // the entry's comment, in its central directory header
  std::optional<std::string> stored;  // the bytes stored, when not Compressed(method, data)
};
std::string RawZip(const std::vector<RawEntry>& entries);

// `data` compressed as ZIP method `method` stores it: 0 stored, 8 deflate, 12 bzip2,
// 14 LZMA (with its end marker, which RawZip announces in flag bit 1), 93 zstd, 95 xz.
std::string Compressed(uint16_t method, const std::string& data);

// `lzma`, ZIP's LZMA as Compressed(14, ...) gives it, with `dictionary` as the dictionary
// size in its properties; nothing checks that field.
std::string WithLzmaDictionary(std::string lzma, uint32_t dictionary);

// An xz stream holding `parts` one block each, as an encoder flushing between them writes
// it (no sizes in the block headers; its matches may reach back over all the parts), every
// block's LZMA2 filter stating `dictionary` under a matching header CRC. The filter states
// 2^n or 2^n + 2^(n-1) bytes from 4 KiB, or 0xFFFFFFFF.
std::string XzBlocks(const std::vector<std::string>& parts, uint32_t dictionary);

// `size` bytes (32 at least) whose last 16 repeat their first 16, with pseudo-random
// letters of a small alphabet between, or with `oneLetter` one letter repeated (as
// compressible as LZMA allows): an encoder reaches back size - 16 bytes for them, so a
// decoder needs a dictionary of more than that.
std::string FarMatch(size_t size, bool oneLetter = false);

// The 142-byte archive of one LZMA entry, "go.txt", the 120-byte LzmaDictionaryText,
// whose properties state `dictionary`.
const std::string& LzmaDictionaryText();
std::string LzmaDictionaryZip(uint32_t dictionary);

// The 460-byte archive of one LZMA entry, "x", of 360 compressed bytes (an 824-byte
// FarMatch) that states 2,147,483,647 unpacked bytes, and 4 GiB in its properties.
std::string LzmaOverstatedZip();

// The archive's bytes; with `store` the data is kept uncompressed, so it can be found.
// Each entry's sizes follow its data in a data descriptor (general-purpose flag bit 3), as
// libarchive streams them; names beyond ASCII carry the UTF-8 flag (bit 11).
std::string Zip(const std::vector<Entry>& entries, bool store = false);

// Names written as the bytes given, without the UTF-8 flag. libarchive states Unix as the
// host, so readers take such names as UTF-8 when they are, and CP437 names as CP437.
std::string Cp437Zip(const std::vector<Entry>& entries);

// How a zip64 archive ends: writers differ in what they leave in the plain end record and
// in the zip64 locator.
enum class Zip64End {
  kFiguresInBoth,       // the plain end record repeats the figures; the locator counts one disk
  kNoDiskCount,         // the same, with the locator's disk count left 0
  kFiguresInZip64Only,  // the plain end record says "see the zip64 record" (0xFFFF...)
};
// A stored archive with zip64 extra fields and end records.
std::string Zip64(const std::vector<Entry>& entries, Zip64End end);

// The 20 bytes of a zip64 end locator stating its record at `recordOffset`, one disk.
std::string Zip64Locator(uint64_t recordOffset);

// The zip64 archive `zip64` with its locator stating its record at `recordOffset`.
std::string WithZip64LocatorOffset(std::string zip64, uint64_t recordOffset);

// A directory hidden in an entry's data: the zip64 archive `nested` stored as the entry
// "nested.zip", then "second.txt", whose comment, the last bytes before the end record, is
// a zip64 locator pointing at the nested archive's zip64 end record. Every reader that
// reads the end record as it stands lists the two entries. With `marked` the end record
// leaves all its figures to a zip64 record ("see the zip64 record").
std::string PointingIntoAnEntry(const std::string& nested, bool marked);

// Every entry encrypted with the traditional ZIP cipher.
std::string Encrypted(const std::vector<Entry>& entries, const char* passphrase);

// The archive whose first entry names compression `method` in both its headers (its bytes
// stay as they are).
std::string WithMethod(std::string zip, uint16_t method);

// The archive with the signature of its first central directory header broken.
std::string WithBadDirectorySignature(std::string zip);

// The archive with its end record listing `count` entries.
std::string WithListedCount(std::string zip, uint16_t count);

// The archive whose first entry states `size` as its unpacked size, in its central
// directory header and, where that gives one, its local header; nothing else changes.
std::string WithStatedSize(std::string zip, uint32_t size);

// An overlapping zip bomb: `copies` central directory entries share one local entry that
// holds `size` zero bytes deflated, so a tiny archive claims copies x size bytes.
std::string OverlappingBomb(int copies, size_t size);

// Two sound stored entries, the second lying inside the first: the first entry's data is the
// second's whole local entry, as the quoting kind of overlapping bomb lays its entries.
std::string QuotingEntries();

// A stored archive whose entry holding `data` has one byte of that data changed, so only
// its CRC check can tell.
std::string WithBadCrc(const std::vector<Entry>& entries, const std::string& data);

// The archive cut in the middle of the entry holding `data`: no central directory, and
// that entry's data ends early.
std::string CutInside(const std::vector<Entry>& entries, const std::string& data);

// Root files and a folder two levels deep, like an update archive.
std::vector<Entry> UpdateTree();

// Named archives covering every path of the reader: the fuzzer's seeds.
std::vector<std::pair<std::string, std::string>> SeedArchives();

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

}  // namespace unzipfx
