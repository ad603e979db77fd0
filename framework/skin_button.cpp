#include <algorithm>
#include <vector>

#include "skin_controls.h"

BOOL g_bTouchButtonHeld = FALSE;
BOOL g_bHardKeyHeld = FALSE;

CWnd* GetAppMainWnd() {
  CWinApp* app = AfxGetApp();
  return app ? app->GetMainWnd() : nullptr;
}

// ---- Pixels, regions and crops ------------------------------------------------------------------

namespace {

// A channel under `mask` widened to 8 bits (bit replication, so full scale stays 255).
BYTE Channel(DWORD pixel, DWORD mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  DWORD v = (pixel & mask) >> shift;
  DWORD max = mask >> shift;
  return static_cast<BYTE>(v * 255u / max);
}

}  // namespace

COLORREF GetDibPixel(const CDibImage& image, int x, int y) {
  const BITMAPINFOHEADER& h = image.m_bmi.bmiHeader;
  if (!image.m_pBits || x < 0 || y < 0 || x >= h.biWidth || y >= h.biHeight) return CLR_INVALID;
  const int bpp = h.biBitCount;
  const int rowBytes = GetRowBytes(h.biWidth, bpp);
  // Bottom-up: the top row is the last in memory.
  const BYTE* row = static_cast<const BYTE*>(image.m_pBits) + static_cast<size_t>(h.biHeight - 1 - y) * rowBytes;
  auto palette = [&](int index) -> COLORREF {
    if (index >= image.m_nPaletteCount) return 0;
    const RGBQUAD& q = image.m_bmi.bmiColors[index];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
  };
  auto masks = [&](DWORD defR, DWORD defG, DWORD defB, DWORD* m) {
    m[0] = defR;
    m[1] = defG;
    m[2] = defB;
    if (h.biCompression == BI_BITFIELDS) {
      for (int i = 0; i < 3; ++i) {
        const RGBQUAD& q = image.m_bmi.bmiColors[i];
        m[i] = static_cast<DWORD>(q.rgbBlue) | (static_cast<DWORD>(q.rgbGreen) << 8) |
               (static_cast<DWORD>(q.rgbRed) << 16) | (static_cast<DWORD>(q.rgbReserved) << 24);
      }
    }
  };
  switch (bpp) {
    case 1:
      return palette((row[x / 8] >> (7 - x % 8)) & 1);
    case 2:
      return palette((row[x / 4] >> (6 - 2 * (x % 4))) & 3);
    case 4:
      return palette((row[x / 2] >> (x % 2 ? 0 : 4)) & 15);
    case 8:
      return palette(row[x]);
    case 16: {
      DWORD m[3];
      masks(0x7C00, 0x03E0, 0x001F, m);
      DWORD p = row[2 * x] | (row[2 * x + 1] << 8);
      return RGB(Channel(p, m[0]), Channel(p, m[1]), Channel(p, m[2]));
    }
    case 24:
      return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case 32: {
      DWORD m[3];
      masks(0x00FF0000, 0x0000FF00, 0x000000FF, m);
      const BYTE* q = row + 4 * x;
      DWORD p = q[0] | (q[1] << 8) | (q[2] << 16) | (static_cast<DWORD>(q[3]) << 24);
      return RGB(Channel(p, m[0]), Channel(p, m[1]), Channel(p, m[2]));
    }
    default:
      return CLR_INVALID;
  }
}

HRGN CreateRegionFromBitmap(const CDibImage& image, COLORREF key, const RECT* part) {
  if (!image.m_hBitmap || !image.m_pBits) return nullptr;
  RECT area{0, 0, image.GetWidth(), image.GetHeight()};
  if (part) {
    area.left = std::max<LONG>(part->left, 0);
    area.top = std::max<LONG>(part->top, 0);
    area.right = std::min<LONG>(part->right, area.right);
    area.bottom = std::min<LONG>(part->bottom, area.bottom);
  }
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (!region) return nullptr;
  for (int y = area.top; y < area.bottom; ++y) {
    int x = area.left;
    while (x < area.right) {
      while (x < area.right && GetDibPixel(image, x, y) == key) ++x;
      if (x >= area.right) break;
      int start = x;
      while (x < area.right && GetDibPixel(image, x, y) != key) ++x;
      HRGN run = CreateRectRgn(start - area.left, y - area.top, x - area.left, y - area.top + 1);
      CombineRgn(region, region, run, RGN_OR);
      DeleteObject(run);
    }
  }
  return region;
}

