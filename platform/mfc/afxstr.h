// CString (UTF-16, on WCHAR) and CStringA (8-bit, for the desktop updater).
//
// Both keep MFC's semantics: indices are clamped rather than trusted, GetBuffer hands
// out a writable buffer that ReleaseBuffer measures again, Format uses the platform's
// formatter with the Windows conventions (%s is the string's own width, %S the other).
// Text of the other width converts through the ANSI code page, as MFC does.
#pragma once

#include <cstdarg>
#include <string>

#include "kernel/text.h"
#include "user/resource.h"
#include "mfc/afxbase.h"

namespace plat::mfc {

// Per-width helpers; defined for char16_t and char.
template <class T>
struct StrTraits;

// Length accepts null, but Compare and CompareNoCase do not. CStringT passes Empty0 in place of
// null.
template <>
struct StrTraits<char16_t> {
  using Other = char;
  static size_t Length(const char16_t* s);
  static int Compare(const char16_t* a, const char16_t* b);
  static int CompareNoCase(const char16_t* a, const char16_t* b);
  static char16_t Upper(char16_t c);
  static char16_t Lower(char16_t c);
  static bool IsSpace(char16_t c);
  static std::u16string VFormat(const char16_t* format, va_list args);
  static std::u16string FromOther(const char* s, int length);  // ANSI -> UTF-16
  static int LoadRes(UINT id, std::u16string& out);  // a string resource
};

// Case mapping here covers ASCII letters only.
template <>
struct StrTraits<char> {
  using Other = char16_t;
  static size_t Length(const char* s);
  static int Compare(const char* a, const char* b);
  static int CompareNoCase(const char* a, const char* b);
  static char Upper(char c);
  static char Lower(char c);
  static bool IsSpace(char c);
  static std::string VFormat(const char* format, va_list args);
  static std::string FromOther(const char16_t* s, int length);  // UTF-16 -> ANSI
  static int LoadRes(UINT id, std::string& out);
};

// A value type wrapping one std::basic_string. Copies are independent and nothing is shared. Text
// may hold zeros, but pointer-based comparisons and c_str stop at the first one.
template <class T>
class CStringT {
 public:
  using XCHAR = T;
  using PXSTR = T*;
  using PCXSTR = const T*;
  using YCHAR = typename StrTraits<T>::Other;
  using PCYSTR = const YCHAR*;
  using Traits = StrTraits<T>;
  using Std = std::basic_string<T>;

  CStringT() = default;
  CStringT(const CStringT&) = default;
  CStringT(CStringT&&) noexcept = default;
  CStringT& operator=(const CStringT&) = default;
  CStringT& operator=(CStringT&&) noexcept = default;
  // A pointer whose value is below 0x10000 is a string resource id, as in MFC.
  CStringT(PCXSTR s) { AssignPtr(s); }
  // A null pointer or a length of 0 or less gives an empty string. length is not checked against
  // the text.
  CStringT(PCXSTR s, int length) {
    if (s && length > 0) s_.assign(s, static_cast<size_t>(length));
  }
  // Text of the other width converts through the ANSI code page, measured up to its terminator.
  CStringT(PCYSTR s) { AssignOther(s, -1); }
  CStringT(PCYSTR s, int length) { AssignOther(s, length); }
  explicit CStringT(const Std& s) : s_(s) {}
  // A repeat of 0 or less gives an empty string.
  CStringT(T ch, int repeat = 1) {
    if (repeat > 0) s_.assign(static_cast<size_t>(repeat), ch);
  }
  // For CStringA this is its own width, so it goes through AssignPtr, including the resource-id
  // rule. For CString it converts from ANSI.
  CStringT(const unsigned char* s) : CStringT(reinterpret_cast<const char*>(s)) {}

  CStringT& operator=(PCXSTR s) {
    AssignPtr(s);
    return *this;
  }
  CStringT& operator=(PCYSTR s) {
    AssignOther(s, -1);
    return *this;
  }
  CStringT& operator=(T ch) {
    s_.assign(1, ch);
    return *this;
  }

