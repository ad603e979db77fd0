/*
 * Draws a report list by hand as a page of m_nVisibleRows equal rows starting at m_nTopIndex, with
 * the row at m_nSelected highlighted. The selected row's text is split into segments that the
 * SKIN_LIST_TIMER timer pages through. WM_SKINLIST_SCROLL moves the selection and the top row,
 * redraws, then sends WM_SKINLIST_SCROLLED to the parent. Mouse presses go to the parent in screen
 * coordinates, and HitTestItem turns such a point back into an item index. The scroll bar is a
 * sibling static window subclassed into m_scrollBar.
 */
#include <algorithm>

#include "skin_controls.h"

IMPLEMENT_DYNCREATE(CSkinListCtrl, CListCtrl)

namespace {
// Registered when the program starts, so the class can be created by its name.
[[maybe_unused]] const CRuntimeClass* const kSkinListClass = RUNTIME_CLASS(CSkinListCtrl);
}  // namespace

BEGIN_MESSAGE_MAP(CSkinListCtrl, CSkinListBase)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_WM_ERASEBKGND()
  ON_MESSAGE(LVM_SETTEXTCOLOR, &CSkinListCtrl::OnSetTextColor)
  ON_MESSAGE(LVM_SETTEXTBKCOLOR, &CSkinListCtrl::OnSetTextBkColor)
  ON_MESSAGE(LVM_SETBKCOLOR, &CSkinListCtrl::OnSetBkColor)
  ON_MESSAGE(WM_SKINLIST_SCROLL, &CSkinListCtrl::OnSkinListScroll)
END_MESSAGE_MAP()

CSkinListCtrl::CSkinListCtrl() : CSkinTextControl(this, SKIN_LIST_TIMER), CSkinListLook(0xFFFFFF) {}

CSkinListCtrl::~CSkinListCtrl() = default;

BOOL CSkinListCtrl::PreCreateWindow(CREATESTRUCT& cs) {
  // Report view with fixed-height owner drawing is forced whatever style the creator asked for.
  cs.style &= ~static_cast<DWORD>(LVS_SMALLICON);
  cs.style |= LVS_REPORT | LVS_OWNERDRAWFIXED;
  return CSkinListBase::PreCreateWindow(cs);
}

// Example: a 200-pixel client with 5 rows a page gives 40-pixel rows, and integer division drops
// any remainder.
int CSkinListCtrl::RowHeight() const {
  RECT rc{0, 0, 0, 0};
  if (m_hWnd) ::GetClientRect(m_hWnd, &rc);
  // The owner sets the rows a page; a page of no rows is read as one.
  return (rc.bottom - rc.top) / std::max(m_nVisibleRows, 1);
}

