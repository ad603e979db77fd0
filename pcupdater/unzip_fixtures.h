// Small ZIP archives written with libarchive for the unzip tests and the fuzz seeds,
// including damaged ones whose damage sits exactly where a reader must notice it.
#pragma once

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
std::string Zip(const std::vector<Entry>& entries, bool store = false);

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
