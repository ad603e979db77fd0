#include "play_window.h"

#include "dux_app.h"
#include "player.h"

BEGIN_MESSAGE_MAP(CPlayWindow, CSkinPage)
  ON_WM_PAINT()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

// While a video is paused the page shows the saved screen, the paused picture, in place
// of its background.
void CPlayWindow::OnPaint() {
  CPaintDC dc(this);
  if (!m_dibBackground.m_hBitmap) return;
  CVideoPlayerApp* app = VideoPlayerApp();
  CPlayer* player = app ? app->Player() : nullptr;
  POINT origin{0, 0};
  ClientToScreen(&origin);
  if (!player || !player->RestoreScreen(dc.GetSafeHdc(), origin)) m_dibBackground.Draw(dc.GetSafeHdc(), 0, 0);
}

// Before the first frame (or after a failed start is shown) a tap does nothing.
void CPlayWindow::OnLButtonUp(UINT flags, CPoint point) {
  if (m_bClickEnabled) CSkinPage::OnLButtonUp(flags, point);
}
