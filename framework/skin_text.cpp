/*
 * Implements the text helpers of the skinned controls: cutting a text into segments that fit a
 * width, making and picking the Latin and CJK font pair, and the paging state of CSkinTextControl.
 * SplitText measures every prefix once with GetTextExtentExPointW. It then walks forward,
 * remembering the last break character as the cut point. SplitIntoSegments stores the result in
 * m_saSegments and starts the paging timer when there is more than one segment. The header's
 * PagingTick then advances m_nSegment each tick, and StopPaging returns it to the first segment.
 */
#include "skin_text.h"

#include <vector>

namespace {

bool IsBreak(WCHAR c) {
  switch (c) {
    case u' ':
    case u'_':
    case u'/':
    case u'-':
    case u'.':
    case u',':
    case u':':
    case u';':
    case u'\\':
      return true;
    default:
      return false;
  }
}

CString Trimmed(const WCHAR* s, int count) {
  // Only spaces are trimmed. The other break characters stay in the segment text.
  int b = 0, e = count;
  while (b < e && s[b] == u' ') ++b;
  while (e > b && s[e - 1] == u' ') --e;
  return CString(s + b, e - b);
}

}  // namespace

BOOL CreateSkinFonts(LPCWSTR latinFace, LPCWSTR cjkFace, int size, BOOL bold, BOOL clearType, HFONT* latin,
                     HFONT* cjk) {
  LOGFONTW lf{};
  lf.lfHeight = size;
  lf.lfWeight = bold ? 700 : 400;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = clearType ? CLEARTYPE_QUALITY : 0;
  // The same LOGFONT serves both fonts, and only the face name changes between the two creations.
  wcsncpy_s(lf.lfFaceName, latinFace ? latinFace : u"", LF_FACESIZE - 1);
  *latin = CreateFontIndirectW(&lf);
  wcsncpy_s(lf.lfFaceName, cjkFace ? cjkFace : u"", LF_FACESIZE - 1);
  *cjk = *latin ? CreateFontIndirectW(&lf) : nullptr;
  if (*latin && *cjk) return TRUE;
  DeleteSkinFonts(latin, cjk);
  return FALSE;
}

// Both pointers must be valid. Only the handles they point to may be null.
void DeleteSkinFonts(HFONT* latin, HFONT* cjk) {
  if (*latin) DeleteObject(*latin);
  if (*cjk) DeleteObject(*cjk);
  *latin = *cjk = nullptr;
}

BOOL ContainsNonAscii(const CString& text) {
  const WCHAR* s = text.GetString();
  for (int i = 0; i < text.GetLength(); ++i) {
    if (s[i] >= 128) return TRUE;
  }
  return FALSE;
}

BOOL SplitText(HDC hdc, int width, const CString& text, CStringArray& segments) {
  const int n = text.GetLength();
  if (!hdc || width <= 0 || n == 0) return FALSE;
  const WCHAR* s = text.GetString();
  // One extent per character, however long the text.
  std::vector<INT> ext(static_cast<size_t>(n), 0);
  SIZE total{0, 0};
  // ext[i] receives the width of characters 0..i, so a segment's width is a difference of two
  // entries.
  if (!GetTextExtentExPointW(hdc, s, n, 0, nullptr, ext.data(), &total)) return FALSE;
  if (total.cx <= width) {
    // A text that fits whole is added as one untrimmed segment.
    segments.Add(text);
    return TRUE;
  }
  int start = 0, cut = 0, i = 1;
  while (i < n) {
    // This is the width of s[start..i].
    const int w = start == 0 ? ext[i] : ext[i] - ext[start - 1];
    if (w < width) {
      // A break character is recorded as the cut, so it begins the next segment.
      if (IsBreak(s[i])) cut = i;
      ++i;
      continue;
    }
    // Without a break since start, the word is cut before i when it overflows, or at i when it
    // fits exactly. For example, 10-pixel characters and width 35 give w 40 at i 3, so the cut is
    // 2 and the segment is "ab".
    if (cut == start) cut = w > width ? i - 1 : i;
    // Two characters already too wide: the segment still takes one, or the walk would
    // never move on.
    if (cut <= start) cut = start + 1;
    segments.Add(Trimmed(s + start, cut - start));
    start = cut;
    // Scanning resumes one past the new start, so the character at start cannot be chosen as a cut
    // again and give an empty segment.
    i = cut + 1;
  }
  // Whatever remains, even a single character, is the last segment.
  if (start < n) {
    CString last = Trimmed(s + start, n - start);
    // A tail made only of spaces adds nothing.
    if (!last.IsEmpty()) segments.Add(last);
  }
  return TRUE;
}

