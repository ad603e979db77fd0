// CPlayWindow: the play page, the skinned page the video is shown over. Its tap counts
// only once the player has a picture up.
#pragma once

#include "skin_page.h"

class CPlayWindow : public CSkinPage {
 public:
  void EnableClickEvent(BOOL on) override { m_bClickEnabled = on; }
  BOOL IsClickEnabled() const { return m_bClickEnabled; }

 protected:
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  BOOL m_bClickEnabled = FALSE;
};
