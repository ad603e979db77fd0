// A device for the tag fuzzers. The readers read through the device's files; the
// input stands there as a memory file, so that a run writes nothing to the disk.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_device.h"
#include "kernel/files.h"
#include "kernel/text.h"

namespace tagfuzz {

// Feeds one input, as the file `name` in the device's root, to a tag reader: its texts
// stay within their 255 characters, and a picture it offers lies inside the file and
// can be read whole. Any breach aborts, which the fuzzer reports.
template <class Reader>
int FuzzTagReader(const char* name, const uint8_t* data, size_t size) {
  fuzzdev::Device();
  const std::u16string path = u"\\" + plat::FromUtf8(name);
  plat::MemoryFile input(path, data, size);
  Reader reader;
  if (reader.Open(path.c_str())) {
    for (LPCWSTR text : {reader.Title(), reader.Artist(), reader.Album(), reader.Genre()})
      if (text && wcslen(text) > 255) std::abort();
    DWORD type = 0;
    int pictureSize = 0;
    if (reader.PictureInfo(&type, &pictureSize)) {
      if (static_cast<size_t>(pictureSize) > size) std::abort();
      std::vector<BYTE> picture(pictureSize);
      if (!reader.ReadPicture(picture.data())) std::abort();
    }
  }
  reader.Close();
  return 0;
}

}  // namespace tagfuzz
