// Writes the unzip fuzzer's seed corpus from the archives the unzip tests use.
#include <cstdio>
#include <filesystem>

#include "unzip_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  for (const auto& [name, bytes] : unzipfx::SeedArchives())
    unzipfx::WriteFile((std::filesystem::path(argv[1]) / name).string(), bytes);
  return 0;
}
