// Pictures from resources and files: bitmaps as DIB sections, icons as handles naming
// their image.
#include <cstring>
#include <fstream>
#include <iterator>

#include "gdi/gdi.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "user/resource.h"
#include "user/resource_internal.h"

namespace plat::res {
namespace {

// Upper bound on the width and on the size of the height either way. At 32 bits per pixel a row is
// then at most 131,072 bytes, so stride times rows is at most 2^32 bytes.
constexpr LONG kMaxSide = 32768;

// A DIB's header with its colour table (or masks), and its pixels, both from untrusted
// bytes. `bits` nullptr: the pixels follow the table (a packed DIB).
HBITMAP MakeDib(const BYTE* hdr, size_t hdrAvail, const BYTE* bits, size_t bitsAvail) {
  // Every refusal of the bytes themselves sets ERROR_INVALID_DATA and returns nullptr. A failing
  // CreateDIBSection further down returns nullptr without setting last-error here.
  auto bad = [] {
    SetLastError(ERROR_INVALID_DATA);
    return static_cast<HBITMAP>(nullptr);
  };
  // Twelve bytes is the smallest header, the core form, so the size field and the core fields can
  // be read.
  if (!hdr || hdrAvail < 12) return bad();
  DWORD biSize = Rd32(hdr);
  LONG width, height;
  WORD planes, bpp;
  DWORD compression = BI_RGB, clrUsed = 0;
  // A 12-byte header is the core form: 16-bit width and height, no compression or colour count,
  // and 3-byte colour table entries.
  bool core = biSize == 12;
  if (core) {
    width = Rd16(hdr + 4);
    // Only the height is sign-extended, so a negative (top-down) core height survives. The width
    // is read unsigned and is then bounded by kMaxSide.
    height = static_cast<SHORT>(Rd16(hdr + 6));
    planes = Rd16(hdr + 8);
    bpp = Rd16(hdr + 10);
  } else {
    // Info headers run from 40 to 124 bytes. The whole header must lie in the bytes given before
    // any field past the twelfth byte is read.
    if (biSize < 40 || biSize > 124 || biSize > hdrAvail) return bad();
    width = static_cast<LONG>(Rd32(hdr + 4));
    height = static_cast<LONG>(Rd32(hdr + 8));
    planes = Rd16(hdr + 12);
    bpp = Rd16(hdr + 14);
    compression = Rd32(hdr + 16);
    clrUsed = Rd32(hdr + 32);
  }
  // A negative height means the rows are stored top row first. A zero or negative width, a zero
  // height, a side past kMaxSide, or a plane count other than one is refused.
  if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide || planes != 1)
    return bad();
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return bad();
  // Only uncompressed pixels, or bit masks for 16- and 32-bit pixels, are taken. Every other
  // compression code is refused.
  if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bpp == 16 || bpp == 32))) return bad();

  // What follows the header: colour table entries, or three masks.
  size_t colors = 0;
  if (bpp <= 8) {
    // A colour count of zero means a full table: 2, 16 or 256 entries for 1, 4 or 8 bits. A larger
    // count is refused, so the table copied below always fits the 256-entry space.
    colors = clrUsed ? clrUsed : (1u << bpp);
    if (colors > (1u << bpp)) return bad();
  }
  size_t entrySize = core ? 3 : 4;
  size_t tableBytes = colors * entrySize;
  // Only a plain 40-byte header has its three masks after it. Longer headers carry the masks
  // inside themselves, and with 16 or 32 bits no table follows, so tableBytes stays 0.
  bool masksAfter = compression == BI_BITFIELDS && biSize == 40;
  if (masksAfter) tableBytes = 12;
  // Example: a 40-byte header with 8 bits and a colour count of 0 gives 40 + 256 * 4 = 1064 bytes
  // before the pixels.
  size_t headerBytes = (core ? 12 : biSize) + tableBytes;
  if (headerBytes > hdrAvail) return bad();

  // Rows are padded to whole DWORDs. Example: width 3 at 24 bits is 72 bits, rounded up to 96, so
  // each row takes 12 bytes.
  size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  size_t rows = static_cast<size_t>(height < 0 ? -height : height);
  size_t need = stride * rows;
  // A packed DIB, as resources and DibSectionFromPacked give it, has its pixels straight after the
  // header and table, within the same bytes.
  if (!bits) {
    bits = hdr + headerBytes;
    bitsAvail = hdrAvail - headerBytes;
  }
  // Every row must be present. A short pixel block is refused rather than copied in part.
  if (bitsAvail < need) return bad();

  // A BITMAPINFO the GDI takes: the plain 40-byte header, then table or masks.
  std::vector<DWORD> info((40 + 256 * 4) / 4, 0);
  auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
  bi->bmiHeader.biSize = 40;
  bi->bmiHeader.biWidth = width;
  bi->bmiHeader.biHeight = height;
  bi->bmiHeader.biPlanes = 1;
  bi->bmiHeader.biBitCount = bpp;
  bi->bmiHeader.biCompression = compression;
  bi->bmiHeader.biClrUsed = static_cast<DWORD>(colors);
  auto* table = reinterpret_cast<BYTE*>(info.data()) + 40;
  // src points just past the header as it was given, where the table or the masks begin.
  const BYTE* src = hdr + (core ? 12 : biSize);
  if (compression == BI_BITFIELDS) {
    // The masks follow a 40-byte header and are part of the larger ones.
    std::memcpy(table, masksAfter ? src : hdr + 40, 12);
  } else {
    // Core entries are 3-byte triples and info entries are 4 bytes. Either way the first three
    // bytes are copied into a 4-byte slot whose last byte is set to 0.
    for (size_t i = 0; i < colors; ++i) {
      table[i * 4 + 0] = src[i * entrySize + 0];
      table[i * 4 + 1] = src[i * entrySize + 1];
      table[i * 4 + 2] = src[i * entrySize + 2];
      table[i * 4 + 3] = 0;
    }
  }
  void* pixels = nullptr;
  // With no DC, DIB_RGB_COLORS takes the table as colour values. The section's own pixel memory
  // comes back in pixels.
  HBITMAP bmp = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!bmp || !pixels) return nullptr;
  // Exactly need bytes are copied, in the source's row order, so the section keeps the sign of the
  // height and its layout.
  std::memcpy(pixels, bits, need);
  return bmp;
}

