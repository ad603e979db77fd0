// The library-update (MTP) screen: shown over the player while a library is rebuilt
// and while the device is in MTP mode.
#pragma once

#include "dib_image.h"
#include "mfc.h"
#include "skin_controls.h"
#include "skin_package.h"

#include "orb_messages.h"

class CMtpModeDlg : public CDialog {
 public:
  CMtpModeDlg();
  using CDialog::Create;
  BOOL Create();

  CSkinLabel m_lblInfo;
  WCHAR m_szSkinPath[SKIN_PATH_CHARS];

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void ApplySkin();
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg LRESULT OnSkinChanged(WPARAM wParam, LPARAM lParam);

  CSkinPackage m_package;
  CDibImage m_dibBackground;
  DECLARE_MESSAGE_MAP()
};
