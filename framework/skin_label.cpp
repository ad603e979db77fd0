#include <algorithm>
#include <vector>

#include "skin_controls.h"

// ---- Text splitting -----------------------------------------------------------------------------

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
  wcsncpy_s(lf.lfFaceName, latinFace ? latinFace : u"", LF_FACESIZE - 1);
  *latin = CreateFontIndirectW(&lf);
  wcsncpy_s(lf.lfFaceName, cjkFace ? cjkFace : u"", LF_FACESIZE - 1);
  *cjk = *latin ? CreateFontIndirectW(&lf) : nullptr;
  if (*latin && *cjk) return TRUE;
  DeleteSkinFonts(latin, cjk);
  return FALSE;
}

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
  if (!GetTextExtentExPointW(hdc, s, n, 0, nullptr, ext.data(), &total)) return FALSE;
  if (total.cx <= width) {
    segments.Add(text);
    return TRUE;
  }
  int start = 0, cut = 0, i = 1;
  while (i < n) {
    const int w = start == 0 ? ext[i] : ext[i] - ext[start - 1];
    if (w < width) {
      if (IsBreak(s[i])) cut = i;
      ++i;
      continue;
    }
    if (cut == start) cut = w > width ? i - 1 : i;
    // Two characters already too wide: the segment still takes one, or the walk would
    // never move on.
    if (cut <= start) cut = start + 1;
    segments.Add(Trimmed(s + start, cut - start));
    start = cut;
    i = cut + 1;
  }
  // Whatever remains, even a single character, is the last segment.
  if (start < n) {
    CString last = Trimmed(s + start, n - start);
    if (!last.IsEmpty()) segments.Add(last);
  }
  return TRUE;
}

// ---- CSkinLabel ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkinLabel, CWnd)
  ON_WM_TIMER()
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CSkinLabel::CSkinLabel() : m_strLatinFace(u"Arial") {}

CSkinLabel::~CSkinLabel() { DeleteFonts(); }

void CSkinLabel::PreSubclassWindow() {
  CWnd::PreSubclassWindow();
  ModifyStyle(0, BS_OWNERDRAW);
}

