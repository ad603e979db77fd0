// The settings program's only top-level window: reads the device settings at start,
// chooses the day or night pictures, draws the seven items and opens the page of a
// tapped item; keeps the shell's brightness levels and follows its day/night changes.
#pragma once

#include "mfc.h"

class CMainMenuDlg : public CDialog {
 public:
  CMainMenuDlg();
  ~CMainMenuDlg() override;

  // The menu's items: 1 brightness ... 7 USB; 0 none.
  static constexpr int kItemCount = 7;

 protected:
  void DoDataExchange(CDataExchange* dx) override {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;

  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

 private:
  void ReadStartSettings();
  void ChooseLibrary();
  int HitItem(CPoint point) const;
  void DrawPressed(int item);
  bool ReadItemValues(int item, HKEY key);
  void OpenItem(int item);
  bool StoreBrightness(WPARAM day, LPARAM night);
  void ForwardBrightness();

  void OpenBrightnessPage();
  void OpenColorModePage();
  void OpenLanguagePage();
  void OpenVolumeMixerPage();
  void OpenTimeSettingsPage();
  void OpenBatteryInfoPage();
  void OpenUsbModePage();

  HICON m_hIcon = nullptr;
  HBITMAP m_bmpBackground = nullptr;
  HBITMAP m_bmpBar = nullptr;
  HBRUSH m_brush = nullptr;
  RECT m_rcPressed = {0, 0, 0, 0};
  int m_nPressedItem = 0;
  DWORD m_dwColorMode = 0;
  DWORD m_dwLanguage = 0;
  DWORD m_dwTimeFormat = 0;
  DWORD m_dwZone = 0;
  DWORD m_dwDaylight = 0;
  DWORD m_dwMediaVolume = 0;
  DWORD m_dwNavigationVolume = 0;
  CString m_strVersion;
  HKEY m_hKey = nullptr;
  HWND m_hBrightnessPage = nullptr;  // the brightness page this menu opened, while open
};
