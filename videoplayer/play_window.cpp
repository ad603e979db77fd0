#include "play_window.h"

BEGIN_MESSAGE_MAP(CPlayWindow, CSkinPage)
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

// Before the first frame (or after a failed start is shown) a tap does nothing.
void CPlayWindow::OnLButtonUp(UINT flags, CPoint point) {
  if (m_bClickEnabled) CSkinPage::OnLButtonUp(flags, point);
}
