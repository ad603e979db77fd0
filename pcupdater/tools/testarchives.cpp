// Writes the update archives that the updater's program tests carry in place of the
// real one:
//
//   testarchives OUTDIR   ->  OUTDIR/progress.zip  OUTDIR/bad_crc.zip  OUTDIR/empty.zip
//
// progress.zip: 120 files, of which the third holds 17,664 bytes; bad_crc.zip: an update
// whose program file fails its CRC check; empty.zip: the application folder without a
// file, a sound archive that yields nothing.
#include <cstdio>
#include <string>

#include "unzip_fixtures.h"

namespace {

const std::string kApp = "{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/";

std::string Bytes(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + seed) % 251);
  return data;
}

std::vector<unzipfx::Entry> ProgressTree() {
  std::vector<unzipfx::Entry> entries = {
      {"NK.bin", Bytes(20000, 1)},
      {"Boot.bin", Bytes(4096, 2)},
      {kApp + "Navigation.exe", Bytes(17664, 3)},
      {"Version.txt", "RVN-750 North America V01.10U\r\n"},
  };
  for (int i = 1; entries.size() < 120; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Maps/Tile%03d.dat", i);
    entries.push_back({kApp + name, Bytes(100 + i, i)});
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: testarchives OUTDIR\n");
    return 2;
  }
  std::string out = argv[1];
  unzipfx::WriteFile(out + "/progress.zip", unzipfx::Zip(ProgressTree()));
  std::vector<unzipfx::Entry> update = unzipfx::UpdateTree();
  unzipfx::WriteFile(out + "/bad_crc.zip", unzipfx::WithBadCrc(update, "program"));
  unzipfx::WriteFile(out + "/empty.zip", unzipfx::Zip({{kApp, "", unzipfx::Entry::kFolder}}));
  return 0;
}
