// The video player's control variants: pictures from a skin package, the scroll bar's
// thumb, the level bar's fills, the slider's events, the button's click sound and
// toggle, and the label's forwarded taps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "skin_controls_ex.h"
#include "tests/control_panel.h"
#include "tests/zip_writer.h"

namespace {

using panelfx::Bmp24;
using panelfx::ControlPanelTest;
using panelfx::Solid;

// Colours the 16-bit screen keeps exactly.
constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0), kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255);
constexpr COLORREF kCyan = RGB(0, 255, 255);

// lstrcpynW copies at most N - 1 characters and adds the terminator, so text longer than the
// record's field is cut rather than overrunning it.
template <size_t N>
void Copy(WCHAR (&slot)[N], const std::u16string& text) {
  lstrcpynW(slot, text.c_str(), static_cast<int>(N));
}

// ---- Pictures out of a package ----------------------------------------------------------------

// A 6 x 4 picture: red left half, blue right half.
std::string Halves(long long sizeImage = -1) {
  return Bmp24(6, 4, [](int x, int) { return x < 3 ? kRed : kBlue; }, sizeImage);
}
// Overwrites with.size() bytes at `at`, so the picture keeps its length. In the BMP layout,
// offsets 0, 14, 18 and 22 hold the file type, the info header's size, the width and the height.
std::string Patched(std::string bytes, size_t at, const std::string& with) { return bytes.replace(at, with.size(), with); }

class DibImageExTest : public ControlPanelTest {};

