// The settings menu's skinned Back button and the frame every page of the menu shares:
// full-screen placement, the page brush, Back, the shell's switch-out and day/night.
#pragma once

#ifndef SORELL_WIZARD_BUILD

#include "mfc.h"

constexpr UINT kBackButtonId = 1011;
constexpr COLORREF kDayPageColor = RGB(0xDE, 0xDE, 0xDE);

// A solid brush in the page colour of `color` (1 day, 2 night); none otherwise.
HBRUSH CreatePageBrush(int color);

class CBackButton : public CButton {
 public:
  CBackButton();
  ~CBackButton() override;
  BOOL CreateOn(CWnd* page);
  void DrawItem(LPDRAWITEMSTRUCT item) override;

  int m_bPressedRecorded = 0;  // drew itself pressed: the page's Back handler acts
  int m_bOwnPress = 0;         // the stylus went down on the button itself

 protected:
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

 private:
  void LoadPictures();
  HBITMAP m_bmpNormal = nullptr;
  HBITMAP m_bmpPressed = nullptr;
  HBRUSH m_brush = nullptr;
  int m_nPicturesColor = 0;  // g_nSkinDllColor when the pictures were taken
};

class CSettingsPage : public CDialog {
 public:
  CSettingsPage(UINT templateId, CWnd* parent);
  ~CSettingsPage() override;

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The page's own clean-up before it ends (a timer, work still pending).
  virtual void OnPageEnd() {}
  // Takes the page's pictures anew from the library (at start and after a swap).
  virtual void LoadPagePictures() {}
  // Paints the page; the frame has reloaded the pictures if the colours changed.
  virtual void PaintPage(CDC& dc) {}

  afx_msg void OnPaint();
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  afx_msg void OnBack();
  // Enter and Escape close the page as Back does.
  afx_msg void ClosePage();
  DECLARE_MESSAGE_MAP()

 protected:
  CBackButton m_btnBack;
  HBRUSH m_brush = nullptr;
  int m_bReload = 0;
  bool m_bFullScreen = true;  // false: the page keeps its template's place and size

 private:
  void TakePictures();
  int m_nPicturesColor = 0;  // g_nSkinDllColor when the pictures were taken
};

#endif
