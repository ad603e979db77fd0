/*
 * Three skinned windows: a push or check button drawn from a strip of four frames, a progress bar
 * that draws part of a fill picture over a background, and a cover picture stretched to a square.
 * A button press is marked by state 2. Auto-repeat runs on a timer and posts repeat and repeat-end
 * messages to the parent. Every way a press can end without a release (hidden, disabled, capture
 * lost, cancel mode) goes through EndPress. Two globals keep real pointer presses and hardware-key
 * presses from interfering.
 */
#include <algorithm>

#include "skin_controls.h"

// Set while a real pointer press is down; a synthetic release is ignored meanwhile.
BOOL g_bTouchButtonHeld = FALSE;
// Only read in this file: while it is set, real presses and releases are ignored.
BOOL g_bHardKeyHeld = FALSE;

CWnd* GetAppMainWnd() {
  CWinApp* app = AfxGetApp();
  return app ? app->GetMainWnd() : nullptr;
}

// ---- CSkinButton --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkinButton, CWnd)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_TIMER()
  ON_WM_PAINT()
  ON_WM_ENABLE()
  ON_WM_SHOWWINDOW()
  ON_WM_CAPTURECHANGED()
  ON_WM_CANCELMODE()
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
  ApplyStrip(element->m_rcPosition.left, element->m_rcPosition.top);
}

void CSkinButton::ApplyStrip(int left, int top) {
  // The strip holds four equal frames side by side. The fourth frame's colour-keyed pixels give
  // the window's shape, and the window is one frame wide. A 400-pixel strip gives 100-pixel frames
  // and a shape from columns 300 to 400.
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
    SetWindowPos(nullptr, left, top, q, h, SWP_NOZORDER | SWP_NOACTIVATE);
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
  // A checked button shows frame 2 and a disabled one frame 3. A state outside 1..4 falls back to
  // frame 1, and frame n spans columns (n-1)q to nq.
  int index = m_bChecked ? 2 : m_nState;
  if (m_hWnd && !IsWindowEnabled()) index = 3;
  if (index < 1 || index > 4) index = 1;
  const int q = m_dibStrip.GetWidth() / 4;
  m_dibStrip.DrawPart(hdc, (index - 1) * q, 0, index * q, m_dibStrip.GetHeight());
}

void CSkinButton::OnLButtonDown(UINT flags, CPoint) {
  // A flags value of -1 marks a press sent by code. It skips the hardware-key check, leaves the
  // touch flag alone and is not kept as a touch press.
  const bool synthetic = flags == static_cast<UINT>(-1);
  if (!synthetic) {
    if (g_bHardKeyHeld) return;
    g_bTouchButtonHeld = TRUE;
  }
  m_bTouchPress = synthetic ? FALSE : TRUE;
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
    // The first tick only resets the value and keeps the first delay. Each later tick switches to
    // 200 ms and posts a repeat. With a first delay of 300 ms, repeats come at 600, 800, 1000 ms
    // and so on.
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

void CSkinButton::OnLButtonUp(UINT flags, CPoint point) {
  const bool synthetic = flags == static_cast<UINT>(-1);
  // A real release is ignored while a hardware key is held, and a synthetic one while a touch is
  // held, so neither kind ends the other.
  if (!synthetic && g_bHardKeyHeld) return;
  if (synthetic && g_bTouchButtonHeld) return;
  // A press that ended before (hidden, disabled, its capture taken), was dragged off or
  // repeated sends no click, and the check must keep agreeing with what the owner was told.
  if (m_nType == 1 && ReleaseClicks(point)) m_bChecked = !m_bChecked;
  m_bTouchPress = FALSE;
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

BOOL CSkinButton::ReleaseClicks(CPoint point) {
  CRect client;
  GetClientRect(&client);
  // A click needs the capture still held, the pointer inside the client area and no repeat.
  return ::GetCapture() == m_hWnd && client.PtInRect(point) && !m_bRepeating;
}

void CSkinButton::OnPaint() {
  CPaintDC dc(m_hWnd);
  Draw(dc.m_hDC);
}

void CSkinButton::OnEnable(BOOL enable) {
  Default();
  if (!enable) EndPress();
  Redraw();
}

void CSkinButton::OnShowWindow(BOOL show, UINT) {
  Default();
  if (!show) EndPress();
}

// The press holds the capture from the button-down on; losing it (the focus gone to
// another window, another press, a cancel) means the release will not come here.
void CSkinButton::OnCaptureChanged(CWnd*) {
  Default();
  EndPress();
}

void CSkinButton::OnCancelMode() {
  Default();
  EndPress();
}

void CSkinButton::EndPress() {
  // The state drops to 1 before the capture is released. ReleaseCapture sends WM_CAPTURECHANGED
  // back to OnCaptureChanged, and the nested EndPress then returns at this check.
  if (m_nState != 2) return;
  const BOOL touch = m_bTouchPress;
  m_bTouchPress = FALSE;
  m_nState = 1;
  if (m_bAutoRepeat) {
    KillTimer(SKIN_BUTTON_TIMER);
    // The owner paused for the repeats; the end lets it carry on from where they got.
    if (m_bRepeating)
      ::PostMessageW(::GetParent(m_hWnd), WM_SKIN_BUTTON_REPEAT_END, static_cast<WPARAM>(GetDlgCtrlID()),
                     static_cast<LPARAM>(m_nRepeatValue));
    m_bRepeating = FALSE;
  }
  if (m_hWnd && ::GetCapture() == m_hWnd) ::ReleaseCapture();
  Redraw();
  // Only a real press clears the touch flag, so ending a synthetic press can't free a touch held
  // elsewhere.
  if (touch) g_bTouchButtonHeld = FALSE;
}

// The control holding the capture inside `window` gets WM_CANCELMODE, which a CSkinButton turns
// into EndPress.
void EndButtonPressIn(HWND window) {
  HWND capture = ::GetCapture();
  if (window && capture && (capture == window || ::IsChild(window, capture)))
    ::SendMessageW(capture, WM_CANCELMODE, 0, 0);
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
  ApplyPictures(element->m_rcMargin, element->m_rcPosition.left, element->m_rcPosition.top);
}

void CSkinProgress::ApplyPictures(const RECT& margin, int left, int top) {
  // The gauge is the background less its margins: a 200-wide background with side margins of 10
  // gives columns 10 to 190.
  m_rcFill = RECT{margin.left, margin.top, m_dibBackground.GetWidth() - margin.right,
                  m_dibBackground.GetHeight() - margin.bottom};
  if (m_hWnd) {
    SetWindowPos(nullptr, left, top, m_dibBackground.GetWidth(), m_dibBackground.GetHeight(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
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
  // The end is computed in 64 bits. For a gauge from 10 to 190 at value 50, end = 10 + 180 × 50 /
  // 100 = 100, so the fill's first 100 columns are drawn.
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

// The picture is stretched to a COVER_VIEW_SIZE square at the origin, whatever its own size.
void CCoverView::Draw(HDC hdc) { m_dibPicture.StretchDraw(hdc, 0, 0, COVER_VIEW_SIZE, COVER_VIEW_SIZE); }

void CCoverView::OnPaint() {
  CPaintDC dc(m_hWnd);
  Draw(dc.m_hDC);
}
