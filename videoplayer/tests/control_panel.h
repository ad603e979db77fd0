// A panel window on a virtual-time device for the video player's control tests: it is
// the application's main window, records what the controls send it, and writes the
// bitmaps the controls load.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dux_messages.h"
#include "gdi/screen.h"
#include "mfc.h"
#include "testing/device_test.h"
#include "testing/message_loop.h"
#include "user/input.h"
#include "user/user.h"

namespace panelfx {

// Appends v as two bytes, low byte first, and drops any bits above 16: 0x1234 gives 0x34 then
// 0x12.
inline void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, unsigned v) {
  // Low half first, so 54 is written as the bytes 36 00 00 00, the little-endian order BMP headers
  // use.
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A bottom-up 24-bit BMP whose pixel (x, y from the top) is pixel(x, y). `sizeImage`
// replaces the header's biSizeImage when not negative.
inline std::string Bmp24(int w, int h, const std::function<COLORREF(int, int)>& pixel, long long sizeImage = -1) {
  // Each pixel row is padded to a multiple of four bytes: w = 5 gives (120 + 31) / 32 = 4 words,
  // so 16 bytes, of which one is padding.
  const int rowBytes = ((w * 24 + 31) / 32) * 4;
  std::string s = "BM";
  // The file size is 54 header bytes (14 for the file header, 40 for the info header) plus the
  // padded rows.
  Put32(s, static_cast<unsigned>(54 + rowBytes * h));
  Put32(s, 0);
  Put32(s, 54);
  Put32(s, 40);
  Put32(s, static_cast<unsigned>(w));
  // A positive height marks the rows as stored bottom-up, which is why the loop below starts at y
  // = h - 1.
  Put32(s, static_cast<unsigned>(h));
  Put16(s, 1);
  Put16(s, 24);
  Put32(s, BI_RGB);
  // A caller can write a biSizeImage that disagrees with the pixel data that follows.
  Put32(s, static_cast<unsigned>(sizeImage >= 0 ? sizeImage : rowBytes * h));
  // Zero resolution and zero colour counts: biXPelsPerMeter, biYPelsPerMeter, biClrUsed and
  // biClrImportant.
  for (int i = 0; i < 4; ++i) Put32(s, 0);
  for (int y = h - 1; y >= 0; --y) {
    std::string row(static_cast<size_t>(rowBytes), '\0');
    for (int x = 0; x < w; ++x) {
      const COLORREF c = pixel(x, y);
      // Each pixel is stored in blue, green, red order.
      row[static_cast<size_t>(3 * x)] = static_cast<char>(GetBValue(c));
      row[static_cast<size_t>(3 * x + 1)] = static_cast<char>(GetGValue(c));
      row[static_cast<size_t>(3 * x + 2)] = static_cast<char>(GetRValue(c));
    }
    s += row;
  }
  return s;
}
inline std::string Solid(int w, int h, COLORREF c) {
  return Bmp24(w, h, [c](int, int) { return c; });
}

struct Seen {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Null outside a test, so PanelProc records nothing then; SetUp points it at the fixture's `seen`
// and TearDown clears it again.
inline std::vector<Seen>*& SeenLog() {
  static std::vector<Seen>* log = nullptr;
  return log;
}

inline LRESULT CALLBACK PanelProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Only click sounds, commands and left-button messages are kept; everything else reaches only
  // the default handling.
  const bool recorded = m == WM_PAGE_CLICK_SOUND || m == WM_COMMAND || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP;
  if (SeenLog() && recorded) SeenLog()->push_back(Seen{m, w, l});
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    // The client area is filled with one fixed colour, so screen pixels that no control covers
    // have a known value.
    HBRUSH b = CreateSolidBrush(RGB(24, 28, 36));
    FillRect(dc, &rc, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

class ControlPanelTest : public plat::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SeenLog() = &seen;
    WNDCLASSW wc{};
    wc.lpfnWndProc = PanelProc;
    wc.lpszClassName = u"VideoControlPanel";
    ASSERT_NE(RegisterClassW(&wc), 0);
    app = std::make_unique<CWinApp>(u"VideoControlTest");
    HWND h = CreateWindowExW(0, u"VideoControlPanel", u"Panel", WS_POPUP | WS_VISIBLE, 0, 0, 480, 272, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    panel = std::make_unique<CWnd>();
    panel->Attach(h);
    // As the application's main window, the panel is where messages sent to the main window arrive
    // and get recorded.
    app->m_pMainWnd = panel.get();
    // Lets the messages already queued, such as the panel's first paint, run before the test
    // starts.
    Run(0);
  }
  void TearDown() override {
    // Detach releases the handle from the CWnd before the window is destroyed, so the CWnd is
    // reset with no window attached.
    if (panel && panel->m_hWnd) DestroyWindow(panel->Detach());
    if (app) app->m_pMainWnd = nullptr;
    panel.reset();
    app.reset();
    SeenLog() = nullptr;
    DeviceTest::TearDown();
  }

  void Run(DWORD ms) { plat::testing::RunMessages(ms); }
  void Tap(int x, int y) {
    plat::user::InjectTouch(plat::user::Touch::Down, x, y);
    plat::user::InjectTouch(plat::user::Touch::Up, x, y);
    Run(0);
  }
  HWND Child(const char16_t* cls, int id, DWORD style = 0, RECT r = RECT{0, 0, 10, 10}) {
    // The id travels in the HMENU argument, which for a child window is its control id; the
    // default rectangle is 10 by 10 at the origin.
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, panel->m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                           nullptr, nullptr);
  }
  // Writes a bitmap below \Skin and returns its device path.
  std::u16string Bitmap(const std::string& name, const std::string& bytes) {
    WriteHostFile("Skin/" + name, bytes);
    return u"\\Skin\\" + plat::FromUtf8(name);
  }
  std::vector<UINT> Messages() const {
    std::vector<UINT> out;
    for (const Seen& s : seen) out.push_back(s.msg);
    return out;
  }
  COLORREF ScreenPixel(int x, int y) { return plat::gdi::Screen::Current().GetPixel(x, y); }
  void Screenshot(const std::string& name) {
    EXPECT_TRUE(plat::gdi::Screen::Current().WritePng(plat::testing::OutputDir() + "/" + name));
  }

  std::vector<Seen> seen;
  std::unique_ptr<CWinApp> app;
  std::unique_ptr<CWnd> panel;
};

}  // namespace panelfx
