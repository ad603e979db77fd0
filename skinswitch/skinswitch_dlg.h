// CSkinSwitchDlg: the skin switch's dialog. Once started, it steps the video player's
// skin id in the registry on each timer tick and tells the running player to reload its
// skin, for the chosen number of times.
#pragma once

#include "mfc.h"

// What outlives one run of Start and Stop: the interval and count chosen last stay for
// the next Start unless new ones are picked.
struct SkinSwitchValues {
  UINT intervalMs = 1000000;
  DWORD remaining = 100000;
  DWORD startTick = 0;
  HWND player = nullptr;  // the window titled "DUX", once found
};
SkinSwitchValues& SkinSwitchProgramValues();

class CSkinSwitchDlg : public CDialog {
 public:
  explicit CSkinSwitchDlg(CWnd* parent = nullptr);

  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override { StopCycling(); }
  void OnCancel() override { StopCycling(); }
  afx_msg void OnStart();
  afx_msg void OnStop();
  afx_msg void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

 private:
  void StopCycling();
  // One skin step: the next id in the registry, and the player told to reload.
  void StepSkin();

  CComboBox m_countBox;
  CComboBox m_intervalBox;
  UINT m_setSkinMessage = 0;
  HICON m_hIcon = nullptr;
};
