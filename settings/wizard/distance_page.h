// The second first-start page: the distance units. Next runs the zone page of the
// region; Back returns to the language page.
#pragma once

#include "wizard_page.h"

class CWizardDistancePage : public CWizardPage {
 public:
  CWizardDistancePage(HKEY key, CWnd* parent);
  ~CWizardDistancePage() override;

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnBack();
  afx_msg void OnNext();
  DECLARE_MESSAGE_MAP()

 private:
  HBITMAP m_bmpRows[6] = {};
  DWORD m_dwSelected = 0;  // as stored; outside 0-2 nothing is selected
};
