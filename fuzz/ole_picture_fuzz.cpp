// libFuzzer target: the desktop updater's picture loader (step pictures from the
// language library) over arbitrary bytes. Inputs above 1 MiB are skipped: a step picture
// is far smaller.
#include <cstddef>
#include <cstdint>

#include "ole_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  IPicture* picture = nullptr;
  if (OleLoadPicture(data, static_cast<DWORD>(size), FALSE, &picture) == S_OK) {
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    picture->get_Width(&w);
    picture->get_Height(&h);
    picture->Release();
  }
  return 0;
}
