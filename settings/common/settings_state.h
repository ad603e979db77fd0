// The program-wide settings state that the pages of a program share, the picture
// library and the mask hit rule. One user-interface thread: no locking.
#pragma once

#include "mfc.h"

extern int g_nRegion;    // 0 North America, 1 Europe
extern int g_nLanguage;  // language row 0-8 of the text tables
extern HMODULE g_hSkinDll;

#ifndef SORELL_WIZARD_BUILD
extern int g_nColorMode;       // 0 automatic, 1 day, 2 night
extern int g_nCurrentColor;    // colours in use: 1 day, 2 night (0 before the menu starts)
extern int g_bReloadBitmaps;   // set by a library swap; screens reload their pictures
extern int g_nDayBrightness;   // backlight levels 1-6 of the two colour modes
extern int g_nNightBrightness;
extern int g_nUsbFunction;     // 0 mass storage, 1 MTP
extern WCHAR g_szSerialNumber[60];
extern HWND g_hShellWnd;
extern int g_nBackButtonColor;  // the colour the Back buttons last loaded their pictures for

constexpr int kColorDay = 1;
constexpr int kColorNight = 2;

// Frees the loaded picture library and loads the day (1) or night (2) one.
void SwapSkinLibrary(int color);
#endif

extern const WCHAR kDayLibraryPath[];
extern const WCHAR kNightLibraryPath[];
HMODULE LoadSkinLibrary(int color);  // 1 day, 2 night; nullptr for anything else

// A bitmap of the loaded library, or nullptr (no library, or an id it lacks).
HBITMAP LoadSkinBitmap(int id);

// The mask hit rule: the client point counts when the mask's pixel there is black.
// With no mask (no library) nothing counts.
bool MaskPixelIsBlack(HBITMAP mask, POINT point);

// Copies a bitmap from its top-left corner to (x, y, w x h) of the DC; nothing without one.
void BlitBitmap(HDC dc, HBITMAP bitmap, int x, int y, int w, int h);
// Replaces a held bitmap by a fresh copy from the library.
void ReloadSkinBitmap(HBITMAP& held, int id);
