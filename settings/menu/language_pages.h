// The language pages: three fixed rows in region 0, a paged list of six in region 1.
// A choice is stored, announced to every program and shown in the new language at once.
#pragma once

#include "page_rows.h"
#include "settings_controls.h"
#include "settings_page.h"

class CLanguagePage : public CSettingsPage {
 public:
  CLanguagePage(HKEY key, int language, CWnd* parent);

 protected:
  BOOL OnInitDialog() override;
  void LoadPagePictures() override { m_pictures.Load(); }
  void PaintPage(CDC& dc) override;
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  HKEY m_hKey;
  int m_nSelected;  // row 0-2, or kNoRow for a stored value no row shows
  RowPictures m_pictures{106, 109, 3};
};

class CLanguageListPage : public CSettingsPage {
 public:
  CLanguageListPage(HKEY key, int language, CWnd* parent);

  static constexpr int kItemCount = 6;
  static constexpr int kFirstLanguage = 3;

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPageEnd() override { g_bLanguageListSync = 0; }
  // Fresh pictures are drawn whole, the background included.
  void LoadPagePictures() override {
    m_pictures.Load();
    g_bLanguageListSync = 0;
  }
  void PaintPage(CDC& dc) override;
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnPageStep(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  HKEY m_hKey;
  int m_nSelected;  // list index 0-5; past the list for a value the list cannot show
  int m_nRowOnPage;
  int m_bNameRefresh = 0;
  LPCWSTR m_pszSelectedName = u"";
  RowPictures m_pictures{117, 121, 4};
  CListScrollArrows m_arrows;
};
