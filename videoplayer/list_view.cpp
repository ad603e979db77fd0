/*
 * Pairs a list model, which supplies an item count and item texts, with a skinned list control
 * that shows one page of them. Each side keeps a pointer to the other, and whichever is destroyed
 * first unlinks it. The model's Refresh pushes itself back through SetModel, which rereads the
 * count and the visible rows. Paging and line moves change the top index and the selection, reload
 * rows through that refresh and repaint at once. Create or Reskin must run before drawing, since
 * skinning sets the list rectangle, fonts and row count.
 */
#include "list_view.h"

#include <algorithm>

// ---- CListModel -----------------------------------------------------------------------------------

CListModel::~CListModel() {
  // Only unlinks a view that still shows this model; a view already moved to another model is left
  // alone.
  if (m_pView && m_pView->m_pModel == this) m_pView->ClearModel();
}

void CListModel::Attach(CGenericLstView* view) {
  // The previous view loses its model before the pointer moves; the new view only gets rows on
  // Refresh.
  if (m_pView) Detach();
  m_pView = view;
}

void CListModel::Detach() {
  if (m_pView) m_pView->ClearModel();
  m_pView = nullptr;
}

// Reloads the view's count and rows; while detached it does nothing.
void CListModel::Refresh() {
  if (m_pView) m_pView->SetModel(this);
}

// ---- CGenericLstView ------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CGenericLstView, CStatic)

namespace {
// Row texts start here; the selection picture and the clip leave 6 pixels each side.
constexpr int kTextX = 12;
constexpr int kRowInset = 6;
// Registered when the program starts, so the page builder can create the list by name.
[[maybe_unused]] const CRuntimeClass* const kGenericListClass = RUNTIME_CLASS(CGenericLstView);
}  // namespace

// Paint, mouse, timer and destroy messages, plus three list-view colour messages the control
// stores for itself.
BEGIN_MESSAGE_MAP(CGenericLstView, CSkinStaticBase)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_MESSAGE(LVM_SETTEXTCOLOR, &CGenericLstView::OnSetTextColor)
  ON_MESSAGE(LVM_SETTEXTBKCOLOR, &CGenericLstView::OnSetTextBkColor)
  ON_MESSAGE(LVM_SETBKCOLOR, &CGenericLstView::OnSetBkColor)
END_MESSAGE_MAP()

CGenericLstView::CGenericLstView() : CSkinTextControl(this, GENERIC_LIST_TIMER), CSkinListLook(0xDEC4B0) {
  // A default face until LoadSkin reads one from the skin.
  m_strLatinFace = u"Tahoma";
  m_scrollBar.SetOwner(this);
}

CGenericLstView::~CGenericLstView() {
  // A model outliving its view must not reach back into it.
  if (m_pModel && m_pModel->m_pView == this) m_pModel->m_pView = nullptr;
}

BOOL CGenericLstView::Create(const CSkinListCtrlItem* item, const CDibImage* pageBackground, CSkinPackageEx* package,
                             int visibleRows) {
  // Create also makes the scroll bar window; Reskin reuses the bar that already exists.
  if (!ApplySkin(item, pageBackground, package, visibleRows)) return FALSE;
  CreateScrollBar();
  SkinScrollBar(item, package);
  return TRUE;
}

BOOL CGenericLstView::Reskin(const CSkinListCtrlItem* item, const CDibImage* pageBackground, CSkinPackageEx* package,
                             int visibleRows) {
  if (!ApplySkin(item, pageBackground, package, visibleRows)) return FALSE;
  SkinScrollBar(item, package);
  return TRUE;
}

void CGenericLstView::SkinScrollBar(const CSkinListCtrlItem* item, CSkinPackageEx* package) {
  // The bar takes its six pictures from a slider record in the order it reads them.
  CSkinSliderItem bar;
  // lstrcpynW cuts each path to SKIN_PATH_CHARS and always terminates it.
  lstrcpynW(bar.m_szThumbImage, item->m_szThumbImage, SKIN_PATH_CHARS);
  lstrcpynW(bar.m_szBarImage, item->m_szBarImage, SKIN_PATH_CHARS);
  lstrcpynW(bar.m_szFillImage, item->m_szFillImage, SKIN_PATH_CHARS);
  lstrcpynW(bar.m_szSpareImages[0], item->m_szThumbUpImage, SKIN_PATH_CHARS);
  lstrcpynW(bar.m_szSpareImages[1], item->m_szThumbDownImage, SKIN_PATH_CHARS);
  lstrcpynW(bar.m_szSpareImages[2], item->m_szThumbBlebImage, SKIN_PATH_CHARS);
  bar.m_bVert = TRUE;
  m_scrollBar.LoadSkin(&bar, package);
}

