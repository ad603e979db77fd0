// Feeds arbitrary bytes to the video player's bitmap loader as a member of a skin
// package: the member is checked as strictly as a BMP file, so no read may leave it and
// a picture it accepts has the size its header gives.
//
// Cap: bitmaps above 2^20 pixels are not loaded (each run would make a section of up to
// 16 MB).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_device.h"
#include "kernel/files.h"
#include "videoplayer/dib_image_ex.h"
#include "videoplayer/skin_loader_ex.h"
#include "videoplayer/tests/zip_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BmpView view;
  const bool parses = ParseBmp(data, size, &view, BmpPixelBytes::kFromSizeImage);
  if (parses && static_cast<int64_t>(view.header.biWidth) * view.header.biHeight > (int64_t{1} << 20)) return 0;
  fuzzdev::Device();
  const std::string member(reinterpret_cast<const char*>(data), size);
  const std::string archive = zipfx::Build({zipfx::Stored("img/pic.bmp", member)});
  plat::MemoryFile input(u"\\pkg.zip", reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
  CSkinPackageEx package;
  if (package.m_Reader.Open("\\pkg.zip") != 0) std::abort();
  CDibImageEx image;
  const BOOL loaded = image.LoadBmp(u"IMG\\PIC.BMP", &package);
  if (loaded && !parses) std::abort();  // the package path takes nothing a strict parse refuses
  if (loaded && (image.GetWidth() != view.header.biWidth || image.GetHeight() != view.header.biHeight)) std::abort();
  return 0;
}