// Reads a whole host file as bytes. It gives false when the file cannot be opened or a read fails.
bool ReadHostFile(const std::string& path, std::vector<BYTE>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A .bmp file on the device.
HBITMAP BitmapFromFile(LPCWSTR path) {
  // The device path is mapped to a host path. A path that cannot be mapped and a file that cannot
  // be read both report ERROR_FILE_NOT_FOUND.
  auto host = HostPath(std::u16string_view(path, wcslen(path)), false);
  std::vector<BYTE> bytes;
  if (!host || !ReadHostFile(*host, bytes)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // A .bmp starts with a 14-byte file header beginning "BM", followed by at least a 12-byte core
  // header.
  if (bytes.size() < 14 + 12 || bytes[0] != 'B' || bytes[1] != 'M') {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  DWORD offBits = Rd32(bytes.data() + 10);
  // The pixel offset at byte 10 must leave room for both headers and lie inside the file. The
  // bytes from 14 up to that offset are passed as the header part, and the rest as the pixels.
  if (offBits < 14 + 12 || offBits > bytes.size()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return MakeDib(bytes.data() + 14, offBits - 14, bytes.data() + offBits, bytes.size() - offBits);
}

// Handles come from a counter that only grows, by 0x10 each time, so no handle is given twice. The
// icons map takes ownership of the Icon.
HICON NewIconHandle(ResourceState& state, std::unique_ptr<Icon> icon) {
  HICON h = reinterpret_cast<HICON>(state.nextIcon);
  state.nextIcon += 0x10;
  state.icons.emplace(h, std::move(icon));
  return h;
}

// Only integer names count, with ids 32512 to 32518, the range that starts at IDI_APPLICATION.
bool IsStockIcon(LPCWSTR name) {
  if (!IS_INTRESOURCE(name)) return false;
  auto id = reinterpret_cast<ULONG_PTR>(name);
  return id >= 32512 && id <= 32518;
}

// The caller holds the kernel lock. The first load of a module and name makes the handle, and
// every later load returns that same handle.
HICON LoadIconLocked(HINSTANCE module, LPCWSTR name) {
  auto& state = State();
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The cache key spells an integer name as "#" and its decimal value, so MAKEINTRESOURCE(128)
  // gives "#128". A string name is kept as it stands, case included.
  std::u16string key = IS_INTRESOURCE(name) ? u"#" + FromUtf8(std::to_string(reinterpret_cast<ULONG_PTR>(name)))
                                            : std::u16string(name, wcslen(name));
  auto shared = state.sharedIcons.find({module, key});
  if (shared != state.sharedIcons.end()) return shared->second;

  auto icon = std::make_unique<Icon>();
  if (module == nullptr && IsStockIcon(name)) {
    // A stock icon gets only its 32x32 size: data stays nullptr, so IconImage refuses it, and
    // module stays nullptr.
    icon->width = icon->height = 32;
  } else {
    Module* m = state.ModuleOf(module);
    if (!m) return nullptr;
    const Entry* group = Find(*m, RT_GROUP_ICON, name, -1);
    if (!group) return nullptr;
    // GRPICONDIR: reserved, type 1, count, then 14-byte entries ending with the icon id.
    if (group->size < 6 || Rd16(group->data + 2) != 1) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    size_t count = Rd16(group->data + 4);
    // Each entry is 14 bytes after the 6-byte header. Example: 3 entries need 6 + 42 = 48 bytes.
    if (count == 0 || 6 + count * 14 > group->size) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    int bestArea = -1;
    const Entry* best = nullptr;
    for (size_t i = 0; i < count; ++i) {
      const BYTE* d = group->data + 6 + i * 14;
      // A width or height byte of 0 stands for 256.
      int w = d[0] ? d[0] : 256, h = d[1] ? d[1] : 256;
      const Entry* image = Find(*m, RT_ICON, MAKEINTRESOURCE(Rd16(d + 12)), -1);
      // The largest area whose RT_ICON image exists wins, and on a tie the earlier entry stays.
      // Entries whose image is missing are skipped.
      if (image && w * h > bestArea) {
        bestArea = w * h;
        best = image;
        icon->width = w;
        icon->height = h;
      }
    }
    if (!best) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return nullptr;
    }
    icon->module = m->handle;
    // The Icon points into the resource's bytes rather than copying them.
    icon->data = best->data;
    icon->size = best->size;
  }
  HICON h = NewIconHandle(state, std::move(icon));
  // Only a successful load is cached, so a failed name is looked up again on each call.
  state.sharedIcons[{module, key}] = h;
  return h;
}

// The caller holds the kernel lock. A bitmap resource is a packed DIB with no 14-byte file header.
HBITMAP LoadBitmapLocked(HINSTANCE module, LPCWSTR name) {
  Module* m = State().ModuleOf(module);
  if (!m) return nullptr;
  const Entry* e = Find(*m, RT_BITMAP, name, -1);
  if (!e) return nullptr;
  return MakeDib(e->data, e->size, nullptr, 0);
}

// Runs at static initialisation and hands the GDI layer a pointer to LoadBitmapW through its
// LoadBitmapHook.
[[maybe_unused]] const bool hookInstalled = [] {
  plat::gdi::LoadBitmapHook = &LoadBitmapW;
  return true;
}();

}  // namespace

// Gives callers outside this unit the same packed-DIB checks; the tests feed it cut headers.
HBITMAP DibSectionFromPacked(const BYTE* data, size_t size) { return MakeDib(data, size, nullptr, 0); }

// Takes the kernel lock itself. Any out-pointer may be nullptr. It returns false for an unknown
// handle, and for a stock icon, which has no image.
bool IconImage(HICON icon, const BYTE** data, DWORD* size, int* width, int* height) {
  auto lock = LockKernel();
  auto& state = State();
  auto it = state.icons.find(icon);
  if (it == state.icons.end() || !it->second->data) return false;
  if (data) *data = it->second->data;
  if (size) *size = it->second->size;
  if (width) *width = it->second->width;
  if (height) *height = it->second->height;
  return true;
}

}  // namespace plat::res

using namespace plat::res;

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
  // The public forms take the kernel lock and then call the Locked forms. LoadImageW calls those
  // Locked forms under its own lock.
  auto lock = plat::LockKernel();
  return LoadBitmapLocked(module, name);
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
  auto lock = plat::LockKernel();
  return LoadIconLocked(module, name);
}

BOOL DestroyIcon(HICON icon) {
  // Every icon here is shared (as LoadIcon's are): it lives as long as its module.
  auto lock = plat::LockKernel();
  auto& state = State();
  // Any known handle, stock or loaded, succeeds and stays usable afterwards. Only an unknown
  // handle fails.
  if (state.icons.count(icon)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

// The two size arguments are ignored, so a picture keeps its own size. A null name is refused
// before the lock is taken.
HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int, int, UINT flags) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto lock = plat::LockKernel();
  switch (type) {
    case IMAGE_BITMAP:
      if (flags & LR_LOADFROMFILE) {
        // A file load needs a real path string, so an integer resource id is refused.
        if (IS_INTRESOURCE(name)) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return nullptr;
        }
        return BitmapFromFile(name);
      }
      return LoadBitmapLocked(module, name);
    case IMAGE_ICON:
      // Icons are loaded only from resources here.
      if (flags & LR_LOADFROMFILE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
      }
      return LoadIconLocked(module, name);
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
  }
}