// ---- CSkinTextControl ---------------------------------------------------------------------------

CSkinTextControl::CSkinTextControl(CWnd* wnd, UINT pagingTimerId)
    : m_strLatinFace(u"Arial"), m_pTextWnd(wnd), m_nPagingTimerId(pagingTimerId) {}

CSkinTextControl::~CSkinTextControl() { DeleteFonts(); }

void CSkinTextControl::SetStyle(int style) {
  switch (style) {
    // Flags 1 to 5 accumulate across calls. Only the default case clears them.
    case 1: m_bBold = 1; break;
    case 2: m_bStyle2 = 1; break;
    case 3: m_bStyle3 = 1; break;
    case 4: m_bStyle4 = 1; break;
    case 5: m_bClearType = 1; break;
    default:
      m_bBold = m_bStyle2 = m_bStyle3 = m_bStyle4 = m_bClearType = 0;
      m_bAlignLeft = 1;
      m_bAlignCenter = m_bAlignRight = 0;
      break;
  }
}

BOOL CSkinTextControl::CreateFonts() {
  m_bFontsCreated =
      CreateSkinFonts(m_strLatinFace, m_strCjkFace, m_nFontSize, m_bBold, m_bClearType, &m_hFontLatin, &m_hFontCjk);
  return m_bFontsCreated;
}

void CSkinTextControl::DeleteFonts() {
  DeleteSkinFonts(&m_hFontLatin, &m_hFontCjk);
  m_bFontsCreated = FALSE;
}

HGDIOBJ CSkinTextControl::SelectTextFont(HDC hdc, BOOL nonAscii) const {
  if (!m_bFontsCreated) return nullptr;
  // This returns what SelectObject displaced, so the caller can select it back.
  return SelectObject(hdc, nonAscii ? m_hFontCjk : m_hFontLatin);
}

void CSkinTextControl::StopPaging() {
  // Nothing changes, not even the segment, when no timer is marked running.
  if (m_nTimer) {
    m_nSegment = 0;
    if (m_pTextWnd->m_hWnd) m_pTextWnd->KillTimer(m_nTimer);
    m_nTimer = 0;
  }
}

void CSkinTextControl::SplitIntoSegments(HDC hdc, int width, const CString& text) {
  m_saSegments.RemoveAll();
  ::SplitText(hdc, width, text, m_saSegments);
  const INT_PTR segments = m_saSegments.GetSize();
  m_nSegment = segments == 0 ? -1 : 0;
  if (segments > 1) StartPagingTimer();
}

void CSkinTextControl::StartPagingTimer() {
  if (m_bPaging) {
    // An existing timer is killed before SetTimer, and without a window m_nTimer stays 0, so
    // StopPaging has nothing to kill.
    if (m_nTimer && m_pTextWnd->m_hWnd) m_pTextWnd->KillTimer(m_nTimer);
    m_nTimer = m_pTextWnd->m_hWnd ? static_cast<UINT>(m_pTextWnd->SetTimer(m_nPagingTimerId, SKIN_PAGING_MS)) : 0;
  } else {
    // With paging off, m_nTimer holds the ID as a running mark without any timer being set.
    m_nTimer = m_nPagingTimerId;
  }
}

void DrawRowText(HDC hdc, int x, const RECT& row, const RECT& clip, const CString& text) {
  SIZE size{0, 0};
  GetTextExtentPoint32W(hdc, text.GetString(), text.GetLength(), &size);
  // For example, a row from 0 to 20 and text 14 high give y = 3.
  const int y = row.top + (row.bottom - row.top - size.cy) / 2;
  ExtTextOutW(hdc, x, y, ETO_CLIPPED, &clip, text.GetString(), static_cast<UINT>(text.GetLength()), nullptr);
}