  // ---- Access
  int GetLength() const { return static_cast<int>(s_.size()); }
  BOOL IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  // Out of range gives 0 rather than reading past the text.
  T GetAt(int i) const { return (i >= 0 && i < GetLength()) ? s_[static_cast<size_t>(i)] : T(0); }
  // Writes out of range are ignored.
  void SetAt(int i, T ch) {
    if (i >= 0 && i < GetLength()) s_[static_cast<size_t>(i)] = ch;
  }
  // Returns a copy, so s[i] cannot be assigned; use SetAt.
  T operator[](int i) const { return GetAt(i); }
  // The pointer stays valid only until the next change to the string.
  operator PCXSTR() const { return s_.c_str(); }
  PCXSTR GetString() const { return s_.c_str(); }
  void SetString(PCXSTR s) { AssignPtr(s); }
  // Follows the constructor's rule: null or a length of 0 or less empties the string.
  void SetString(PCXSTR s, int length) { *this = CStringT(s, length); }
  const Std& str() const { return s_; }

  // ---- Concatenation
  CStringT& operator+=(const CStringT& s) {
    s_ += s.s_;
    return *this;
  }
  CStringT& operator+=(PCXSTR s) {
    if (s) s_ += s;
    return *this;
  }
  CStringT& operator+=(PCYSTR s) { return *this += CStringT(s); }
  CStringT& operator+=(T ch) {
    s_ += ch;
    return *this;
  }
  void Append(PCXSTR s) { *this += s; }
  void Append(PCXSTR s, int length) {
    if (s && length > 0) s_.append(s, static_cast<size_t>(length));
  }
  void Append(const CStringT& s) { s_ += s.s_; }
  void AppendChar(T ch) { s_ += ch; }

  friend CStringT operator+(const CStringT& a, const CStringT& b) {
    CStringT r(a);
    r.s_ += b.s_;
    return r;
  }
  friend CStringT operator+(const CStringT& a, PCXSTR b) {
    CStringT r(a);
    r += b;
    return r;
  }
  // a goes through the constructor, so a pointer value below 0x10000 loads a string resource.
  friend CStringT operator+(PCXSTR a, const CStringT& b) {
    CStringT r(a);
    r.s_ += b.s_;
    return r;
  }
  friend CStringT operator+(const CStringT& a, T b) {
    CStringT r(a);
    r.s_ += b;
    return r;
  }
  friend CStringT operator+(T a, const CStringT& b) {
    CStringT r(a);
    r.s_ += b.s_;
    return r;
  }

  // ---- Comparison (ordinal, as _tcscmp)
  int Compare(PCXSTR s) const { return Traits::Compare(s_.c_str(), s ? s : Empty0()); }
  int CompareNoCase(PCXSTR s) const { return Traits::CompareNoCase(s_.c_str(), s ? s : Empty0()); }
  // Same as Compare: ordinal and independent of locale.
  int Collate(PCXSTR s) const { return Compare(s); }
  int CollateNoCase(PCXSTR s) const { return CompareNoCase(s); }

  // Compares the whole stored string, including embedded zeros. The pointer forms stop at the
  // first zero.
  friend bool operator==(const CStringT& a, const CStringT& b) { return a.s_ == b.s_; }
  friend bool operator==(const CStringT& a, PCXSTR b) { return a.Compare(b) == 0; }
  friend bool operator==(PCXSTR a, const CStringT& b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CStringT& a, const CStringT& b) { return !(a == b); }
  friend bool operator!=(const CStringT& a, PCXSTR b) { return !(a == b); }
  friend bool operator!=(PCXSTR a, const CStringT& b) { return !(a == b); }
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.Compare(b) < 0; }
  friend bool operator<(const CStringT& a, PCXSTR b) { return a.Compare(b) < 0; }
  // The operands are swapped, so b.Compare(a) > 0 means a < b.
  friend bool operator<(PCXSTR a, const CStringT& b) { return b.Compare(a) > 0; }
  friend bool operator>(const CStringT& a, const CStringT& b) { return a.Compare(b) > 0; }
  friend bool operator>(const CStringT& a, PCXSTR b) { return a.Compare(b) > 0; }
  friend bool operator>(PCXSTR a, const CStringT& b) { return b.Compare(a) < 0; }
  friend bool operator<=(const CStringT& a, const CStringT& b) { return a.Compare(b) <= 0; }
  friend bool operator<=(const CStringT& a, PCXSTR b) { return a.Compare(b) <= 0; }
  friend bool operator<=(PCXSTR a, const CStringT& b) { return b.Compare(a) >= 0; }
  friend bool operator>=(const CStringT& a, const CStringT& b) { return a.Compare(b) >= 0; }
  friend bool operator>=(const CStringT& a, PCXSTR b) { return a.Compare(b) >= 0; }
  friend bool operator>=(PCXSTR a, const CStringT& b) { return b.Compare(a) <= 0; }

