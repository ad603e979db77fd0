// Text: UTF-16 strings (WCHAR is char16_t), the C library's wide string functions for
// char16_t, one printf-style formatter with the Windows conventions, and code-page
// conversion through iconv.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "kernel/types.h"

// ---- Wide string functions over char16_t -------------------------------------------
size_t wcslen(const WCHAR* s);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n);
// Case-insensitive compares lower-case both sides first, as the Windows C library
// does: '_' (0x5F) sorts before letters.
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n);
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub);
WCHAR* wcsstr(WCHAR* s, const WCHAR* sub);
WCHAR* _wcslwr(WCHAR* s);
WCHAR* _wcsupr(WCHAR* s);
WCHAR towlower16(WCHAR c);
WCHAR towupper16(WCHAR c);
// As on Windows, where long is 32 bits: the results have the 32-bit range (overflow
// gives 0xFFFFFFFF or INT32_MIN/INT32_MAX and ERANGE), base 0 reads 0x as hexadecimal
// and a leading 0 as octal, and wcstoul negates a leading '-' ("-1" is 0xFFFFFFFF).
unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base);
long wcstol(const WCHAR* s, WCHAR** end, int base);
int _wtoi(const WCHAR* s);
long _wtol(const WCHAR* s);
double _wtof(const WCHAR* s);
WCHAR* _itow(int value, WCHAR* buf, int radix);
WCHAR* _ltow(long value, WCHAR* buf, int radix);
WCHAR* wcsdup16(const WCHAR* s);  // free() the result
// Bounded Windows-style safe copies: 0 on success; EINVAL for a null argument, ERANGE
// when the text does not fit (the destination is then emptied). wcsncpy_s with count
// _TRUNCATE copies what fits, terminates and returns STRUNCATE.
#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<size_t>(-1))
#endif
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
int wcscpy_s(WCHAR* dst, size_t dstCount, const WCHAR* src);
int wcsncpy_s(WCHAR* dst, size_t dstCount, const WCHAR* src, size_t count);
int wcscat_s(WCHAR* dst, size_t dstCount, const WCHAR* src);
template <size_t N>
int wcscpy_s(WCHAR (&dst)[N], const WCHAR* src) {
  return wcscpy_s(dst, N, src);
}
template <size_t N>
int wcsncpy_s(WCHAR (&dst)[N], const WCHAR* src, size_t count) {
  return wcsncpy_s(dst, N, src, count);
}
template <size_t N>
int wcscat_s(WCHAR (&dst)[N], const WCHAR* src) {
  return wcscat_s(dst, N, src);
}

// Copies at most maxChars - 1 units and always terminates (Win32 lstrcpyn).
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxChars);
size_t wcsnlen(const WCHAR* s, size_t max);

// Win32 names.
#define lstrcpyn lstrcpynW
#define lstrlenW(s) static_cast<int>(wcslen(s))
#define lstrcpyW wcscpy
#define lstrcatW wcscat
#define lstrcmpW wcscmp
#define lstrcmpiW _wcsicmp
#define _tcslen wcslen
#define _tcscpy wcscpy
#define _tcsncpy wcsncpy
#define _tcscat wcscat
#define _tcscmp wcscmp
#define _tcsicmp _wcsicmp
#define _tcsnicmp _wcsnicmp
#define _tcschr wcschr
#define _tcsrchr wcsrchr
#define _tcsstr wcsstr
#define _ttoi _wtoi
#define _tcstoul wcstoul
#define _tcstol wcstol
#define _ttol _wtol
#define _itot _itow
#define _tcsncmp wcsncmp
#define _tcsncat wcsncat
#define _tcslwr _wcslwr
#define _tcsupr _wcsupr
#define _tcsdup wcsdup16
#define _sntprintf _snwprintf
#define _vsntprintf _vsnwprintf

// ---- Formatting (Windows conventions) ----------------------------------------------
// In a wide format %s and %ls are wide strings, %S and %hs narrow ones; in a narrow
// format %s and %hs are narrow, %S and %ls wide. %c/%C likewise. l is 32 bits, ll and
// I64 are 64 bits, I is pointer-sized (h, hh, z, j, t, I32 and L also work). Supported:
// d i u x X o c C s S f F e E g G a A p %, flags - + space # 0, width and precision
// (also *). A null string prints "(null)"; %p prints all digits of the pointer in
// upper case; the other width of text (%S in a wide format, %S or %ls in a narrow one)
// is converted through UTF-8. %n is refused (prints nothing, writes nothing), as the
// Windows C library does by default. An unknown conversion is copied as it stands.
//
// Results: swprintf/vswprintf/sprintf_win always terminate and return -1 when the text
// was cut; _snwprintf/_vsnwprintf return -1 when cut and write no terminator when the
// text fills the buffer exactly (then they return count); with a null buffer and
// count 0 they return the length the text needs.
int swprintf(WCHAR* buf, size_t count, const WCHAR* format, ...);
int vswprintf(WCHAR* buf, size_t count, const WCHAR* format, va_list args);
int wsprintfW(WCHAR* buf, const WCHAR* format, ...);  // unbounded, as the original: 1024 units at most
int _snwprintf(WCHAR* buf, size_t count, const WCHAR* format, ...);  // no terminator when full, -1
int _vsnwprintf(WCHAR* buf, size_t count, const WCHAR* format, va_list args);
#define wsprintf wsprintfW
#define _stprintf swprintf
std::u16string FormatW(const WCHAR* format, ...);
std::u16string VFormatW(const WCHAR* format, va_list args);
// Narrow formatting with the same conventions (%S is a wide string), for the updater.
std::string FormatA(const char* format, ...);
std::string VFormatA(const char* format, va_list args);
int sprintf_win(char* buf, size_t count, const char* format, ...);
int vsprintf_win(char* buf, size_t count, const char* format, va_list args);

// ---- Code pages ----------------------------------------------------------------------
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080
// CP_ACP is Windows-1252 unless the device sets another ANSI code page; CP_OEMCP is
// 437. Any other code page iconv knows as "CP<n>" works too (936, 950, 1251...).
// Win32 results: srcLen -1 counts the terminator too; dstLen 0 returns the size
// needed; a buffer too small returns 0 with ERROR_INSUFFICIENT_BUFFER. Invalid input
// becomes U+FFFD (UTF-8) or '?' (other code pages) unless MB_ERR_INVALID_CHARS /
// WC_ERR_INVALID_CHARS asks for failure (ERROR_NO_UNICODE_TRANSLATION); a character
// the code page lacks becomes defaultChar ('?') and sets *usedDefault.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefault);

namespace plat {
void SetAnsiCodePage(UINT codePage);  // per device; 1252 by default
UINT AnsiCodePage();
// UTF-8 <-> UTF-16 helpers for platform code (invalid input is replaced, never thrown).
std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);
}  // namespace plat
