// The backlight level, 1-6, of the colours shown. The shell owns the day and night
// levels; a tap sets the backlight and tells the shell, the menu passes the shell's
// changes on. Nothing is written to the registry.
#pragma once

#include "settings_page.h"
#include "step_bar.h"

class CBrightnessPage : public CSettingsPage {
 public:
  explicit CBrightnessPage(CWnd* parent);
  ~CBrightnessPage() override;
  // Where the page writes its window handle while it is open.
  void ReportHandleTo(HWND* slot) { m_pHandleSlot = slot; }

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPageEnd() override;
  void LoadPagePictures() override;
  void PaintPage(CDC& dc) override;
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  void OnLevels(WPARAM day, LPARAM night);
  void ApplyPendingLevel();

  int m_bApplyLevel = 0;  // the next paint sends the level shown to the backlight
  int m_nLevel = 0;
  int m_nBefore = 0;
  int m_nPaintedColor = 0;  // the colours of the last paint
  CStepBar m_steps;
  HBITMAP m_bmpBackground = nullptr;
  HBITMAP m_bmpColumn = nullptr;
  HBITMAP m_bmpBar = nullptr;
  HBITMAP m_bmpSide = nullptr;
  HWND* m_pHandleSlot = nullptr;
};
