/*
 * Implements the out-of-line parts of thin wrappers around standard Windows controls. Each Create
 * names the control's window class and forwards to CWnd::Create. The other methods fill the
 * control's message structure and send it. OnChildNotify takes messages reflected from the parent:
 * WM_DRAWITEM goes to the virtual DrawItem (the combo box also sends WM_MEASUREITEM to
 * MeasureItem) and is marked handled, and every other message falls back to CWnd. The CString
 * helpers size a buffer, let the control fill it, then release it at the length the control
 * reports.
 */
#include "mfc/afxctl.h"

// Runtime class information for each wrapper, each one derived directly from CWnd.
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)

BOOL CStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"STATIC", text, style, rect, parent, id);
}
BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Only owner-draw notifications are consumed here; every other reflected message goes on to
  // CWnd's handling unchanged.
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, result);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  // result is optional; when given, TRUE tells the sender the reflected message was handled.
  if (result) *result = TRUE;
  return TRUE;
}

BOOL CButton::Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"BUTTON", caption, style, rect, parent, id);
}
BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, result);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  if (result) *result = TRUE;
  return TRUE;
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"COMBOBOX", nullptr, style, rect, parent, id);
}
void CComboBox::GetLBText(int index, CString& text) const {
  int n = GetLBTextLen(index);
  // CB_ERR is negative, so n < 0 already covers it; an invalid index gives an empty string and
  // allocates nothing.
  if (n == CB_ERR || n < 0) {
    text.Empty();
    return;
  }
  // n + 1 leaves room for the terminating null the control writes after the n characters.
  WCHAR* p = text.GetBufferSetLength(n + 1);
  int got = GetLBText(index, p);
  // Clamps the count to the range 0 to n. For example, got = -1 gives an empty string, and got =
  // 12 with n = 10 is cut to 10, so the released length never passes the buffer.
  text.ReleaseBuffer(got < 0 ? 0 : (got > n ? n : got));
}
BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_DRAWITEM:
      DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
      break;
    case WM_MEASUREITEM:
      MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
      break;
    default:
      return CWnd::OnChildNotify(message, wParam, lParam, result);
  }
  if (result) *result = TRUE;
  return TRUE;
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_LISTVIEWW, nullptr, style, rect, parent, id);
}

int CListCtrl::GetItemText(int item, int subItem, LPTSTR buffer, int length) const {
  // A null or empty buffer returns 0 characters without sending anything.
  if (!buffer || length <= 0) return 0;
  LVITEMW lv{};
  lv.iSubItem = subItem;
  lv.pszText = buffer;
  lv.cchTextMax = length;
  // The item index travels in wParam; the control copies at most cchTextMax characters including
  // the null and returns the number copied.
  return static_cast<int>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv)));
}

CString CListCtrl::GetItemText(int item, int subItem) const {
  // Grow the buffer until the text fits, as MFC does.
  CString text;
  // Doubles from 256 to 1 << 20 characters (256, 512, ... 1048576), so there are at most 13
  // attempts.
  for (int size = 256; size <= (1 << 20); size *= 2) {
    WCHAR* p = text.GetBufferSetLength(size);
    int n = GetItemText(item, subItem, p, size);
    // A reply of size - 1 means the text filled the buffer and may be cut, so only a shorter reply
    // is final. For example, 255 characters at size 256 retries with 512.
    if (n < size - 1) {
      text.ReleaseBuffer(n < 0 ? 0 : n);
      return text;
    }
  }
  // Past the largest attempt, the last buffer is released as filled, so longer text comes back cut
  // short.
  text.ReleaseBuffer();
  return text;
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCTSTR text) {
  LVITEMW lv{};
  lv.iSubItem = subItem;
  // LVITEMW's text pointer is non-const, so the caller's text is cast; the item index goes in
  // wParam, not in the struct.
  lv.pszText = const_cast<LPWSTR>(text);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv)));
}

int CListCtrl::InsertItem(int item, LPCTSTR text) {
  LVITEMW lv{};
  // Only LVIF_TEXT is set, so the new item carries text alone; the result is the index from the
  // LVITEM overload.
  lv.mask = LVIF_TEXT;
  lv.iItem = item;
  lv.pszText = const_cast<LPWSTR>(text);
  return InsertItem(&lv);
}

int CListCtrl::HitTest(CPoint point, UINT* flags) const {
  LVHITTESTINFO info{};
  info.pt = point;
  int r = HitTest(&info);
  // flags is optional; the hit-test flags are copied out only when a pointer is given.
  if (flags) *flags = info.flags;
  return r;
}

BOOL CListCtrl::GetItemRect(int item, LPRECT rect, UINT code) const {
  if (!rect) return FALSE;
  // LVM_GETITEMRECT reads the kind of rectangle from the left field of the same RECT it then
  // fills.
  rect->left = static_cast<LONG>(code);
  return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
}

int CListCtrl::InsertColumn(int column, LPCTSTR heading, int format, int width, int subItem) {
  LVCOLUMNW col{};
  // Format and heading are always set; width and subitem join the mask only when they differ from
  // the -1 default, and stay unset otherwise.
  col.mask = LVCF_FMT | LVCF_TEXT;
  col.fmt = format;
  col.pszText = const_cast<LPWSTR>(heading);
  if (width != -1) {
    col.mask |= LVCF_WIDTH;
    col.cx = width;
  }
  if (subItem != -1) {
    col.mask |= LVCF_SUBITEM;
    col.iSubItem = subItem;
  }
  return InsertColumn(column, &col);
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  LVITEMW lv{};
  // Only the bits named in mask are changed, each to its value in state.
  lv.mask = LVIF_STATE;
  lv.state = state;
  lv.stateMask = mask;
  return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv)));
}

BOOL CListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, result);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  if (result) *result = TRUE;
  return TRUE;
}

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(UPDOWN_CLASSW, nullptr, style, rect, parent, id);
}

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
  DWORD r = GetRange();
  // UDM_GETRANGE packs the minimum in the high word and the maximum in the low word. Each word
  // goes through short to keep its sign, so a high word of 0xFFF6 gives lower = -10.
  lower = static_cast<short>(HIWORD(r));
  upper = static_cast<short>(LOWORD(r));
}
