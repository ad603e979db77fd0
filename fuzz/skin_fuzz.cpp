// libFuzzer target: the skin loader on a description file as the skins hold it (UTF-16
// with its byte-order mark), read through the device's files from a memory file.
//
// Cap: inputs with more than 1000 '<' units are skipped; the XML parser descends once
// per nested element, and far deeper nesting overflows its stack.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_device.h"
#include "kernel/files.h"
#include "skin_package.h"

namespace {
constexpr size_t kMaxTags = 1000;

size_t CountTagOpenings(const uint8_t* data, size_t size) {
  size_t n = 0;
  for (size_t i = 0; i + 1 < size; i += 2)
    if (data[i] == '<' && data[i + 1] == 0) ++n;
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (CountTagOpenings(data, size) > kMaxTags) return 0;
  fuzzdev::Device();
  plat::MemoryFile description(u"\\Skin\\main.xml", data, size);
  CSkinPackage package;
  CSkinLoader loader;
  loader.Load(&package, u"\\Skin\\main.bmp");
  // The paths the package hands on stay terminated within their buffers.
  const WCHAR* image = package.m_szMainImage;
  if (std::find(image, image + SKIN_PATH_CHARS, 0) == image + SKIN_PATH_CHARS) std::abort();
  // The program-wide tables would otherwise grow over the run.
  g_SkinStringTable.RemoveAll();
  ResetKeyCommandTable();
  return 0;
}
