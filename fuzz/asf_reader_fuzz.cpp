// Feeds arbitrary files to the asf tag reader: it must never read past its buffers,
// and a picture it offers must lie inside the file.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audioplayer/asf_reader.h"
#include "tag_fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tagfuzz::WriteInput("input.wma", data, size);
  CWmaTagReader reader;
  if (reader.Open(u"\\input.wma")) {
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
