// Feeds arbitrary files to the skin package reader as an archive: open it, look a name
// up and extract every member into a buffer of exactly its size. No read or write may
// leave a buffer, and no member may claim a buffer out of proportion to the file.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_device.h"
#include "kernel/files.h"
#include "videoplayer/zip_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzdev::Device();
  plat::MemoryFile input(u"\\pkg.zip", data, size);
  CZipPackageReader reader;
  if (reader.Open("\\pkg.zip") != 0) return 0;
  reader.FindEntry("IMG\\PLAY.BMP");
  for (int i = 0; i < reader.GetEntryCount(); ++i) {
    const int length = reader.GetUncompressedSize(i);
    if (length < 0) continue;
    // Deflate expands at most 1032-fold.
    if (static_cast<uint64_t>(length) > static_cast<uint64_t>(size) * 1032 + 64) std::abort();
    std::vector<uint8_t> buffer(length > 0 ? static_cast<size_t>(length) : 1);
    reader.Extract(i, buffer.data(), static_cast<size_t>(length));
  }
  return 0;
}
