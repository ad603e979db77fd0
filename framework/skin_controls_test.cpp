// The skinned controls on a virtual-time device: what they draw, the messages they send
// their owner, and the geometry they share with the video player.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gdi/screen.h"
#include "skin_controls.h"
#include "testing/device_test.h"
#include "testing/message_loop.h"
#include "user/input.h"

namespace {

using plat::testing::DeviceTest;
using plat::user::InjectTouch;
using plat::user::Touch;

// ---- Bitmaps written by the tests ----------------------------------------------------------------

void Put16(std::string& s, unsigned v) {
  // Writes the low byte first, so Put16(s, 0x1234) appends 0x34 then 0x12, the little-endian order
  // every BMP field uses.
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
// A 32-bit value goes out as its low half, then its high half, so the four bytes are little-endian
// as a whole.
void Put32(std::string& s, unsigned v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// The pixel depths the region test walks through; MakeBmp can write each of them.
enum class Format { Pal1, Pal4, Pal8, Rgb555, Rgb565, Rgb24, Rgb32 };

// Pairs a format with the label printed when a check fails and with its bits per pixel, which
// MakeBmp looks up.
struct FormatInfo {
  Format format;
  const char* name;
  int bpp;
};
// Adding a format here puts it in RegionFromStripsOfEveryDepth as well, because that test loops
// over this whole table.
const FormatInfo kFormats[] = {
    {Format::Pal1, "1-bit", 1},     {Format::Pal4, "4-bit", 4},     {Format::Pal8, "8-bit", 8},
    {Format::Rgb555, "16-bit 555", 16}, {Format::Rgb565, "16-bit 565", 16}, {Format::Rgb24, "24-bit", 24},
    {Format::Rgb32, "32-bit", 32},
};

// A bottom-up BMP whose pixel (x, y from the top) has colour pixel(x, y). Palette formats
// carry the colours the picture uses (at most 2 for 1 bit).
std::string MakeBmp(int w, int h, Format f, const std::function<COLORREF(int, int)>& pixel) {
  // Stays 24 only if the format is missing from the table.
  int bpp = 24;
  for (const FormatInfo& i : kFormats)
    if (i.format == f) bpp = i.bpp;
  // The palette keeps colours in the order they are first met, scanning from the top row, left to
  // right. A colour's palette index is its position in this list, so index 0 is the top-left
  // pixel's colour.
  std::vector<COLORREF> palette;
  if (bpp <= 8) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (std::find(palette.begin(), palette.end(), pixel(x, y)) == palette.end()) palette.push_back(pixel(x, y));
  }
  // Each row is padded up to a whole number of 4-byte words. A 317-pixel 24-bit row needs 951
  // bytes: (7608 + 31) / 32 = 238 words, which is 952 bytes. A 32-pixel 1-bit row fits in 4 bytes.
  const int rowBytes = ((w * bpp + 31) / 32) * 4;
  // Only 5-6-5 needs explicit channel masks. A plain 16-bit BI_RGB bitmap is read as 5-5-5.
  const bool masks = f == Format::Rgb565;
  // Palette formats get the full 2^bpp entries of 4 bytes each (256 for 8 bits). 5-6-5 gets three
  // DWORD masks, and the other formats get no table.
  const int table = bpp <= 8 ? (1 << bpp) : (masks ? 3 : 0);
  // The pixels start after the 14-byte file header, the 40-byte info header and the table. For 4
  // bits that is 14 + 40 + 16·4 = 118.
  const int offset = 14 + 40 + table * 4;
  // File header: signature, total size, two reserved words, then the offset of the pixels.
  std::string s = "BM";
  Put32(s, static_cast<unsigned>(offset + rowBytes * h));
  Put32(s, 0);
  Put32(s, static_cast<unsigned>(offset));
  // BITMAPINFOHEADER. The height is positive, so the rows are stored bottom-up. 2835 pixels per
  // metre is about 72 dpi.
  Put32(s, 40);
  Put32(s, static_cast<unsigned>(w));
  Put32(s, static_cast<unsigned>(h));
  Put16(s, 1);
  Put16(s, static_cast<unsigned>(bpp));
  Put32(s, masks ? BI_BITFIELDS : BI_RGB);
  Put32(s, static_cast<unsigned>(rowBytes * h));
  Put32(s, 2835);
  Put32(s, 2835);
  // A used-colour count of 0 tells readers the table holds all 2^bpp entries, which is why the
  // palette is written at full size even when few colours are used.
  Put32(s, 0);
  Put32(s, 0);
  // Palette entries are blue, green, red, then a zero byte. Slots past the colours actually used
  // stay black.
  if (bpp <= 8) {
    for (int i = 0; i < table; ++i) {
      COLORREF c = i < static_cast<int>(palette.size()) ? palette[i] : 0;
      s += static_cast<char>(GetBValue(c));
      s += static_cast<char>(GetGValue(c));
      s += static_cast<char>(GetRValue(c));
      s += '\0';
    }
  } else if (masks) {
    // The red, green and blue masks of the 5-6-5 layout.
    Put32(s, 0xF800);
    Put32(s, 0x07E0);
    Put32(s, 0x001F);
  }
  // Rows are written from the bottom one up, to match the positive height.
  for (int y = h - 1; y >= 0; --y) {
    // The row starts zeroed, so the padding stays zero and the index bits ORed in below land on
    // clean bytes.
    std::string row(static_cast<size_t>(rowBytes), '\0');
    for (int x = 0; x < w; ++x) {
      COLORREF c = pixel(x, y);
      BYTE r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
      if (bpp <= 8) {
        // Indices are packed from the most significant bit. At 4 bits, x = 0 shifts by 4 into the
        // high nibble and x = 1 shifts by 0 into the low nibble. At 1 bit, x = 0 goes to bit 7.
        int index = static_cast<int>(std::find(palette.begin(), palette.end(), c) - palette.begin());
        int bit = x * bpp;
        row[static_cast<size_t>(bit / 8)] |= static_cast<char>(index << (8 - bpp - bit % 8));
      } else if (f == Format::Rgb555 || f == Format::Rgb565) {
        // Each channel is truncated to its top bits. In 5-6-5, green keeps 6 bits, so RGB(255, 0,
        // 255) becomes 0xF800 | 0x1F = 0xF81F.
        unsigned v = f == Format::Rgb555 ? ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
                                         : ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        // 16-bit pixels are stored low byte first.
        row[static_cast<size_t>(2 * x)] = static_cast<char>(v & 0xFF);
        row[static_cast<size_t>(2 * x + 1)] = static_cast<char>(v >> 8);
      } else {
        // 24- and 32-bit pixels are stored blue, green, red. The fourth byte of a 32-bit pixel
        // stays zero.
        size_t at = static_cast<size_t>(x * (bpp / 8));
        row[at] = static_cast<char>(b);
        row[at + 1] = static_cast<char>(g);
        row[at + 2] = static_cast<char>(r);
      }
    }
    s += row;
  }
  return s;
}

// A one-colour 24-bit bitmap, used for tracks, backgrounds and caps whose content no check looks
// at beyond their colour.
std::string Solid(int w, int h, COLORREF c) { return MakeBmp(w, h, Format::Rgb24, [c](int, int) { return c; }); }

// ---- The window the controls live in -------------------------------------------------------------

struct Seen {
  // One message as the panel received it. t is the tick count at arrival, which Timeline turns
  // into milliseconds since the start of a case.
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  DWORD t;
};

// PanelProc is a plain window procedure with no object behind it, so it reaches the fixture's
// vectors and the background through these pointers. SetUp sets them and TearDown clears them.
std::vector<Seen>* g_seen = nullptr;
std::vector<std::u16string>* g_rows = nullptr;
CDibImage* g_background = nullptr;  // what the panel paints, when set

// The owner messages the controls send or post that the checks look at. Everything else passes
// unrecorded.
bool Recorded(UINT m) {
  return m == WM_PLAY_CLICK_SOUND || m == WM_COMMAND || m == WM_SKIN_BUTTON_REPEAT || m == WM_SKIN_BUTTON_REPEAT_END ||
         m == WM_SKIN_SLIDER_MOVING || m == WM_SKIN_SLIDER_RELEASED || m == WM_SKINLIST_SCROLLED ||
         m == WM_LBUTTONDOWN || m == WM_LBUTTONUP;
}

LRESULT CALLBACK PanelProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // A message is recorded on arrival, before any handling, whether it was sent or posted.
  if (g_seen && Recorded(m)) g_seen->push_back(Seen{m, w, l, GetTickCount()});
  // The owner-data list asks its parent for each row's text. The answer comes from g_rows when the
  // index is in range and is cut to the caller's buffer size by lstrcpynW. Otherwise the text is
  // left as it was.
  if (m == WM_NOTIFY) {
    auto* di = reinterpret_cast<NMLVDISPINFOW*>(l);
    if (di->hdr.code == LVN_GETDISPINFOW && (di->item.mask & LVIF_TEXT) && g_rows && di->item.iItem >= 0 &&
        di->item.iItem < static_cast<int>(g_rows->size())) {
      lstrcpynW(di->item.pszText, (*g_rows)[static_cast<size_t>(di->item.iItem)].c_str(), di->item.cchTextMax);
    }
    return 0;
  }
  // The panel's own paint: the picture in g_background when one is set, or else a dark fill. The
  // label and list checks compare against what this leaves on the screen.
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    if (g_background) {
      g_background->Draw(dc, 0, 0);
    } else {
      HBRUSH b = CreateSolidBrush(RGB(40, 40, 48));
      FillRect(dc, &rc, b);
      DeleteObject(b);
    }
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// A 480 x 272 panel at the screen origin as the application's main window, so window, client and
// screen coordinates coincide for InjectTouch and ScreenPixel.
class SkinControlsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    g_seen = &seen;
    g_rows = &rows;
    // These globals outlive a test, and a case that ends mid-press would otherwise leave the next
    // test starting with a finger or key marked down.
    g_bTouchButtonHeld = g_bHardKeyHeld = FALSE;
    WNDCLASSW wc{};
    wc.lpfnWndProc = PanelProc;
    wc.lpszClassName = u"SkinPanel";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // The application object is made before the panel, so the panel can become its main window.
    // GetAppMainWnd then finds the window that receives the click-sound message.
    app = std::make_unique<CWinApp>(u"SkinTest");
    HWND h = CreateWindowExW(0, u"SkinPanel", u"Panel", WS_POPUP | WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    panel = std::make_unique<CWnd>();
    panel->Attach(h);
    app->m_pMainWnd = panel.get();
    // Lets the creation and first-paint messages run before a test adds controls.
    Run(0);
  }
  void TearDown() override {
    // The handle is taken out of the CWnd before it is destroyed. The main-window pointer is then
    // cleared before the CWnd and the application are freed, so the application never holds a
    // freed window.
    if (panel && panel->m_hWnd) {
      HWND h = panel->Detach();
      DestroyWindow(h);
    }
    if (app) app->m_pMainWnd = nullptr;
    panel.reset();
    app.reset();
    g_seen = nullptr;
    g_rows = nullptr;
    g_background = nullptr;
    DeviceTest::TearDown();
  }

  // Lets ms of the device's virtual time pass while messages and timers are handled. The
  // millisecond offsets in the timelines rest on this.
  void Run(DWORD ms) { plat::testing::RunMessages(ms); }

  // The id is passed as the menu handle, as child windows take it. The 10 x 10 default is replaced
  // once LoadSkin moves and sizes the control.
  HWND Child(const char16_t* cls, int id, DWORD style, RECT r = RECT{0, 0, 10, 10}) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, panel->m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                           nullptr, nullptr);
  }
  // Writes a bitmap below \Skin and returns its device path.
  std::u16string Bitmap(const std::string& name, const std::string& bytes) {
    // The host file lands under Skin, and the control loads it through the returned device path
    // with backslashes.
    WriteHostFile("Skin/" + name, bytes);
    return u"\\Skin\\" + plat::FromUtf8(name);
  }
  // The recorded messages of one kind, in arrival order.
  std::vector<Seen> Of(UINT msg) const {
    std::vector<Seen> out;
    for (const Seen& s : seen)
      if (s.msg == msg) out.push_back(s);
    return out;
  }
  // The recorded owner messages as "name@ms" after `since`.
  std::string Timeline(DWORD since) const {
    std::ostringstream out;
    for (const Seen& s : seen) {
      const char* name = nullptr;
      switch (s.msg) {
        case WM_PLAY_CLICK_SOUND: name = "click-sound"; break;
        case WM_COMMAND: name = HIWORD(s.wParam) == BN_CLICKED ? "clicked" : nullptr; break;
        case WM_SKIN_BUTTON_REPEAT: name = "repeat"; break;
        case WM_SKIN_BUTTON_REPEAT_END: name = "repeat-end"; break;
        default: break;
      }
      if (name) out << (out.tellp() > 0 ? " " : "") << name << "@" << (s.t - since);
    }
    return out.str();
  }
  // Reads the composed device screen, so it shows whatever window ended up on top at that pixel.
  COLORREF ScreenPixel(int x, int y) { return plat::gdi::Screen::Current().GetPixel(x, y); }
  // A fingerprint of the screen pixels of a rectangle.
  std::string ScreenArea(RECT r) {
    // The string is only compared for equality, so any change to any pixel of the rectangle makes
    // two fingerprints differ.
    std::string s;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) s += std::to_string(ScreenPixel(x, y)) + ",";
    return s;
  }

  std::vector<Seen> seen;
  std::vector<std::u16string> rows;
  std::unique_ptr<CWinApp> app;
  std::unique_ptr<CWnd> panel;
};

