// Basic Windows-style types, widths and constants shared by every platform area.
// DWORD, LONG, HRESULT and COLORREF are 32 bits; WPARAM, LPARAM, LRESULT and
// handles are pointer-sized, as on a 64-bit Windows build.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using UCHAR = unsigned char;
using BOOL = int;
using BOOLEAN = std::uint8_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using HRESULT = std::int32_t;
using COLORREF = DWORD;
using ATOM = WORD;
using FLOAT = float;

using WCHAR = char16_t;
using TCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPTSTR = TCHAR*;
using LPCTSTR = const TCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using LPBOOL = BOOL*;
using LPINT = int*;
using PINT = int*;
using LPUINT = UINT*;
using PUINT = UINT*;
using LPWORD = WORD*;
using PWORD = WORD*;
using PBYTE = BYTE*;
using PWCHAR = WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using PSTR = char*;
using PCSTR = const char*;
using LPLONGLONG = LONGLONG*;

// BOOL is a plain int, so these are the two values the platform's own functions return; an int
// that is neither still tests as true in a condition.
#define TRUE 1
#define FALSE 0
#ifndef CONST
// Defined only when no earlier header has defined it, so an existing definition stands.
#define CONST const
#endif
#define WINAPI
#define CALLBACK
#define APIENTRY
#define IN
#define OUT
#define OPTIONAL

// Wide literals: the text of the device is UTF-16.
#define _T(x) u##x
// Each pastes u onto its argument, so TEXT("ab") becomes u"ab", a char16_t string matching WCHAR;
// the argument must be a literal, not a variable.
#define TEXT(x) u##x
#define __T(x) u##x
#define L_(x) u##x

// Handles are opaque pointers; each kind is its own type so that they do not mix.
#define NAV_DECLARE_HANDLE(name) \
  struct name##__ {              \
    int unused;                  \
  };                             \
  using name = name##__*
using HANDLE = void*;
using PHANDLE = HANDLE*;
// Each handle is a pointer to its own struct, so an HWND passed where an HKEY is expected does not
// compile, while HANDLE, being void*, takes any of them without a cast.
NAV_DECLARE_HANDLE(HWND);
NAV_DECLARE_HANDLE(HINSTANCE);
NAV_DECLARE_HANDLE(HKEY);
NAV_DECLARE_HANDLE(HDC);
NAV_DECLARE_HANDLE(HGDIOBJ__);  // base of the GDI object handles, never used directly
NAV_DECLARE_HANDLE(HBITMAP);
NAV_DECLARE_HANDLE(HBRUSH);
NAV_DECLARE_HANDLE(HPEN);
NAV_DECLARE_HANDLE(HFONT);
NAV_DECLARE_HANDLE(HRGN);
NAV_DECLARE_HANDLE(HPALETTE);
NAV_DECLARE_HANDLE(HICON);
// HCURSOR below is an alias of HICON, not of this type.
NAV_DECLARE_HANDLE(HCURSOR_);
NAV_DECLARE_HANDLE(HMENU);
NAV_DECLARE_HANDLE(HRSRC);
NAV_DECLARE_HANDLE(HGLOBAL_);
using HGDIOBJ = void*;
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using PHKEY = HKEY*;

// All bits set, as a pointer-sized -1; it differs from a null handle.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))
// The largest DWORD; GstBackend::Settled turns a wait of INFINITE into ten seconds.
#define INFINITE 0xFFFFFFFFu
#define MAX_PATH 260

// The value goes through DWORD_PTR first, so LOWORD of an LPARAM of -1 is 0xFFFF, and HIWORD keeps
// only bits 16 to 31.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xFFFF))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xFF))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xFF))
// The first argument is the low byte: MAKEWORD(0x12, 0x34) is 0x3412.
#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// The high word lands in bit 31, so MAKELONG(0, 0x8000) is a negative LONG.
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
// Going through DWORD zero-extends, so MAKELPARAM(0, 0x8000) is 0x80000000, positive in a 64-bit
// LPARAM.
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))

struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;
struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

// One 64-bit count split into 32-bit halves; the tests take 1601-01-01 as zero and {0xFFFFFFFF,
// 0x7FFFFFFF} as the last time.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

// wDayOfWeek comes before wDay, so in an initializer such as {2026, 7, 0, 1, 12} the 0 is the day
// of the week and the 1 is the day.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// QuadPart shares storage with the two halves; HighPart is signed, as is QuadPart.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