BOOL CropDib(CDibImage& dest, const CDibImage& source, const RECT& rect) {
  dest.Destroy();
  if (!source.m_hBitmap) return FALSE;
  // The crop must lie inside the picture: parts of a skin rectangle beyond the bitmap
  // are left out.
  RECT r{std::max<LONG>(rect.left, 0), std::max<LONG>(rect.top, 0), std::min<LONG>(rect.right, source.GetWidth()),
         std::min<LONG>(rect.bottom, source.GetHeight())};
  if (r.right <= r.left || r.bottom <= r.top) return FALSE;
  return dest.CopyFrom(source, &r);
}

// ---- CSkinButton --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkinButton, CWnd)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_TIMER()
  ON_WM_PAINT()
  ON_WM_ENABLE()
END_MESSAGE_MAP()

CSkinButton::CSkinButton() = default;
CSkinButton::~CSkinButton() = default;

void CSkinButton::PreSubclassWindow() {
  CWnd::PreSubclassWindow();
  ModifyStyle(0, BS_OWNERDRAW);
}

void CSkinButton::LoadSkin(const CSkinButtonElement* element) {
  if (!element) return;
  m_dibStrip.Destroy();
  m_dibStrip.LoadBmpFile(element->m_szImage);
  const int q = m_dibStrip.GetWidth() / 4;
  const int h = m_dibStrip.GetHeight();
  RECT shape{3 * q, 0, 4 * q, h};
  HRGN region = CreateRegionFromBitmap(m_dibStrip, SKIN_COLOR_KEY, &shape);
  if (!region) region = CreateRectRgn(0, 0, 0, 0);  // an empty picture gives an empty shape
  // The window owns the region it was given and frees it with the next one.
  if (m_hWnd) {
    m_hRegion = region;
    SetWindowRgn(region, TRUE);
  } else {
    DeleteObject(region);
    m_hRegion = nullptr;
  }
  if (m_hWnd) {
    SetWindowPos(nullptr, element->m_rcPosition.left, element->m_rcPosition.top, q, h,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CSkinButton::SetState(int state) {
  m_nState = state;
  Redraw();
}

void CSkinButton::Redraw() {
  if (!m_hWnd) return;
  HDC dc = ::GetDC(m_hWnd);
  Draw(dc);
  ::ReleaseDC(m_hWnd, dc);
}

void CSkinButton::Draw(HDC hdc) {
  int index = m_bChecked ? 2 : m_nState;
  if (m_hWnd && !IsWindowEnabled()) index = 3;
  if (index < 1 || index > 4) index = 1;
  const int q = m_dibStrip.GetWidth() / 4;
  m_dibStrip.DrawPart(hdc, (index - 1) * q, 0, index * q, m_dibStrip.GetHeight());
}

void CSkinButton::OnLButtonDown(UINT flags, CPoint) {
  const bool synthetic = flags == static_cast<UINT>(-1);
  if (!synthetic) {
    if (g_bHardKeyHeld) return;
    g_bTouchButtonHeld = TRUE;
  }
  SetState(2);
  if (m_bAutoRepeat) {
    SetTimer(SKIN_BUTTON_TIMER, static_cast<UINT>(m_nFirstDelay));
    m_nRepeatTicks = 0;
    m_bRepeating = FALSE;
  }
  if (HWND main = plat::mfc::SafeHwnd(GetAppMainWnd())) ::SendMessageW(main, WM_PLAY_CLICK_SOUND, 0, 0);
  Default();
}

void CSkinButton::OnTimer(UINT_PTR id) {
  if (id == SKIN_BUTTON_TIMER) {
    // The pointer has left the button: wait for it to come back.
    if (!(SendMessage(BM_GETSTATE) & BST_PUSHED)) return;
    if (m_nRepeatTicks == 0) {
      m_nRepeatValue = 0;
    } else {
      m_bRepeating = TRUE;
      SetTimer(SKIN_BUTTON_TIMER, 200);
      ::PostMessageW(::GetParent(m_hWnd), WM_SKIN_BUTTON_REPEAT, static_cast<WPARAM>(GetDlgCtrlID()), 200);
    }
    ++m_nRepeatTicks;
  }
  Default();
}

void CSkinButton::OnLButtonUp(UINT flags, CPoint) {
  const bool synthetic = flags == static_cast<UINT>(-1);
  if (!synthetic && g_bHardKeyHeld) return;
  if (synthetic && g_bTouchButtonHeld) return;
  if (m_nType == 1) m_bChecked = !m_bChecked;
  SetState(1);
  if (m_bAutoRepeat) {
    KillTimer(SKIN_BUTTON_TIMER);
    if (m_bRepeating) {
      ::PostMessageW(::GetParent(m_hWnd), WM_SKIN_BUTTON_REPEAT_END, static_cast<WPARAM>(GetDlgCtrlID()),
                     static_cast<LPARAM>(m_nRepeatValue));
      // Without the capture the button sends no click for a press that repeated.
      ReleaseCapture();
    }
    m_bRepeating = FALSE;
  }
  Default();
  if (!synthetic) g_bTouchButtonHeld = FALSE;
}

void CSkinButton::OnPaint() {
  CPaintDC dc(m_hWnd);
  Draw(dc.m_hDC);
}

void CSkinButton::OnEnable(BOOL) {
  Default();
  Redraw();
}

// ---- CSkinProgress ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkinProgress, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CSkinProgress::CSkinProgress() = default;
CSkinProgress::~CSkinProgress() = default;

void CSkinProgress::PreSubclassWindow() {
  CWnd::PreSubclassWindow();
  ModifyStyle(0, BS_OWNERDRAW);
}

void CSkinProgress::LoadSkin(const CSkinButtonElement* element) {
  if (!element) return;
  m_dibBackground.Destroy();
  m_dibFill.Destroy();
  m_dibBackground.LoadBmpFile(element->m_szImage);
  m_dibFill.LoadBmpFile(element->m_szMainImage);
  const RECT& margin = element->m_rcMargin;
  m_rcFill = RECT{margin.left, margin.top, m_dibBackground.GetWidth() - margin.right,
                  m_dibBackground.GetHeight() - margin.bottom};
  if (m_hWnd) {
    SetWindowPos(nullptr, element->m_rcPosition.left, element->m_rcPosition.top, m_dibBackground.GetWidth(),
                 m_dibBackground.GetHeight(), SWP_NOZORDER | SWP_NOACTIVATE);
    Invalidate();
  }
}

void CSkinProgress::SetValue(int value) {
  if (value == m_nValue) return;
  m_nValue = value;
  if (m_hWnd) Invalidate();
}

void CSkinProgress::Draw(HDC hdc) {
  if (m_dibBackground.m_hBitmap) m_dibBackground.Draw(hdc, 0, 0);
  if (!m_dibFill.m_hBitmap || m_nValue < 0) return;
  const long long gauge = static_cast<long long>(m_rcFill.right) - m_rcFill.left;
  const long long end = m_rcFill.left + gauge * m_nValue / 100;
  const int fillWidth = m_dibFill.GetWidth();
  const int h = m_dibFill.GetHeight();
  if (fillWidth >= end) {
    if (end > 0) m_dibFill.DrawPart(hdc, 0, 0, static_cast<int>(end), h);
  } else if (gauge > 0) {
    // Past the fill picture: its last gauge-width columns (the charging picture), kept
    // inside the picture when it is narrower than the gauge.
    const int left = static_cast<int>(std::max<long long>(fillWidth - gauge, 0));
    m_dibFill.DrawPart(hdc, left, 0, fillWidth, h);
  }
}

void CSkinProgress::OnPaint() {
  CPaintDC dc(m_hWnd);
  Draw(dc.m_hDC);
}

// ---- CCoverView ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCoverView, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CCoverView::CCoverView() = default;
CCoverView::~CCoverView() = default;

void CCoverView::PreSubclassWindow() {
  CWnd::PreSubclassWindow();
  ModifyStyle(0, BS_OWNERDRAW);
}

void CCoverView::LoadSkin(const CSkinButtonElement* element) {
  if (!element) return;
  m_rcWindow = element->m_rcPosition;
  m_dibSkin.Destroy();
  m_dibSkin.LoadBmpFile(element->m_szImage);
  if (m_hWnd) {
    SetWindowPos(nullptr, m_rcWindow.left, m_rcWindow.top, m_rcWindow.right - m_rcWindow.left,
                 m_rcWindow.bottom - m_rcWindow.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CCoverView::SetPicture(const CDibImage* picture) {
  if (picture) {
    m_dibPicture.Destroy();
    m_dibPicture.CopyFrom(*picture, nullptr);
  } else if (!m_bSongPicture) {
    const int w = m_dibSkin.GetWidth();
    CropDib(m_dibPicture, m_dibSkin, RECT{w / 2, 0, w, m_dibSkin.GetHeight()});
  }
  if (m_hWnd) Invalidate(TRUE);
}

void CCoverView::Draw(HDC hdc) { m_dibPicture.StretchDraw(hdc, 0, 0, COVER_VIEW_SIZE, COVER_VIEW_SIZE); }

void CCoverView::OnPaint() {
  CPaintDC dc(m_hWnd);
  Draw(dc.m_hDC);
}
