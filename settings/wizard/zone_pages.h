// The third first-start page: the time zone, as a list of seven North American zones
// with page arrows (region 0) or three fixed European rows (region 1). The stored zone
// is installed when the page is built and each choice at the paint it brings about.
#pragma once

#include "settings_helpers.h"
#include "wizard_page.h"

class CWizardTimeZoneListPage : public CWizardPage {
 public:
  CWizardTimeZoneListPage(HKEY key, CWnd* parent);
  ~CWizardTimeZoneListPage() override;

 protected:
  BOOL OnInitDialog() override;
  void ClosePage() override;
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnPageStep(NMHDR* header, LRESULT* result);
  afx_msg void OnNext();
  afx_msg void OnBack();
  afx_msg void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

 private:
  bool NameIsLong() const;
  void WrapName(HDC dc);
  void SyncTopToSelection();

  static constexpr unsigned kItemCount = 7;
  LPCWSTR m_pszName = u"";
  int m_bChoicePending = 0;
  DWORD m_dwZone = 0;
  int m_nSelectionTop = 0;
  int m_nRowPos = 0;
  HBITMAP m_bmpRows[8] = {};
  CListScrollArrows m_arrows;
  unsigned m_nTicks = 0;
  int m_nLineBreaks = 0;
  unsigned m_nLine = 0;
  WrapLine m_lines[kWrapLineCount] = {};
};

class CWizardTimeZonePage : public CWizardPage {
 public:
  CWizardTimeZonePage(HKEY key, CWnd* parent);
  ~CWizardTimeZonePage() override;

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnNext();
  afx_msg void OnBack();
  DECLARE_MESSAGE_MAP()

 private:
  int m_nSelected = 0;  // zone minus 7
  HBITMAP m_bmpRows[6] = {};
  int m_bChoicePending = 0;
};

// The distance page's Next: the zone page of the region; IDOK when the chain was finished.
INT_PTR RunZonePage(HKEY key);
// Whether zone `zone`'s name in language row `row` is shown wrapped, a line at a time.
int WizardLongZoneName(int row, int zone);
