// CPlayWindow: the play page, the skinned page the video is shown over. Its tap counts
// only once the player has a picture up, and while a video is paused it paints the
// saved screen, so the paused picture stays under the control page.
#pragma once

#include <atomic>

#include "skin_page.h"

class CPlayWindow : public CSkinPage {
 public:
  // Switched from the timer thread (the "delay" after the first frame) as well.
  void EnableClickEvent(BOOL on) override { m_bClickEnabled = on; }
  BOOL IsClickEnabled() const { return m_bClickEnabled; }

 protected:
  afx_msg void OnPaint();
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  std::atomic<BOOL> m_bClickEnabled{FALSE};
};
