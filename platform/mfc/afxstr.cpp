/*
 * Implements the per-width traits that CStringT relies on, instantiates CStringT for char16_t and
 * char, and provides the resource-string helpers. The char16_t traits use the wide C library. The
 * char traits map case and compare ordinally over ASCII only. Conversions between widths go
 * through the ANSI code page in two passes, measuring first and then converting. Both widths load
 * resources as UTF-16, and the char version converts the result afterwards.
 */
#include "mfc/afxstr.h"

#include <cstring>
#include <vector>

namespace plat::mfc {
namespace {

bool IsSpace16(char16_t c) {
  // Treats 0x09 through 0x0D and space as whitespace, plus a fixed list of non-ASCII code points.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// A string resource from the resource module, else from the program itself.
bool LoadResource16(UINT id, std::u16string& out) {
  // A null module means the program itself.
  HINSTANCE modules[2] = {AfxGetResourceHandle(), nullptr};
  for (int i = 0; i < 2; ++i) {
    // When the resource handle is already null, the first pass has searched the program, so it is
    // not searched again.
    if (i == 1 && modules[0] == nullptr) break;
    const WCHAR* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a read-only pointer into the resource and
    // returns its length. The text need not be terminated, so exactly n characters are copied.
    int n = LoadStringW(modules[i], id, reinterpret_cast<LPWSTR>(&text), 0);
    if (n > 0 && text) {
      out.assign(text, static_cast<size_t>(n));
      return true;
    }
  }
  return false;
}

}  // namespace

size_t StrTraits<char16_t>::Length(const char16_t* s) { return s ? wcslen(s) : 0; }
// Neither pointer may be null; CStringT substitutes its empty string first.
int StrTraits<char16_t>::Compare(const char16_t* a, const char16_t* b) { return wcscmp(a, b); }
int StrTraits<char16_t>::CompareNoCase(const char16_t* a, const char16_t* b) { return _wcsicmp(a, b); }
char16_t StrTraits<char16_t>::Upper(char16_t c) { return towupper16(c); }
char16_t StrTraits<char16_t>::Lower(char16_t c) { return towlower16(c); }
bool StrTraits<char16_t>::IsSpace(char16_t c) { return IsSpace16(c); }
std::u16string StrTraits<char16_t>::VFormat(const char16_t* format, va_list args) {
  return VFormatW(format, args);
}
std::u16string StrTraits<char16_t>::FromOther(const char* s, int length) {
  if (!s) return {};
  if (length < 0) length = static_cast<int>(std::strlen(s));
  if (length == 0) return {};
  // The first call measures and the second converts. The result is cut to what was actually
  // written, and is empty on failure.
  int n = MultiByteToWideChar(CP_ACP, 0, s, length, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  n = MultiByteToWideChar(CP_ACP, 0, s, length, &out[0], n);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}
int StrTraits<char16_t>::LoadRes(UINT id, std::u16string& out) { return LoadResource16(id, out) ? 1 : 0; }

size_t StrTraits<char>::Length(const char* s) { return s ? std::strlen(s) : 0; }
int StrTraits<char>::Compare(const char* a, const char* b) {
  int r = std::strcmp(a, b);
  // strcmp's sign is normalised to -1, 0 or 1.
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
int StrTraits<char>::CompareNoCase(const char* a, const char* b) {
  // Both sides lower-cased first, as the Windows C library does.
  for (;; ++a, ++b) {
    // Only ASCII letters change case. Bytes are compared unsigned, so 0x80 and above sort after
    // ASCII. For example, "abc" against "ABD" stops at c and d and gives -1.
    unsigned char ca = static_cast<unsigned char>(Lower(*a));
    unsigned char cb = static_cast<unsigned char>(Lower(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    // Both strings ended on the same character, so they are equal.
    if (ca == 0) return 0;
  }
}
char StrTraits<char>::Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char StrTraits<char>::Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool StrTraits<char>::IsSpace(char c) { return (c >= 0x09 && c <= 0x0D) || c == ' '; }
std::string StrTraits<char>::VFormat(const char* format, va_list args) { return VFormatA(format, args); }
std::string StrTraits<char>::FromOther(const char16_t* s, int length) {
  if (!s) return {};
  if (length < 0) length = static_cast<int>(wcslen(s));
  if (length == 0) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, s, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  n = WideCharToMultiByte(CP_ACP, 0, s, length, &out[0], n, nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}
int StrTraits<char>::LoadRes(UINT id, std::string& out) {
  std::u16string wide;
  if (!LoadResource16(id, wide)) return 0;
  out = FromOther(wide.c_str(), static_cast<int>(wide.size()));
  return 1;
}

// Explicit instantiation compiles every member of both widths here.
template class CStringT<char16_t>;
template class CStringT<char>;

}  // namespace plat::mfc

void AfxFormatString2(CString& out, UINT id, LPCTSTR arg1, LPCTSTR arg2) {
  CString format;
  // A missing resource leaves out empty.
  if (!format.LoadString(id)) {
    out.Empty();
    return;
  }
  // Each %1 / %2 is replaced once, left to right, without rescanning inserted text.
  CString result;
  const int len = format.GetLength();
  for (int i = 0; i < len; ++i) {
    WCHAR c = format[i];
    // Only "%1" and "%2" are replaced; "%3" or a trailing "%" is copied as it is. For example,
    // format "Open %1 in %2%" with "a.txt" and "b" gives "Open a.txt in b%".
    if (c == u'%' && i + 1 < len && (format[i + 1] == u'1' || format[i + 1] == u'2')) {
      LPCTSTR arg = format[i + 1] == u'1' ? arg1 : arg2;
      // A null argument removes its placeholder.
      if (arg) result += arg;
      ++i;
    } else {
      result += c;
    }
  }
  out = result;
}

void AfxFormatString1(CString& out, UINT id, LPCTSTR arg1) { AfxFormatString2(out, id, arg1, nullptr); }

BOOL AfxExtractSubString(CString& out, LPCTSTR full, int index, TCHAR sep) {
  out.Empty();
  // With a null full string or a negative index, the result is FALSE and out stays empty.
  if (!full || index < 0) return FALSE;
  const WCHAR* p = full;
  // Skips index separators. For "a\nb\nc", index 2 leaves p at "c" and gives "c", while index 3
  // runs out of separators and gives FALSE.
  while (index > 0) {
    p = wcschr(p, sep);
    if (!p) return FALSE;
    ++p;
    --index;
  }
  const WCHAR* end = wcschr(p, sep);
  // The last field runs to the end of the string.
  int n = end ? static_cast<int>(end - p) : static_cast<int>(wcslen(p));
  out = CString(p, n);
  return TRUE;
}
