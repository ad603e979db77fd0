// The generic list view over a list model: paging and line moves with wrapping, taps
// that select and choose, the scroll bar beside the list, and the selected row's text
// paging on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "list_view.h"
#include "tests/control_panel.h"

namespace {

using panelfx::Bmp24;
using panelfx::ControlPanelTest;
using panelfx::Solid;

// lstrcpynW writes at most N characters including the terminator, so a text longer than the
// record's fixed field is cut short rather than overflowing it.
template <size_t N>
void Copy(WCHAR (&slot)[N], const std::u16string& text) {
  lstrcpynW(slot, text.c_str(), static_cast<int>(N));
}

// A model that records what the view reads and what the user chose.
class FakeModel : public CListModel {
 public:
  // Replaces any earlier rows with "Clip 0" to "Clip count-1", so each Show starts from a fresh
  // list of known length.
  void Fill(int count) {
    items.clear();
    for (int i = 0; i < count; ++i) items.push_back(CString(u"Clip ") + CString(plat::FromUtf8(std::to_string(i)).c_str()));
  }
  void OnItemChosen(int index) override { chosen.push_back(index); }
  int GetCount() override { return static_cast<int>(items.size()); }
  // Indexes outside 0..count-1 go to `outside` and get an empty text; the tests expect `outside`
  // to stay empty, which shows the view never asks past the model's rows.
  CString GetItem(int index) override {
    if (index < 0 || index >= GetCount()) {
      outside.push_back(index);
      return CString();
    }
    reads.push_back(index);
    return items[static_cast<size_t>(index)];
  }
  // Path reads go through GetItem, so they are counted in `reads` and `outside` as well.
  CString GetPath(int index) override { return GetItem(index); }