int CSkinLabel::LoadSkin(const CSkinLabelElement* element) {
  if (!element) return 0;
  m_rcLabel = element->m_rcPosition;
  m_crText = element->m_crColor;
  m_nFontSize = element->m_nFontSize;
  SetFaceNames(element->m_szFontName, u"MS Ming");
  DeleteFonts();
  CreateFonts();
  if (m_hWnd) {
    SetWindowPos(nullptr, m_rcLabel.left, m_rcLabel.top, m_rcLabel.right - m_rcLabel.left,
                 m_rcLabel.bottom - m_rcLabel.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return 0;
}

void CSkinLabel::SetBackgroundBitmap(const CDibImage* picture) {
  if (!picture) return;
  // A label reaching past the picture gets the part inside it; wholly outside, none.
  m_bHasBackground = CropDib(m_dibBackground, *picture, m_rcLabel) ? 1 : 0;
  if (m_hWnd) Invalidate(TRUE);
}

void CSkinLabel::SetStyle(int style) {
  switch (style) {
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

void CSkinLabel::SetAlign(int align) {
  m_bAlignLeft = align != 1 && align != 2;
  m_bAlignCenter = align == 1;
  m_bAlignRight = align == 2;
}

void CSkinLabel::SetFaceNames(LPCWSTR latin, LPCWSTR cjk) {
  m_strLatinFace = latin ? latin : u"";
  m_strCjkFace = cjk ? cjk : u"";
}

BOOL CSkinLabel::CreateFonts() {
  m_bFontsCreated =
      CreateSkinFonts(m_strLatinFace, m_strCjkFace, m_nFontSize, m_bBold, m_bClearType, &m_hFontLatin, &m_hFontCjk);
  return m_bFontsCreated;
}

void CSkinLabel::DeleteFonts() {
  DeleteSkinFonts(&m_hFontLatin, &m_hFontCjk);
  m_bFontsCreated = FALSE;
}

void CSkinLabel::StopPaging() {
  if (m_nTimer) {
    m_nSegment = 0;
    if (m_hWnd) KillTimer(m_nTimer);
    m_nTimer = 0;
  }
}

void CSkinLabel::SetText(LPCWSTR text) {
  StopPaging();
  m_strText = text ? text : u"";
  m_bNonAscii = ContainsNonAscii(m_strText);
  if (!m_hWnd) return;
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = nullptr;
  if (m_bFontsCreated) old = SelectObject(dc, m_bNonAscii ? m_hFontCjk : m_hFontLatin);
  m_saSegments.RemoveAll();
  RECT rc;
  GetClientRect(&rc);
  SplitText(dc, rc.right - rc.left, m_strText, m_saSegments);
  if (old) SelectObject(dc, old);
  ShowFirstSegment(dc);
  ::ReleaseDC(m_hWnd, dc);
}

void CSkinLabel::ShowFirstSegment(HDC hdc) {
  const INT_PTR count = m_saSegments.GetSize();
  m_nSegment = count == 0 ? -1 : 0;
  if (count > 1) StartPagingTimer();
  Draw(hdc);
}

void CSkinLabel::StartPagingTimer() {
  if (m_bPaging) {
    if (m_nTimer && m_hWnd) KillTimer(m_nTimer);
    m_nTimer = m_hWnd ? static_cast<UINT>(SetTimer(SKIN_LABEL_TIMER, SKIN_PAGING_MS)) : 0;
  } else {
    m_nTimer = SKIN_LABEL_TIMER;
  }
}

void CSkinLabel::Draw(HDC hdc) {
  if (!hdc || !m_hWnd) return;
  if (!::IsWindowVisible(plat::mfc::SafeHwnd(GetAppMainWnd()))) return;
  HGDIOBJ oldFont = nullptr;
  if (m_bFontsCreated) oldFont = SelectObject(hdc, m_bNonAscii ? m_hFontCjk : m_hFontLatin);
  RECT rc;
  GetClientRect(&rc);
  if (m_bHasBackground) {
    m_dibBackground.Draw(hdc, 0, 0);
  } else {
    FillRect(hdc, &rc, GetSysColorBrush(COLOR_BTNFACE));
  }
  if (m_nSegment >= 0 && m_nSegment < m_saSegments.GetSize() && !m_strText.IsEmpty()) {
    ::SetTextColor(hdc, m_crText);
    SetBkMode(hdc, TRANSPARENT);
    if (m_strText.Find(u'\n') >= 0) {
      DrawTextW(hdc, m_strText.GetString(), m_strText.GetLength(), &rc, DT_CENTER);
    } else {
      const CString& segment = m_saSegments[m_nSegment];
      SIZE size{0, 0};
      GetTextExtentPoint32W(hdc, segment.GetString(), segment.GetLength(), &size);
      const int w = rc.right - rc.left, h = rc.bottom - rc.top;
      const int y = (h - size.cy) / 2;
      int x = 0;
      if (m_bAlignCenter) x = (w - size.cx) / 2;
      if (m_bAlignRight) x = w - size.cx;
      TextOutW(hdc, x, y, segment.GetString(), segment.GetLength());
    }
  }
  if (oldFont) SelectObject(hdc, oldFont);
}

void CSkinLabel::OnTimer(UINT_PTR id) {
  if (id != SKIN_LABEL_TIMER) {
    Default();
    return;
  }
  PagingTick(*this, SKIN_LABEL_TIMER, m_nTimer, m_nSegment, m_saSegments.GetSize(), [&] {
    RECT rc;
    GetClientRect(&rc);
    HDC dc = ::GetDC(m_hWnd);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, rc.right, rc.bottom);
    HGDIOBJ old = SelectObject(mem, bitmap);
    Draw(mem);
    BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    ::ReleaseDC(m_hWnd, dc);
  });
}

void CSkinLabel::OnPaint() {
  CPaintDC dc(m_hWnd);
  HWND main = plat::mfc::SafeHwnd(GetAppMainWnd());
  if (main && !::IsWindowEnabled(main)) return;
  ShowFirstSegment(dc.m_hDC);
}

void CSkinLabel::OnLButtonDown(UINT flags, CPoint) {
  ::PostMessageW(::GetParent(m_hWnd), WM_LBUTTONDOWN, static_cast<WPARAM>(flags), static_cast<LPARAM>(-1));
  Default();
}

BOOL CSkinLabel::DestroyWindow() {
  StopPaging();
  DeleteFonts();
  return CWnd::DestroyWindow();
}
