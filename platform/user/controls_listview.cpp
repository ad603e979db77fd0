// SysListView32 in report view: rows of equal height under an optional column header,
// either stored items or owner data (the owner holds the rows; the list keeps only
// their count and asks for texts with LVN_GETDISPINFO). Owner-drawn fixed rows are
// drawn by the parent through WM_DRAWITEM, their height asked once with WM_MEASUREITEM.
// Rows answer hit tests across the whole width of the list.
#include <algorithm>
#include <set>
#include <vector>

#include "kernel/text.h"
#include "user/controls_internal.h"

namespace plat::user::ctl {
namespace {

// Header text, pixel width and alignment of one column. Widths are kept at 0 or more, and the
// alignment keeps only the low two bits of the caller's format.
struct Column {
  std::u16string text;
  int width = 0;
  int fmt = LVCFMT_LEFT;
};

// SetRowText grows texts and callback together, so both always have the same length. The state is
// used only for stored items; an owner-data list keeps selection and focus in ListData instead.
struct Row {
  std::vector<std::u16string> texts;  // by column
  std::vector<bool> callback;         // LPSTR_TEXTCALLBACK: asked of the owner
  UINT state = 0;
  LPARAM param = 0;
};

// Colors start from the system colors. Setting bk or textBk to CLR_NONE skips that fill when
// painting.
struct ListData : ControlData {
  ListData()
      : bk(GetSysColor(COLOR_WINDOW)), text(GetSysColor(COLOR_WINDOWTEXT)), textBk(GetSysColor(COLOR_WINDOW)) {}
  std::vector<Column> cols;
  std::vector<Row> rows;  // stored items
  // Read only when the window has LVS_OWNERDATA.
  int ownerCount = 0;     // owner data
  // Indices of selected rows in an owner-data list.
  std::set<int> selected;
  // Index of the focused row, or -1 for none, kept for both kinds of list.
  int focused = -1;
  // Index of the first row shown; ClampTop keeps it in 0..max(0, count - rows per page).
  int top = 0;
  int itemHeight = 0;
  int headerHeight = 0;
  // Stays true until WM_SETFONT clears it, so the heights are worked out once per font.
  bool measured = false;
  COLORREF bk, text, textBk;
  DWORD exStyle = 0;
  // Selection mark, set by clicks and LVM_SETSELECTIONMARK with no range check.
  int mark = -1;
  // True from a button press until its release or until capture is lost; only then does the
  // release send NM_CLICK.
  bool tracking = false;
  // Row hit at the button press, or -1, reported by NM_CLICK.
  int pressed = -1;
};

// The style is read on every call, so Count, GetState and the item messages follow whatever the
// style is now.
bool OwnerData(HWND h) { return (Style(h) & LVS_OWNERDATA) != 0; }
int Count(HWND h, const ListData& d) { return OwnerData(h) ? d.ownerCount : static_cast<int>(d.rows.size()); }

// Row height is the font height plus external leading plus 2, and at least 1. The header is the
// font height plus 8, or 0 under LVS_NOCOLUMNHEADER. For example, tmHeight 16 with no leading
// gives rows of 18 and a header of 24.
void Measure(HWND h, ListData& d) {
  if (d.measured) return;
  // Set before the work, so a call back into this list from the parent's WM_MEASUREITEM handler
  // returns at once instead of measuring again.
  d.measured = true;
  HDC dc = GetDC(h);
  TEXTMETRICW tm{};
  {
    // The scope restores the previous font before the DC is released; with no font the DC's own
    // font is measured.
    FontScope f(dc, d.font);
    GetTextMetricsW(dc, &tm);
  }
  ReleaseDC(h, dc);
  d.itemHeight = std::max<int>(tm.tmHeight + tm.tmExternalLeading + 2, 1);
  d.headerHeight = (Style(h) & LVS_NOCOLUMNHEADER) ? 0 : tm.tmHeight + 8;
  if (Style(h) & LVS_OWNERDRAWFIXED) {
    HWND parent = GetParent(h);
    if (parent) {
      MEASUREITEMSTRUCT mis{};
      mis.CtlType = ODT_LISTVIEW;
      mis.CtlID = static_cast<UINT>(CtrlId(h));
      mis.itemHeight = static_cast<UINT>(d.itemHeight);
      SendMessageW(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
      // A height of 0, or one of 0x8000 or more, leaves the font-based height in place.
      if (mis.itemHeight > 0 && mis.itemHeight < 0x8000) d.itemHeight = static_cast<int>(mis.itemHeight);
    }
  }
}

// Measuring lazily keeps the height at 1 or more, which PerPage, HitTest and LVM_SCROLL divide by.
int ItemHeight(HWND h, ListData& d) {
  Measure(h, d);
  return d.itemHeight;
}
int HeaderHeight(HWND h, ListData& d) {
  Measure(h, d);
  return d.headerHeight;
}
// Counts only fully visible rows, rounded down. A client 200 high with a header of 24 and rows of
// 18 gives 176 / 18 = 9. A window shorter than the header gives 0.
int PerPage(HWND h, ListData& d) {
  RECT rc = Client(h);
  return std::max(0, static_cast<int>(rc.bottom - HeaderHeight(h, d)) / ItemHeight(h, d));
}
// Total of the column widths; 0 with no columns, which makes every row rectangle zero wide.
int RowsWidth(const ListData& d) {
  int w = 0;
  for (const auto& c : d.cols) w += c.width;
  return w;
}
// With 20 rows and 9 per page, top may be 0..11; with 5 rows it is forced to 0.
void ClampTop(HWND h, ListData& d) {
  d.top = std::clamp(d.top, 0, std::max(0, Count(h, d) - PerPage(h, d)));
}

// Rows above top get a negative y and are not clipped. With header 24, rows of 18 and top 3, row 5
// starts at y 60.
RECT RowRect(HWND h, ListData& d, int i) {
  int y = HeaderHeight(h, d) + (i - d.top) * ItemHeight(h, d);
  return RECT{0, y, RowsWidth(d), y + ItemHeight(h, d)};
}

// In an owner-data list only the selected and focused bits can be set. In a stored list the caller
// must pass a valid index.
UINT GetState(HWND h, const ListData& d, int i) {
  if (OwnerData(h)) return (d.selected.count(i) ? LVIS_SELECTED : 0u) | (d.focused == i ? LVIS_FOCUSED : 0u);
  return d.rows[i].state;
}

void InvalidateRow(HWND h, ListData& d, int i) {
  RECT r = RowRect(h, d, i);
  // The rectangle spans the full client width, not just the columns' total, so the whole band of
  // the row is repainted.
  r.left = 0;
  r.right = Client(h).right;
  InvalidateRect(h, &r, TRUE);
}

// Owner-data lists and out-of-range indices, such as the -1 of LVN_DELETEALLITEMS, carry 0.
LPARAM ParamOf(HWND h, const ListData& d, int i) {
  return OwnerData(h) || i < 0 || i >= static_cast<int>(d.rows.size()) ? 0 : d.rows[i].param;
}

// Only the item, state and lParam fields are filled; the sub-item and point stay zero.
void NotifyItem(HWND h, ListData& d, UINT code, int i, UINT newState, UINT oldState, UINT changed) {
  NMLISTVIEW nm{};
  nm.iItem = i;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  nm.uChanged = changed;
  nm.lParam = ParamOf(h, d, i);
  NotifyParent(h, &nm.hdr, code);
}

void SetState(HWND h, ListData& d, int i, UINT state, UINT mask);

// The state change of one item, told to the owner; a single-selection list drops the
// other selection first, and only one item holds the focus.
void SetOne(HWND h, ListData& d, int i, UINT state, UINT mask) {
  // Only the bits in mask are replaced. Old SELECTED|FOCUSED with state 0 and mask SELECTED gives
  // FOCUSED. An unchanged state returns before any notification.
  UINT old = GetState(h, d, i);
  UINT now = (old & ~mask) | (state & mask);
  if (now == old) return;
  if (!OwnerData(h)) {
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.uNewState = now;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = ParamOf(h, d, i);
    // Only stored-item lists offer LVN_ITEMCHANGING. A nonzero answer cancels the change before
    // any other row is touched.
    if (NotifyParent(h, &nm.hdr, LVN_ITEMCHANGING)) return;  // vetoed
  }
  // Each other row is cleared through its own SetOne, with its own notifications, before this
  // row's state is stored. The parent therefore hears about the deselections first.
  if ((now & LVIS_SELECTED) && !(old & LVIS_SELECTED) && (Style(h) & LVS_SINGLESEL)) {
    for (int j = 0, n = Count(h, d); j < n; ++j)
      if (j != i && (GetState(h, d, j) & LVIS_SELECTED)) SetOne(h, d, j, 0, LVIS_SELECTED);
  }
  // The old focus holder loses its focus first. The bound check skips a focused index that no
  // longer names a row.
  if ((now & LVIS_FOCUSED) && !(old & LVIS_FOCUSED) && d.focused >= 0 && d.focused != i &&
      d.focused < Count(h, d))
    SetOne(h, d, d.focused, 0, LVIS_FOCUSED);
  if (OwnerData(h)) {
    if (now & LVIS_SELECTED) d.selected.insert(i);
    else d.selected.erase(i);
  } else {
    d.rows[i].state = now;
  }
  // The focus index is kept for both kinds of list, so focus moves stay consistent with GetState.
  if (now & LVIS_FOCUSED) d.focused = i;
  else if (d.focused == i) d.focused = -1;
  InvalidateRow(h, d, i);
  // LVN_ITEMCHANGED goes out only after the new state is stored and the row invalidated.
  NotifyItem(h, d, LVN_ITEMCHANGED, i, now, old, LVIF_STATE);
}

// Index -1 applies the change to every row in turn. Any other out-of-range index is ignored
// without error.
void SetState(HWND h, ListData& d, int i, UINT state, UINT mask) {
  if (i == -1) {
    for (int j = 0, n = Count(h, d); j < n; ++j) SetOne(h, d, j, state, mask);
  } else if (i >= 0 && i < Count(h, d)) {
    SetOne(h, d, i, state, mask);
  }
}

// The text of an item, from the row or asked of the owner. Returns the length copied.
int ItemText(HWND h, ListData& d, int i, int sub, WCHAR* out, int cch) {
  // With no buffer or no room, nothing is written. Otherwise out starts empty, so every early
  // return leaves an empty string.
  if (!out || cch <= 0) return 0;
  out[0] = 0;
  if (i < 0 || i >= Count(h, d) || sub < 0) return 0;
  bool ask = OwnerData(h);
  if (!ask) {
    const Row& r = d.rows[i];
    // A sub-item marked for callback goes to the owner. One past the stored texts is empty.
    if (sub < static_cast<int>(r.callback.size()) && r.callback[sub]) ask = true;
    else if (sub < static_cast<int>(r.texts.size())) {
      // Keeps at most cch - 1 characters: "Hello" with cch 4 gives "Hel" and returns 3.
      int n = static_cast<int>(std::min<size_t>(r.texts[sub].size(), static_cast<size_t>(cch - 1)));
      std::copy(r.texts[sub].begin(), r.texts[sub].begin() + n, out);
      out[n] = 0;
      return n;
    } else {
      return 0;
    }
  }
  // The owner writes into a buffer of ours, cleared first, or points us at its own text.
  std::u16string buffer(static_cast<size_t>(cch), u'\0');
  NMLVDISPINFOW di{};
  di.item.mask = LVIF_TEXT;
  di.item.iItem = i;
  di.item.iSubItem = sub;
  di.item.pszText = buffer.data();
  di.item.cchTextMax = cch;
  di.item.lParam = ParamOf(h, d, i);
  // The owner may write into the buffer or replace pszText with a pointer to its own text; both
  // are handled below.
  NotifyParent(h, &di.hdr, LVN_GETDISPINFOW);
  const WCHAR* src = di.item.pszText;
  // A null pointer or the callback marker itself gives an empty result.
  if (!src || src == LPSTR_TEXTCALLBACKW) return 0;
  int n = 0;
  if (src == buffer.data()) {
    buffer.back() = 0;  // an owner that filled it all left no terminator
    while (n < cch - 1 && src[n]) ++n;
  } else {
    while (n < cch - 1 && src[n]) ++n;
  }
  // Copies from whichever pointer the owner left, capped at cch - 1 characters and always
  // terminated.
  std::copy(src, src + n, out);
  out[n] = 0;
  return n;
}

// A point outside the client area gets the side flags and -1. A point in the header or below the
// last row gets LVHT_NOWHERE. Any point on a row counts as its label, even right of the last
// column, where iSubItem stays 0.
int HitTest(HWND h, ListData& d, LVHITTESTINFO* info) {
  if (!info) return -1;
  RECT rc = Client(h);
  POINT p = info->pt;
  info->flags = 0;
  info->iItem = -1;
  info->iSubItem = 0;
  if (p.y < 0) info->flags |= LVHT_ABOVE;
  if (p.y >= rc.bottom) info->flags |= LVHT_BELOW;
  if (p.x < 0) info->flags |= LVHT_TOLEFT;
  if (p.x >= rc.right) info->flags |= LVHT_TORIGHT;
  if (info->flags) return -1;
  int y = p.y - HeaderHeight(h, d);
  // With header 24, rows of 18 and top 2, y 60 gives 36 / 18 = 2, so row 4. A point in the header
  // gives -1.
  int row = y < 0 ? -1 : d.top + y / ItemHeight(h, d);
  if (row < 0 || row >= Count(h, d)) {
    info->flags = LVHT_NOWHERE;
    return -1;
  }
  info->flags = LVHT_ONITEMLABEL;
  info->iItem = row;
  int x = 0;
  for (size_t c = 0; c < d.cols.size(); ++c) {
    // Zero-width columns never match.
    if (p.x >= x && p.x < x + d.cols[c].width) info->iSubItem = static_cast<int>(c);
    x += d.cols[c].width;
  }
  return row;
}

void EnsureVisible(HWND h, ListData& d, int i) {
  // At least one row per page, so a window shorter than a row still scrolls to the item. With top
  // 0 and 9 per page, item 12 gives top 4.
  int per = std::max(1, PerPage(h, d));
  if (i < d.top) d.top = i;
  else if (i >= d.top + per) d.top = i - per + 1;
  ClampTop(h, d);
  InvalidateRect(h, nullptr, TRUE);
}

// Paints the background, then the header cells, then the visible rows in order.
void Paint(HWND h, HDC dc, ListData& d) {
  RECT rc = Client(h);
  if (d.bk != CLR_NONE) FillSolid(dc, rc, d.bk);
  FontScope f(dc, d.font);
  int ih = ItemHeight(h, d), hh = HeaderHeight(h, d);
  SetBkMode(dc, TRANSPARENT);
  if (hh > 0) {
    int x = 0;
    for (const auto& c : d.cols) {
      RECT cell{x, 0, x + c.width, hh};
      FillSolid(dc, cell, GetSysColor(COLOR_BTNFACE));
      Draw3dRect(dc, cell, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
      RECT t{cell.left + 4, cell.top, cell.right - 4, cell.bottom};
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      DrawTextW(dc, c.text.c_str(), static_cast<int>(c.text.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
      x += c.width;
    }
  }
  int count = Count(h, d);
  // Rounds up to include a partly shown last row. For a client 200 high, header 24 and rows 18,
  // (176 + 17) / 18 = 10, so rows top..top+9. With no rows, last is -1 and nothing is drawn.
  int last = std::min(count - 1, d.top + (rc.bottom - hh + ih - 1) / ih - 1);  // partly shown rows too
  // The hint comes before any LVN_GETDISPINFO for these rows, so the owner can load them first.
  if (OwnerData(h) && last >= d.top) {
    NMLVCACHEHINT hint{};
    hint.iFrom = d.top;
    hint.iTo = last;
    NotifyParent(h, &hint.hdr, LVN_ODCACHEHINT);
  }
  bool ownerDraw = (Style(h) & LVS_OWNERDRAWFIXED) != 0;
  bool hasFocus = GetFocus() == h;
  for (int i = d.top; i <= last; ++i) {
    RECT row = RowRect(h, d, i);
    UINT state = GetState(h, d, i);
    // The highlight shows only while the list has focus, unless LVS_SHOWSELALWAYS is set.
    bool selected = (state & LVIS_SELECTED) && (hasFocus || (Style(h) & LVS_SHOWSELALWAYS));
    // The parent draws the whole row; the list fills nothing for it.
    if (ownerDraw) {
      UINT ods = (selected ? ODS_SELECTED : 0u) | ((state & LVIS_FOCUSED) && hasFocus ? ODS_FOCUS : 0u);
      if (!IsWindowEnabled(h)) ods |= ODS_DISABLED;
      SendDrawItem(h, dc, ODT_LISTVIEW, static_cast<UINT>(i), ODA_DRAWENTIRE, ods, row,
                   static_cast<ULONG_PTR>(ParamOf(h, d, i)));
      continue;
    }
    if (selected) {
      FillSolid(dc, row, GetSysColor(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
      if (d.textBk != CLR_NONE) FillSolid(dc, row, d.textBk);
      SetTextColor(dc, d.text);
    }
    int x = 0;
    for (size_t c = 0; c < d.cols.size(); ++c) {
      // Texts longer than 259 characters are cut here.
      WCHAR buf[260];
      int n = ItemText(h, d, i, static_cast<int>(c), buf, 260);
      // A 4-pixel margin on each side; columns 8 pixels wide or narrower draw no text.
      RECT t{x + 4, row.top, x + d.cols[c].width - 4, row.bottom};
      UINT align = d.cols[c].fmt == LVCFMT_RIGHT ? DT_RIGHT : d.cols[c].fmt == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
      if (t.right > t.left) DrawTextW(dc, buf, n, &t, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
      x += d.cols[c].width;
    }
  }
}

// Truncates to cch - 1 characters and terminates whenever cch is positive.
void CopyOut(const std::u16string& s, WCHAR* out, int cch) {
  if (!out || cch <= 0) return;
  size_t n = std::min(s.size(), static_cast<size_t>(cch - 1));
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
}

// A negative sub-item is ignored. The callback marker sets the flag and stores an empty text; a
// null text stores an empty one.
void SetRowText(Row& r, int sub, LPCWSTR text) {
  if (sub < 0) return;
  if (r.texts.size() <= static_cast<size_t>(sub)) {
    r.texts.resize(sub + 1);
    r.callback.resize(sub + 1, false);
  }
  r.callback[sub] = text == LPSTR_TEXTCALLBACKW;
  r.texts[sub] = text && text != LPSTR_TEXTCALLBACKW ? text : u"";
}

}  // namespace

LRESULT CALLBACK ListViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The data is looked up on every message; a window without data gets a fresh ListData here.
  auto d = Data<ListData>(h);
  LRESULT r = 0;
  // Cleared before CommonMessage takes the new font, so the next layout measures with it.
  if (msg == WM_SETFONT) d->measured = false;
  if (CommonMessage(h, *d, msg, wp, lp, r)) return r;
  const int count = Count(h, *d);
  // wp is read as a signed index, so -1 reaches the handlers that accept it.
  const int item = static_cast<int>(static_cast<INT_PTR>(wp));
  switch (msg) {
    case LVM_GETBKCOLOR:
      return d->bk;
    case LVM_SETBKCOLOR:
      d->bk = static_cast<COLORREF>(lp);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_GETTEXTCOLOR:
      return d->text;
    case LVM_SETTEXTCOLOR:
      d->text = static_cast<COLORREF>(lp);
      // No repaint is asked for; the color shows at the next paint.
      return TRUE;
    case LVM_GETTEXTBKCOLOR:
      return d->textBk;
    case LVM_SETTEXTBKCOLOR:
      d->textBk = static_cast<COLORREF>(lp);
      return TRUE;
    // Image lists and a header window are not kept, so these answer 0.
    case LVM_GETIMAGELIST:
    case LVM_SETIMAGELIST:
    case LVM_GETHEADER:
      return 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = d->exStyle;
      // A zero wp means every bit. With old 0x21, wp 0x1 and lp 0, the style becomes 0x20 and 0x21
      // is returned.
      DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFFu;
      d->exStyle = (d->exStyle & ~mask) | (static_cast<DWORD>(lp) & mask);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return d->exStyle;

    case LVM_GETITEMCOUNT:
      return count;
    // An owner-data list takes the new count and drops selection and focus past it. A stored list
    // only reserves room.
    case LVM_SETITEMCOUNT:
      if (OwnerData(h)) {
        int n = std::max(0, item);
        d->ownerCount = n;
        for (auto it = d->selected.lower_bound(n); it != d->selected.end();) it = d->selected.erase(it);
        if (d->focused >= n) d->focused = -1;
        ClampTop(h, *d);
        // LVSICF_NOINVALIDATEALL skips the repaint.
        if (!(lp & LVSICF_NOINVALIDATEALL)) InvalidateRect(h, nullptr, TRUE);
      } else {
        d->rows.reserve(static_cast<size_t>(std::max(0, item)));
      }
      return TRUE;
    // Inserting is refused for owner data and for sub-items. The position is clamped, so iItem 99
    // in a list of 3 inserts at 3.
    case LVM_INSERTITEMW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      if (!it || OwnerData(h) || it->iSubItem != 0) return -1;
      int at = std::clamp(it->iItem, 0, count);
      Row row;
      if (it->mask & LVIF_TEXT) SetRowText(row, 0, it->pszText);
      if (it->mask & LVIF_PARAM) row.param = it->lParam;
      d->rows.insert(d->rows.begin() + at, std::move(row));
      // Rows at or after the insertion shift down, so the focus index follows its row.
      if (d->focused >= at) ++d->focused;
      // Sent before any initial state is applied, so state notifications name a row the parent
      // already knows.
      NotifyItem(h, *d, LVN_INSERTITEM, at, 0, 0, 0);
      if ((it->mask & LVIF_STATE) && it->stateMask) SetState(h, *d, at, it->state, it->stateMask);
      InvalidateRect(h, nullptr, TRUE);
      return at;
    }
    case LVM_DELETEITEM:
      if (item < 0 || item >= count) return FALSE;
      if (OwnerData(h)) return FALSE;
      // Sent before the erase, so the notification still carries the row's lParam.
      NotifyItem(h, *d, LVN_DELETEITEM, item, 0, 0, 0);
      d->rows.erase(d->rows.begin() + item);
      if (d->focused == item) d->focused = -1;
      else if (d->focused > item) --d->focused;
      ClampTop(h, *d);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_DELETEALLITEMS:
      // The parent's answer is ignored; every row goes whatever it returns.
      NotifyItem(h, *d, LVN_DELETEALLITEMS, -1, 0, 0, 0);
      d->rows.clear();
      d->ownerCount = 0;
      d->selected.clear();
      d->focused = -1;
      d->top = 0;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;

    case LVM_GETITEMW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      if (!it || it->iItem < 0 || it->iItem >= count) return FALSE;
      if (it->mask & LVIF_TEXT) ItemText(h, *d, it->iItem, it->iSubItem, it->pszText, it->cchTextMax);
      // Only the bits the caller asks for in stateMask come back.
      if (it->mask & LVIF_STATE) it->state = GetState(h, *d, it->iItem) & it->stateMask;
      if (it->mask & LVIF_PARAM) it->lParam = ParamOf(h, *d, it->iItem);
      // No images or indents are kept, so both always read 0.
      if (it->mask & LVIF_IMAGE) it->iImage = 0;
      if (it->mask & LVIF_INDENT) it->iIndent = 0;
      return TRUE;
    }
    case LVM_SETITEMW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      if (!it || it->iItem < 0 || it->iItem >= count) return FALSE;
      // An owner-data list keeps no texts or params; only the state part applies.
      if (!OwnerData(h)) {
        Row& row = d->rows[it->iItem];
        if (it->mask & LVIF_TEXT) SetRowText(row, it->iSubItem, it->pszText);
        if (it->mask & LVIF_PARAM) row.param = it->lParam;
        InvalidateRow(h, *d, it->iItem);
      }
      if (it->mask & LVIF_STATE) SetState(h, *d, it->iItem, it->state, it->stateMask);
      return TRUE;
    }
    case LVM_GETITEMTEXTW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      if (!it) return 0;
      // The item index comes from wp and is range-checked inside ItemText.
      return ItemText(h, *d, item, it->iSubItem, it->pszText, it->cchTextMax);
    }
    case LVM_SETITEMTEXTW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      if (!it || OwnerData(h) || item < 0 || item >= count) return FALSE;
      SetRowText(d->rows[item], it->iSubItem, it->pszText);
      InvalidateRow(h, *d, item);
      return TRUE;
    }
    case LVM_SETITEMSTATE: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      // wp -1 applies the state to every row.
      if (!it || item < -1 || item >= count) return FALSE;
      SetState(h, *d, item, it->state, it->stateMask);
      return TRUE;
    }
    case LVM_GETITEMSTATE:
      if (item < 0 || item >= count) return 0;
      // lp is the mask of state bits to return.
      return GetState(h, *d, item) & static_cast<UINT>(lp);
    case LVM_GETNEXTITEM: {
      UINT flags = static_cast<UINT>(lp);
      // Every wanted bit must be set; with none wanted, any row matches.
      UINT want = flags & (LVNI_FOCUSED | LVNI_SELECTED | LVNI_CUT | LVNI_DROPHILITED);
      auto matches = [&](int i) { return (GetState(h, *d, i) & want) == want; };
      // ABOVE or BELOW steps one row at a time from item and stops at either end.
      if (flags & (LVNI_ABOVE | LVNI_BELOW)) {
        int step = (flags & LVNI_ABOVE) ? -1 : 1;
        for (int i = item + step; i >= 0 && i < count; i += step)
          if (matches(i)) return i;
        return -1;
      }
      // Otherwise the search runs forward from item + 1, so -1 starts at row 0.
      for (int i = std::max(0, item + 1); i < count; ++i)
        if (matches(i)) return i;
      return -1;
    }
    case LVM_GETSELECTEDCOUNT: {
      int n = 0;
      // Scans every row, since stored rows keep their selection in their own state.
      for (int i = 0; i < count; ++i)
        if (GetState(h, *d, i) & LVIS_SELECTED) ++n;
      return n;
    }
    case LVM_GETSELECTIONMARK:
      return d->mark;
    case LVM_SETSELECTIONMARK: {
      int old = d->mark;
      d->mark = static_cast<int>(lp);
      return old;
    }

    // The position is clamped like rows. Stored row texts are not shifted, so existing sub-item
    // texts keep their indices.
    case LVM_INSERTCOLUMNW: {
      auto* c = reinterpret_cast<LVCOLUMNW*>(lp);
      if (!c) return -1;
      Column col;
      if ((c->mask & LVCF_TEXT) && c->pszText) col.text = c->pszText;
      if (c->mask & LVCF_WIDTH) col.width = std::max(0, c->cx);
      if (c->mask & LVCF_FMT) col.fmt = c->fmt & 3;
      int at = std::clamp(item, 0, static_cast<int>(d->cols.size()));
      d->cols.insert(d->cols.begin() + at, std::move(col));
      InvalidateRect(h, nullptr, TRUE);
      return at;
    }
    case LVM_SETCOLUMNW:
    case LVM_GETCOLUMNW: {
      auto* c = reinterpret_cast<LVCOLUMNW*>(lp);
      if (!c || item < 0 || item >= static_cast<int>(d->cols.size())) return FALSE;
      Column& col = d->cols[item];
      if (msg == LVM_SETCOLUMNW) {
        if ((c->mask & LVCF_TEXT) && c->pszText) col.text = c->pszText;
        if (c->mask & LVCF_WIDTH) col.width = std::max(0, c->cx);
        if (c->mask & LVCF_FMT) col.fmt = c->fmt & 3;
        InvalidateRect(h, nullptr, TRUE);
      } else {
        // CopyOut handles a null or zero-length buffer.
        if (c->mask & LVCF_TEXT) CopyOut(col.text, c->pszText, c->cchTextMax);
        if (c->mask & LVCF_WIDTH) c->cx = col.width;
        if (c->mask & LVCF_FMT) c->fmt = col.fmt;
        if (c->mask & LVCF_SUBITEM) c->iSubItem = item;
      }
      return TRUE;
    }
    case LVM_DELETECOLUMN:
      if (item < 0 || item >= static_cast<int>(d->cols.size())) return FALSE;
      // Row texts are left as they are.
      d->cols.erase(d->cols.begin() + item);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_GETCOLUMNWIDTH:
      return item >= 0 && item < static_cast<int>(d->cols.size()) ? d->cols[item].width : 0;
    case LVM_SETCOLUMNWIDTH: {
      if (item < 0 || item >= static_cast<int>(d->cols.size())) return FALSE;
      // The low word is read as signed, so the negative autosize constants are recognised.
      int cx = static_cast<SHORT>(LOWORD(lp));
      if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) {
        // The widest text of the column (and its header), or the rest of the list's width
        // for the last column when sized to the header.
        HDC dc = GetDC(h);
        FontScope f(dc, d->font);
        int widest = 0;
        auto measure = [&](const WCHAR* s, int n) {
          SIZE sz{};
          GetTextExtentPoint32W(dc, s, n, &sz);
          // Each measured text adds 12 pixels of padding.
          widest = std::max<int>(widest, sz.cx + 12);
        };
        if (cx == LVSCW_AUTOSIZE_USEHEADER) measure(d->cols[item].text.c_str(), static_cast<int>(d->cols[item].text.size()));
        // Owner-data lists measure no rows, only the header text when asked.
        for (int i = 0; i < count && !OwnerData(h); ++i) {
          WCHAR buf[260];
          int n = ItemText(h, *d, i, item, buf, 260);
          measure(buf, n);
        }
        ReleaseDC(h, dc);
        // Only the last column under USEHEADER stretches. With a client 400 wide and 250 in the
        // other columns, it gets at least 150.
        if (cx == LVSCW_AUTOSIZE_USEHEADER && item == static_cast<int>(d->cols.size()) - 1) {
          int others = RowsWidth(*d) - d->cols[item].width;
          widest = std::max(widest, static_cast<int>(Client(h).right) - others);
        }
        cx = widest;
      }
      d->cols[item].width = std::max(0, cx);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETSTRINGWIDTHW: {
      if (!lp) return 0;
      HDC dc = GetDC(h);
      SIZE sz{};
      {
        FontScope f(dc, d->font);
        auto* s = reinterpret_cast<const WCHAR*>(lp);
        // Measured in the control's font; lp must point to a terminated string.
        GetTextExtentPoint32W(dc, s, static_cast<int>(wcslen(s)), &sz);
      }
      ReleaseDC(h, dc);
      return sz.cx;
    }

    case LVM_GETITEMRECT: {
      auto* rc = reinterpret_cast<RECT*>(lp);
      if (!rc || item < 0 || item >= count) return FALSE;
      // The caller's left field selects the part. LVIR_ICON gives zero width, LVIR_LABEL the first
      // column, anything else the whole row.
      LONG code = rc->left;
      RECT row = RowRect(h, *d, item);
      if (code == LVIR_ICON) row.right = row.left;
      else if (code == LVIR_LABEL && !d->cols.empty()) row.right = row.left + d->cols[0].width;
      *rc = row;
      return TRUE;
    }
    case LVM_GETSUBITEMRECT: {
      auto* rc = reinterpret_cast<RECT*>(lp);
      if (!rc || item < 0 || item >= count) return FALSE;
      // The sub-item comes from top. With no columns only 0 is accepted, and the whole row is
      // returned.
      int sub = rc->top;
      if (sub < 0 || sub >= std::max<int>(1, static_cast<int>(d->cols.size()))) return FALSE;
      RECT row = RowRect(h, *d, item);
      if (!d->cols.empty()) {
        int x = 0;
        for (int c = 0; c < sub; ++c) x += d->cols[c].width;
        row.left = x;
        row.right = x + d->cols[sub].width;
        // Sub-item 0 with LVIR_BOUNDS spans every column.
        if (sub == 0 && rc->left == LVIR_BOUNDS) row.right = RowsWidth(*d);
      }
      *rc = row;
      return TRUE;
    }
    case LVM_GETITEMPOSITION: {
      auto* p = reinterpret_cast<POINT*>(lp);
      if (!p || item < 0 || item >= count) return FALSE;
      RECT row = RowRect(h, *d, item);
      *p = POINT{row.left, row.top};
      return TRUE;
    }
    case LVM_GETVIEWRECT: {
      auto* rc = reinterpret_cast<RECT*>(lp);
      if (!rc) return FALSE;
      *rc = RECT{0, 0, RowsWidth(*d), HeaderHeight(h, *d) + count * ItemHeight(h, *d)};
      return TRUE;
    }
    case LVM_GETORIGIN: {
      auto* p = reinterpret_cast<POINT*>(lp);
      if (p) *p = POINT{0, 0};
      return FALSE;  // report view has no origin
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST:
      return HitTest(h, *d, reinterpret_cast<LVHITTESTINFO*>(lp));
    case LVM_GETTOPINDEX:
      return d->top;
    case LVM_GETCOUNTPERPAGE:
      return PerPage(h, *d);
    case LVM_ENSUREVISIBLE:
      if (item < 0 || item >= count) return FALSE;
      EnsureVisible(h, *d, item);
      return TRUE;
    case LVM_SCROLL: {
      // Report view scrolls by whole rows: dy in pixels, rounded to the nearest row.
      int dy = static_cast<int>(lp);
      int ih = ItemHeight(h, *d);
      // Division truncates toward zero. With rows of 18, dy 10 gives (10 + 9) / 18 = 1 and dy -8
      // gives -17 / 18 = 0.
      int rows = (dy >= 0 ? dy + ih / 2 : dy - ih / 2) / ih;
      d->top += rows;
      ClampTop(h, *d);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_REDRAWITEMS:
      // Invalidates rows wp..lp, clipped to the existing rows.
      for (int i = std::max(0, item); i <= std::min(static_cast<int>(lp), count - 1); ++i) InvalidateRow(h, *d, i);
      return TRUE;
    case LVM_UPDATE:
      if (item >= 0 && item < count) InvalidateRow(h, *d, item);
      return TRUE;
    case LVM_FINDITEMW: {
      auto* fi = reinterpret_cast<LVFINDINFOW*>(lp);
      if (!fi || OwnerData(h)) return -1;
      // Starts after item. With LVFI_WRAP it continues from row 0 back to item itself: count 5 and
      // item 3 checks 4, 0, 1, 2, 3. Without it, the search stops at the end.
      for (int k = 1; k <= count; ++k) {
        int i = item + k;
        if (i >= count) {
          if (!(fi->flags & LVFI_WRAP)) break;
          i -= count;
        }
        if (i < 0) continue;
        const Row& row = d->rows[i];
        // A param match is tested before text.
        if ((fi->flags & LVFI_PARAM) && row.param == fi->lParam) return i;
        if ((fi->flags & (LVFI_STRING | LVFI_PARTIAL)) && fi->psz && !row.texts.empty()) {
          size_t n = wcslen(fi->psz);
          // Compares the first-column text ignoring case; PARTIAL matches a prefix.
          bool hit = (fi->flags & LVFI_PARTIAL) ? _wcsnicmp(row.texts[0].c_str(), fi->psz, n) == 0
                                                : _wcsicmp(row.texts[0].c_str(), fi->psz) == 0;
          if (hit) return i;
        }
      }
      return -1;
    }

    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // Takes focus first, so the repaint after the state change shows the highlight.
      if (GetFocus() != h) SetFocus(h);
      LVHITTESTINFO hit{};
      hit.pt = PointOf(lp);
      int i = HitTest(h, *d, &hit);
      if (i >= 0) {
        // Without Ctrl, a multi-select list drops every other selection. A single-select list
        // needs no such step, since SetOne clears the rest itself.
        if (!(Style(h) & LVS_SINGLESEL) && !(wp & MK_CONTROL)) {
          for (int j = 0; j < count; ++j)
            if (j != i && (GetState(h, *d, j) & LVIS_SELECTED)) SetOne(h, *d, j, 0, LVIS_SELECTED);
        }
        SetOne(h, *d, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        d->mark = i;
      } else {
        // A click on no row clears all selection but leaves focus and the mark alone.
        SetState(h, *d, -1, 0, LVIS_SELECTED);
      }
      // A double click always sends NM_DBLCLK, adds LVN_ITEMACTIVATE only over a row, and starts
      // no tracking.
      if (msg == WM_LBUTTONDBLCLK) {
        NMITEMACTIVATE nm{};
        nm.iItem = i;
        nm.ptAction = hit.pt;
        NotifyParent(h, &nm.hdr, NM_DBLCLK);
        if (i >= 0) NotifyParent(h, &nm.hdr, LVN_ITEMACTIVATE);
        return 0;
      }
      d->tracking = true;
      d->pressed = i;
      // Capture brings the button-up even when released outside the list.
      SetCapture(h);
      return 0;
    }
    case WM_LBUTTONUP:
      if (d->tracking) {
        d->tracking = false;
        if (GetCapture() == h) ReleaseCapture();
        NMITEMACTIVATE nm{};
        // Reports the row pressed at button down, not the row under the release point.
        nm.iItem = d->pressed;
        nm.iSubItem = 0;
        nm.ptAction = PointOf(lp);
        NotifyParent(h, &nm.hdr, NM_CLICK);
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Losing capture cancels the pending click, so no NM_CLICK follows.
      d->tracking = false;
      return 0;
    case WM_KEYDOWN: {
      // A key held since it was pressed elsewhere moves nothing here.
      if (count == 0 || !TakeKeyIn(h, msg, wp, lp)) return 0;
      // With no focused row, movement starts from row 0.
      int cur = d->focused >= 0 ? d->focused : 0;
      int next = cur;
      int per = std::max(1, PerPage(h, *d));
      switch (wp) {
        case VK_UP: next = cur - 1; break;
        case VK_DOWN: next = cur + 1; break;
        case VK_PRIOR: next = cur - per; break;
        case VK_NEXT: next = cur + per; break;
        case VK_HOME: next = 0; break;
        case VK_END: next = count - 1; break;
        default: return 0;
      }
      // With cur 3 and 9 rows per page, PageUp gives -6, clamped to 0.
      next = std::clamp(next, 0, count - 1);
      // A multi-select list clears every selection first; SetOne already clears the rest in a
      // single-select list.
      if (!(Style(h) & LVS_SINGLESEL)) SetState(h, *d, -1, 0, LVIS_SELECTED);
      SetOne(h, *d, next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      EnsureVisible(h, *d, next);
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      NMHDR nm{};
      // Focus changes repaint everything, since highlights and the focus state depend on focus.
      NotifyParent(h, &nm, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_SIZE:
      // A new size can change the rows per page, so top is clamped again.
      ClampTop(h, *d);
      return DefWindowProcW(h, msg, wp, lp);
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      // Returns 1 even under CLR_NONE, so the background is not erased elsewhere.
      if (d->bk != CLR_NONE && wp) {
        RECT rc = Client(h);
        FillSolid(reinterpret_cast<HDC>(wp), rc, d->bk);
      }
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      // With no DC from BeginPaint nothing is drawn, but EndPaint is still called.
      if (dc) Paint(h, dc, *d);
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace plat::user::ctl
