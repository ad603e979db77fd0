// System colours, system metrics and device capabilities: fixed values of this device.
#include <memory>

#include "gdi/gdi_internal.h"

using namespace plat::gdi;

namespace {
// The classic Windows colour scheme.
const COLORREF kSysColors[] = {
    RGB(192, 192, 192),  // COLOR_SCROLLBAR
    RGB(0, 128, 128),    // COLOR_BACKGROUND
    RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),        // COLOR_3DDKSHADOW
    RGB(223, 223, 223),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(192, 192, 192),  // COLOR_STATIC
    RGB(0, 0, 0),        // COLOR_STATICTEXT
    RGB(0, 0, 128),      // COLOR_GRADIENTACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_GRADIENTINACTIVECAPTION
};
// The count is taken from the table itself, so GetSysColor and GetSysColorBrush share one index
// range and a new entry widens both.
constexpr int kSysColorCount = sizeof(kSysColors) / sizeof(kSysColors[0]);

// Clears SYS_COLOR_INDEX_FLAG, so a flagged index and a plain one name the same colour; callers
// still bound-check the result against the table.
int ColorIndex(int index) { return index & ~SYS_COLOR_INDEX_FLAG; }
}  // namespace

COLORREF GetSysColor(int index) {
  int i = ColorIndex(index);
  // An index outside the table gives 0 (black) rather than an error.
  return i >= 0 && i < kSysColorCount ? kSysColors[i] : 0;
}

HBRUSH GetSysColorBrush(int index) {
  int i = ColorIndex(index);
  if (i < 0 || i >= kSysColorCount) return nullptr;
  auto& g = State();
  std::lock_guard<std::recursive_mutex> lock(g.mu);
  // Brushes are made lazily, one per index, and cached in sysBrushes, so repeated calls for the
  // same colour return the same handle; if Add fails the slot stays null and the next call tries
  // again.
  if (!g.sysBrushes[i]) {
    auto b = std::make_shared<BrushObj>();
    b->color = kSysColors[i];
    // The stock flag makes DeleteObject answer TRUE without freeing it, so the cached handle stays
    // valid for the device's life.
    b->stock = true;  // never deleted
    g.sysBrushes[i] = static_cast<HBRUSH>(g.Add(b));
  }
  return g.sysBrushes[i];
}

int GetSystemMetrics(int index) {
  // Screen sizes come from the current screen; every other answer is a fixed pixel count for this
  // device.
  Screen& s = Screen::Current();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN: return s.width();
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return s.height();
    // The full height is reported; no caption or bar is taken off.
    case SM_CYFULLSCREEN: return s.height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return 13;
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 13;
    case SM_CYCAPTION: return 26;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING: return 75;
    case SM_CYMENU: return 26;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CMONITORS: return 1;
    case SM_MOUSEPRESENT: return 0;  // a touch screen
    // Any metric not listed reads as 0.
    default: return 0;
  }
}

// The DC handle is not looked at; every answer describes the current screen.
int GetDeviceCaps(HDC, int index) {
  Screen& s = Screen::Current();
  switch (index) {
    case DRIVERVERSION: return 0x400;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZRES: return s.width();
    case VERTRES: return s.height();
    // For a 480-pixel width: 480 * 254 / 960 = 127, i.e. pixels / 96 inches * 25.4 mm, truncated
    // by integer division.
    case HORZSIZE: return s.width() * 254 / 960;  // millimetres at 96 dpi
    case VERTSIZE: return s.height() * 254 / 960;
    // A fixed 16, whatever format the screen surface has; it matches the Rgb565 bitmaps
    // CreateCompatibleBitmap makes by default.
    case BITSPIXEL: return 16;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    // -1 is the usual answer for a device deeper than 8 bits, where no colour table is listed.
    case NUMCOLORS: return -1;
    case NUMFONTS: return 0;
    case ASPECTX:
    case ASPECTY: return 36;
    case ASPECTXY: return 51;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return 0;
    case COLORRES: return 16;
    default: return 0;
  }
}
