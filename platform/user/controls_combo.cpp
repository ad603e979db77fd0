// COMBOBOX: a list of strings with item data and a current selection, shown in the
// control and picked from a drop-down list (a popup "ComboLBox" window that holds
// the capture while it is open).
#include <algorithm>
#include <vector>

#include "kernel/text.h"
#include "user/controls_internal.h"

namespace plat::user::ctl {
namespace {

// Width in pixels of the arrow box at the right of the client area; in a CBS_DROPDOWN combo, a tap
// inside this zone is also what opens the list.
constexpr int kArrowWidth = 16;
// The popup is sized for at most this many rows; ComboListData::top chooses which items fill them.
constexpr int kMaxDropRows = 8;

// items are in the order whose indexes every CB_ message uses; cursel is -1 when nothing is
// selected; list is non-null only while dropped is true; itemHeight 0 means the next ItemHeight
// call must measure.
struct ComboData : ControlData {
  struct Item {
    std::u16string text;
    ULONG_PTR data = 0;
  };
  std::vector<Item> items;
  int cursel = -1;
  std::u16string edit;  // CBS_DROPDOWN: the edit field's text
  bool dropped = false;
  HWND list = nullptr;
  int itemHeight = 0;
  bool focus = false;
};

// hot is the highlighted row, top is the item in the first row, and tracking is set only by a
// button-down inside the list.
struct ComboListData : ControlData {
  HWND combo = nullptr;
  int hot = -1;
  int top = 0;
  bool tracking = false;
};

// The low two style bits hold the combo type as a number.
DWORD ComboType(HWND h) { return Style(h) & 3; }

int ItemHeight(HWND h, ComboData& d) {
  // A cached height, whether measured or set by CB_SETITEMHEIGHT, is returned without touching a
  // DC.
  if (d.itemHeight > 0) return d.itemHeight;
  HDC dc = GetDC(h);
  TEXTMETRICW tm{};
  {
    FontScope f(dc, d.font);
    GetTextMetricsW(dc, &tm);
  }
  ReleaseDC(h, dc);
  // The font height plus 2, but never below 8: tmHeight 13 gives 15, while tmHeight 4 gives 8.
  d.itemHeight = std::max<int>(tm.tmHeight + 2, 8);
  return d.itemHeight;
}

std::u16string ShownText(HWND h, const ComboData& d) {
  // A drop-down list shows the selected item's text, or nothing when the selection is -1 or out of
  // range; the other types show the edit text.
  if (ComboType(h) == CBS_DROPDOWNLIST) {
    return d.cursel >= 0 && d.cursel < static_cast<int>(d.items.size()) ? d.items[d.cursel].text : u"";
  }
  return d.edit;
}

// Both comparisons ignore case; an empty prefix matches every item.
bool SameText(const std::u16string& a, const WCHAR* b) { return _wcsicmp(a.c_str(), b) == 0; }
bool HasPrefix(const std::u16string& a, const WCHAR* b) {
  size_t n = wcslen(b);
  return a.size() >= n && _wcsnicmp(a.c_str(), b, n) == 0;
}

// The next item after `start` (wrapping, -1 from the top) whose text matches.
int FindItem(const ComboData& d, WPARAM start, const WCHAR* text, bool exact) {
  // A null search string never matches.
  if (!text) return CB_ERR;
  int n = static_cast<int>(d.items.size());
  // wp is read as signed, so -1 means start at item 0, and any other out-of-range start is treated
  // the same way.
  int from = static_cast<int>(static_cast<INT_PTR>(start));
  if (from < -1 || from >= n) from = -1;
  // Visits every item once, starting after from: with n 5 and from 3 the order is 4, 0, 1, 2, 3.
  // With n 0 the loop never runs, so the modulo never divides by zero.
  for (int k = 1; k <= n; ++k) {
    int i = (from + k) % n;
    if (exact ? SameText(d.items[i].text, text) : HasPrefix(d.items[i].text, text)) return i;
  }
  return CB_ERR;
}

void Refresh(HWND h) {
  InvalidateRect(h, nullptr, TRUE);
}

// index must be a valid item or -1; the types that have an edit field copy that item's text into
// it, and -1 empties it.
void SetSel(HWND h, ComboData& d, int index) {
  d.cursel = index;
  if (ComboType(h) != CBS_DROPDOWNLIST) d.edit = index >= 0 ? d.items[index].text : u"";
  Refresh(h);
  if (d.list) InvalidateRect(d.list, nullptr, TRUE);
}

void CloseList(HWND h, ComboData& d) {
  if (!d.dropped) return;
  // dropped and list are cleared before ReleaseCapture, so the WM_CAPTURECHANGED it causes fails
  // the check in ComboListProc and does not enter CloseList again.
  d.dropped = false;
  HWND list = d.list;
  d.list = nullptr;
  if (GetCapture() == list) ReleaseCapture();
  DestroyWindow(list);
  Refresh(h);
  NotifyCommand(h, CBN_CLOSEUP);
}

void OpenList(HWND h, ComboData& d) {
  if (d.dropped) return;
  // CBN_DROPDOWN goes out before the items are counted, so items the parent adds in its reply are
  // included in the height.
  NotifyCommand(h, CBN_DROPDOWN);
  RECT wr{};
  GetWindowRect(h, &wr);
  int ih = ItemHeight(h, d);
  // With 3 items and an item height of 15, rows is 3 and height is 47, the extra 2 pixels being
  // the border; with 0 items one empty row is still shown.
  int rows = std::clamp(static_cast<int>(d.items.size()), 1, kMaxDropRows);
  int height = rows * ih + 2;
  int y = wr.bottom;
  int screen = GetSystemMetrics(SM_CYSCREEN);
  if (screen > 0 && y + height > screen && wr.top - height >= 0) y = wr.top - height;  // open upwards
  HWND list = CreateWindowExW(WS_EX_TOPMOST, u"ComboLBox", u"", WS_POPUP | WS_BORDER, wr.left, y,
                              wr.right - wr.left, height, h, nullptr, nullptr, nullptr);
  if (!list) return;
  auto ld = Data<ComboListData>(list);
  ld->combo = h;
  ld->hot = d.cursel;
  // Puts the selection in the first row unless that would leave empty rows: with 20 items, 8 rows
  // and cursel 15, top becomes 12; cursel -1 gives 0.
  ld->top = std::max(0, std::min(d.cursel, static_cast<int>(d.items.size()) - rows));
  d.list = list;
  d.dropped = true;
  // SW_SHOWNA leaves the focus on the combo, and the capture sends taps anywhere on screen to the
  // list, so a tap outside can close it.
  ShowWindow(list, SW_SHOWNA);
  SetCapture(list);
}

// The user picked an item (from the list or with the keys).
void Pick(HWND h, ComboData& d, int index) {
  // changed is taken before SetSel. Parents then see, in order, CBN_SELENDOK, CBN_CLOSEUP (both
  // only when the list was open), and last CBN_SELCHANGE (only when the index moved).
  bool changed = index != d.cursel;
  if (changed) SetSel(h, d, index);
  if (d.dropped) {
    NotifyCommand(h, CBN_SELENDOK);
    CloseList(h, d);
  }
  if (changed) NotifyCommand(h, CBN_SELCHANGE);
}

void PaintCombo(HWND h, HDC dc, ComboData& d) {
  RECT rc = Client(h);
  HWND parent = GetParent(h);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  // The parent may return a brush through WM_CTLCOLOREDIT to fill the field; with no parent or a
  // null brush, the window color is used.
  HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                                                reinterpret_cast<LPARAM>(h)))
                        : nullptr;
  RECT field{rc.left, rc.top, rc.right - kArrowWidth, rc.bottom};
  if (brush) FillRect(dc, &field, brush);
  else FillSolid(dc, field, GetSysColor(COLOR_WINDOW));
  Draw3dRect(dc, rc, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
  // The arrow box and its arrow.
  RECT box{rc.right - kArrowWidth, rc.top + 1, rc.right - 1, rc.bottom - 1};
  FillSolid(dc, box, GetSysColor(COLOR_BTNFACE));
  Draw3dRect(dc, box, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
  int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2 - 1;
  // Four rows of width 7, 5, 3 and 1 pixels, each one pixel lower, draw a downward triangle
  // centred in the box.
  for (int i = 0; i < 4; ++i) FillSolid(dc, RECT{cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1}, GetSysColor(COLOR_BTNTEXT));
  std::u16string text = ShownText(h, d);
  RECT t{field.left + 3, field.top, field.right - 1, field.bottom};
  FontScope f(dc, d.font);
  SetBkMode(dc, TRANSPARENT);
  // The selected-looking highlight appears only on a focused drop-down list whose popup is closed.
  if (d.focus && ComboType(h) == CBS_DROPDOWNLIST && !d.dropped) {
    RECT hl{field.left + 2, field.top + 2, field.right - 1, field.bottom - 2};
    FillSolid(dc, hl, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  }
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace

LRESULT CALLBACK ComboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto d = Data<ComboData>(h);
  LRESULT r = 0;
  // The cached height is dropped before CommonMessage handles the font change, so the next
  // ItemHeight measures the new font.
  if (msg == WM_SETFONT) d->itemHeight = 0;
  if (CommonMessage(h, *d, msg, wp, lp, r)) return r;
  // count is taken before any change; the lambda reads wp as signed, so -1 or any out-of-range
  // index fails it.
  const int count = static_cast<int>(d->items.size());
  auto valid = [&](WPARAM i) { return static_cast<INT_PTR>(i) >= 0 && static_cast<INT_PTR>(i) < count; };
  switch (msg) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      if (!lp) return CB_ERR;
      ComboData::Item item{reinterpret_cast<const WCHAR*>(lp), 0};
      int at;
      if (msg == CB_ADDSTRING && (Style(h) & CBS_SORT)) {
        at = 0;
        while (at < count && _wcsicmp(d->items[at].text.c_str(), item.text.c_str()) <= 0) ++at;
      } else if (msg == CB_INSERTSTRING && static_cast<INT_PTR>(wp) >= 0) {
        if (static_cast<INT_PTR>(wp) > count) return CB_ERR;
        at = static_cast<int>(wp);
      } else {
        at = count;
      }
      d->items.insert(d->items.begin() + at, std::move(item));
      // The selection moves up by one when the new item goes at or before it, so it still names
      // the same item.
      if (d->cursel >= at) ++d->cursel;
      if (d->list) InvalidateRect(d->list, nullptr, TRUE);
      return at;
    }
    case CB_DELETESTRING:
      if (!valid(wp)) return CB_ERR;
      d->items.erase(d->items.begin() + static_cast<INT_PTR>(wp));
      // Deleting the selected item clears the selection, and the edit text of the types that have
      // one; the result is the number of items left.
      if (d->cursel == static_cast<int>(wp)) SetSel(h, *d, -1);
      else if (d->cursel > static_cast<int>(wp)) --d->cursel;
      Refresh(h);
      return static_cast<LRESULT>(d->items.size());
    case CB_RESETCONTENT:
      d->items.clear();
      // Also empties the edit text of the types that have one.
      SetSel(h, *d, -1);
      return CB_OKAY;
    case CB_GETCOUNT:
      return count;
    case CB_GETCURSEL:
      return d->cursel;
    case CB_SETCURSEL:
      // An index out of range clears the selection and reports CB_ERR.
      if (!valid(wp)) {
        SetSel(h, *d, -1);
        return CB_ERR;
      }
      SetSel(h, *d, static_cast<int>(wp));
      return d->cursel;
    case CB_GETLBTEXT:
      if (!valid(wp) || !lp) return CB_ERR;
      {
        const auto& t = d->items[wp].text;
        // No buffer size is passed, so the caller must supply CB_GETLBTEXTLEN + 1 characters, the
        // extra one for the terminator.
        std::copy(t.begin(), t.end(), reinterpret_cast<WCHAR*>(lp));
        reinterpret_cast<WCHAR*>(lp)[t.size()] = 0;
        return static_cast<LRESULT>(t.size());
      }
    case CB_GETLBTEXTLEN:
      return valid(wp) ? static_cast<LRESULT>(d->items[wp].text.size()) : CB_ERR;
    case CB_GETITEMDATA:
      return valid(wp) ? static_cast<LRESULT>(d->items[wp].data) : CB_ERR;
    case CB_SETITEMDATA:
      if (!valid(wp)) return CB_ERR;
      d->items[wp].data = static_cast<ULONG_PTR>(lp);
      return CB_OKAY;
    case CB_FINDSTRING:
      return FindItem(*d, wp, reinterpret_cast<const WCHAR*>(lp), false);
    case CB_FINDSTRINGEXACT:
      return FindItem(*d, wp, reinterpret_cast<const WCHAR*>(lp), true);
    case CB_SELECTSTRING: {
      // CB_SELECTSTRING matches by prefix from wp, like CB_FINDSTRING, and leaves the selection
      // alone when nothing matches.
      int i = FindItem(*d, wp, reinterpret_cast<const WCHAR*>(lp), false);
      if (i != CB_ERR) SetSel(h, *d, i);
      return i;
    }
    case CB_SHOWDROPDOWN:
      if (wp) OpenList(h, *d);
      else CloseList(h, *d);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return d->dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT:
      if (lp) {
        RECT wr{};
        GetWindowRect(h, &wr);
        // The rect is the combo's window rect extended downward by the height OpenList would give
        // the list.
        int rows = std::clamp(count, 1, kMaxDropRows);
        *reinterpret_cast<RECT*>(lp) = RECT{wr.left, wr.top, wr.right, wr.bottom + rows * ItemHeight(h, *d) + 2};
      }
      return TRUE;
    case CB_SETITEMHEIGHT:
      // A height of zero or less is rejected; wp is not read.
      if (static_cast<int>(lp) <= 0) return CB_ERR;
      d->itemHeight = static_cast<int>(lp);
      Refresh(h);
      return 0;
    case CB_GETITEMHEIGHT:
      return ItemHeight(h, *d);
    // These are accepted and have no effect.
    case CB_LIMITTEXT:
    case CB_SETEXTENDEDUI:
      return TRUE;
    case CB_GETEXTENDEDUI:
      return FALSE;
    case CB_GETEDITSEL:
      // The edit selection is always reported as an empty one at the end of the text.
      return MAKELRESULT(d->edit.size(), d->edit.size());
    case CB_SETEDITSEL:
      return TRUE;

    case WM_SETTEXT: {
      const WCHAR* t = lp ? reinterpret_cast<const WCHAR*>(lp) : u"";
      // For a drop-down list, text selects the first item that matches it exactly; with no match
      // the selection stays and CB_ERR is returned. For the other types, only the edit text
      // changes, not cursel.
      if (ComboType(h) == CBS_DROPDOWNLIST) {
        int i = FindItem(*d, static_cast<WPARAM>(-1), t, true);
        if (i == CB_ERR) return CB_ERR;
        SetSel(h, *d, i);
        return TRUE;
      }
      d->edit = t;
      Refresh(h);
      return TRUE;
    }
    case WM_GETTEXT: {
      if (!lp || wp == 0) return 0;
      std::u16string t = ShownText(h, *d);
      // wp is the buffer size including the terminator: with wp 4 and text "hello", "hel" is
      // copied and 3 is returned.
      size_t n = std::min(t.size(), static_cast<size_t>(wp) - 1);
      std::copy(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n), reinterpret_cast<WCHAR*>(lp));
      reinterpret_cast<WCHAR*>(lp)[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(ShownText(h, *d).size());
    case WM_CHAR:
      if (ComboType(h) == CBS_DROPDOWN) {
        // Typing edits the field; the text no longer names a selected item.
        if (wp == VK_BACK) {
          if (!d->edit.empty()) d->edit.pop_back();
        } else if (wp >= 0x20) {
          d->edit.push_back(static_cast<char16_t>(wp));
        } else {
          return 0;
        }
        d->cursel = -1;
        Refresh(h);
        NotifyCommand(h, CBN_EDITUPDATE);
        NotifyCommand(h, CBN_EDITCHANGE);
      } else if (ComboType(h) == CBS_DROPDOWNLIST && wp >= 0x20) {
        // In a drop-down list, a typed character selects the next item after the current one that
        // starts with it, ignoring case, so typing the same letter again steps through its
        // matches.
        WCHAR prefix[2] = {static_cast<WCHAR>(wp), 0};
        int i = FindItem(*d, static_cast<WPARAM>(d->cursel), prefix, false);
        if (i != CB_ERR) Pick(h, *d, i);
      }
      return 0;
    case WM_KEYDOWN:
      // A key held since it was pressed elsewhere changes nothing here.
      if (!TakeKeyIn(h, msg, wp, lp)) return 0;
      if (wp == VK_F4) {
        if (d->dropped) CloseList(h, *d);
        else OpenList(h, *d);
      } else if ((wp == VK_DOWN || wp == VK_UP) && count > 0) {
        // With no selection either arrow picks item 0; at either end the index is clamped, so Pick
        // gets the same index, notifies no change, and only closes an open list.
        int i = d->cursel < 0 ? 0 : std::clamp(d->cursel + (wp == VK_DOWN ? 1 : -1), 0, count - 1);
        Pick(h, *d, i);
      } else if ((wp == VK_RETURN || wp == VK_ESCAPE) && d->dropped) {
        CloseList(h, *d);
      }
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // The focus moves first; a tap while the list is open only closes it.
      if (GetFocus() != h) SetFocus(h);
      if (d->dropped) {
        CloseList(h, *d);
        return 0;
      }
      POINT p = PointOf(lp);
      RECT rc = Client(h);
      // A drop-down list opens on a tap anywhere; the other types open only on a tap in the arrow
      // box.
      if (ComboType(h) == CBS_DROPDOWNLIST || p.x >= rc.right - kArrowWidth) OpenList(h, *d);
      return 0;
    }
    case WM_SETFOCUS:
      d->focus = true;
      Refresh(h);
      NotifyCommand(h, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      d->focus = false;
      // Losing the focus closes the list before CBN_KILLFOCUS goes out.
      CloseList(h, *d);
      Refresh(h);
      NotifyCommand(h, CBN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      if (!wp) CloseList(h, *d);
      Refresh(h);
      return 0;
    case WM_DESTROY:
      // Closing here makes sure the popup is destroyed together with the combo.
      CloseList(h, *d);
      return 0;
    case WM_ERASEBKGND:
      // Reporting the background as erased is enough because PaintCombo paints the whole client
      // area.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (dc) PaintCombo(h, dc, *d);
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

LRESULT CALLBACK ComboListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto ld = Data<ComboListData>(h);
  LRESULT r = 0;
  if (CommonMessage(h, *ld, msg, wp, lp, r)) return r;
  // If the combo is gone, the list handles messages by default only.
  if (!ld->combo || !IsWindow(ld->combo)) return DefWindowProcW(h, msg, wp, lp);
  auto d = Data<ComboData>(ld->combo);
  int ih = ItemHeight(ld->combo, *d);
  int count = static_cast<int>(d->items.size());
  auto rowAt = [&](POINT p) {
    RECT rc = Client(h);
    if (!Inside(rc, p)) return -1;
    // The 1 skips the top border: with item height 15 and top 2, y 31 is row 2 + 30 / 15, which is
    // item 4. Points outside the client area, or below the last item, give -1.
    int i = ld->top + (p.y - 1) / ih;
    return i >= 0 && i < count ? i : -1;
  };
  switch (msg) {
    case WM_LBUTTONDOWN: {
      int i = rowAt(PointOf(lp));
      // While the list holds the capture, taps outside it arrive here too.
      if (!Inside(Client(h), PointOf(lp))) {
        CloseList(ld->combo, *d);  // a tap outside the list cancels it
        return 0;
      }
      // tracking starts even on the empty space below the last item, where the hot row is -1.
      ld->tracking = true;
      ld->hot = i;
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (ld->tracking) {
        int i = rowAt(PointOf(lp));
        if (i != ld->hot) {
          ld->hot = i;
          InvalidateRect(h, nullptr, FALSE);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      // The release of the tap that opened the list is not a pick.
      if (!ld->tracking) return 0;
      ld->tracking = false;
      int i = rowAt(PointOf(lp));
      // A release outside any item leaves the list open with no pick.
      if (i >= 0) Pick(ld->combo, *d, i);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window taking the capture closes the list; CloseList already clears d->list, so
      // its own ReleaseCapture never reaches this close again.
      if (d->dropped && d->list == h && reinterpret_cast<HWND>(lp) != h) CloseList(ld->combo, *d);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (dc) {
        RECT rc = Client(h);
        FillSolid(dc, rc, GetSysColor(COLOR_WINDOW));
        FrameRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME));
        FontScope f(dc, d->font);
        SetBkMode(dc, TRANSPARENT);
        // Rows are drawn from top until the bottom border, and the last row is clipped at that
        // border.
        for (int i = ld->top, y = 1; i < count && y < rc.bottom - 1; ++i, y += ih) {
          RECT row{1, y, rc.right - 1, std::min<LONG>(y + ih, rc.bottom - 1)};
          bool hl = i == ld->hot;
          if (hl) FillSolid(dc, row, GetSysColor(COLOR_HIGHLIGHT));
          SetTextColor(dc, GetSysColor(hl ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
          RECT t{row.left + 3, row.top, row.right, row.bottom};
          DrawTextW(dc, d->items[i].text.c_str(), static_cast<int>(d->items[i].text.size()), &t,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
      }
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace plat::user::ctl