  std::vector<CString> items;
  std::vector<int> chosen, reads, outside;
};

// The list at (20, 40) to (220, 240): four rows of 50 pixels.
constexpr RECT kList{20, 40, 220, 240};
// Plain colours so that screen pixels tell the scroll bar's track, its caps and the page
// background apart.
constexpr COLORREF kTrack = RGB(0, 0, 0), kCap = RGB(255, 0, 0), kPage = RGB(0, 0, 255);
constexpr COLORREF kMarker = RGB(255, 255, 0);

class ListViewTest : public ControlPanelTest {
 protected:
  // The skin record is filled before Create reads it; the track bitmap's 12 by 190 size is the bar
  // size the scroll bar tests expect.
  void SetUp() override {
    ControlPanelTest::SetUp();
    record.m_rcPosition = kList;
    record.m_crColor = RGB(255, 255, 255);
    record.m_crFocusColor = RGB(0, 0, 0);
    record.m_nFontSize = 18;
    Copy(record.m_szFontName, u"Tahoma");
    Copy(record.m_szThumbImage, Bitmap("middle.bmp", Solid(10, 1, RGB(0, 255, 0))));
    Copy(record.m_szBarImage, Bitmap("track.bmp", Solid(12, 190, kTrack)));
    Copy(record.m_szFillImage, Bitmap("unused.bmp", Solid(12, 190, RGB(255, 0, 255))));
    Copy(record.m_szThumbUpImage, Bitmap("up.bmp", Solid(10, 5, kCap)));
    Copy(record.m_szThumbDownImage, Bitmap("down.bmp", Solid(10, 5, kCap)));
    Copy(record.m_szThumbBlebImage, Bitmap("grip.bmp", Solid(10, 6, RGB(255, 255, 255))));
    // A yellow selection picture with a cyan border two pixels wide.
    Copy(record.m_szActivedItemImage, Bitmap("selection.bmp", Bmp24(188, 46, [](int x, int y) {
           return x < 2 || y < 2 || x > 185 || y > 43 ? RGB(0, 255, 255) : RGB(255, 255, 0);
         })));
    ASSERT_TRUE(page.LoadBmpFile(Bitmap("page.bmp", Bmp24(480, 272, [](int x, int y) {
                  return (x / 16 + y / 16) % 2 ? kPage : RGB(0, 0, 128);
                })).c_str()));
    // The window must exist before the skinned Create, which returns FALSE without one; the 10 by
    // 10 rect is replaced by the record's position.
    ASSERT_TRUE(list->CStatic::Create(u"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(0, 0, 10, 10), panel.get(), 1050));
    ASSERT_TRUE(list->Create(&record, &page, nullptr, 4));
    Run(0);
  }
  // The model goes first, while the view still exists for it to detach from; the scroll bar window
  // is destroyed before the list that owns the member.
  void TearDown() override {
    model.reset();
    if (list && list->m_scrollBar.m_hWnd) list->m_scrollBar.DestroyWindow();
    if (list && list->m_hWnd) list->DestroyWindow();
    list.reset();
    ControlPanelTest::TearDown();
  }
  // The model attached with `count` rows, the page at `top` and `selected` chosen.
  void Show(int count, int top = 0, int selected = 0) {
    model->Fill(count);
    model->Attach(list.get());
    model->Refresh();
    list->m_nTopIndex = top;
    list->m_nSelected = selected;
    model->Refresh();
    Run(0);
    model->reads.clear();
  }
  RECT BarRect() {
    RECT r;
    list->m_scrollBar.GetWindowRect(&r);
    return r;
  }
  // Paints a marker over the list's window so that a redraw shows.
  void Mark() {
    // The 200 by 200 fill covers the whole list window, so the marker survives only if the list
    // does not paint.
    HDC dc = ::GetDC(list->m_hWnd);
    RECT r{0, 0, 200, 200};
    HBRUSH b = CreateSolidBrush(kMarker);
    FillRect(dc, &r, b);
    DeleteObject(b);
    ::ReleaseDC(list->m_hWnd, dc);
  }
  // Client point (1, 198), inside the marked area near the last row.
  bool Redrawn() { return ScreenPixel(kList.left + 1, kList.bottom - 2) != kMarker; }

  CSkinListCtrlItem record;
  CDibImage page;
  std::unique_ptr<CGenericLstView> list{new CGenericLstView};
  std::unique_ptr<FakeModel> model{new FakeModel};
};

// With four rows a page, 10 rows have pages at 0, 4 and 8: down from 8 wraps to 0, and up from 0
// wraps to 8, the last page's first row.
TEST_F(ListViewTest, PagesWrapBothWays) {
  struct Case {
    const char* what;
    int count;
    std::vector<UINT> keys;
    std::vector<int> tops;  // after each key; the selection is the top row
  } cases[] = {
      {"10 rows, down", 10, {VK_NEXT, VK_NEXT, VK_NEXT}, {4, 8, 0}},
      {"10 rows, up", 10, {VK_PRIOR, VK_PRIOR, VK_PRIOR, VK_PRIOR}, {8, 4, 0, 8}},
      {"8 rows, up", 8, {VK_PRIOR, VK_PRIOR, VK_PRIOR}, {4, 0, 4}},
      {"8 rows, down", 8, {VK_NEXT, VK_NEXT}, {4, 0}},
      {"4 rows, one page", 4, {VK_NEXT, VK_PRIOR}, {0, 0}},
  };
  for (const Case& c : cases) {
    Show(c.count);
    // The selection follows the page to its top row, and only rows top to top+3 of the new page
    // are read.
    for (size_t i = 0; i < c.keys.size(); ++i) {
      model->reads.clear();
      list->KeyAction(1, c.keys[i]);
      EXPECT_EQ(list->GetTopIndex(), c.tops[i]) << c.what << ", key " << i;
      EXPECT_EQ(list->GetSelectedIndex(), c.tops[i]) << c.what << ", key " << i;
      // Only the new page's rows are read.
      for (int read : model->reads) {
        EXPECT_GE(read, c.tops[i]) << c.what;
        EXPECT_LT(read, c.tops[i] + 4) << c.what;
      }
    }
    EXPECT_TRUE(model->outside.empty()) << c.what;
  }
}

// With no rows the selection is -1 and the top stays 0 for every key, and the scroll bar has zero
// size.
TEST_F(ListViewTest, AnEmptyListShowsNothingWhateverTheKeys) {
  Show(0);
  for (UINT key : {VK_NEXT, VK_PRIOR, VK_DOWN, VK_UP}) {
    list->KeyAction(1, key);
    EXPECT_EQ(list->GetTopIndex(), 0) << key;
    EXPECT_EQ(list->GetSelectedIndex(), -1) << key;
  }
  EXPECT_TRUE(model->outside.empty());
  RECT r = BarRect();
  EXPECT_EQ(r.right - r.left, 0);
  EXPECT_EQ(r.bottom - r.top, 0);
  // Without any model the page actions do nothing.
  model->Detach();
  EXPECT_EQ(list->GetModel(), nullptr);
  // PageDown(0) would act once if a model were attached; here neither call moves the top.
  list->PageDown(0);
  list->PageUp(3);
  EXPECT_EQ(list->GetTopIndex(), 0);
}

// A repeat of 0 acts as 1. "down five" moves the selection from 1 to 6, and the top to 3 so that
// row 6 is the last visible row; moves stop at row 0 or row 9, and a refused move does not redraw.
TEST_F(ListViewTest, LineMovesAndRefusedMoves) {
  struct Case {
    const char* what;
    int top, selected;
    UINT key;
    int repeat;
    int wantTop, wantSelected;
    bool redrawn;
  } cases[] = {
      {"up on the first row", 0, 0, VK_UP, 1, 0, 0, false},
      {"down on the last row", 8, 9, VK_DOWN, 1, 8, 9, false},
      {"down off the page", 0, 3, VK_DOWN, 1, 1, 4, true},
      {"up off the page", 4, 4, VK_UP, 1, 3, 3, true},
      {"down within the page", 0, 1, VK_DOWN, 0, 0, 2, true},
      {"down five", 0, 1, VK_DOWN, 5, 3, 6, true},
      {"up nine stops at the first", 4, 5, VK_UP, 9, 0, 0, true},
      {"down thirty stops at the last", 0, 0, VK_DOWN, 30, 6, 9, true},
  };
  for (const Case& c : cases) {
    Show(10, c.top, c.selected);
    Mark();
    list->KeyAction(c.repeat, c.key);
    EXPECT_EQ(list->GetTopIndex(), c.wantTop) << c.what;
    EXPECT_EQ(list->GetSelectedIndex(), c.wantSelected) << c.what;
    EXPECT_EQ(Redrawn(), c.redrawn) << c.what;
  }
}

// After PageDown the top is 4; y = 40 + 2·50 + 25 = 165 is inside page row 2, which is row 6.
TEST_F(ListViewTest, TapSelectsOnDownAndChoosesOnUp) {
  Show(10);
  list->PageDown(1);
  ASSERT_EQ(list->GetTopIndex(), 4);
  const int row2 = kList.top + 2 * 50 + 25;
  plat::user::InjectTouch(plat::user::Touch::Down, 60, row2);
  Run(0);
  EXPECT_EQ(list->GetSelectedIndex(), 6);
  EXPECT_TRUE(model->chosen.empty());
  plat::user::InjectTouch(plat::user::Touch::Up, 60, row2);
  Run(0);
  EXPECT_EQ(model->chosen, std::vector<int>{6});
  // Tapping the row that is already selected chooses it again.
  Tap(60, row2);  // the selected row again: chosen again
  EXPECT_EQ(model->chosen, (std::vector<int>{6, 6}));
  list->PageDown(1);  // rows 8 and 9, then two empty rows
  // Page row 3 would be row 11, past the 10 rows: the selection stays at 8 and nothing is chosen.
  Tap(60, kList.top + 3 * 50 + 25);
  EXPECT_EQ(list->GetSelectedIndex(), 8);
  EXPECT_EQ(model->chosen, (std::vector<int>{6, 6}));
}

// The bar window is always visible but has zero width until the rows outnumber the four visible
// ones; it is 9 pixels right of the list and 7 pixels below its top.
TEST_F(ListViewTest, ScrollBarBesideTheListOnlyWhenTheRowsOverflow) {
  struct Case {
    int count;
    bool shown;
  } cases[] = {{3, false}, {4, false}, {5, true}, {30, true}};
  for (const Case& c : cases) {
    Show(c.count);
    const RECT r = BarRect();
    EXPECT_TRUE(list->m_scrollBar.IsWindowVisible()) << c.count;
    // The child id is GENERIC_LIST_SCROLLBAR_ID.
    EXPECT_EQ(::GetDlgCtrlID(list->m_scrollBar.m_hWnd), 65535);
    if (!c.shown) {
      EXPECT_EQ(r.right - r.left, 0) << c.count;
      continue;
    }
    EXPECT_EQ(r.left, kList.right + 9) << c.count;
    EXPECT_EQ(r.top, kList.top + 7) << c.count;
    EXPECT_EQ(r.right - r.left, 12) << c.count;
    EXPECT_EQ(r.bottom - r.top, 190) << c.count;
    EXPECT_EQ(ScreenPixel(r.left + 5, r.top + 2), kCap) << c.count;  // the thumb at the first row
  }
}

// Reskin moves the list to its new rect, and the same bar window follows it, taking the new
// track's 14 by 180 size.
TEST_F(ListViewTest, ReskinMovesTheListAndReskinsTheSameScrollBar) {
  Show(10);
  const HWND bar = list->m_scrollBar.m_hWnd;
  record.m_rcPosition = RECT{40, 20, 240, 220};
  Copy(record.m_szBarImage, Bitmap("track2.bmp", Solid(14, 180, kTrack)));
  ASSERT_TRUE(list->Reskin(&record, &page, nullptr, 4));
  Run(0);
  EXPECT_EQ(list->m_scrollBar.m_hWnd, bar);
  RECT r;
  list->GetWindowRect(&r);
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 20);
  r = BarRect();
  EXPECT_EQ(r.left, 240 + 9);
  EXPECT_EQ(r.top, 20 + 7);
  EXPECT_EQ(r.right - r.left, 14);
  EXPECT_EQ(r.bottom - r.top, 180);
}

// The long title in row 1 is split into at least three segments, paged by a timer with the id
// GENERIC_LIST_TIMER.
TEST_F(ListViewTest, SelectedRowPagesOnVirtualTimeAndStopsWhenHidden) {
  Show(6);
  model->items[1] = u"A holiday film whose title is much wider than the row of the list";
  list->m_nSelected = 1;
  model->Refresh();
  Run(0);
  ASSERT_GE(list->m_saSegments.GetSize(), 3);
  EXPECT_EQ(list->m_nTimer, static_cast<UINT>(GENERIC_LIST_TIMER));
  Screenshot("list_view.png");
  struct Step {
    DWORD ms;
    int segment;  // the next segment to show
  } steps[] = {
      {0, 0}, {1499, 0}, {1, 1},  // the first segment stays two periods
      {1500, 2},                  // segment 1 drawn
      {1500, 3},
  };
  // Each 1500 ms step moves the next segment on by one; 1499 ms is still short of the first step.
  for (const Step& s : steps) {
    Run(s.ms);
    EXPECT_EQ(list->m_nSegment, s.segment) << "after " << s.ms;
  }
  Screenshot("list_view_paged.png");
  // Hiding the list stops the timer and resets the segment to 0; showing it again restarts the
  // timer.
  list->ShowWindow(SW_HIDE);
  Run(1500);
  EXPECT_EQ(list->m_nTimer, 0u);
  EXPECT_EQ(list->m_nSegment, 0);
  // Another selection stops the previous row's paging.
  list->ShowWindow(SW_SHOW);
  Run(0);
  ASSERT_NE(list->m_nTimer, 0u);
  // Row 2 ("Clip 2") fits its row, so moving the selection there leaves no timer running.
  list->KeyAction(1, VK_DOWN);
  EXPECT_EQ(list->m_nTimer, 0u);
}

TEST_F(ListViewTest, ModelsAndViewsForgetEachOther) {
  Show(10);
  EXPECT_EQ(list->GetModel(), model.get());
  // The model's destructor clears the view's model pointer, so the PageDown after it does nothing.
  model.reset();  // a model going first leaves no dangling model behind
  EXPECT_EQ(list->GetModel(), nullptr);
  list->PageDown(1);
  EXPECT_EQ(list->GetTopIndex(), 0);

  FakeModel first, second;
  first.Fill(3);
  second.Fill(7);
  // Each model is detached before the next attaches, and the view's count follows whichever model
  // was refreshed last.
  first.Attach(list.get());
  first.Refresh();
  EXPECT_EQ(list->GetItemCount(), 3);
  first.Detach();
  second.Attach(list.get());
  second.Refresh();
  EXPECT_EQ(list->GetItemCount(), 7);
  EXPECT_EQ(list->GetModel(), &second);
  second.Detach();

  // A view going first leaves no dangling view in its model.
  FakeModel survivor;
  survivor.Fill(5);
  survivor.Attach(list.get());
  survivor.Refresh();
  // Destroying the view clears the model's view pointer, so the survivor's later Refresh reaches
  // no view.
  list->m_scrollBar.DestroyWindow();
  list->DestroyWindow();
  list.reset();
  EXPECT_EQ(survivor.GetView(), nullptr);
  survivor.Refresh();
}

TEST_F(ListViewTest, CreatableByNameAndNeedsAWindow) {
  // DECLARE_DYNCREATE lets the view be made from its class name; without a window Create fails and
  // the row count stays at 1.
  std::unique_ptr<CObject> made(CRuntimeClass::CreateObject("CGenericLstView"));
  auto* view = dynamic_cast<CGenericLstView*>(made.get());
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->Create(&record, &page, nullptr, 4));
  EXPECT_EQ(view->GetVisibleRows(), 1);

  // A page of no rows is read as one row: no division by zero in paging or taps.
  ASSERT_TRUE(list->Reskin(&record, &page, nullptr, 0));
  EXPECT_EQ(list->GetVisibleRows(), 1);
  Show(3);
  // With one row a page, PageUp from row 0 wraps to the last row, 2, and a tap on the page's only
  // row chooses it.
  list->PageUp(1);
  EXPECT_EQ(list->GetTopIndex(), 2);
  Tap(60, kList.top + 10);
  EXPECT_EQ(model->chosen, std::vector<int>{2});
}

}  // namespace