  // ---- Extraction (counts and indices are clamped to the text)
  CStringT Mid(int first) const { return Mid(first, GetLength()); }
  // Clamping example: "hello".Mid(3, 10) gives first 3 and count 2, so "lo". "hello".Mid(9) gives
  // the empty string.
  CStringT Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    const int len = GetLength();
    if (first > len) first = len;
    if (count > len - first) count = len - first;
    return CStringT(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
  }
  CStringT Left(int count) const { return Mid(0, count); }
  // "hello".Right(3) becomes Mid(2, 3), giving "llo"; a count above the length returns the whole
  // text.
  CStringT Right(int count) const {
    if (count < 0) count = 0;
    const int len = GetLength();
    if (count > len) count = len;
    return Mid(len - count, count);
  }
  // Returns the leading run of characters that are in set. For "123abc" with set "0123456789",
  // that is "123". A null set gives an empty string.
  CStringT SpanIncluding(PCXSTR set) const {
    if (!set) return CStringT();
    size_t n = s_.find_first_not_of(set);
    return CStringT(s_.substr(0, n == Std::npos ? s_.size() : n));
  }
  CStringT SpanExcluding(PCXSTR set) const {
    // A null set returns the whole text.
    if (!set) return *this;
    size_t n = s_.find_first_of(set);
    return CStringT(s_.substr(0, n == Std::npos ? s_.size() : n));
  }
  // The next token after `start` (advanced past it); -1 in start when there is none.
  CStringT Tokenize(PCXSTR delims, int& start) const {
    // A start equal to the length is accepted and then finds no token.
    if (start < 0 || start > GetLength()) {
      start = -1;
      return CStringT();
    }
    // Null delimiters make the whole remainder a single token.
    Std d = delims ? Std(delims) : Std();
    size_t b = s_.find_first_not_of(d, static_cast<size_t>(start));
    if (b == Std::npos) {
      start = -1;
      return CStringT();
    }
    size_t e = s_.find_first_of(d, b);
    if (e == Std::npos) e = s_.size();
    // start moves past the delimiter that ended the token. For "a,," + "b" (that is "a,,b") with
    // ",": the first call gives "a" and start 2, the next gives "b" and start 4, and the third
    // gives -1.
    start = static_cast<int>(e == s_.size() ? e : e + 1);
    return CStringT(s_.substr(b, e - b));
  }

  // ---- Searching: -1 when not found
  int Find(T ch, int start = 0) const {
    // This form rejects a start equal to the length; the string form below accepts it.
    if (start < 0 || start >= GetLength()) return -1;
    size_t n = s_.find(ch, static_cast<size_t>(start));
    return n == Std::npos ? -1 : static_cast<int>(n);
  }
  int Find(PCXSTR sub, int start = 0) const {
    if (!sub || start < 0 || start > GetLength()) return -1;
    size_t n = s_.find(sub, static_cast<size_t>(start));
    return n == Std::npos ? -1 : static_cast<int>(n);
  }
  int ReverseFind(T ch) const {
    size_t n = s_.rfind(ch);
    return n == Std::npos ? -1 : static_cast<int>(n);
  }
  int FindOneOf(PCXSTR set) const {
    if (!set) return -1;
    size_t n = s_.find_first_of(set);
    return n == Std::npos ? -1 : static_cast<int>(n);
  }