// A 32-bit DIB section to draw into and read back exactly.
struct Canvas {
  // The negative height makes the DIB top-down, so At(x, y) counts y from the top like the
  // controls do. The fill colour is one no case draws, so pixels a control leaves alone stand out.
  Canvas(int w, int h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
    RECT r{0, 0, w, h};
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  // The old bitmap goes back in before the DIB is deleted, since GDI will not delete a bitmap
  // still selected into a DC.
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  void* bits = nullptr;
};

// ---- Regions from strips of every depth ----------------------------------------------------------

// The shape quarter of a 4 x 8-pixel strip: magenta in two corners, the rest opaque.
bool ShapeKeyed(int x, int y) { return (x < 2 && y < 2) || (x >= 6 && y >= 4); }
// A 32 x 6 strip: columns 0 to 23 are three 8-wide quarters of red, green and blue, and columns 24
// to 31 hold the keyed shape on blue. With twoColours the first three quarters are blue too, so
// the 1-bit picture needs only the key and blue.
COLORREF StripPixel(int x, int y, bool twoColours) {
  if (x < 24 && !twoColours) return x < 8 ? RGB(255, 0, 0) : x < 16 ? RGB(0, 255, 0) : RGB(0, 0, 255);
  return x >= 24 && ShapeKeyed(x - 24, y) ? SKIN_COLOR_KEY : RGB(0, 0, 255);
}

// For each depth, the region is built from the fourth quarter alone and comes back in that
// quarter's own coordinates. So x runs from 0 to 7 here, and the box ending at 8 shows no columns
// before 24 were taken in.
TEST_F(SkinControlsTest, RegionFromStripsOfEveryDepth) {
  for (const FormatInfo& f : kFormats) {
    const bool twoColours = f.format == Format::Pal1;
    std::u16string path =
        Bitmap("strip.bmp", MakeBmp(32, 6, f.format, [twoColours](int x, int y) { return StripPixel(x, y, twoColours); }));
    CDibImage strip;
    ASSERT_TRUE(strip.LoadBmpFile(path.c_str())) << f.name;
    RECT shape{24, 0, 32, 6};
    HRGN region = CreateRegionFromBitmap(strip, SKIN_COLOR_KEY, &shape);
    ASSERT_NE(region, nullptr) << f.name;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(PtInRegion(region, x, y) != FALSE, !ShapeKeyed(x, y)) << f.name << " at " << x << "," << y;
    RECT box;
    GetRgnBox(region, &box);
    EXPECT_EQ(box.right, 8) << f.name;  // nothing from outside the quarter
    DeleteObject(region);
  }
  CDibImage empty;
  // An image with no pixels yields no region rather than an empty one.
  EXPECT_EQ(CreateRegionFromBitmap(empty, SKIN_COLOR_KEY), nullptr);
}

// ---- Button --------------------------------------------------------------------------------------

class SkinButtonTest : public SkinControlsTest {
 protected:
  // The strip is 480 x 62: red, green and blue quarters, then a white shape quarter whose top-left
  // 10 x 10 is keyed. The element's right and bottom (116, 56) differ from the 120 x 62 that the
  // first test expects, so the size comes from the strip.
  void SetUp() override {
    SkinControlsTest::SetUp();
    element.m_rcPosition = RECT{180, 178, 116, 56};
    std::u16string path = Bitmap("play.bmp", MakeBmp(480, 62, Format::Rgb24, [](int x, int y) {
                                   if (x < 120) return RGB(255, 0, 0);
                                   if (x < 240) return RGB(0, 255, 0);
                                   if (x < 360) return RGB(0, 0, 255);
                                   return (x - 360 < 10 && y < 10) ? SKIN_COLOR_KEY : RGB(255, 255, 255);
                                 }));
    wcscpy_s(element.m_szImage, path.c_str());
    // A standard push button is taken over. The first test expects BS_OWNERDRAW on it once the
    // skin is loaded.
    ASSERT_TRUE(button.SubclassWindow(Child(WC_BUTTONW, 7, BS_PUSHBUTTON)));
    button.LoadSkin(&element);
    Run(10);
  }
  void TearDown() override {
    // The window goes before the object that subclasses it.
    if (button.m_hWnd) button.DestroyWindow();
    owned.reset();
    SkinControlsTest::TearDown();
  }
  CSkinButtonElement element;
  // Freed before the device goes, with the bitmaps it holds.
  std::unique_ptr<CSkinButton> owned{new CSkinButton};
  CSkinButton& button{*owned};
};

// (182, 180) is (2, 2) inside the button, in the keyed corner, so it lies outside the window
// region and the tap never reaches the button.
TEST_F(SkinButtonTest, TakesItsSizeFromTheStripAndItsShapeFromTheFourthQuarter) {
  RECT r;
  button.GetWindowRect(&r);
  EXPECT_EQ(r.left, 180);
  EXPECT_EQ(r.top, 178);
  EXPECT_EQ(r.right - r.left, 120);
  EXPECT_EQ(r.bottom - r.top, 62);
  EXPECT_NE(button.GetStyle() & BS_OWNERDRAW, 0u);
  EXPECT_EQ(ScreenPixel(200, 200), RGB(255, 0, 0));  // normal look
  // A tap on the magenta corner misses the button: no click sound.
  InjectTouch(Touch::Down, 182, 180);
  InjectTouch(Touch::Up, 182, 180);
  Run(10);
  EXPECT_TRUE(Of(WM_PLAY_CLICK_SOUND).empty());
}

// The checks here expect a checked button to draw the second, green quarter and a disabled one the
// third, blue quarter, even while it is checked.
TEST_F(SkinButtonTest, DisabledCheckedButtonDrawsTheDisabledQuarter) {
  button.m_bChecked = TRUE;
  button.Redraw();
  EXPECT_EQ(ScreenPixel(200, 200), RGB(0, 255, 0));
  button.EnableWindow(FALSE);
  Run(10);
  EXPECT_EQ(ScreenPixel(200, 200), RGB(0, 0, 255));
}

// (240, 210) is (60, 32) inside the button, clear of the keyed corner. A plain press clicks on
// release. An auto-repeat press released before 1,000 ms still clicks. One held longer posts
// repeats every 200 ms from 1,000 ms on, and its release ends them with repeat-end instead of a
// click.
TEST_F(SkinButtonTest, PressSequences) {
  struct Case {
    const char* what;
    BOOL autoRepeat;
    DWORD hold;
    const char* timeline;
  } cases[] = {
      {"plain press", FALSE, 1500, "click-sound@0 clicked@1500"},
      {"released before the first repeat", TRUE, 999, "click-sound@0 clicked@999"},
      {"held 1,500 ms", TRUE, 1500, "click-sound@0 repeat@1000 repeat@1200 repeat@1400 repeat-end@1500"},
  };
  for (const Case& c : cases) {
    seen.clear();
    button.m_bAutoRepeat = c.autoRepeat;
    const DWORD start = GetTickCount();
    InjectTouch(Touch::Down, 240, 210);
    Run(0);
    // The press is drawn at once in the second quarter, before any time passes.
    EXPECT_EQ(button.m_nState, 2) << c.what;
    EXPECT_TRUE(g_bTouchButtonHeld) << c.what;
    EXPECT_EQ(ScreenPixel(240, 210), RGB(0, 255, 0)) << c.what;
    Run(c.hold);
    InjectTouch(Touch::Up, 240, 210);
    Run(0);
    EXPECT_EQ(Timeline(start), c.timeline) << c.what;
    EXPECT_EQ(button.m_nState, 1) << c.what;
    EXPECT_FALSE(g_bTouchButtonHeld) << c.what;
    for (const Seen& s : Of(WM_SKIN_BUTTON_REPEAT)) {
      EXPECT_EQ(s.wParam, 7u);
      EXPECT_EQ(s.lParam, 200);
    }
    // 600 ms is longer than the repeat interval, so a timer surviving the release would add a
    // repeat to the timeline.
    Run(600);  // the timer is gone with the release
    EXPECT_EQ(Timeline(start), c.timeline) << c.what;
  }
}

// Each part resets what it changed before the next one, because the same button and globals carry
// over.
TEST_F(SkinButtonTest, TouchAndHardwareKeysKeepApart) {
  // A real press while a hardware key is held is ignored entirely.
  g_bHardKeyHeld = TRUE;
  InjectTouch(Touch::Down, 240, 210);
  InjectTouch(Touch::Up, 240, 210);
  Run(10);
  EXPECT_EQ(button.m_nState, 1);
  EXPECT_EQ(Timeline(0), "");
  g_bHardKeyHeld = FALSE;

  // A synthetic release during a real touch press is ignored; the real one counts.
  InjectTouch(Touch::Down, 240, 210);
  Run(0);
  // Flags of -1 mark a simulated release, and one arriving during a finger press leaves the button
  // down.
  button.SendMessage(WM_LBUTTONUP, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(button.m_nState, 2);
  InjectTouch(Touch::Up, 240, 210);
  Run(0);
  EXPECT_EQ(button.m_nState, 1);

  // Synthetic presses (the owners' hardware keys) play the click too.
  seen.clear();
  // A simulated press does not set the finger's global mark, yet it still plays one click sound.
  button.SendMessage(WM_LBUTTONDOWN, static_cast<WPARAM>(-1), 0);
  EXPECT_FALSE(g_bTouchButtonHeld);
  button.SendMessage(WM_LBUTTONUP, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(Of(WM_PLAY_CLICK_SOUND).size(), 1u);

  // A toggle flips on each release that clicks; one dragged off the button clicks
  // nothing and leaves the check as it was.
  button.m_nType = 1;
  InjectTouch(Touch::Down, 240, 210);
  InjectTouch(Touch::Up, 240, 210);
  Run(0);
  EXPECT_TRUE(button.m_bChecked);
  seen.clear();
  InjectTouch(Touch::Down, 240, 210);
  // The pen leaves the button before lifting, so the release misses it and the toggle keeps its
  // check.
  InjectTouch(Touch::Move, 100, 100);
  InjectTouch(Touch::Up, 100, 100);
  Run(0);
  EXPECT_TRUE(button.m_bChecked);
  EXPECT_EQ(Timeline(0).find("clicked"), std::string::npos);
}

// A press whose release can no longer come to the button ends at once: drawn up, no click,
// the finger's mark cleared, a repeat closed as a release closes it. The late release does
// nothing, a toggle's check included, and the next press and release click as ever,
// flipping a toggle once.
TEST_F(SkinButtonTest, APressEndsWhenItsReleaseCanNoLongerComeToTheButton) {
  const struct {
    const char* what;
    std::function<void(CSkinButton&, HWND panel)> cut, restore;
  } cuts[] = {
      {"another window takes the capture", [](CSkinButton&, HWND panel) { SetCapture(panel); },
       [](CSkinButton&, HWND) { ReleaseCapture(); }},
      {"the button is disabled", [](CSkinButton& b, HWND) { b.EnableWindow(FALSE); },
       [](CSkinButton& b, HWND) { b.EnableWindow(TRUE); }},
      {"the button is hidden", [](CSkinButton& b, HWND) { b.ShowWindow(SW_HIDE); },
       [](CSkinButton& b, HWND) { b.ShowWindow(SW_SHOW); }},
      {"its window ends the presses in it", [](CSkinButton&, HWND panel) { EndButtonPressIn(panel); },
       [](CSkinButton&, HWND) {}},
  };
  const struct {
    const char* how;
    bool touch;
    int type;
    BOOL autoRepeat;
    DWORD hold;
    // With a repeat, the cut at 1,100 ms closes it at once, after the single repeat at 1,000 ms.
    const char* timeline;  // up to the late release
  } presses[] = {
      {"finger", true, 0, FALSE, 300, "click-sound@0"},
      {"key", false, 0, FALSE, 300, "click-sound@0"},
      {"finger repeating", true, 0, TRUE, 1100, "click-sound@0 repeat@1000 repeat-end@1100"},
      {"finger on a toggle", true, 1, FALSE, 300, "click-sound@0"},
  };
  for (const auto& cut : cuts)
    for (const auto& p : presses) {
      SCOPED_TRACE(std::string(cut.what) + ", " + p.how);
      seen.clear();
      button.m_nType = p.type;
      button.m_bChecked = FALSE;
      button.m_bAutoRepeat = p.autoRepeat;
      const DWORD start = GetTickCount();
      if (p.touch)
        InjectTouch(Touch::Down, 240, 210);
      else
        button.SendMessage(WM_LBUTTONDOWN, static_cast<WPARAM>(-1), 0);
      Run(p.hold);
      ASSERT_EQ(button.m_nState, 2);
      cut.cut(button, panel->m_hWnd);
      Run(0);
      EXPECT_EQ(button.m_nState, 1);
      EXPECT_FALSE(g_bTouchButtonHeld);
      // The restore comes before the colour check, because a disabled button draws the blue
      // quarter and a hidden one shows nothing.
      cut.restore(button, panel->m_hWnd);
      Run(0);
      EXPECT_EQ(ScreenPixel(240, 210), RGB(255, 0, 0)) << "drawn up";
      // The release that comes late clicks nothing.
      if (p.touch)
        InjectTouch(Touch::Up, 240, 210);
      else
        button.SendMessage(WM_LBUTTONUP, static_cast<WPARAM>(-1), 0);
      // Long enough for a repeat timer that outlived the cut to post something.
      Run(600);
      EXPECT_EQ(Timeline(start), p.timeline);
      EXPECT_FALSE(button.m_bChecked);
      // The next press acts at once.
      seen.clear();
      const DWORD next = GetTickCount();
      InjectTouch(Touch::Down, 240, 210);
      InjectTouch(Touch::Up, 240, 210);
      Run(0);
      // Down and up are injected with no time between them, so the sound and the click both land
      // at offset 0.
      EXPECT_EQ(Timeline(next), "click-sound@0 clicked@0");
      // Only a toggle ends checked, flipped once by this click after the late release left it
      // unchecked.
      EXPECT_EQ(button.m_bChecked, p.type == 1);
    }
}

// ---- Level bar and cover view ------------------------------------------------------------------

COLORREF FillColumn(int x) { return RGB(x, 200, 255 - x); }

// The gauge is 40 wide and the fill 80. The cases expect 50 to show 20 columns and 100 to show all
// 40 from column 0. Values past 100, however large, show fill columns 40 to 79. Values of -1 and 0
// show none. A 30-wide fill shows only its 30 columns, the rest staying background.
TEST_F(SkinControlsTest, LevelBarShowsColumnsOfItsFill) {
  CSkinButtonElement e;
  wcscpy_s(e.m_szImage, Bitmap("bg.bmp", Solid(40, 30, RGB(90, 90, 90))).c_str());
  wcscpy_s(e.m_szMainImage,
           Bitmap("fill.bmp", MakeBmp(80, 30, Format::Rgb24, [](int x, int) { return FillColumn(x); })).c_str());
  std::u16string narrow = Bitmap("narrow.bmp", MakeBmp(30, 30, Format::Rgb24, [](int x, int) { return FillColumn(x); }));
  struct Case {
    int value;
    bool narrowFill;
    int shown;   // columns of the fill shown from the left
    int source;  // the fill column shown at x = 0
  } cases[] = {
      {50, false, 20, 0},  {100, false, 40, 0}, {255, false, 40, 40}, {-1, false, 0, 0},
      {0, false, 0, 0},    {2000000000, false, 40, 40}, {255, true, 30, 0},
  };
  for (const Case& c : cases) {
    // The narrow fill replaces the wide one for good, so that case has to stay last.
    if (c.narrowFill) wcscpy_s(e.m_szMainImage, narrow.c_str());
    // The bar has no window. LoadSkin, SetValue and Draw into a canvas are enough to check what it
    // paints.
    CSkinProgress bar;
    bar.LoadSkin(&e);
    bar.SetValue(c.value);
    Canvas canvas(40, 30);
    bar.Draw(canvas.dc);
    for (int x = 0; x < 40; ++x) {
      // Row 15 is the middle of the 30-pixel gauge.
      COLORREF want = x < c.shown ? FillColumn(c.source + x) : RGB(90, 90, 90);
      EXPECT_EQ(canvas.At(x, 15), want) << "value " << c.value << " column " << x;
    }
  }
}

// Skin rectangles reaching past a picture are cut to it; wholly outside, nothing is copied.
TEST_F(SkinControlsTest, CropsStayInsideThePicture) {
  CDibImage picture;
  ASSERT_TRUE(picture.LoadBmpFile(
      Bitmap("bg.bmp", MakeBmp(48, 27, Format::Rgb24, [](int x, int y) { return RGB(x, y, 0); })).c_str()));
  struct Case {
    RECT rect;
    BOOL ok;
    int w, h;
    COLORREF topLeft;
  } cases[] = {
      {{10, 5, 20, 15}, TRUE, 10, 10, RGB(10, 5, 0)},  {{40, 20, 480, 272}, TRUE, 8, 7, RGB(40, 20, 0)},
      {{-5, -5, 5, 5}, TRUE, 5, 5, RGB(0, 0, 0)},       {{0, 0, 48, 27}, TRUE, 48, 27, RGB(0, 0, 0)},
      {{60, 0, 80, 10}, FALSE, 0, 0, CLR_INVALID},      {{5, 5, 5, 9}, FALSE, 0, 0, CLR_INVALID},
  };
  for (const Case& c : cases) {
    CDibImage part;
    EXPECT_EQ(CropDib(part, picture, c.rect), c.ok) << c.rect.left << "," << c.rect.top;
    EXPECT_EQ(part.GetWidth(), c.w) << c.rect.left << "," << c.rect.top;
    EXPECT_EQ(part.GetHeight(), c.h) << c.rect.left << "," << c.rect.top;
    EXPECT_EQ(GetDibPixel(part, 0, 0), c.topLeft) << c.rect.left << "," << c.rect.top;
  }
}

// From the 242-wide skin, the right half begins at column 121 and is 121 wide. Its corner colours
// 121 and 241 appear at the corners of the 125 x 125 canvas, so the picture fills the whole view.
TEST_F(SkinControlsTest, CoverViewDefaultsToTheRightHalfOfItsSkin) {
  CSkinButtonElement e;
  e.m_rcPosition = RECT{10, 20, 135, 145};
  wcscpy_s(e.m_szImage,
           Bitmap("cover.bmp", MakeBmp(242, 120, Format::Rgb24, [](int x, int) { return RGB(x, 0, 0); })).c_str());
  CCoverView cover;
  cover.LoadSkin(&e);
  cover.SetPicture(nullptr);
  EXPECT_EQ(cover.m_dibPicture.GetWidth(), 121);
  EXPECT_EQ(GetDibPixel(cover.m_dibPicture, 0, 0), RGB(121, 0, 0));
  EXPECT_EQ(GetDibPixel(cover.m_dibPicture, 120, 119), RGB(241, 0, 0));
  Canvas canvas(125, 125);
  cover.Draw(canvas.dc);
  EXPECT_EQ(canvas.At(0, 0), RGB(121, 0, 0));
  EXPECT_EQ(canvas.At(124, 124), RGB(241, 0, 0));

  // While the song's own picture is shown, NULL keeps it.
  CDibImage song;
  ASSERT_TRUE(song.LoadBmpFile(Bitmap("song.bmp", Solid(8, 8, RGB(0, 0, 255))).c_str()));
  cover.SetPicture(&song);
  cover.m_bSongPicture = TRUE;
  cover.SetPicture(nullptr);
  EXPECT_EQ(cover.m_dibPicture.GetWidth(), 8);
}

// ---- Slider --------------------------------------------------------------------------------------

TEST(SliderAxisTest, PositionsAndPixels) {
  SliderAxis plain;
  plain.nTrack = 317;
  EXPECT_EQ(SliderPosToPixel(plain, 50), 158);
  EXPECT_EQ(SliderPixelToPos(plain, 0), 0);
  EXPECT_EQ(SliderPixelToPos(plain, 317), 100);
  EXPECT_EQ(SliderPixelToPos(plain, 100), 31);

  SliderAxis thumb = plain;
  thumb.nThumb = 16;
  thumb.nMarginLow = 5;
  thumb.nMarginHigh = 5;
  EXPECT_EQ(SliderPosToPixel(thumb, 0), 13);
  EXPECT_EQ(SliderPosToPixel(thumb, 100), 304);
  EXPECT_EQ(ClampSliderPixel(thumb, -50), 13);
  EXPECT_EQ(ClampSliderPixel(thumb, 1000), 304);

  // Degenerate ranges and tracks give the start of the travel, not a division by zero.
  SliderAxis flat = plain;
  flat.nMax = flat.nMin = 7;
  EXPECT_EQ(SliderPosToPixel(flat, 7), 0);
  SliderAxis tiny = thumb;
  tiny.nTrack = 10;
  EXPECT_EQ(SliderPixelToPos(tiny, 5), 0);
  SliderAxis huge = plain;
  huge.nMin = INT32_MIN;
  huge.nMax = INT32_MAX;
  EXPECT_EQ(SliderPixelToPos(huge, 317), INT32_MAX);
  EXPECT_EQ(SliderPixelToPos(huge, 0), INT32_MIN);
}

// The strip's four 16-pixel thumbs have 3 x 3 keyed corners. The first is white (normal) and the
// second yellow (pressed). Track and fill are both 317 x 13, so the window takes that size at (50,
// 100).
class SkinSliderTest : public SkinControlsTest {
 protected:
  void SetUp() override {
    SkinControlsTest::SetUp();
    e.m_rcPosition = RECT{50, 100, 0, 0};
    wcscpy_s(e.m_szBarImage, Bitmap("bar.bmp", Solid(317, 13, RGB(255, 0, 0))).c_str());
    wcscpy_s(e.m_szFillImage, Bitmap("fillbar.bmp", Solid(317, 13, RGB(0, 255, 255))).c_str());
    wcscpy_s(e.m_szThumbImage, Bitmap("thumb.bmp", MakeBmp(64, 13, Format::Rgb24, [](int x, int y) {
                                        if ((x % 16 < 3 || x % 16 > 12) && (y < 3 || y > 9)) return SKIN_COLOR_KEY;
                                        return x < 16 ? RGB(255, 255, 255) : RGB(255, 255, 0);
                                      })).c_str());
    // SS_NOTIFY lets the static control receive the pen's mouse messages instead of passing them
    // through to the panel.
    ASSERT_TRUE(slider.SubclassWindow(Child(WC_STATICW, 9, SS_NOTIFY)));
    slider.LoadSkin(&e);
    slider.SetRange(0, 100);
    slider.SetPos(50);
    Run(10);
  }
  void TearDown() override {
    if (slider.m_hWnd) slider.DestroyWindow();
    owned.reset();
    SkinControlsTest::TearDown();
  }
  // Each moving or released message appears with its position. Any carrying an id other than 9
  // adds "bad-id".
  std::string Moves() const {
    std::ostringstream out;
    for (const Seen& s : seen) {
      if (s.msg == WM_SKIN_SLIDER_MOVING) out << "moving:" << s.lParam << " ";
      if (s.msg == WM_SKIN_SLIDER_RELEASED) out << "released:" << s.lParam << " ";
      if ((s.msg == WM_SKIN_SLIDER_MOVING || s.msg == WM_SKIN_SLIDER_RELEASED) && s.wParam != 9) out << "bad-id ";
    }
    return out.str();
  }
  CSkinSliderElement e;
  // Freed before the device goes, with the bitmaps it holds.
  std::unique_ptr<CSkinSlider> owned{new CSkinSlider};
  CSkinSlider& slider{*owned};
};

// With a 16-pixel thumb and no margins the travel starts at 8 and is 301 long. The move to centre
// + 13 puts the thumb centre 10 further on, at 168, giving (168 − 8)·100/301 = 53. The move to x =
// 479 clamps at 309, giving 100. The repeated pixel posts nothing.
TEST_F(SkinSliderTest, DragsPostPositionsAndTheRelease) {
  RECT r;
  slider.GetWindowRect(&r);
  EXPECT_EQ(r.right - r.left, 317);
  EXPECT_EQ(r.bottom - r.top, 13);
  const int centre = 50 + slider.PosToPixel(50);
  EXPECT_EQ(centre, 50 + 158);
  // Thumb painted over the track, fill left of it.
  EXPECT_EQ(ScreenPixel(centre, 106), RGB(255, 255, 255));
  EXPECT_EQ(ScreenPixel(60, 106), RGB(0, 255, 255));
  EXPECT_EQ(ScreenPixel(360, 106), RGB(255, 0, 0));
  // Column 1, row 0 of the thumb is keyed, so the fill shows through it.
  EXPECT_EQ(ScreenPixel(centre - 7, 100), RGB(0, 255, 255));  // keyed corner of the thumb

  // Down 3 pixels right of the centre: the offset is kept, the thumb does not jump.
  InjectTouch(Touch::Down, centre + 3, 106);
  Run(0);
  EXPECT_EQ(slider.m_nDragOffset, 3);
  EXPECT_EQ(ScreenPixel(centre, 106), RGB(255, 255, 0));  // pressed thumb
  InjectTouch(Touch::Move, centre + 13, 106);
  InjectTouch(Touch::Move, centre + 13, 106);  // same pixel: nothing more
  InjectTouch(Touch::Move, 479, 106);          // past the end: stops at the end of the travel
  InjectTouch(Touch::Up, 479, 106);
  Run(0);
  EXPECT_EQ(Moves(), "moving:53 moving:100 released:100 ");
  EXPECT_EQ(slider.PosToPixel(slider.GetPos()), 317 - 8);

  // Down 20 pixels left of the centre: the thumb centre jumps to the pen.
  seen.clear();
  const int now = 50 + slider.PosToPixel(slider.GetPos());
  // 20 pixels is beyond the 8-pixel half-width of the thumb, so the pen misses it and the centre
  // jumps to the pen with no offset.
  InjectTouch(Touch::Down, now - 20, 106);
  InjectTouch(Touch::Up, now - 20, 106);
  Run(0);
  EXPECT_EQ(slider.m_nDragOffset, 0);
  EXPECT_EQ(slider.GetPos(), 93);  // the position under the pen, (339 - 50 - 8) / 301
  EXPECT_EQ(Moves(), "moving:93 released:93 ");

  // Positions outside the range are clamped to its ends.
  slider.SetPos(150);
  EXPECT_EQ(slider.GetPos(), 100);
  slider.SetPos(-3);
  EXPECT_EQ(slider.GetPos(), 0);
}

// ---- Text splitting and the label --------------------------------------------------------------

// A monospaced face, so the cases can count in characters.
struct MonoDC {
  MonoDC() {
    dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf{};
    lf.lfHeight = 20;
    wcscpy_s(lf.lfFaceName, u"Courier New");
    font = CreateFontIndirectW(&lf);
    old = SelectObject(dc, font);
    SIZE s{0, 0};
    GetTextExtentPoint32W(dc, u"A", 1, &s);
    advance = s.cx;
  }
  ~MonoDC() {
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
  }
  HDC dc;
  HFONT font;
  HGDIOBJ old;
  int advance = 0;
};

// Segments joined with "|", so a whole split compares as one string.
std::string Join(const CStringArray& a) {
  std::string out;
  for (INT_PTR i = 0; i < a.GetSize(); ++i) out += (i ? "|" : "") + plat::ToUtf8(a[i].GetString());
  return out;
}

// Spaces are dropped at a break. A hyphen, slash, backslash or full stop starts the next segment
// and is kept. An unbroken run is cut one character short of the width: 4 advances hold 3
// characters, and 3 advances plus 1 hold 2. A character wider than the label still goes alone into
// its segment.
TEST_F(SkinControlsTest, SplitTextSegments) {
  MonoDC mono;
  ASSERT_GT(mono.advance, 0);
  const int a = mono.advance;
  struct Case {
    const char16_t* text;
    int width;  // pixels
    const char* want;
  } cases[] = {
      {u"AB CD", 10 * a, "AB CD"},
      {u"aaa bbb ccc", 5 * a, "aaa|bbb|ccc"},
      {u"ab-cd", 4 * a, "ab|-cd"},
      {u"abcdefgh", 3 * a + 1, "ab|cd|ef|gh"},
      {u"AAAAAAA", 4 * a, "AAA|AAA|A"},  // the seventh character is kept
      {u"WWW", a / 2, "W|W|W"},          // wider than the label: one character each
      {u"a/b\\c.d", 3 * a, "a|/b|\\c|.d"},
  };
  for (const Case& c : cases) {
    CStringArray segments;
    EXPECT_TRUE(SplitText(mono.dc, c.width, CString(c.text), segments));
    EXPECT_EQ(Join(segments), c.want) << plat::ToUtf8(c.text);
  }
  // Zero width, empty text and a null DC each fail and add no segment.
  CStringArray none;
  EXPECT_FALSE(SplitText(mono.dc, 0, CString(u"x"), none));
  EXPECT_FALSE(SplitText(mono.dc, 100, CString(u""), none));
  EXPECT_FALSE(SplitText(nullptr, 100, CString(u"x"), none));
  EXPECT_EQ(none.GetSize(), 0);

  // Longer than any fixed extent table: every character is measured and kept.
  CString longText(u'x', 3000);
  CStringArray segments;
  EXPECT_TRUE(SplitText(mono.dc, 100 * a, longText, segments));
  int total = 0;
  for (INT_PTR i = 0; i < segments.GetSize(); ++i) {
    EXPECT_LE(segments[i].GetLength(), 100);
    total += segments[i].GetLength();
  }
  EXPECT_EQ(total, 3000);
}

// A 120 x 24 label at (20, 40), in white 18-point Arial, on a subclassed push button. Shown
// fingerprints exactly that rectangle.
class SkinLabelTest : public SkinControlsTest {
 protected:
  void SetUp() override {
    SkinControlsTest::SetUp();
    e.m_rcPosition = RECT{20, 40, 140, 64};
    e.m_crColor = RGB(255, 255, 255);
    e.m_nFontSize = 18;
    wcscpy_s(e.m_szFontName, u"Arial");
    ASSERT_TRUE(label.SubclassWindow(Child(WC_BUTTONW, 11, BS_PUSHBUTTON)));
    label.LoadSkin(&e);
    Run(10);
  }
  void TearDown() override {
    if (label.m_hWnd) label.DestroyWindow();
    owned.reset();
    SkinControlsTest::TearDown();
  }
  std::string Shown() { return ScreenArea(RECT{20, 40, 140, 64}); }
  CSkinLabelElement e;
  // Freed before the device goes, with the bitmaps it holds.
  std::unique_ptr<CSkinLabel> owned{new CSkinLabel};
  CSkinLabel& label{*owned};
};

// Expected schedule: ticks every 1,500 ms, the first segment held two periods, each later segment
// one period, then the first held two periods again. At 1,600 ms the first is still shown. Each
// later segment has to look different from the one before it.
TEST_F(SkinLabelTest, PagesOnTimer2526) {
  label.EnablePaging(TRUE);
  label.SetText(u"Alpha Beta Gamma Delta Epsilon Zeta Eta Theta");
  ASSERT_GE(label.m_saSegments.GetSize(), 3);
  const INT_PTR count = label.m_saSegments.GetSize();
  EXPECT_EQ(label.m_nTimer, static_cast<UINT>(SKIN_LABEL_TIMER));
  const std::string first = Shown();
  std::vector<std::string> shown{first};
  // Ticks every 1,500 ms; the first segment stays two periods.
  Run(100);
  Run(1500);
  EXPECT_EQ(Shown(), first);
  for (INT_PTR i = 1; i < count; ++i) {
    Run(1500);
    shown.push_back(Shown());
    EXPECT_NE(shown.back(), shown[static_cast<size_t>(i - 1)]) << "segment " << i;
  }
  Run(1500);
  EXPECT_EQ(Shown(), first);  // back to the first, held again
  Run(1500);
  EXPECT_EQ(Shown(), first);
  Run(1500);
  EXPECT_EQ(Shown(), shown[1]);

  // Hidden, the next tick stops the paging; a repaint starts it again at the first segment.
  label.ShowWindow(SW_HIDE);
  Run(1500);
  EXPECT_EQ(label.m_nTimer, 0u);
  EXPECT_EQ(label.m_nSegment, 0);
  label.ShowWindow(SW_SHOW);
  Run(10);
  EXPECT_EQ(label.m_nTimer, static_cast<UINT>(SKIN_LABEL_TIMER));
  EXPECT_EQ(Shown(), first);
}

// Without paging no timer pages the text, so after 6 s the first segment is still the one shown.
TEST_F(SkinLabelTest, WithoutPagingTheFirstSegmentStays) {
  label.EnablePaging(FALSE);
  label.SetText(u"Alpha Beta Gamma Delta Epsilon Zeta Eta Theta");
  const std::string first = Shown();
  Run(6000);
  EXPECT_EQ(Shown(), first);
  EXPECT_EQ(label.m_nSegment, 0);

  // A text that fits is one segment and starts no timer.
  label.EnablePaging(TRUE);
  label.SetText(u"Ok");
  EXPECT_EQ(label.m_saSegments.GetSize(), 1);
  EXPECT_EQ(label.m_nTimer, 0u);
  // A non-ASCII text is measured in the CJK face.
  label.SetText(u"\u6b4c");
  EXPECT_TRUE(label.m_bNonAscii);
}

// While the main window is disabled a label answers its paint without drawing, so the
// panel painted beneath it stays; once the main window is enabled, RepaintHeld has it
// draw its text again.
TEST_F(SkinLabelTest, APaintPassedOverWhileTheMainWindowIsDisabledComesBackWithRepaintHeld) {
  label.SetText(u"Title");
  Run(10);
  const std::string shown = Shown();
  panel->EnableWindow(FALSE);
  ::RedrawWindow(panel->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  Run(10);
  EXPECT_NE(Shown(), shown);
  panel->EnableWindow(TRUE);
  CSkinLabel::RepaintHeld();
  Run(10);
  EXPECT_EQ(Shown(), shown);
}

// (30, 50) is inside the label. The parent gets the tap as WM_LBUTTONDOWN with MK_LBUTTON and an
// lParam of -1 instead of a point.
TEST_F(SkinLabelTest, TapIsPostedToTheParent) {
  InjectTouch(Touch::Down, 30, 50);
  InjectTouch(Touch::Up, 30, 50);
  Run(0);
  auto downs = Of(WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].lParam, -1);
  EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
}

// ---- List control and scroll bar ---------------------------------------------------------------

TEST(ScrollThumbTest, Geometry) {
  struct Case {
    int h, n, r, s, grip;
    int top, length;
    bool gripShown;
  } cases[] = {
      {206, 100, 4, 0, 8, 3, 16, false},     // minimum length
      {206, 100, 4, 99, 8, 185, 18, true},  // the last item reaches the bottom
      {206, 12, 4, 5, 8, 58, 66, true},
      {206, 12, 4, 11, 8, 125, 78, true},
      {206, 12, 4, 0, 60, 3, 66, false},
  };
  for (const Case& c : cases) {
    ScrollThumb t;
    ASSERT_TRUE(ComputeScrollThumb(c.h, c.n, c.r, c.s, c.grip, &t));
    EXPECT_EQ(t.top, c.top) << c.n << " items, selected " << c.s;
    EXPECT_EQ(t.length, c.length) << c.n << " items, selected " << c.s;
    EXPECT_EQ(t.grip, c.gripShown) << c.n << " items, selected " << c.s;
    // gripTop is checked whether or not the grip shows, against a 16-pixel grip centred in the
    // thumb.
    EXPECT_EQ(t.gripTop, t.top + (t.length - 16) / 2);
  }
  ScrollThumb t;
  // With no items there is no thumb to place, and the call fails.
  EXPECT_FALSE(ComputeScrollThumb(206, 0, 4, 0, 8, &t));
}

// A 200 x 200 owner-data report list with a single 200-wide column and 4 rows of 50. Its scroll
// bar has a 12 x 190 blue track, a 10 x 4 middle, 10 x 6 caps (one with keyed top corners) and a
// 10 x 8 white grip.
class SkinListTest : public SkinControlsTest {
 protected:
  void SetUp() override {
    SkinControlsTest::SetUp();
    e.m_rcPosition = RECT{20, 30, 220, 230};  // 4 rows of 50
    e.m_crColor = RGB(220, 220, 220);
    e.m_nFontSize = 18;
    wcscpy_s(e.m_szFontName, u"Arial");
    HWND h = Child(WC_LISTVIEWW, 12, LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER | LVS_OWNERDRAWFIXED);
    ASSERT_TRUE(list.SubclassWindow(h));
    LVCOLUMNW col{};
    col.mask = LVCF_WIDTH;
    col.cx = 200;
    list.SendMessage(LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
    ASSERT_TRUE(list.CreateScrollBar());
    list.LoadSkin(&e);
    list.m_nVisibleRows = 4;
    CSkinSliderElement track, thumb;
    wcscpy_s(track.m_szBarImage, Bitmap("track.bmp", Solid(12, 190, RGB(0, 0, 255))).c_str());
    wcscpy_s(track.m_szThumbImage, Bitmap("mid.bmp", Solid(10, 4, RGB(200, 200, 255))).c_str());
    wcscpy_s(thumb.m_szBarImage, Bitmap("cap.bmp", MakeBmp(10, 6, Format::Rgb24, [](int x, int y) {
                                          return (y == 0 && (x == 0 || x == 9)) ? SKIN_COLOR_KEY : RGB(150, 150, 255);
                                        })).c_str());
    wcscpy_s(thumb.m_szThumbImage, Bitmap("cap2.bmp", Solid(10, 6, RGB(150, 150, 255))).c_str());
    wcscpy_s(thumb.m_szFillImage, Bitmap("grip.bmp", Solid(10, 8, RGB(255, 255, 255))).c_str());
    list.m_scrollBar.LoadSkin(&track);
    list.m_scrollBar.LoadThumbSkin(&thumb);
  }
  void TearDown() override {
    if (list.m_scrollBar.m_hWnd) list.m_scrollBar.DestroyWindow();
    if (list.m_hWnd) list.DestroyWindow();
    owned.reset();
    SkinControlsTest::TearDown();
  }
  // The item count, top row and selection are set directly, a repaint is run, and the messages it
  // caused are dropped, so a case sees only its own command's messages.
  void Fill(int count, int top, int selected) {
    rows.clear();
    for (int i = 0; i < count; ++i) rows.push_back(u"Item " + plat::FromUtf8(std::to_string(i)));
    list.SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(count), 0);
    list.m_nTopIndex = top;
    list.m_nSelected = selected;
    list.Invalidate();
    Run(10);
    seen.clear();
  }
  CSkinLabelElement e;
  // Freed before the device goes, with the bitmaps it holds.
  std::unique_ptr<CSkinListCtrl> owned{new CSkinListCtrl};
  CSkinListCtrl& list{*owned};
};

// A page is 4 rows. Page down from the last page wraps to the top, and page up from the first
// wraps to the start of the last page: 8 for 12 items, and also 8 for 10 items. Below five items a
// page command moves nothing but still notifies. A line step that leaves the page scrolls the top
// by one. A line step at either end changes nothing and sends no notification.
TEST_F(SkinListTest, ScrollCommands) {
  struct Case {
    const char* what;
    int count, top, selected, command;
    int wantTop, wantSelected;
    bool notified;
  } cases[] = {
      {"page down", 12, 0, 0, SKINLIST_PAGE_DOWN, 4, 4, true},
      {"page down wraps", 12, 8, 9, SKINLIST_PAGE_DOWN, 0, 0, true},
      {"page up wraps to the last page", 12, 0, 2, SKINLIST_PAGE_UP, 8, 8, true},
      {"page up wraps, partial last page", 10, 0, 2, SKINLIST_PAGE_UP, 8, 8, true},
      {"page up from inside the first page", 12, 2, 3, SKINLIST_PAGE_UP, 0, 0, true},
      {"page commands need five items", 4, 0, 1, SKINLIST_PAGE_DOWN, 0, 1, true},
      {"line down on the last item", 12, 8, 11, SKINLIST_LINE_DOWN, 8, 11, false},
      {"line up on the first item", 12, 0, 0, SKINLIST_LINE_UP, 0, 0, false},
      {"line down past the page", 12, 0, 3, SKINLIST_LINE_DOWN, 1, 4, true},
      {"line up past the page", 12, 4, 4, SKINLIST_LINE_UP, 3, 3, true},
  };
  for (const Case& c : cases) {
    Fill(c.count, c.top, c.selected);
    list.SendMessage(WM_SKINLIST_SCROLL, static_cast<WPARAM>(c.command), 0);
    EXPECT_EQ(list.m_nTopIndex, c.wantTop) << c.what;
    EXPECT_EQ(list.m_nSelected, c.wantSelected) << c.what;
    EXPECT_EQ(Of(WM_SKINLIST_SCROLLED).size(), c.notified ? 1u : 0u) << c.what;
  }
}

// The runtime class lets the list be made from its name. PreCreateWindow turns the requested
// small-icon style into owner-drawn report rows.
TEST_F(SkinControlsTest, ListIsCreatableByNameAndForcesOwnerDrawnReportRows) {
  CObject* made = CRuntimeClass::CreateObject("CSkinListCtrl");
  ASSERT_NE(made, nullptr);
  auto* list = dynamic_cast<CSkinListCtrl*>(made);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->Create(WS_CHILD | WS_VISIBLE | LVS_SMALLICON | LVS_OWNERDATA, CRect(0, 0, 100, 100), panel.get(), 13));
  EXPECT_EQ(list->GetStyle() & (LVS_TYPEMASK | LVS_OWNERDRAWFIXED), static_cast<DWORD>(LVS_REPORT | LVS_OWNERDRAWFIXED));
  // A page of no rows is read as one row: no division by zero.
  list->m_nVisibleRows = 0;
  rows.assign(6, u"x");
  list->SendMessage(LVM_SETITEMCOUNT, rows.size(), 0);
  list->SendMessage(WM_SKINLIST_SCROLL, SKINLIST_PAGE_DOWN, 0);
  EXPECT_EQ(list->m_nTopIndex, 1);
  list->DestroyWindow();
  // The window is destroyed before the object created by name is deleted.
  delete made;
}

// 3 items fit in 4 rows, so the bar is shown 0 x 0. With 12 items it sits at the list's right
// edge, 220 + 2, and 5 below its top at 30, with the track's 12 x 190 size. The pixel at (228, 36)
// is track row 1, above the thumb's top at 3.
TEST_F(SkinListTest, ScrollBarShowsOnlyWithMoreItemsThanRows) {
  Fill(3, 0, 0);
  RECT r;
  list.m_scrollBar.GetWindowRect(&r);
  EXPECT_EQ(r.right - r.left, 0);
  EXPECT_EQ(r.bottom - r.top, 0);
  Fill(12, 0, 0);
  list.m_scrollBar.GetWindowRect(&r);
  EXPECT_EQ(r.left, 222);
  EXPECT_EQ(r.top, 35);
  EXPECT_EQ(r.right - r.left, 12);
  EXPECT_EQ(r.bottom - r.top, 190);
  EXPECT_TRUE(list.m_scrollBar.IsWindowVisible());
  EXPECT_EQ(ScreenPixel(228, 36), RGB(0, 0, 255));  // track above the thumb's cap
}

// The fill shows items 8 and 9 from the top, with rows 50 high from y = 30. y = 40 is row 0 (item
// 8) and y = 110 is row 1 (item 9). Rows 2 and 3 hold no item, and x = 10 is left of the list, so
// those hits fail and set the index to -1 instead of leaving the 99 it started with.
TEST_F(SkinListTest, TapsAndHitTests) {
  Fill(10, 8, 8);  // the third page: items 8 and 9, then two empty rows
  InjectTouch(Touch::Down, 60, 110);
  InjectTouch(Touch::Up, 60, 110);
  Run(0);
  auto downs = Of(WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 60);  // screen coordinates
  EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), 110);
  EXPECT_EQ(Of(WM_LBUTTONUP).size(), 1u);