BOOL CGenericLstView::ApplySkin(const CSkinListCtrlItem* item, const CDibImage* pageBackground,
                                CSkinPackageEx* package, int visibleRows) {
  if (!m_hWnd || !item) return FALSE;
  // LoadSkin runs first because it sets m_rcList, which the crop below uses.
  LoadSkin(item);
  m_dibSelection.LoadBmp(item->m_szActivedItemImage, package);
  if (pageBackground) {
    CropDib(m_dibBackground, *pageBackground, m_rcList);
    CWnd::Invalidate(TRUE);
  }
  // Rows divide the list's height: a page has at least one.
  m_nVisibleRows = std::max(visibleRows, 1);
  return TRUE;
}

int CGenericLstView::LoadSkin(const CSkinListCtrlItem* item) {
  if (!item) return 0;
  m_rcList = item->m_rcPosition;
  m_crText = item->m_crColor;
  m_crSelText = item->m_crFocusColor;
  SetStyle(1);
  SetStyle(5);
  m_strLatinFace = item->m_szFontName;
  m_nFontSize = item->m_nFontSize;
  m_strCjkFace = u"MS Ming";
  // The old fonts go before new ones are made from the face and size just set.
  DeleteFonts();
  CreateFonts();
  if (m_hWnd) {
    // Moves the window onto the skin's rectangle without changing z-order or activation.
    SetWindowPos(nullptr, m_rcList.left, m_rcList.top, m_rcList.right - m_rcList.left, m_rcList.bottom - m_rcList.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return 0;
}

BOOL CGenericLstView::CreateScrollBar() {
  // Fails without a list window or when a bar already exists, so a second call makes no second
  // bar.
  if (!m_hWnd || m_scrollBar.m_hWnd) return FALSE;
  // A zero-size static sibling under the list's parent; RedrawAll places it later through
  // PlaceBesideList.
  HWND bar = ::CreateWindowExW(0, WC_STATICW, u"", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOTIFY, 0, 0, 0, 0,
                               ::GetParent(m_hWnd),
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(GENERIC_LIST_SCROLLBAR_ID)), nullptr,
                               nullptr);
  if (!bar || !m_scrollBar.SubclassWindow(bar)) return FALSE;
  m_scrollBar.SetOwner(this);
  return TRUE;
}

// ---- The model ------------------------------------------------------------------------------------

void CGenericLstView::SetModel(CListModel* model) {
  // A null model is ignored; ClearModel is the way to drop one.
  if (!model) return;
  // A different model resets top and selection through ClearModel; the same model, refreshed,
  // keeps them.
  if (model != m_pModel) ClearModel();
  m_pModel = model;
  m_nItemCount = std::max(model->GetCount(), 0);
  ReadRows();
  if (m_nItemCount > 0) {
    if (m_nSelected == -1) m_nSelected = 0;
  } else {
    m_nTopIndex = 0;
    m_nSelected = -1;
  }
  if (m_hWnd) CWnd::Invalidate(TRUE);
}

void CGenericLstView::ClearModel() {
  m_pModel = nullptr;
  m_nItemCount = 0;  // no model, no rows: no scroll bar or selection over rows that are gone
  m_nTopIndex = 0;
  m_nSelected = -1;
  m_saRows.RemoveAll();
  if (m_hWnd) CWnd::Invalidate(TRUE);
}

void CGenericLstView::ReadRows() {
  m_saRows.RemoveAll();
  if (!m_pModel) return;
  // Only the visible rows are fetched: with 5 visible rows, 12 items and top 10, items 10 and 11
  // are read; a top at or past the count reads none.
  const int rows = std::min(m_nVisibleRows, m_nItemCount - m_nTopIndex);
  for (int i = m_nTopIndex; i < m_nTopIndex + rows; ++i) m_saRows.Add(m_pModel->GetItem(i));
}

void CGenericLstView::RefreshModel() {
  if (m_pModel) m_pModel->Refresh();
}

CString CGenericLstView::RowText(int index) const {
  // index is an item number; items outside the loaded rows give an empty string.
  const int i = index - m_nTopIndex;
  return i >= 0 && i < m_saRows.GetSize() ? m_saRows[i] : CString();
}

// ---- Drawing --------------------------------------------------------------------------------------

int CGenericLstView::RowHeight() const {
  RECT rc{0, 0, 0, 0};
  if (m_hWnd) ::GetClientRect(m_hWnd, &rc);
  // The client height is shared evenly: 200 pixels over 5 rows gives 40; without a window the
  // height is 0.
  return (rc.bottom - rc.top) / std::max(m_nVisibleRows, 1);
}

void CGenericLstView::OnPaint() {
  CPaintDC dc(m_hWnd);
  // m_bDrawBackground goes false after the first click or key, so later paints draw the background
  // only inside the buffered pass.
  if (m_bDrawBackground) m_dibBackground.Draw(dc.m_hDC, 0, 0);
  RedrawAll(dc.m_hDC);
}

void CGenericLstView::RedrawAll(HDC hdc) {
  if (!m_hWnd || !hdc) return;
  // The bar shows only when the items outnumber the visible rows.
  m_scrollBar.PlaceBesideList(m_rcList, 9, 7, m_nItemCount > m_nVisibleRows);
  PaintBuffered(hdc, m_rcList.right - m_rcList.left, m_rcList.bottom - m_rcList.top, [&](HDC mem) {
    if (m_dibBackground.m_hBitmap) m_dibBackground.Draw(mem, 0, 0);
    // Paging stops before the selected row's text is split again.
    StopPaging();
    if (m_nItemCount == 0) m_nSelected = -1;
    RECT rc;
    GetClientRect(&rc);
    for (int i = m_nTopIndex; i < m_nTopIndex + m_nVisibleRows && i < m_nItemCount; ++i) {
      const CString text = RowText(i);
      HGDIOBJ oldFont = SelectTextFont(mem, ContainsNonAscii(text));
      // Only the selected row is split, into pieces that fit the client width less 24 pixels, for
      // DrawRow to show one at a time.
      if (i == m_nSelected) SplitIntoSegments(mem, rc.right - rc.left - 24, text);
      DrawRow(mem, i);
      if (oldFont) SelectObject(mem, oldFont);
    }
  });
}

void CGenericLstView::DrawRow(HDC hdc, int index) {
  if (!hdc || !m_hWnd) return;
  RECT row;
  GetClientRect(&row);
  const int height = RowHeight();
  // Item 12 with top 10 and row height 40 spans 80 to 120.
  row.top = height * (index - m_nTopIndex);
  row.bottom = row.top + height;
  RECT narrowed = row;
  narrowed.left += kRowInset;
  narrowed.right -= kRowInset;
  CString text = RowText(index);
  text.Trim();
  // RestoreDC undoes the colour and mode changes made below.
  const int saved = SaveDC(hdc);
  if (index != m_nSelected) {
    ::SetTextColor(hdc, m_crText);
    SetBkMode(hdc, TRANSPARENT);
    DrawRowText(hdc, kTextX, row, narrowed, text);
  } else if (m_nSegment >= 0 && m_nSegment < m_saSegments.GetSize()) {
    ::SetTextColor(hdc, m_crSelText);
    ::SetBkColor(hdc, m_crSelBk);
    // This branch is the selected row, reached only while m_nSegment indexes a segment: the
    // selection picture 2 pixels down, or without one a solid fill of the inset rectangle.
    if (m_dibSelection.m_hBitmap) {
      m_dibSelection.Draw(hdc, row.left, row.top + 2);
      SetBkMode(hdc, TRANSPARENT);
    } else {
      HBRUSH brush = CreateSolidBrush(m_crSelBk);
      FillRect(hdc, &narrowed, brush);
      DeleteObject(brush);
    }
    // The current segment is drawn, not the whole row text.
    DrawRowText(hdc, kTextX, row, narrowed, m_saSegments[m_nSegment]);
  }
  RestoreDC(hdc, saved);
}

void CGenericLstView::RedrawNow() {
  if (!m_hWnd) return;
  // Paints at once through a window DC instead of waiting for WM_PAINT, then redraws the bar.
  HDC dc = ::GetDC(m_hWnd);
  RedrawAll(dc);
  ::ReleaseDC(m_hWnd, dc);
  if (m_scrollBar.m_hWnd) m_scrollBar.Redraw();
}

// ---- Input ----------------------------------------------------------------------------------------

int CGenericLstView::HitTest(POINT point) const {
  RECT rc{0, 0, 0, 0};
  if (m_hWnd) ::GetClientRect(m_hWnd, &rc);
  if (!PtInRect(&rc, point)) return -1;
  // A 64-bit product: y 85 in a 200-pixel list of 5 rows with top 10 gives 85*5/200 = 2, so item
  // 12. PtInRect already rejects an empty rectangle, so the height is not zero here.
  const long long row = static_cast<long long>(point.y - rc.top) * m_nVisibleRows / (rc.bottom - rc.top) + m_nTopIndex;
  return row >= 0 && row < m_nItemCount ? static_cast<int>(row) : -1;
}

void CGenericLstView::OnLButtonDown(UINT, CPoint point) {
  SetFocus();
  const int row = HitTest(point);
  // A press on the selected row, or outside the items, changes nothing.
  if (row < 0 || row == m_nSelected) return;
  m_bDrawBackground = FALSE;
  m_nSelected = row;
  RedrawNow();
}

void CGenericLstView::OnLButtonUp(UINT, CPoint point) {
  const int row = HitTest(point);
  // Choosing needs the press and the release on the same row, because the press is what selects
  // it.
  if (row >= 0 && row == m_nSelected && m_pModel) m_pModel->OnItemChosen(row);
}

void CGenericLstView::PageUp(int count) { KeyAction(count, VK_PRIOR); }

void CGenericLstView::PageDown(int count) { KeyAction(count, VK_NEXT); }

void CGenericLstView::KeyAction(int repeat, UINT key) {
  // A repeat of 0 or 1 still moves once.
  const int n = repeat < 2 ? 1 : repeat;
  m_bDrawBackground = FALSE;
  switch (key) {
    case VK_PRIOR: PageUpBy(n); break;
    case VK_NEXT: PageDownBy(n); break;
    case VK_UP:
      // A line move that cannot move returns without repainting; paging and other keys always
      // repaint.
      if (!LineUp(n)) return;
      break;
    case VK_DOWN:
      if (!LineDown(n)) return;
      break;
    default: break;
  }
  RedrawNow();
}

void CGenericLstView::PageUpBy(int n) {
  const int rows = m_nVisibleRows;
  // Wraps from the first page to the start of the last page: with 12 items and 5 rows, 5*2 gives
  // 10; with 10 items, 10 less 5 for the exact fit gives 5.
  if (m_nTopIndex < static_cast<long long>(n) * rows) {
    int last = rows * (m_nItemCount / rows);
    if (m_nItemCount % rows == 0) last -= rows;
    // An empty list has no last page: the top stays at its first row.
    m_nTopIndex = std::max(last, 0);
  } else {
    m_nTopIndex -= n * rows;
  }
  // Reloads the rows through the model; without a model the loaded rows stay as they were.
  RefreshModel();
  m_nSelected = m_nTopIndex;
}

void CGenericLstView::PageDownBy(int n) {
  const int rows = m_nVisibleRows;
  // From the last page it wraps back to the start.
  if (static_cast<long long>(m_nTopIndex) + rows >= m_nItemCount) {
    m_nTopIndex = 0;
  } else {
    // Never past the page holding the last item: 12 items, top 0, 5 rows and n 3 give min(3, 11/5
    // = 2), so 2 pages and top 10.
    const int pages = n < 2 ? 1 : std::min(n, (m_nItemCount - m_nTopIndex - 1) / rows);
    m_nTopIndex += pages * rows;
  }
  RefreshModel();
  m_nSelected = m_nTopIndex;
}

bool CGenericLstView::LineUp(int n) {
  // Nothing moves at the first item or when there is no selection.
  if (m_nSelected <= 0) return false;
  m_nSelected = std::max(m_nSelected - n, 0);
  if (m_nSelected < m_nTopIndex) {
    // Scrolls so the selection becomes the first visible row.
    m_nTopIndex = m_nSelected;
    RefreshModel();
  }
  return true;
}

bool CGenericLstView::LineDown(int n) {
  // Nothing moves at the last item, nor in an empty list, where -1 >= -1.
  if (m_nSelected >= m_nItemCount - 1) return false;
  m_nSelected = static_cast<int>(std::min<long long>(static_cast<long long>(m_nSelected) + n, m_nItemCount - 1));
  if (m_nSelected >= m_nTopIndex + m_nVisibleRows) {
    // Scrolls just enough: selection 7 with 5 visible rows puts the top at 3.
    m_nTopIndex = m_nSelected - m_nVisibleRows + 1;
    RefreshModel();
  }
  return true;
}

void CGenericLstView::Activate() {
  if (!m_hWnd) return;
  SetForegroundWindow();
  SetFocus();
}

// ---- Paging, teardown, colours --------------------------------------------------------------------

void CGenericLstView::OnTimer(UINT_PTR id) {
  if (id != GENERIC_LIST_TIMER) {
    Default();
    return;
  }
  // Hands over the selected row's text and a way to redraw only that row.
  PageSelectedRow([&] { return RowText(m_nSelected); }, [&](HDC dc) { DrawRow(dc, m_nSelected); });
}

void CGenericLstView::OnDestroy() {
  // EndText runs while the window still exists, before the default destroy handling.
  EndText();
  Default();
}

LRESULT CGenericLstView::OnSetTextColor(WPARAM, LPARAM lParam) {
  // Stored, then passed on; drawing uses m_crText for rows that are not selected.
  m_crText = static_cast<COLORREF>(lParam);
  return Default();
}

LRESULT CGenericLstView::OnSetTextBkColor(WPARAM, LPARAM lParam) {
  m_crTextBk = static_cast<COLORREF>(lParam);
  return Default();
}

LRESULT CGenericLstView::OnSetBkColor(WPARAM, LPARAM lParam) {
  m_crBk = static_cast<COLORREF>(lParam);
  return Default();
}
