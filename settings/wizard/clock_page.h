// The last first-start page: 12- or 24-hour display and the hour and minute of the
// local time, stepped with two horizontal spin buttons. Back and Next both set the
// clock; Next ends the whole chain.
#pragma once

#include "wizard_page.h"

class CTimeSpinButton : public CSpinButtonCtrl {
 public:
  enum Kind { kMinute = 0, kHour = 1 };
  explicit CTimeSpinButton(int kind);
  ~CTimeSpinButton() override;

  int m_nKind;
  int m_bRightPressed = 0;
  int m_bLeftPressed = 0;

 protected:
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

 private:
  void Press(HBITMAP picture, int& flag);
  HBITMAP m_bmpNormal = nullptr;
  HBRUSH m_brush;
  HBITMAP m_bmpLeftPressed = nullptr;
  HBITMAP m_bmpRightPressed = nullptr;
};

class CWizardClockPage : public CWizardPage {
 public:
  CWizardClockPage(HKEY key, CWnd* parent);
  ~CWizardClockPage() override;

 protected:
  BOOL OnInitDialog() override;
  void ClosePage() override;
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnHourStep(NMHDR* header, LRESULT* result);
  afx_msg void OnMinuteStep(NMHDR* header, LRESULT* result);
  afx_msg void OnBack();
  afx_msg void OnNext();
  DECLARE_MESSAGE_MAP()

 private:
  void PaintFormatButtons(HDC dc);
  void PaintHour(HDC dc);
  void SetClock();
  void SetAmPm(int am);

  HBITMAP m_bmpFormat[4] = {};  // 12 and 24 hours, not selected, then selected
  SYSTEMTIME m_time = {};
  DWORD m_dwLastFormat = 0;
  int m_bAm = 0;
  WORD m_wHour = 0;
  WORD m_wMinute = 0;
  CString m_strHour;
  CString m_strMinute;
  DWORD m_dwFormat = 0;  // 0 12-hour, 1 24-hour
  CTimeSpinButton m_spinHour{CTimeSpinButton::kHour};
  CTimeSpinButton m_spinMinute{CTimeSpinButton::kMinute};
};

// The hour and minute texts as the page shows them.
CString HourText(int hour);
CString MinuteText(int minute);
// The hour of a 24-hour text shown on the 12-hour face: its text and whether it is AM.
CString TwelveHourText(const CString& hourText, int& am);
// One spin step: a negative delta adds one, a positive one takes one away, wrapping in 0..count-1.
int StepValue(int value, int delta, int count);
