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
// The colours of the library loaded now (1 day, 2 night, 0 none). It can lag behind
// g_nCurrentColor: the shell's day/night message may reach a page before the menu, which
// swaps the library. Pictures taken at another value are stale.
extern int g_nSkinDllColor;

constexpr int kColorDay = 1;
constexpr int kColorNight = 2;

// Loads the day (1) or night (2) library, or none for another value.
void UseSkinLibrary(int color);
// Frees the loaded picture library and loads the day (1) or night (2) one; every window
// of the program then repaints, whichever of them the shell told first.
void SwapSkinLibrary(int color);
#endif

extern const WCHAR kDayLibraryPath[];
extern const WCHAR kNightLibraryPath[];
HMODULE LoadSkinLibrary(int color);  // 1 day, 2 night; nullptr for anything else

// A bitmap of the loaded library, or nullptr (no library, or an id it lacks).
HBITMAP LoadSkinBitmap(int id);

// The mask hit rule: the client point counts when the mask's pixel there is black.
// With no library loaded there is no mask to read and the touch zones alone decide,
// so that a screen drawn with its texts alone stays usable; a mask the loaded library
// lacks counts nowhere.
bool MaskPixelIsBlack(HBITMAP mask, POINT point);

// Copies a bitmap from its top-left corner to (x, y, w x h) of the DC; nothing without one.
void BlitBitmap(HDC dc, HBITMAP bitmap, int x, int y, int w, int h);
// A button's face: its picture over the item rectangle or, without one (no library),
// the rectangle filled with `ground`, so that the caption drawn next still reads.
void DrawButtonFace(HDC dc, HBITMAP picture, const RECT& rect, HBRUSH ground);
// Replaces a held bitmap by a fresh copy from the library.
void ReloadSkinBitmap(HBITMAP& held, int id);
