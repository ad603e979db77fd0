// Feeds arbitrary files to the id3 tag reader: it must never read past its buffers,
// and a picture it offers must lie inside the file.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audioplayer/id3_reader.h"
#include "tag_fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tagfuzz::WriteInput("input.mp3", data, size);
  CId3TagReader reader;
  if (reader.Open(u"\\input.mp3")) {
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