  // ---- Changing
  CStringT& MakeUpper() {
    for (auto& c : s_) c = Traits::Upper(c);
    return *this;
  }
  CStringT& MakeLower() {
    for (auto& c : s_) c = Traits::Lower(c);
    return *this;
  }
  CStringT& MakeReverse() {
    // Reverses code units, so a UTF-16 surrogate pair comes out in swapped order.
    s_.assign(s_.rbegin(), s_.rend());
    return *this;
  }
  CStringT& TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && Traits::IsSpace(s_[i])) ++i;
    s_.erase(0, i);
    return *this;
  }
  CStringT& TrimLeft(T ch) {
    size_t i = 0;
    while (i < s_.size() && s_[i] == ch) ++i;
    s_.erase(0, i);
    return *this;
  }
  CStringT& TrimLeft(PCXSTR set) {
    if (!set) return *this;
    size_t i = s_.find_first_not_of(set);
    // If every character is in set, the whole text is removed.
    s_.erase(0, i == Std::npos ? s_.size() : i);
    return *this;
  }
  CStringT& TrimRight() {
    size_t n = s_.size();
    while (n > 0 && Traits::IsSpace(s_[n - 1])) --n;
    s_.resize(n);
    return *this;
  }
  CStringT& TrimRight(T ch) {
    size_t n = s_.size();
    while (n > 0 && s_[n - 1] == ch) --n;
    s_.resize(n);
    return *this;
  }
  CStringT& TrimRight(PCXSTR set) {
    if (!set) return *this;
    size_t i = s_.find_last_not_of(set);
    // npos means every character is in set, so the text becomes empty.
    s_.resize(i == Std::npos ? 0 : i + 1);
    return *this;
  }
  CStringT& Trim() { return TrimRight().TrimLeft(); }
  CStringT& Trim(T ch) { return TrimRight(ch).TrimLeft(ch); }
  CStringT& Trim(PCXSTR set) { return TrimRight(set).TrimLeft(set); }

  // Returns how many were replaced or removed.
  int Replace(T from, T to) {
    int n = 0;
    for (auto& c : s_)
      if (c == from) {
        c = to;
        ++n;
      }
    return n;
  }
  int Replace(PCXSTR from, PCXSTR to) {
    // A null or empty search string returns 0 and changes nothing, so an empty match can never
    // loop.
    if (!from || !*from) return 0;
    Std f(from), t(to ? to : Empty0()), out;
    int n = 0;
    size_t pos = 0;
    for (;;) {
      size_t hit = s_.find(f, pos);
      if (hit == Std::npos) break;
      out.append(s_, pos, hit - pos);
      out += t;
      // Scanning resumes after each match, so inserted text is not rescanned and matches never
      // overlap. For example, "aaa" with "aa" replaced by "b" gives "ba" and n = 1.
      pos = hit + f.size();
      ++n;
    }
    // When nothing matched, the text is left untouched.
    if (n) {
      out.append(s_, pos, Std::npos);
      s_.swap(out);
    }
    return n;
  }
  int Remove(T ch) {
    size_t before = s_.size();
    Std out;
    for (T c : s_)
      if (c != ch) out += c;
    s_.swap(out);
    return static_cast<int>(before - s_.size());
  }
  // Returns the new length. An index past the end appends.
  int Insert(int index, T ch) {
    // A negative index becomes 0, and an index past the end becomes the length, which appends.
    index = ClampIndex(index);
    s_.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
  }
  int Insert(int index, PCXSTR s) {
    index = ClampIndex(index);
    // A null s changes nothing, but the length is still returned.
    if (s) s_.insert(static_cast<size_t>(index), s);
    return GetLength();
  }
  int Delete(int index, int count = 1) {
    if (index < 0) index = 0;
    // A negative index counts as 0. An index at or past the end does nothing. A count past the end
    // erases to the end.
    if (count > 0 && index < GetLength()) s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
  }

  // ---- Formatting
  void Format(PCXSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
  }
  // The format is a string resource.
  void Format(UINT formatId, ...) {
    CStringT f;
    // A missing resource leaves f empty, so an empty format is used.
    f.LoadString(formatId);
    va_list args;
    va_start(args, formatId);
    FormatV(f, args);
    va_end(args);
  }
  // A null format empties the string.
  void FormatV(PCXSTR format, va_list args) { s_ = format ? Traits::VFormat(format, args) : Std(); }
  void AppendFormat(PCXSTR format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
  }
  void AppendFormatV(PCXSTR format, va_list args) {
    // A null format leaves the text unchanged.
    if (format) s_ += Traits::VFormat(format, args);
  }

  // ---- Buffers
  // A writable buffer of at least minLength characters (plus a terminator) holding the
  // text; call ReleaseBuffer when done writing.
  PXSTR GetBuffer(int minLength) {
    // The buffer grows with zeros but never shrinks. std::string keeps a terminator after its
    // size, so minLength characters plus a terminator are writable.
    if (minLength > GetLength()) s_.resize(static_cast<size_t>(minLength), T(0));
    return &s_[0];
  }
  // On an empty string, only the terminator is behind this pointer.
  PXSTR GetBuffer() { return &s_[0]; }
  PXSTR GetBufferSetLength(int length) {
    // Sets the size exactly, so it can also shrink the text.
    s_.resize(static_cast<size_t>(length < 0 ? 0 : length), T(0));
    return &s_[0];
  }
  // newLength -1: the text ends at the first terminator in the buffer.
  void ReleaseBuffer(int newLength = -1) {
    if (newLength < 0) {
      // For example, after GetBuffer(10) and writing "abc" followed by a zero, ReleaseBuffer()
      // leaves length 3. If there is no zero, the full size is kept.
      size_t n = s_.find(T(0));
      if (n != Std::npos) s_.resize(n);
    } else if (static_cast<size_t>(newLength) <= s_.size()) {
      s_.resize(static_cast<size_t>(newLength));
    }
  }
  void ReleaseBufferSetLength(int length) { ReleaseBuffer(length); }
  void FreeExtra() { s_.shrink_to_fit(); }
  PXSTR LockBuffer() { return GetBuffer(); }
  void UnlockBuffer() {}
  // Returns the capacity, not the length.
  int GetAllocLength() const { return static_cast<int>(s_.capacity()); }
  void Preallocate(int length) {
    if (length > 0) s_.reserve(static_cast<size_t>(length));
  }

  // ---- Resources: TRUE when the string exists in the resource module (or the program).
  BOOL LoadString(UINT id) {
    Std out;
    // If the resource is missing, the current text is kept.
    if (!Traits::LoadRes(id, out)) return FALSE;
    s_.swap(out);
    return TRUE;
  }

 private:
  static PCXSTR Empty0() {
    // Serves as the empty string that comparisons and Replace use in place of a null pointer.
    static const T zero[1] = {T(0)};
    return zero;
  }
  int ClampIndex(int index) const { return index < 0 ? 0 : (index > GetLength() ? GetLength() : index); }
  void AssignPtr(PCXSTR s) {
    if (s == nullptr) {
      s_.clear();
    } else if ((reinterpret_cast<ULONG_PTR>(s) >> 16) == 0) {
      Std out;
      if (Traits::LoadRes(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(s)), out)) s_.swap(out);
      else s_.clear();
    } else {
      s_.assign(s);
    }
  }
  void AssignOther(PCYSTR s, int length) {
    // A length of -1 converts up to the terminator.
    if (s == nullptr) s_.clear();
    else s_ = Traits::FromOther(s, length);
  }

  Std s_;
};

}  // namespace plat::mfc

using CString = plat::mfc::CStringT<WCHAR>;
using CStringW = CString;
using CStringA = plat::mfc::CStringT<char>;

// Replaces "%1" (and "%2") in the resource string with the argument(s).
void AfxFormatString1(CString& out, UINT id, LPCTSTR arg1);
void AfxFormatString2(CString& out, UINT id, LPCTSTR arg1, LPCTSTR arg2);
// The n-th (from 0) substring of `full` separated by `sep`; FALSE past the last.
BOOL AfxExtractSubString(CString& out, LPCTSTR full, int index, TCHAR sep = u'\n');
