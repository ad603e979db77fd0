// libFuzzer target: resource-only libraries, the .res images a program loads as data
// (LoadLibraryEx), and what it reads out of them: string tables, bitmaps, icons,
// dialog templates with their init data and sounds. The parser's entries must lie inside the
// image, a library loads exactly when the image parses, and no lookup may read past
// what its entry holds.
//
// The image stands on the disk (libraries are read from their host file); the same
// path is loaded and freed for every input. Inputs above 1 MiB are skipped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_device.h"
#include "gdi/gdi.h"
#include "user/resource.h"
#include "user/user.h"

namespace {

using plat::res::Entry;

INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

LPCWSTR NameOf(const Entry& e) { return e.nameIsId ? MAKEINTRESOURCE(e.nameId) : e.nameStr.c_str(); }

// Every string of a table block, copied and by reference; both stay within the block.
void ReadStrings(HMODULE lib, const Entry& e) {
  if (!e.nameIsId || e.nameId == 0) return;
  const UINT first = (static_cast<UINT>(e.nameId) - 1) * 16;
  for (UINT id = first; id < first + 16; ++id) {
    WCHAR text[8];
    const int copied = LoadStringW(lib, id, text, 8);
    if (copied < 0 || copied > 7 || text[copied] != 0) std::abort();
    const WCHAR* view = nullptr;
    const int length = LoadStringW(lib, id, reinterpret_cast<LPWSTR>(&view), 0);
    volatile WCHAR last = length > 0 ? view[length - 1] : 0;
    (void)last;
  }
}

void Exercise(HMODULE lib, const Entry& e) {
  if (!e.typeIsId) {
    // Played at once and stopped: only the image is checked, nothing waits for it.
    if (e.typeName == u"WAVE") {
      PlaySoundW(NameOf(e), lib, SND_RESOURCE | SND_ASYNC | SND_NODEFAULT);
      PlaySoundW(nullptr, nullptr, 0);
    }
    return;
  }
  switch (e.typeId) {
    case 6:  // RT_STRING
      ReadStrings(lib, e);
      break;
    case 2:  // RT_BITMAP
      if (HBITMAP bitmap = LoadBitmapW(lib, NameOf(e))) DeleteObject(bitmap);
      break;
    case 14:  // RT_GROUP_ICON
      if (HICON icon = LoadIconW(lib, NameOf(e))) {
        const BYTE* data = nullptr;
        DWORD size = 0;
        int width = 0, height = 0;
        if (plat::res::IconImage(icon, &data, &size, &width, &height) && size > 0) {
          volatile BYTE last = data[size - 1];
          (void)last;
        }
        DestroyIcon(icon);
      }
      break;
    case 5:  // RT_DIALOG
      if (HWND dialog = CreateDialogParamW(lib, NameOf(e), nullptr, QuietDialog, 0)) DestroyWindow(dialog);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<Entry> entries;
  const bool parses = plat::res::ParseRes(data, size, entries);
  for (const Entry& e : entries)
    if (e.data < data || e.data > data + size || e.size > static_cast<size_t>(data + size - e.data)) std::abort();

  fuzzdev::WriteInput("Windows/fuzz.res", data, size);
  HMODULE lib = LoadLibraryExW(u"\\Windows\\fuzz.res", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if ((lib != nullptr) != parses) std::abort();
  if (!lib) return 0;
  for (const Entry& e : plat::res::ModuleEntries(lib)) Exercise(lib, e);
  if (!FreeLibrary(lib)) std::abort();
  return 0;
}
