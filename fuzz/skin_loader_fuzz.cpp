// Feeds arbitrary files to the video player's skin loader as a folder description. The
// loader must not read past its text or write past a record's fields.
#include <cstdint>
#include <cstdlib>

#include "fuzz_device.h"
#include "kernel/files.h"
#include "videoplayer/skin_loader_ex.h"

namespace {

template <size_t N>
void RequireTerminated(const WCHAR (&text)[N]) {
  for (WCHAR c : text)
    if (c == 0) return;
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzdev::Device();
  plat::MemoryFile input(u"\\skin\\page.xml", data, size);
  CSkinPackageEx package;
  CSkinLoaderEx().Load(&package, u"\\skin\\", u"page.xml");
  RequireTerminated(package.m_szMainImage);
  for (int i = 0; i < package.GetItemCount(); ++i) {
    CSkinItem* item = package.GetItem(i);
    if (item->GetType() < SKIN_ITEM_BUTTON || item->GetType() > SKIN_ITEM_KEYMAP) std::abort();
    RequireTerminated(item->m_szId);
  }
  // Screen texts accumulate over a run; keep each input on its own.
  g_SkinStringTable.RemoveAll();
  return 0;
}