int CSkinListCtrl::LoadSkin(const CSkinLabelElement* element) {
  if (!element) return 0;
  m_rcList = element->m_rcPosition;
  m_crText = element->m_crColor;
  SetStyle(1);
  SetStyle(5);
  SetFonts(element->m_szFontName, element->m_nFontSize, u"MS Ming");
  DeleteFonts();
  CreateFonts();
  if (m_hWnd) {
    SetWindowPos(nullptr, m_rcList.left, m_rcList.top, m_rcList.right - m_rcList.left, m_rcList.bottom - m_rcList.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return 0;
}

void CSkinListCtrl::SetBackgroundBitmap(const CDibImage* picture) {
  if (!picture) return;
  CropDib(m_dibBackground, *picture, m_rcList);
  if (m_hWnd) Invalidate(TRUE);
}

void CSkinListCtrl::SetSelectionBitmap(const CDibImage* picture) {
  if (!picture) return;
  m_dibSelection.Destroy();
  m_dibSelection.CopyFrom(*picture, nullptr);
  if (m_hWnd) Invalidate(TRUE);
}

BOOL CSkinListCtrl::CreateScrollBar() {
  // Only one bar is made, and no bar is made before the list has a window. The static is a child
  // of the list's parent, so it sits beside the list, not inside it.
  if (!m_hWnd || m_scrollBar.m_hWnd) return FALSE;
  HWND parent = ::GetParent(m_hWnd);
  HWND bar = ::CreateWindowExW(0, WC_STATICW, u"", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOTIFY, 0, 0, 0, 0, parent,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(65535)), nullptr, nullptr);
  if (!bar || !m_scrollBar.SubclassWindow(bar)) return FALSE;
  m_scrollBar.m_pList = this;
  return TRUE;
}

void CSkinListCtrl::SetFonts(LPCWSTR latin, int size, LPCWSTR cjk) {
  m_strLatinFace = latin ? latin : u"";
  m_nFontSize = size;
  m_strCjkFace = cjk ? cjk : u"";
}

HGDIOBJ CSkinListCtrl::SelectFontFor(HDC hdc, const CString& text) {
  return SelectTextFont(hdc, ContainsNonAscii(text));
}

BOOL CSkinListCtrl::HitTestItem(POINT screenPoint, int* index) {
  if (index) *index = -1;
  if (!m_hWnd || (GetStyle() & LVS_TYPEMASK) != LVS_REPORT) return FALSE;
  POINT p = screenPoint;
  ScreenToClient(&p);
  RECT rc;
  GetClientRect(&rc);
  if (p.x < rc.left || p.x >= rc.right || p.y < rc.top || p.y >= rc.bottom) return FALSE;
  const int count = GetItemCount();
  // LVM_GETITEMRECT reads the LVIR_BOUNDS code from the left field, and item 0 supplies the
  // control's own row height.
  RECT item{LVIR_BOUNDS, 0, 0, 0};
  int itemHeight = 0;
  if (count > 0 && ::SendMessageW(m_hWnd, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item)))
    itemHeight = item.bottom - item.top;
  const int height = rc.bottom - rc.top;
  LVHITTESTINFO hit{};
  hit.pt.x = p.x;
  // The control's rows can differ from the drawn rows, so y is rescaled in 64 bits. Example: with
  // a 200-pixel client, 5 drawn rows and 16-pixel control rows, y = 90 becomes 90*16*5/200 = 36.
  // That is control row 2, the same as drawn row 90/40 = 2.
  hit.pt.y = height > 0 ? static_cast<LONG>(static_cast<long long>(p.y) * itemHeight * std::max(m_nVisibleRows, 1) /
                                            height)
                        : 0;
  const int answer = static_cast<int>(::SendMessageW(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  // No row there, or a row of the drawn page past the last item: no item was tapped.
  if (answer < 0) return FALSE;
  // The control's answer is read as a row of the drawn page and offset by the top index.
  const int found = m_nTopIndex + answer;
  if (found < 0 || found >= count) return FALSE;
  if (index) *index = found;
  return TRUE;
}

void CSkinListCtrl::DrawBackground(HDC hdc) {
  if (m_dibBackground.m_hBitmap) m_dibBackground.Draw(hdc, 0, 0);
}

void CSkinListCtrl::RedrawItems(HDC hdc) {
  if (!m_hWnd || !hdc) return;
  const int count = GetItemCount();
  const int rows = std::max(m_nVisibleRows, 1);
  // The bar is shown only when there are more items than rows a page.
  m_scrollBar.PlaceBesideList(m_rcList, 2, 5, count > m_nVisibleRows);
  PaintBuffered(hdc, m_rcList.right - m_rcList.left, m_rcList.bottom - m_rcList.top, [&](HDC mem) {
    DrawBackground(mem);
    // Paging stops on every redraw, and only the selected row is split again, to the client width
    // less 10 pixels.
    StopPaging();
    if (count == 0) m_nSelected = -1;
    RECT rc;
    GetClientRect(&rc);
    // Every row of the page is drawn, and rows past the last item get empty text, so a short last
    // page covers old rows.
    for (int i = m_nTopIndex; i < m_nTopIndex + rows; ++i) {
      const CString text = i < count ? GetItemText(i, 0) : CString();
      HGDIOBJ oldFont = SelectFontFor(mem, text);
      if (i == m_nSelected) SplitIntoSegments(mem, rc.right - rc.left - 10, text);
      DrawItem(mem, i);
      if (oldFont) SelectObject(mem, oldFont);
    }
  });
}

void CSkinListCtrl::DrawItem(HDC hdc, int index) {
  RECT band;
  GetClientRect(&band);
  const int rowHeight = RowHeight();
  // Example: index 7 with top index 5 and 40-pixel rows gives the band 80 to 120.
  band.top = (index - m_nTopIndex) * rowHeight;
  band.bottom = band.top + rowHeight;
  const int saved = SaveDC(hdc);
  CString text = index >= 0 && index < GetItemCount() ? GetItemText(index, 0) : CString();
  text.Trim(u" ");
  // Other rows draw their trimmed text inset 5 pixels each side. The selected row draws only its
  // current segment, and draws nothing when no segment is current.
  if (index != m_nSelected) {
    band.left += 5;
    band.right -= 5;
    ::SetTextColor(hdc, m_crText);
    SetBkMode(hdc, TRANSPARENT);
    DrawRowText(hdc, 5, band, band, text);
  } else if (m_nSegment >= 0 && m_nSegment < m_saSegments.GetSize()) {
    ::SetTextColor(hdc, m_crSelText);
    ::SetBkColor(hdc, m_crSelBk);
    band.left += 5;
    band.right -= 5;
    // The selection picture is drawn at its own size, 2 pixels below the band top. Without one,
    // the band is filled with the selection background colour.
    if (m_dibSelection.m_hBitmap) {
      m_dibSelection.Draw(hdc, band.left, band.top + 2);
    } else {
      HBRUSH brush = CreateSolidBrush(m_crSelBk);
      FillRect(hdc, &band, brush);
      DeleteObject(brush);
    }
    SetBkMode(hdc, TRANSPARENT);
    DrawRowText(hdc, 5, band, band, m_saSegments[m_nSegment]);
  }
  RestoreDC(hdc, saved);
}

void CSkinListCtrl::OnPaint() {
  CPaintDC dc(m_hWnd);
  // The background goes straight to the window only while m_bDrawBackground is set, and any scroll
  // clears it.
  if (m_bDrawBackground) DrawBackground(dc.m_hDC);
  RedrawItems(dc.m_hDC);
}

void CSkinListCtrl::OnLButtonDown(UINT flags, CPoint point) {
  POINT p = point;
  ClientToScreen(&p);
  ::PostMessageW(::GetParent(m_hWnd), WM_LBUTTONDOWN, flags, MAKELPARAM(p.x, p.y));
}

void CSkinListCtrl::OnLButtonUp(UINT flags, CPoint point) {
  POINT p = point;
  ClientToScreen(&p);
  ::PostMessageW(::GetParent(m_hWnd), WM_LBUTTONUP, flags, MAKELPARAM(p.x, p.y));
}

void CSkinListCtrl::OnDestroy() {
  EndText();
  Default();
}

void CSkinListCtrl::OnTimer(UINT_PTR id) {
  if (id != SKIN_LIST_TIMER) {
    Default();
    return;
  }
  PageSelectedRow(
      [&] { return m_nSelected >= 0 && m_nSelected < GetItemCount() ? GetItemText(m_nSelected, 0) : CString(); },
      [&](HDC dc) { DrawItem(dc, m_nSelected); });
}

// Erasing is left undone, and painting covers the window instead.
BOOL CSkinListCtrl::OnEraseBkgnd(CDC*) { return FALSE; }

LRESULT CSkinListCtrl::OnSetTextColor(WPARAM, LPARAM lParam) {
  // The colour is kept for owner drawing, and the control still receives the message.
  m_crText = static_cast<COLORREF>(lParam);
  return Default();
}

LRESULT CSkinListCtrl::OnSetTextBkColor(WPARAM, LPARAM lParam) {
  m_crTextBk = static_cast<COLORREF>(lParam);
  return Default();
}

LRESULT CSkinListCtrl::OnSetBkColor(WPARAM, LPARAM lParam) {
  m_crBk = static_cast<COLORREF>(lParam);
  return Default();
}

LRESULT CSkinListCtrl::OnSkinListScroll(WPARAM wParam, LPARAM) {
  const int count = GetItemCount();
  const int rows = std::max(m_nVisibleRows, 1);
  switch (LOWORD(wParam)) {
    case SKINLIST_LINE_UP:
      // At the first item line-up returns without a redraw. Otherwise the page moves up one row
      // when the selection leaves its top.
      if (m_nSelected - 1 < 0) return 0;
      --m_nSelected;
      if (m_nSelected < m_nTopIndex) --m_nTopIndex;
      break;
    case SKINLIST_LINE_DOWN:
      if (m_nSelected + 1 >= count) return 0;
      ++m_nSelected;
      if (m_nSelected >= m_nTopIndex + rows) ++m_nTopIndex;
      break;
    case SKINLIST_PAGE_UP:
      // Page moves need five or more items, and the selection goes to the new top row. Example
      // with 5 rows a page: from the first page, 12 items wrap to top 10, while 10 items give 10
      // and then 5, since a page at 10 would be empty.
      if (count >= 5) {
        if (m_nTopIndex > 0) {
          // Less than a page above: the first page, never a negative index.
          m_nTopIndex = std::max(m_nTopIndex - rows, 0);
        } else {
          m_nTopIndex = count / rows * rows;
          if (count % rows == 0 && m_nTopIndex >= 1) m_nTopIndex -= rows;
        }
        m_nSelected = m_nTopIndex;
      }
      break;
    case SKINLIST_PAGE_DOWN:
      if (count >= 5) {
        m_nTopIndex += rows;
        // Example: with 12 items and 5 rows, top 10 plus 5 gives 15, which wraps to 0.
        if (m_nTopIndex >= count) m_nTopIndex = 0;
        m_nSelected = m_nTopIndex;
      }
      break;
    default:
      break;
  }
  // Every move, and any unknown code, redraws through a window DC without the direct background
  // paint, then notifies the parent synchronously.
  m_bDrawBackground = FALSE;
  HDC dc = ::GetDC(m_hWnd);
  RedrawItems(dc);
  ::ReleaseDC(m_hWnd, dc);
  if (m_scrollBar.m_hWnd) m_scrollBar.Redraw();
  ::SendMessageW(::GetParent(m_hWnd), WM_SKINLIST_SCROLLED, 0, 0);
  return 0;
}
