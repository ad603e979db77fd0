// Text drawn in a rectangle, at a point, and wrapped into lines.
#include <cstring>

#include "settings_helpers.h"

namespace {

// A font built from zero: height from the point size (the division first, as the
// device computes it), ANSI character set, the face name cut to its field.
HFONT CreateSizedFont(HDC dc, LPCWSTR face, int pointSize, BYTE quality) {
  LOGFONTW font;
  std::memset(&font, 0, sizeof font);
  font.lfHeight = pointSize * (::GetDeviceCaps(dc, LOGPIXELSY) / 72);
  font.lfCharSet = 0;
  font.lfQuality = quality;
  if (face) {
    size_t n = wcslen(face);
    if (n > LF_FACESIZE - 1) n = LF_FACESIZE - 1;
    std::memcpy(font.lfFaceName, face, n * sizeof(WCHAR));
  }
  return ::CreateFontIndirectW(&font);
}

// Selects a font for one call and puts the previous one back.
class ScopedFont {
 public:
  ScopedFont(HDC dc, LPCWSTR face, int pointSize, BYTE quality)
      : dc_(dc), font_(CreateSizedFont(dc, face, pointSize, quality)), old_(::SelectObject(dc, font_)) {}
  ~ScopedFont() {
    ::SelectObject(dc_, old_);
    ::DeleteObject(font_);
  }
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
};

int MeasureWidth(HDC dc, const WCHAR* text, int length) {
  RECT r = {0, 0, 0, 0};
  ::DrawTextW(dc, text, length, &r, DT_CALCRECT | DT_SINGLELINE);
  return r.right - r.left;
}

// The smallest size a text is shrunk to; the tables' longest texts fit well above it.
constexpr int kMinFittedSize = 10;

// The largest size up to `pointSize` at which the text fits `width` on one line.
int FittingSize(HDC dc, LPCWSTR text, int width, LPCWSTR face, int pointSize) {
  int size = pointSize;
  for (; size > kMinFittedSize; --size) {
    ScopedFont font(dc, face, size, CLEARTYPE_QUALITY);
    if (MeasureWidth(dc, text, -1) <= width) break;
  }
  return size;
}

}  // namespace

// A text too wide for its rectangle in some language is drawn in a smaller size rather
// than cut at the rectangle's edges.
int DrawTextInRect(HDC dc, LPCWSTR text, const RECT& rect, LPCWSTR face, int pointSize, UINT format,
                   COLORREF color) {
  ScopedFont font(dc, face, text ? FittingSize(dc, text, rect.right - rect.left, face, pointSize) : pointSize,
                  CLEARTYPE_QUALITY);
  ::SetBkMode(dc, TRANSPARENT);
  COLORREF old = ::SetTextColor(dc, color);
  RECT r = rect;
  ::DrawTextW(dc, text, -1, &r, format | DT_SINGLELINE);
  ::SetTextColor(dc, old);
  return 1;
}

#ifdef SORELL_WIZARD_BUILD
int DrawTextAt(HDC dc, int x, int y, LPCWSTR text, LPCWSTR face, int pointSize, int white) {
  ScopedFont font(dc, face, pointSize, CLEARTYPE_QUALITY);
  ::SetBkMode(dc, TRANSPARENT);
  COLORREF old = white ? ::SetTextColor(dc, RGB(255, 255, 255)) : 0;
  ::ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(wcslen(text)), nullptr);
  if (white) ::SetTextColor(dc, old);
  return 1;
}
#else
int DrawTextAt(HDC dc, int x, int y, LPCWSTR text, LPCWSTR face, int pointSize, COLORREF color) {
  ScopedFont font(dc, face, pointSize, CLEARTYPE_QUALITY);
  ::SetBkMode(dc, TRANSPARENT);
  COLORREF old = ::SetTextColor(dc, color);
  ::ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(wcslen(text)), nullptr);
  ::SetTextColor(dc, old);
  return 1;
}
#endif

namespace {

constexpr int kWrapMaxWords = 16;
constexpr int kWrapWordChars = 31;
constexpr int kWrapTextChars = 127;

struct Word {
  WCHAR text[kWrapWordChars + 1] = {};
  int length = 0;
  int width = 0;
};

// Words at blanks; runs of blanks count as one, at most 16 words of 31 characters.
int SplitWords(LPCWSTR text, Word* words) {
  int count = 0;
  int i = 0;
  while (text[i] && i < kWrapTextChars && count < kWrapMaxWords) {
    if (text[i] == u' ') {
      ++i;
      continue;
    }
    Word& w = words[count++];
    while (text[i] && text[i] != u' ' && i < kWrapTextChars) {
      if (w.length < kWrapWordChars) w.text[w.length++] = text[i];
      ++i;
    }
  }
  return count;
}

// Appends to a line without passing its terminator.
void AppendToLine(WrapLine& line, const WCHAR* text, int length) {
  int end = 0;
  while (end < kWrapLineChars - 1 && line[end]) ++end;
  for (int i = 0; i < length && end < kWrapLineChars - 1; ++i) line[end++] = text[i];
  line[end] = 0;
}

#ifndef SORELL_WIZARD_BUILD
// A split word's first part reaches within this many pixels of the line's width.
constexpr int kSplitSlack = 10;

// The shortest prefix (at least one character) that reaches within the slack of `width`.
int SplitPoint(HDC dc, const Word& w, int width) {
  for (int n = 1; n < w.length; ++n)
    if (MeasureWidth(dc, w.text, n) + kSplitSlack >= width) return n;
  return w.length;
}
#endif

}  // namespace

int WrapTextLines(HDC dc, LPCWSTR text, const RECT& rect, LPCWSTR face, int pointSize, WrapLine* lines,
                  int lineCount) {
  if (!text || !lines || lineCount <= 0) return 0;
  ScopedFont font(dc, face, pointSize, 0);
  const int width = rect.right - rect.left;
  const int blank = MeasureWidth(dc, u" ", 1);
  Word words[kWrapMaxWords];
  const int count = SplitWords(text, words);
  for (int i = 0; i < count; ++i) words[i].width = MeasureWidth(dc, words[i].text, words[i].length);

  int line = 0;
  int running = 0;
  const WCHAR space = u' ';
  auto nextLine = [&] {
    ++line;
    running = 0;
    return line < lineCount;
  };
  for (int i = 0; i < count && line < lineCount;) {
    Word& w = words[i];
#ifndef SORELL_WIZARD_BUILD
    if (w.width == width) {
      AppendToLine(lines[line], w.text, w.length);
      ++i;
      if (!nextLine()) break;
      continue;
    }
    if (w.width > width) {
      int split = SplitPoint(dc, w, width);
      AppendToLine(lines[line], w.text, split);
      std::memmove(w.text, w.text + split, (w.length - split + 1) * sizeof(WCHAR));
      w.length -= split;
      w.width -= width;
      if (w.length == 0) ++i;
      if (!nextLine()) break;
      continue;
    }
#endif
    const bool lineEmpty = running == 0;
    running += w.width + blank;
    if (running < width) {
      AppendToLine(lines[line], w.text, w.length);
      AppendToLine(lines[line], &space, 1);
      ++i;
    } else if (lineEmpty) {
      // Too wide for an empty line together with a blank: it gets a line of its own,
      // so that the walk always moves on.
      AppendToLine(lines[line], w.text, w.length);
      ++i;
      if (i < count && !nextLine()) break;
      running = 0;
    } else {
      if (!nextLine()) break;
    }
  }
  // Breaks made; a walk that ran out of lines reports the last line it filled.
  return line < lineCount ? line : lineCount - 1;
}
