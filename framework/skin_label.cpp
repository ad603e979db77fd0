/*
 * Shows one line of skinned text in a child window, splitting it into segments that fit the client
 * width and stepping through them on the SKIN_LABEL_TIMER timer when there are several. SetText
 * splits the text and shows the first segment, and OnPaint shows it again. When the main window is
 * disabled, OnPaint instead records the label in a per-thread list, and RepaintHeld invalidates it
 * later. Draw paints the cropped background picture or the button-face colour, then the current
 * segment.
 */
#include <algorithm>
#include <vector>

#include "skin_controls.h"

// ---- CSkinLabel ---------------------------------------------------------------------------------

namespace {
// The labels of this thread whose paint came while the main window was disabled; they
// paint once it is enabled again.
thread_local std::vector<HWND> t_heldLabels;
}  // namespace

BEGIN_MESSAGE_MAP(CSkinLabel, CWnd)
  ON_WM_TIMER()
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CSkinLabel::CSkinLabel() : CSkinTextControl(this, SKIN_LABEL_TIMER) {}

CSkinLabel::~CSkinLabel() = default;

void CSkinLabel::PreSubclassWindow() {
  CWnd::PreSubclassWindow();
  ModifyStyle(0, BS_OWNERDRAW);
}

int CSkinLabel::LoadSkin(const CSkinLabelElement* element) {
  if (!element) return 0;
  ApplySkin(element->m_rcPosition, element->m_crColor, element->m_szFontName, element->m_nFontSize);
  return 0;
}

// Colour, size and face names are stored before DeleteFonts and CreateFonts run. A label with no
// window yet only keeps the rectangle.
void CSkinLabel::ApplySkin(const RECT& position, COLORREF color, LPCWSTR face, int size) {
  m_rcLabel = position;
  m_crText = color;
  m_nFontSize = size;
  SetFaceNames(face, u"MS Ming");
  DeleteFonts();
  CreateFonts();
  if (m_hWnd) {
    SetWindowPos(nullptr, m_rcLabel.left, m_rcLabel.top, m_rcLabel.right - m_rcLabel.left,
                 m_rcLabel.bottom - m_rcLabel.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CSkinLabel::SetBackgroundBitmap(const CDibImage* picture) {
  if (!picture) return;
  // A label reaching past the picture gets the part inside it; wholly outside, none.
  m_bHasBackground = CropDib(m_dibBackground, *picture, m_rcLabel) ? 1 : 0;
  if (m_hWnd) Invalidate(TRUE);
}

void CSkinLabel::SetAlign(int align) {
  // Exactly one flag is set: 1 centres, 2 right-aligns, and any other value, such as 0 or -1,
  // left-aligns.
  m_bAlignLeft = align != 1 && align != 2;
  m_bAlignCenter = align == 1;
  m_bAlignRight = align == 2;
}

void CSkinLabel::SetFaceNames(LPCWSTR latin, LPCWSTR cjk) {
  m_strLatinFace = latin ? latin : u"";
  m_strCjkFace = cjk ? cjk : u"";
}

void CSkinLabel::SetText(LPCWSTR text) {
  StopPaging();
  m_strText = text ? text : u"";
  m_bNonAscii = ContainsNonAscii(m_strText);
  // Without a window only the text and its non-ASCII flag are stored, and no segments are made.
  if (!m_hWnd) return;
  HDC dc = ::GetDC(m_hWnd);
  // SplitText measures widths in the same font that Draw selects, and the old font is put back
  // afterwards.
  HGDIOBJ old = SelectTextFont(dc, m_bNonAscii);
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
  // No segments gives -1, which Draw treats as nothing to write, though it still paints the
  // background. Two or more segments start the paging timer, and a single segment stays put.
  m_nSegment = count == 0 ? -1 : 0;
  if (count > 1) StartPagingTimer();
  Draw(hdc);
}

void CSkinLabel::Draw(HDC hdc) {
  if (!hdc || !m_hWnd) return;
  if (!::IsWindowVisible(plat::mfc::SafeHwnd(GetAppMainWnd()))) return;
  HGDIOBJ oldFont = SelectTextFont(hdc, m_bNonAscii);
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
    // Text with a line break is drawn whole and centred by DrawTextW, ignoring the segments and
    // the alignment flags.
    if (m_strText.Find(u'\n') >= 0) {
      DrawTextW(hdc, m_strText.GetString(), m_strText.GetLength(), &rc, DT_CENTER);
    } else {
      const CString& segment = m_saSegments[m_nSegment];
      SIZE size{0, 0};
      GetTextExtentPoint32W(hdc, segment.GetString(), segment.GetLength(), &size);
      const int w = rc.right - rc.left, h = rc.bottom - rc.top;
      // Example for a 100x20 client and a 60x14 segment: y = 3, and x is 0 left, 20 centred, 40
      // right.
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
  // Each step draws into a memory bitmap of client size and copies it with one BitBlt, so the new
  // segment appears at once.
  PagingStep([&] {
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
  // CPaintDC has already validated the update region, so a held label stays blank until
  // RepaintHeld invalidates it. Each handle is kept only once.
  if (main && !::IsWindowEnabled(main)) {
    if (std::find(t_heldLabels.begin(), t_heldLabels.end(), m_hWnd) == t_heldLabels.end())
      t_heldLabels.push_back(m_hWnd);
    return;
  }
  ShowFirstSegment(dc.m_hDC);
}

void CSkinLabel::RepaintHeld() {
  std::vector<HWND> held;
  // The list is swapped out first, so a label held again lands in a fresh list. Handles of
  // destroyed labels fail IsWindow and are skipped.
  held.swap(t_heldLabels);
  for (HWND label : held)
    if (::IsWindow(label)) ::InvalidateRect(label, nullptr, FALSE);
}

void CSkinLabel::OnLButtonDown(UINT flags, CPoint) {
  ::PostMessageW(::GetParent(m_hWnd), WM_LBUTTONDOWN, static_cast<WPARAM>(flags), static_cast<LPARAM>(-1));
  Default();
}

BOOL CSkinLabel::DestroyWindow() {
  // The timer and fonts are released while the window still exists.
  StopPaging();
  DeleteFonts();
  return CWnd::DestroyWindow();
}
