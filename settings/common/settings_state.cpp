/*
 * Holds the shared settings globals and the picture-library helpers. UseSkinLibrary and
 * SwapSkinLibrary load the day or night library and record its colour in g_nSkinDllColor.
 * LoadSkinBitmap and ReloadSkinBitmap take bitmaps from whichever library g_hSkinDll holds, and
 * the drawing helpers draw nothing, or fill the rectangle, when a bitmap is missing. A swap goes
 * through SwapSkinLibrary, so the old module is freed, the colour globals change together and
 * every window of the thread repaints.
 */
#include "settings_state.h"

int g_nRegion = 0;
int g_nLanguage = 0;
HMODULE g_hSkinDll = nullptr;

#ifndef SORELL_WIZARD_BUILD
int g_nColorMode = 0;
int g_nCurrentColor = 0;
int g_bReloadBitmaps = 0;
int g_nDayBrightness = 3;
int g_nNightBrightness = 3;
int g_nUsbFunction = 0;
WCHAR g_szSerialNumber[60] = {};
HWND g_hShellWnd = nullptr;
int g_nBackButtonColor = 0;
int g_nSkinDllColor = 0;

void UseSkinLibrary(int color) {
  g_hSkinDll = LoadSkinLibrary(color);
  // LoadSkinLibrary loads nothing for any colour other than 1 or 2, so this records 0 for those
  // too; pages compare this value with the colour their pictures were taken at.
  g_nSkinDllColor = color == 1 || color == 2 ? color : 0;
}

void SwapSkinLibrary(int color) {
  if (g_hSkinDll) ::FreeLibrary(g_hSkinDll);
  UseSkinLibrary(color);
  // After these two lines g_nCurrentColor and g_nSkinDllColor agree again, and the reload flag
  // tells the screens to take their pictures anew.
  g_nCurrentColor = color;
  g_bReloadBitmaps = 1;
  // A page may have repainted from the old library before this swap: all of them
  // repaint now and take their pictures anew (their paint compares g_nSkinDllColor).
  ::EnumWindows(
      [](HWND window, LPARAM) -> BOOL {
        // Only the top-level windows of this thread are redrawn; RDW_ALLCHILDREN passes the
        // invalidation on to their child controls, such as the Back buttons.
        if (::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId())
          ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        return TRUE;
      },
      0);
}
#endif

const WCHAR kDayLibraryPath[] = u"\\Windows\\LumevaDay.dll";
const WCHAR kNightLibraryPath[] = u"\\Windows\\LumevaNight.dll";

HMODULE LoadSkinLibrary(int color) {
  const WCHAR* path = color == 1 ? kDayLibraryPath : color == 2 ? kNightLibraryPath : nullptr;
  return path ? ::LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE) : nullptr;
}

HBITMAP LoadSkinBitmap(int id) {
  if (!g_hSkinDll) return nullptr;
  return ::LoadBitmapW(g_hSkinDll, MAKEINTRESOURCEW(id));
}

bool MaskPixelIsBlack(HBITMAP mask, POINT point) {
  if (!mask) return !g_hSkinDll;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, mask);
  COLORREF pixel = ::GetPixel(dc, point.x, point.y);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  // GetPixel gives 0 for black; a point outside the bitmap gives CLR_INVALID, which is not 0, so
  // such a point never counts.
  return pixel == 0;
}

void BlitBitmap(HDC dc, HBITMAP bitmap, int x, int y, int w, int h) {
  if (!bitmap) return;
  HDC source = ::CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(source, bitmap);
  ::BitBlt(dc, x, y, w, h, source, 0, 0, SRCCOPY);
  ::SelectObject(source, old);
  ::DeleteDC(source);
}

void DrawButtonFace(HDC dc, HBITMAP picture, const RECT& rect, HBRUSH ground) {
  if (picture)
    BlitBitmap(dc, picture, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  else if (ground)
    ::FillRect(dc, &rect, ground);
}

void ReloadSkinBitmap(HBITMAP& held, int id) {
  // The old handle is deleted before the reload, so a swap doesn't leave it behind; held ends as
  // nullptr when the new library lacks the id.
  if (held) ::DeleteObject(held);
  held = LoadSkinBitmap(id);
}
