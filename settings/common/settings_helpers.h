// Routines both settings programs are built on: the device settings in the registry,
// text drawing and wrapping, the click sounds, the backlight, the serial number and
// the time-zone routines. Results are 1 for success and 0 for failure.
#pragma once

#include <cstddef>

#include "mfc.h"

// Fixed by the screens that wrap long names: 16 lines of 31 characters and a terminator.
constexpr int kWrapLineChars = 32;
constexpr int kWrapLineCount = 16;
using WrapLine = WCHAR[kWrapLineChars];

int RegWriteDword(HKEY key, LPCWSTR name, DWORD value);
int RegReadDword(HKEY key, LPCWSTR name, DWORD* value);
int RegReadString(HKEY key, LPCWSTR name, CString& text);

int DrawTextInRect(HDC dc, LPCWSTR text, const RECT& rect, LPCWSTR face, int pointSize, UINT format,
                   COLORREF color);
#ifdef SORELL_WIZARD_BUILD
// The first-start build: a non-zero `white` draws white, 0 keeps the DC's colour.
int DrawTextAt(HDC dc, int x, int y, LPCWSTR text, LPCWSTR face, int pointSize, int white);
#else
int DrawTextAt(HDC dc, int x, int y, LPCWSTR text, LPCWSTR face, int pointSize, COLORREF color);
#endif
// Splits `text` at blanks into lines that fit the rectangle's width, appending to the
// caller's zero-filled lines. Returns the number of line breaks (0: one line). Never
// writes past a line's terminator or past `lineCount` lines.
int WrapTextLines(HDC dc, LPCWSTR text, const RECT& rect, LPCWSTR face, int pointSize, WrapLine* lines,
                  int lineCount = kWrapLineCount);

// Kind 1 is the Back sound, any other kind the button sound; it returns when played.
void PlayClickSound(int kind);
void SetBacklightLevel(DWORD level);
// Fills `buffer` (zero-filled by the caller) with the device's serial number.
void ReadSerialNumber(WCHAR* buffer, size_t capacity);
void SetAutoDst(DWORD value);
// Installs zone 0-9 from the device's time-zone database, keeping universal time.
void ApplyTimeZone(int zone);

// The settings key every value lives under (HKEY_LOCAL_MACHINE).
extern const WCHAR kSettingsKey[];