  struct Case {
    POINT p;
    BOOL ok;
    int index;
  } cases[] = {
      {{60, 40}, TRUE, 8},     {{60, 110}, TRUE, 9},
      {{60, 160}, FALSE, -1},  // a row past the last item
      {{60, 225}, FALSE, -1},  {{10, 40}, FALSE, -1},
  };
  for (const Case& c : cases) {
    int index = 99;
    EXPECT_EQ(list.HitTestItem(c.p, &index), c.ok) << c.p.x << "," << c.p.y;
    EXPECT_EQ(index, c.index) << c.p.x << "," << c.p.y;
  }
}

// Only the selected row pages, here the long second title, on its own timer. A set-text-colour
// message sent to the list lands in m_crText. Hiding stops the paging on the next tick, as in the
// label.
TEST_F(SkinListTest, SelectedRowPagesOnTimer2530) {
  rows.clear();
  rows.push_back(u"Short");
  rows.push_back(u"A very long title that is much wider than the row of the list");
  for (int i = 0; i < 4; ++i) rows.push_back(u"Row");
  list.SendMessage(LVM_SETITEMCOUNT, rows.size(), 0);
  list.m_nSelected = 1;
  list.Invalidate();
  Run(10);
  ASSERT_GE(list.m_saSegments.GetSize(), 3);
  EXPECT_EQ(list.m_nTimer, static_cast<UINT>(SKIN_LIST_TIMER));
  EXPECT_EQ(list.m_nSegment, 0);
  Run(1500);
  EXPECT_EQ(list.m_nSegment, 1);  // the first segment stays a second period
  Run(1500);
  EXPECT_EQ(list.m_nSegment, 2);  // segment 1 drawn
  list.SendMessage(LVM_SETTEXTCOLOR, 0, RGB(1, 2, 3));
  EXPECT_EQ(list.m_crText, RGB(1, 2, 3));
  list.ShowWindow(SW_HIDE);
  Run(1500);
  EXPECT_EQ(list.m_nTimer, 0u);
  EXPECT_EQ(list.m_nSegment, 0);
}

