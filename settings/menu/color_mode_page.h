// Automatic, day or night colours. The choice is stored at once; day and night swap
// the picture library when needed and go to the shell, automatic goes to every
// top-level window and leaves the colours to the shell.
#pragma once

#include "settings_page.h"

class CColorModePage : public CSettingsPage {
 public:
  static constexpr int kModeCount = 3;  // 0 automatic, 1 day, 2 night

  CColorModePage(HKEY key, DWORD colorMode, CWnd* parent);
  ~CColorModePage() override;

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPageEnd() override;
  void LoadPagePictures() override;
  void PaintPage(CDC& dc) override;
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

 private:
  void Choose(int mode);
  void FollowShellColors(WPARAM dayOrNight);
  void ApplyChoice();
  void DrawRows(CDC& dc);
  bool ShowsMode(long long mode) const { return mode >= 0 && mode < kModeCount; }

  int m_bChanged = 0;  // a choice the next paint still has to apply
  int m_nLoadedColor;
  DWORD m_nMode;  // as stored: anything; only 0-2 select a row
  HKEY m_hKey;
  HBRUSH m_brushDay;
  HBRUSH m_brushNight;
  HBITMAP m_bmpBackground = nullptr;
  HBITMAP m_bmpBar = nullptr;
  HBITMAP m_bmpRow[kModeCount] = {};
  HBITMAP m_bmpSelected[kModeCount] = {};
  HBITMAP m_bmpPicture[kModeCount] = {};
};
