// The time-zone pages the time page opens: a paged list of the seven zones of region 0,
// three fixed rows of the zones of region 1. A tap stores the zone; the zone is then
// installed and announced, at the latest when the page ends.
#pragma once

#include "page_rows.h"
#include "settings_controls.h"
#include "settings_page.h"

extern int g_nZone;  // the zone the time page hands over and reads back

// Installation and announcement of a tapped zone, shared by both pages.
class CZoneChoice {
 public:
  void Choose(HKEY key, int zone);
  // Installs and announces the chosen zone once, when one is pending.
  void Apply();
  bool Pending() const { return m_bPending; }

 private:
  bool m_bPending = false;
  int m_nZone = 0;
};

class CTimeZoneListPage : public CSettingsPage {
 public:
  CTimeZoneListPage(HKEY key, int zone, CWnd* parent);

  static constexpr int kItemCount = 7;

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPageEnd() override;
  // Fresh pictures are drawn whole, the background included.
  void LoadPagePictures() override {
    m_pictures.Load();
    g_bZoneListSync = 0;
  }
  void PaintPage(CDC& dc) override;
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnPageStep(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  bool SelectedNameIsLong() const;
  void PrepareName(HDC dc);

  HKEY m_hKey;
  int m_nSelected;
  int m_nTopAtSelection;
  int m_nRowOnPage;
  LineCycle m_name;
  LPCWSTR m_pszName = u"";
  CZoneChoice m_choice;
  RowPictures m_pictures{117, 121, 4};
  CListScrollArrows m_arrows;
};

class CTimeZonePage : public CSettingsPage {
 public:
  CTimeZonePage(HKEY key, int zone, CWnd* parent);

  static constexpr int kFirstZone = 7;

 protected:
  BOOL OnInitDialog() override;
  void OnPageEnd() override;
  void LoadPagePictures() override { m_pictures.Load(); }
  void PaintPage(CDC& dc) override;
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  HKEY m_hKey;
  int m_nSelected;  // row 0-2, or kNoRow for a zone outside the region
  int m_nZone;
  CZoneChoice m_choice;
  RowPictures m_pictures{106, 109, 3};
};