TEST_F(DibImageExTest, LoadsMembersAsStrictlyAsFiles) {
  const std::string good = Halves();
  using zipfx::Deflated;
  using zipfx::Stored;
  // The good picture is stored deflated under a forward-slash path, and every other member is
  // stored with a single damage, so each rejection below points to one check of the loader.
  WriteHostFile("Skin/set.zip",
                zipfx::Build(std::vector<zipfx::Member>{Deflated("Pics/Strip.bmp", good), Stored("zero.bmp", Halves(0)),
                               Stored("badtype.bmp", Patched(good, 0, "BX")),
                               Stored("core.bmp", Patched(good, 14, std::string("\x0C\0\0\0", 4))),
                               Stored("short.bmp", good.substr(0, good.size() - 10)),
                               Stored("headers.bmp", good.substr(0, 40)),
                               // Claims more pixel bytes than the member holds.
                               Stored("claims.bmp", Halves(4096).substr(0, good.size() - 24)),
                               Stored("topdown.bmp", Patched(good, 22, std::string("\xFC\xFF\xFF\xFF", 4))),
                               Stored("wide.bmp", Patched(good, 18, std::string("\xFF\xFF\x00\x00", 4)))}));
  CSkinPackageEx package;
  // 0 means the archive is open, so the package reads the names below as members, not as files.
  ASSERT_EQ(package.m_Reader.Open("\\Skin\\set.zip"), 0);
  struct Case {
    const char16_t* name;
    bool ok;
  } cases[] = {
      {u"PICS\\strip.BMP", true},  // "/" stored, "\" asked, any case
      {u"zero.bmp", true},         // biSizeImage 0: all the rows
      {u"missing.bmp", false},  {u"badtype.bmp", false}, {u"core.bmp", false},    {u"short.bmp", false},
      {u"headers.bmp", false},  {u"claims.bmp", false},  {u"topdown.bmp", false}, {u"wide.bmp", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    // Each case uses a fresh image, so a rejected member cannot keep a bitmap from an earlier
    // case; every rejection must also leave m_hBitmap null.
    CDibImageEx image;
    EXPECT_EQ(image.LoadBmp(c.name, &package), c.ok ? TRUE : FALSE) << plat::ToUtf8(c.name);
    if (!c.ok) {
      EXPECT_EQ(image.m_hBitmap, nullptr) << plat::ToUtf8(c.name);
      continue;
    }
    EXPECT_EQ(image.GetWidth(), 6);
    EXPECT_EQ(image.GetHeight(), 4);
    // Red at the left column and blue at the right show that the halves were not swapped.
    EXPECT_EQ(GetDibPixel(image, 0, 0), kRed) << plat::ToUtf8(c.name);
    EXPECT_EQ(GetDibPixel(image, 5, 3), kBlue) << plat::ToUtf8(c.name);
  }
  CDibImageEx none;
  // A null name fails just as the empty name does.
  EXPECT_FALSE(none.LoadBmp(nullptr, &package));
}

TEST_F(DibImageExTest, WithoutAnOpenArchiveTheNameIsAFile) {
  const std::u16string path = Bitmap("halves.bmp", Halves());
  CSkinPackageEx folder;  // a folder package: its reader is closed
  CDibImageEx image;
  // A package whose reader was never opened falls back to the file system, as a null package does.
  ASSERT_TRUE(image.LoadBmp(path.c_str(), &folder));
  EXPECT_EQ(GetDibPixel(image, 4, 1), kBlue);
  ASSERT_TRUE(image.LoadBmp(path.c_str(), nullptr));
  // This failure comes after two successful loads into the same image and must still leave no
  // bitmap, so a failed load drops the earlier picture.
  EXPECT_FALSE(image.LoadBmp(u"\\Skin\\none.bmp", nullptr));
  EXPECT_EQ(image.m_hBitmap, nullptr);
}

// ---- The scroll bar -----------------------------------------------------------------------------

TEST(ScrollBarExGeometryTest, ThirtyItemsFiveRowsHeight200) {
  // Selection 10 places the thumb at 57 with length 32, the values the drawing test below checks
  // on screen.
  struct Case {
    int selected, top, length;
  } cases[] = {
      {0, 3, 32},
      {10, 57, 32},
      {29, 159, 200 - 159 - 3},  // the last item reaches 3 pixels above the bottom
  };
  for (const Case& c : cases) {
    ScrollThumb t;
    ASSERT_TRUE(ComputeScrollThumb(200, 30, 5, c.selected, 6, &t));
    EXPECT_EQ(t.top, c.top) << c.selected;
    EXPECT_EQ(t.length, c.length) << c.selected;
  }
}

// Uses the same 30 items, 5 rows and selection 10 as the geometry case, so the drawn thumb must
// start at 57 with length 32.
struct FixedState : IScrollState {
  int GetItemCount() const override { return items; }
  int GetVisibleRows() const override { return rows; }
  int GetSelectedIndex() const override { return selected; }
  int items = 30, rows = 5, selected = 10;
};

class ScrollBarExTest : public ControlPanelTest {
 protected:
  void TearDown() override {
    // The window is destroyed while the object still exists, and the object is freed before the
    // panel itself is torn down.
    if (bar->m_hWnd) bar->DestroyWindow();
    bar.reset();
    ControlPanelTest::TearDown();
  }
  std::unique_ptr<CSkinScrollBarEx> bar{new CSkinScrollBarEx};
};

TEST_F(ScrollBarExTest, ThumbMiddleSitsFourPixelsInsideItsCaps) {
  CSkinSliderItem record;
  // Each picture has its own colour, so every screen row checked below can be traced to the one
  // picture that drew it. The caps are 5 rows tall and the grip is 6.
  Copy(record.m_szThumbImage, Bitmap("middle.bmp", Solid(10, 1, kGreen)));
  Copy(record.m_szBarImage, Bitmap("track.bmp", Solid(12, 200, kBlack)));
  Copy(record.m_szFillImage, Bitmap("unused.bmp", Solid(12, 200, kCyan)));
  Copy(record.m_szSpareImages[0], Bitmap("up.bmp", Bmp24(10, 5, [](int x, int) {
         return x == 0 ? SKIN_COLOR_KEY : kRed;  // keyed: the track shows through
       })));
  Copy(record.m_szSpareImages[1], Bitmap("down.bmp", Solid(10, 5, kBlue)));
  Copy(record.m_szSpareImages[2], Bitmap("grip.bmp", Solid(10, 6, kYellow)));
  record.m_rcPosition = RECT{400, 10, 412, 210};
  // The bar takes over a static child, and LoadSkin moves it to the record's rectangle at 400,10.
  ASSERT_TRUE(bar->SubclassWindow(Child(WC_STATICW, 65535, SS_NOTIFY)));
  EXPECT_TRUE(bar->LoadSkin(&record, nullptr));
  EXPECT_FALSE(bar->IsWindowVisible());  // placed hidden; the list shows it
  FixedState state;
  bar->SetOwner(&state);
  // The owner is set before the bar is shown by hand, as its list would show it, so the paint has
  // a thumb to place.
  bar->ShowWindow(SW_SHOW);
  Run(0);
  bar->Redraw();
  // Selection 10: T = 57, L = 32. Rows of the bar, by picture.
  struct Row {
    int y;
    COLORREF colour;
  } rows[] = {
      {55, kBlack},    // track above the thumb
      {56, kRed},     // top cap from T - 1
      {60, kRed},     //
      {61, kGreen},   // middle from T + 4
      {64, kGreen},   //
      {65, kYellow},  // grip at T + (L - 16) / 2
      {71, kGreen},   //
      {83, kGreen},   // middle's L - 8 rows end at T + L - 5
      {84, kBlue},    // bottom cap
      {88, kBlue},    //
      {89, kBlack},
  };
  // Column 405 lies inside every picture, and y is offset by the bar's top of 10.
  for (const Row& r : rows) EXPECT_EQ(ScreenPixel(405, 10 + r.y), r.colour) << r.y;
  // This column falls on the top cap's keyed column, so the black track shows instead of red.
  EXPECT_EQ(ScreenPixel(401, 10 + 58), kBlack);  // the cap's key column
  Screenshot("scroll_bar_ex.png");
}

// ---- The level bar ------------------------------------------------------------------------------

class ProgressExTest : public ControlPanelTest {
 protected:
  void TearDown() override {
    if (bar->m_hWnd) bar->DestroyWindow();
    bar.reset();
    ControlPanelTest::TearDown();
  }
  // Each of the gauge's 40 columns: A or B for the fill's halves, . for the background.
  std::string Columns() {
    Run(0);
    std::string out;
    for (int x = 0; x < 40; ++x) {
      const COLORREF c = ScreenPixel(20 + x, 205);
      out += c == kGreen ? 'A' : c == kCyan ? 'B' : c == kBlack ? '.' : '?';
    }
    return out;
  }
  std::unique_ptr<CSkinProgressEx> bar{new CSkinProgressEx};
};

TEST_F(ProgressExTest, FillsAtFiftyHundredAndCharging) {
  const std::string a(40, 'A'), b(40, 'B'), none(40, '.'), half = std::string(20, 'A') + std::string(20, '.');
  // A 40-wide fill is one picture, and charging uses it too. An 80-wide fill holds two pictures:
  // 100 shows its left half and charging its cyan right half. Value 50 fills 20 of the 40 columns,
  // and -1 fills none.
  struct Case {
    int fillWidth, value;
    std::string columns;
  } cases[] = {
      {40, -1, none}, {40, 50, half}, {40, 100, a}, {40, SKIN_PROGRESS_CHARGING, a},
      {80, -1, none}, {80, 50, half}, {80, 100, a}, {80, SKIN_PROGRESS_CHARGING, b},  // the charging half
  };
  CSkinBitmapItem record;
  record.m_rcPosition = RECT{20, 200, 0, 0};
  Copy(record.m_szImage, Bitmap("gauge.bmp", Solid(40, 10, kBlack)));
  ASSERT_TRUE(bar->SubclassWindow(Child(u"BUTTON", 1040)));
  for (const Case& c : cases) {
    Copy(record.m_szMainImage,
         Bitmap("fill.bmp", Bmp24(c.fillWidth, 10, [](int x, int) { return x < 40 ? kGreen : kCyan; })));
    // The bar is hidden first, so the check after LoadSkin shows that loading makes it visible
    // again.
    bar->ShowWindow(SW_HIDE);
    bar->LoadSkin(&record, nullptr);
    EXPECT_TRUE(bar->IsWindowVisible());
    // Resets to the constructor's -1 so that each case begins as a new bar, whatever the previous
    // case left.
    bar->m_nValue = -1;  // a fresh bar
    bar->SetValue(c.value);
    EXPECT_EQ(Columns(), c.columns) << c.fillWidth << " wide at " << c.value;
  }
  Screenshot("progress_ex.png");
}

// ---- The slider ---------------------------------------------------------------------------------

class SliderExTest : public ControlPanelTest {
 protected:
  void SetUp() override {
    ControlPanelTest::SetUp();
    // The router's dispatcher threads wait on the device's clock: made once the device is.
    router = std::make_unique<CEventRouter>();
    g_pEventRouter = router.get();
    for (const char16_t* name : {u"slider_moving", u"slider_moved"}) {
      const std::string label = plat::ToUtf8(name);
      // Each delegate appends "name:argument " to events, so the string keeps the order in which
      // the router delivered them.
      router->Register(name, 0, new CFunctionDelegate([this, label](DWORD, EventArg arg) {
                         events += label + ":" + std::to_string(arg) + " ";
                       }));
    }
    record.m_rcPosition = RECT{50, 100, 0, 0};
    Copy(record.m_szBarImage, Bitmap("track.bmp", Solid(110, 13, kBlack)));
    Copy(record.m_szFillImage, Bitmap("fill.bmp", Solid(110, 13, kGreen)));
    // Only the first 10 columns of the strip are white, so a white pixel on screen marks the
    // thumb.
    Copy(record.m_szThumbImage, Bitmap("thumb.bmp", Bmp24(40, 13, [](int x, int) {
           return x < 10 ? kWhite : x < 20 ? kYellow : kBlack;
         })));
    // Control id 1003 is what the low 16 bits of every event argument must carry.
    ASSERT_TRUE(slider->SubclassWindow(Child(WC_STATICW, 1003, SS_NOTIFY)));
  }
  void TearDown() override {
    if (slider->m_hWnd) slider->DestroyWindow();
    slider.reset();
    // The slider is destroyed first, then the global pointer is cleared, and only then is the
    // router freed.
    g_pEventRouter = nullptr;
    router.reset();
    ControlPanelTest::TearDown();
  }
  CSkinSliderItem record;
  std::string events;
  std::unique_ptr<CEventRouter> router;
  std::unique_ptr<CSkinSliderEx> slider{new CSkinSliderEx};
};

TEST(SliderExArgTest, PositionHighControlIdLow) {
  struct Case {
    int pos, id;
    EventArg arg;
  } cases[] = {
      {40, 1003, 40 * 65536 + 1003},
      {0, 1003, 1003},
      {100, 1004, 100 * 65536 + 1004},
      {-1, 5, 0xFFFF0005u},  // a negative position keeps to 32 bits
  };
  for (const Case& c : cases) EXPECT_EQ(CSkinSliderEx::MakeEventArg(c.pos, c.id), c.arg) << c.pos << "," << c.id;
}

TEST_F(SliderExTest, DragFiresMovingAndMovedWithPositionAndId) {
  slider->LoadSkin(&record, nullptr);
  Run(0);
  // Thumb 10 wide: position 40 is the pixel 40/100 x 100 + 5 = 45.
  ASSERT_EQ(slider->PosToPixel(40), 45);
  plat::user::InjectTouch(plat::user::Touch::Down, 50 + 45, 106);
  plat::user::InjectTouch(plat::user::Touch::Up, 50 + 45, 106);
  Run(0);
  // 40 × 65536 + 1003 = 2622443, and both events carry it because the pen did not move between
  // down and up.
  const std::string arg = std::to_string(40 * 65536 + 1003);
  EXPECT_EQ(events, "slider_moving:" + arg + " slider_moved:" + arg + " ");
  EXPECT_EQ(slider->GetPos(), 40);
}

TEST_F(SliderExTest, DisplayOnlyShowsItsValueAndIgnoresTaps) {
  record.m_bDisplayOnly = TRUE;  // what the player sets on the loading bar
  slider->LoadSkin(&record, nullptr);
  EXPECT_TRUE(slider->m_bDisplayOnly);
  // SetPos is not pen input, so a display-only slider still moves to 80 and paints its fill, thumb
  // and track at the columns checked.
  slider->SetPos(80);
  Run(0);
  EXPECT_EQ(ScreenPixel(50 + 20, 106), kGreen);       // fill left of the thumb
  EXPECT_EQ(ScreenPixel(50 + 85, 106), kWhite);       // the thumb at 80
  EXPECT_EQ(ScreenPixel(50 + 100, 106), kBlack);       // track right of it
  // A tap on the fill must change nothing: no event, no new position, no drag and no capture.
  Tap(50 + 20, 106);
  EXPECT_EQ(events, "");
  EXPECT_EQ(slider->GetPos(), 80);
  EXPECT_FALSE(slider->m_bDragging);
  EXPECT_NE(::GetCapture(), slider->m_hWnd);
  Screenshot("slider_ex.png");
}

// ---- The button ---------------------------------------------------------------------------------

// Quarters: normal blue, pressed or checked yellow, disabled black, shape with a keyed
// top-left corner.
std::string ButtonStrip() {
  // The quarter from x 60 on is the shape, and only its 4 × 4 top-left corner is keyed; every
  // other pixel of it is white.
  return Bmp24(80, 20, [](int x, int y) {
    if (x >= 60) return x < 64 && y < 4 ? SKIN_COLOR_KEY : kWhite;
    return x < 20 ? kBlue : x < 40 ? kYellow : kBlack;
  });
}

class ButtonExTest : public ControlPanelTest {
 protected:
  void SetUp() override {
    ControlPanelTest::SetUp();
    record.m_rcPosition = RECT{200, 100, 0, 0};
    Copy(record.m_szImage, Bitmap("button.bmp", ButtonStrip()));
    ASSERT_TRUE(button->SubclassWindow(Child(u"BUTTON", 1020)));
    button->LoadSkin(&record, nullptr);
    Run(0);
    // The messages from creating and skinning the button are dropped, so each test sees only those
    // of its own taps.
    seen.clear();
  }
  void TearDown() override {
    if (button->m_hWnd) button->DestroyWindow();
    button.reset();
    ControlPanelTest::TearDown();
  }
  CSkinButtonItem record;
  std::unique_ptr<CSkinButtonEx> button{new CSkinButtonEx};
};

TEST_F(ButtonExTest, EachPressSendsOneClickSoundBeforeItsClick) {
  RECT r;
  button->GetWindowRect(&r);
  EXPECT_EQ(r.right - r.left, 20);  // a quarter of the strip
  EXPECT_EQ(r.bottom - r.top, 20);
  // 210,110 is the centre of the 20 × 20 button at 200,100.
  for (int i = 0; i < 3; ++i) Tap(210, 110);
  const std::vector<UINT> want = {WM_PAGE_CLICK_SOUND, WM_COMMAND, WM_PAGE_CLICK_SOUND,
                                  WM_COMMAND,          WM_PAGE_CLICK_SOUND, WM_COMMAND};
  EXPECT_EQ(Messages(), want);
  for (const panelfx::Seen& s : seen) {
    // Neither parameter of the sound request carries anything.
    if (s.msg == WM_PAGE_CLICK_SOUND) {
      EXPECT_EQ(s.wParam | static_cast<WPARAM>(s.lParam), 0u);
    }
    if (s.msg == WM_COMMAND) {
      EXPECT_EQ(LOWORD(s.wParam), 1020);
    }
  }
  seen.clear();
  Tap(201, 101);  // the keyed corner is outside the button's shape: the panel has the tap
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(ButtonExTest, ToggleAlternatesBetweenNormalAndCheckedPictures) {
  button->SetToggle(TRUE);
  EXPECT_EQ(ScreenPixel(210, 110), kBlue);
  const bool checked[] = {true, false, true, false};
  // Each tap on a toggle flips the check, and the picture follows it: yellow when checked, blue
  // when not.
  for (bool want : checked) {
    Tap(210, 110);
    EXPECT_EQ(button->IsChecked() != FALSE, want);
    EXPECT_EQ(ScreenPixel(210, 110), want ? kYellow : kBlue);
  }
  // After four taps the check is off, and as a plain button a tap must not set it again.
  button->SetToggle(FALSE);
  Tap(210, 110);
  EXPECT_FALSE(button->IsChecked());
  button->EnableWindow(FALSE);
  Run(0);
  // A disabled button shows the third quarter, which is black.
  EXPECT_EQ(ScreenPixel(210, 110), kBlack);
  Screenshot("button_ex.png");
}

// ---- The label ----------------------------------------------------------------------------------

class LabelExTest : public ControlPanelTest {
 protected:
  void TearDown() override {
    if (label->m_hWnd) label->DestroyWindow();
    label.reset();
    ControlPanelTest::TearDown();
  }
  std::unique_ptr<CSkinLabelEx> label{new CSkinLabelEx};
};

TEST_F(LabelExTest, FacesFromTheRecordOrTahoma) {
  // The constructor's Latin face, before any record is loaded.
  EXPECT_EQ(label->m_strLatinFace, CString(u"Tahoma"));
  CSkinLabelItem record;
  record.m_rcPosition = RECT{10, 10, 200, 40};
  record.m_nFontSize = 18;
  // The record's empty face name keeps Tahoma.
  label->LoadSkin(&record);
  EXPECT_EQ(label->m_strLatinFace, CString(u"Tahoma"));
  EXPECT_EQ(label->m_strCjkFace, CString(u"MS Ming"));
  Copy(record.m_szFontName, u"Verdana");
  label->LoadSkin(&record);
  EXPECT_EQ(label->m_strLatinFace, CString(u"Verdana"));
  EXPECT_EQ(label->m_nFontSize, 18);
}

TEST_F(LabelExTest, TapsReachTheParentAndDestroyStopsPaging) {
  CSkinLabelItem record;
  record.m_rcPosition = RECT{10, 10, 110, 40};
  record.m_crColor = kWhite;
  record.m_nFontSize = 16;
  ASSERT_TRUE(label->SubclassWindow(Child(u"BUTTON", 1030)));
  label->LoadSkin(&record);
  CDibImage page;
  ASSERT_TRUE(page.LoadBmpFile(Bitmap("page.bmp", Solid(480, 272, kBlue)).c_str()));
  Run(0);
  // The label covers 10,10 to 110,40 of a blue page. The crop succeeds, and the label invalidates
  // nothing itself.
  label->SetBackgroundBitmap(&page);
  EXPECT_EQ(label->m_bHasBackground, 1);
  EXPECT_FALSE(::GetUpdateRect(label->m_hWnd, nullptr, FALSE));  // the page invalidates
  // Text too long to show at once starts the paging timer, which the destroy must stop.
  label->SetText(u"A title far too long for the label to show in one piece");
  EXPECT_NE(label->m_nTimer, 0u);
  Run(0);
  seen.clear();
  // 50,20 lies inside the label, and only messages with lParam -1 count as the label's forwarded
  // ones.
  Tap(50, 20);
  std::vector<UINT> forwarded;
  for (const panelfx::Seen& s : seen)
    if (s.lParam == -1) forwarded.push_back(s.msg);
  EXPECT_EQ(forwarded, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  Screenshot("label_ex.png");
  ::DestroyWindow(label->m_hWnd);  // the window, not the object's destroy operation
  // OnDestroy ran as the window was destroyed: the timer is cleared and the Latin font released.
  EXPECT_EQ(label->m_nTimer, 0u);
  EXPECT_EQ(label->m_hFontLatin, nullptr);
}

}  // namespace
