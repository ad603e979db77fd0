// Small ZIP archives written with libarchive for the unzip tests and the fuzz seeds,
// including damaged ones whose damage sits exactly where a reader must notice it.
#pragma once

#include <cstdint>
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

// The archive's bytes; with `store` the data is kept uncompressed, so it can be found.
// Each entry's sizes follow its data in a data descriptor (general-purpose flag bit 3), as
// libarchive streams them; names beyond ASCII carry the UTF-8 flag (bit 11).
std::string Zip(const std::vector<Entry>& entries, bool store = false);

// Names written as the bytes given, without the UTF-8 flag: readers take them as CP437, as
// DOS-era archivers meant them.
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

// Every entry encrypted with the traditional ZIP cipher.
std::string Encrypted(const std::vector<Entry>& entries, const char* passphrase);

// The archive whose first entry names compression `method` in both its headers (its bytes
// stay as they are).
std::string WithMethod(std::string zip, uint16_t method);

// The archive with the signature of its first central directory header broken.
std::string WithBadDirectorySignature(std::string zip);

// The archive with its end record listing `count` entries.
std::string WithListedCount(std::string zip, uint16_t count);

// The archive whose first central directory header states `size` as the entry's unpacked
// size; nothing else changes.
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
