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

void SwapSkinLibrary(int color) {
  if (g_hSkinDll) ::FreeLibrary(g_hSkinDll);
  g_hSkinDll = LoadSkinLibrary(color);
  g_nCurrentColor = color;
  g_bReloadBitmaps = 1;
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
  if (!mask) return false;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, mask);
  COLORREF pixel = ::GetPixel(dc, point.x, point.y);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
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

void ReloadSkinBitmap(HBITMAP& held, int id) {
  if (held) ::DeleteObject(held);
  held = LoadSkinBitmap(id);
}
