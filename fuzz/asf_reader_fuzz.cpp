// Feeds arbitrary files to the asf tag reader: it must never read past its buffers,
// and a picture it offers must lie inside the file.
#include <cstdint>

#include "audioplayer/asf_reader.h"
#include "tag_fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tagfuzz::FuzzTagReader<CWmaTagReader>("input.wma", data, size);
}