// ---- A window with every control, for a person to look at ------------------------------------

TEST_F(SkinControlsTest, Screenshot) {
  CDibImage background;
  ASSERT_TRUE(background.LoadBmpFile(Bitmap("main.bmp", MakeBmp(480, 272, Format::Rgb24, [](int x, int y) {
                                                return RGB(20 + x / 12, 30 + y / 8, 60 + (x + y) / 10);
                                              })).c_str()));
  g_background = &background;
  panel->Invalidate();
  CSkinButtonElement play;
  play.m_rcPosition = RECT{180, 200, 0, 0};
  // The 8-bit play strip is four 60-wide quarters. The fourth has keyed corners and the others a
  // white triangle, and the whole picture uses six palette colours.
  wcscpy_s(play.m_szImage, Bitmap("play.bmp", MakeBmp(240, 60, Format::Pal8, [](int x, int y) {
                                    int q = x / 60, lx = x % 60;
                                    bool corner = (lx < 6 || lx >= 54) && (y < 6 || y >= 54);
                                    if (q == 3) return corner ? SKIN_COLOR_KEY : RGB(0, 0, 0);
                                    if (lx >= 22 && lx < 40 && std::abs(y - 30) * 18 < (40 - lx) * 12)
                                      return RGB(255, 255, 255);
                                    return q == 0 ? RGB(30, 120, 200) : q == 1 ? RGB(20, 80, 150) : RGB(100, 100, 100);
                                  })).c_str());
  CSkinButton button;
  ASSERT_TRUE(button.SubclassWindow(Child(WC_BUTTONW, 1, BS_PUSHBUTTON)));
  button.LoadSkin(&play);

  CSkinButtonElement battery;
  battery.m_rcPosition = RECT{420, 8, 0, 0};
  wcscpy_s(battery.m_szImage, Bitmap("bat.bmp", Solid(40, 16, RGB(80, 80, 80))).c_str());
  // At 60 on the 40-wide gauge the fill shows only its green first half.
  wcscpy_s(battery.m_szMainImage, Bitmap("batfill.bmp", MakeBmp(80, 16, Format::Rgb24, [](int x, int) {
                                           return x < 40 ? RGB(0, 200, 0) : RGB(255, 200, 0);
                                         })).c_str());
  CSkinProgress bar;
  ASSERT_TRUE(bar.SubclassWindow(Child(WC_BUTTONW, 2, BS_PUSHBUTTON)));
  bar.LoadSkin(&battery);
  bar.SetValue(60);

  CSkinButtonElement coverSkin;
  coverSkin.m_rcPosition = RECT{10, 10, 135, 135};
  wcscpy_s(coverSkin.m_szImage, Bitmap("cover.bmp", MakeBmp(242, 120, Format::Rgb24, [](int x, int y) {
                                         return x < 121 ? RGB(0, 0, 0) : RGB((x - 121) * 2, y * 2, 160);
                                       })).c_str());
  CCoverView cover;
  ASSERT_TRUE(cover.SubclassWindow(Child(WC_BUTTONW, 3, BS_PUSHBUTTON)));
  cover.LoadSkin(&coverSkin);
  cover.SetPicture(nullptr);

  CSkinSliderElement pos;
  pos.m_rcPosition = RECT{80, 170, 0, 0};
  wcscpy_s(pos.m_szBarImage, Bitmap("bar.bmp", Solid(317, 13, RGB(255, 0, 0))).c_str());
  wcscpy_s(pos.m_szFillImage, Bitmap("fillbar.bmp", Solid(317, 13, RGB(0, 255, 255))).c_str());
  wcscpy_s(pos.m_szThumbImage, Bitmap("thumb.bmp", MakeBmp(64, 13, Format::Rgb24, [](int x, int y) {
                                        if ((x % 16 < 3 || x % 16 > 12) && (y < 3 || y > 9)) return SKIN_COLOR_KEY;
                                        return RGB(255, 255, 255);
                                      })).c_str());
  CSkinSlider slider;
  ASSERT_TRUE(slider.SubclassWindow(Child(WC_STATICW, 4, SS_NOTIFY)));
  slider.LoadSkin(&pos);
  slider.SetPos(35);

  CSkinLabelElement titleSkin;
  titleSkin.m_rcPosition = RECT{150, 20, 400, 44};
  titleSkin.m_crColor = RGB(255, 255, 255);
  titleSkin.m_nFontSize = 20;
  wcscpy_s(titleSkin.m_szFontName, u"Arial");
  CSkinLabel title;
  ASSERT_TRUE(title.SubclassWindow(Child(WC_BUTTONW, 5, BS_PUSHBUTTON)));
  title.LoadSkin(&titleSkin);
  title.SetBackgroundBitmap(&background);
  title.SetAlign(1);
  title.SetText(u"Skinned controls");

  CSkinLabelElement listSkin;
  listSkin.m_rcPosition = RECT{150, 50, 400, 150};
  listSkin.m_crColor = RGB(230, 230, 230);
  listSkin.m_nFontSize = 16;
  wcscpy_s(listSkin.m_szFontName, u"Arial");
  CSkinListCtrl list;
  ASSERT_TRUE(list.SubclassWindow(Child(WC_LISTVIEWW, 6, LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER)));
  ASSERT_TRUE(list.CreateScrollBar());
  list.LoadSkin(&listSkin);
  list.SetBackgroundBitmap(&background);
  list.m_nVisibleRows = 4;
  CSkinSliderElement track, caps;
  wcscpy_s(track.m_szBarImage, Bitmap("track.bmp", Solid(8, 90, RGB(70, 70, 90))).c_str());
  wcscpy_s(track.m_szThumbImage, Bitmap("mid.bmp", Solid(6, 4, RGB(200, 200, 255))).c_str());
  wcscpy_s(caps.m_szBarImage, Bitmap("cap.bmp", Solid(6, 6, RGB(150, 150, 255))).c_str());
  wcscpy_s(caps.m_szThumbImage, Bitmap("cap2.bmp", Solid(6, 6, RGB(150, 150, 255))).c_str());
  list.m_scrollBar.LoadSkin(&track);
  list.m_scrollBar.LoadThumbSkin(&caps);
  // Nine items against 4 rows, so the scroll bar is shown.
  for (int i = 0; i < 9; ++i) rows.push_back(u"Song number " + plat::FromUtf8(std::to_string(i + 1)));
  list.SendMessage(LVM_SETITEMCOUNT, rows.size(), 0);
  list.m_nSelected = 2;
  list.Invalidate();

  Run(50);
  const std::string png = plat::testing::OutputDir() + "/skin_controls.png";
  EXPECT_TRUE(plat::gdi::Screen::Current().WritePng(png));
  // The label shows the window's picture behind its text.
  EXPECT_EQ(ScreenPixel(152, 22), ScreenPixel(148, 22));
  // The controls are stack objects, so their windows are destroyed here while the objects still
  // exist, with the scroll bar before its list.
  list.m_scrollBar.DestroyWindow();
  list.DestroyWindow();
  title.DestroyWindow();
  slider.DestroyWindow();
  cover.DestroyWindow();
  bar.DestroyWindow();
  button.DestroyWindow();
}

}  // namespace
