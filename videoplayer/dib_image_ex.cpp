#include "dib_image_ex.h"

#include <cstring>
#include <new>
#include <vector>

#include "skin_loader_ex.h"

namespace {

// The member's bytes; empty when it is missing or cannot be extracted.
std::vector<BYTE> ExtractMember(CZipPackageReader& reader, LPCWSTR name) {
  char ansi[SKIN_PATH_CHARS];
  if (WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, SKIN_PATH_CHARS, nullptr, nullptr) == 0) return {};
  const int index = reader.FindEntry(ansi);
  if (index < 0) return {};
  const int size = reader.GetUncompressedSize(index);
  if (size <= 0) return {};
  std::vector<BYTE> bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return {};
  }
  if (reader.Extract(index, bytes.data(), bytes.size()) != 0) return {};
  return bytes;
}

// A member has no file size of its own to bound the pixels: its header's biSizeImage
// does, and the parse checks headers, colour table and pixels against the member.
BOOL CreateFromMember(CDibImage& image, const std::vector<BYTE>& bytes) {
  BmpView view;
  if (!ParseBmp(bytes.data(), bytes.size(), &view, BmpPixelBytes::kFromSizeImage)) return FALSE;
  CDibImage::Info info = {};
  info.bmiHeader = view.header;
  std::memcpy(info.bmiColors, view.colors, sizeof info.bmiColors);
  return image.Create(reinterpret_cast<const BITMAPINFO*>(&info), view.bits, nullptr);
}

}  // namespace

BOOL LoadSkinBmp(CDibImage& image, LPCWSTR name, CSkinPackageEx* package) {
  image.Destroy();
  if (!name || !name[0]) return FALSE;
  if (package && package->m_Reader.GetEntryCount() > 0) {
    const std::vector<BYTE> bytes = ExtractMember(package->m_Reader, name);
    return !bytes.empty() && CreateFromMember(image, bytes);
  }
  return image.LoadBmpFile(name);
}
