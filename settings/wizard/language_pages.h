// The first page of the first-start program: the language, as three fixed rows
// (region 0) or a list of six with page arrows (region 1). Next runs the rest of the
// chain; the page ends with IDOK when the chain was finished.
#pragma once

#include "wizard_page.h"

class CWizardLanguagePage : public CWizardPage {
 public:
  CWizardLanguagePage(HKEY key, CWnd* parent);
  ~CWizardLanguagePage() override;

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnNext();
  DECLARE_MESSAGE_MAP()

 private:
  HBITMAP m_bmpRows[6] = {};  // rows 0-2 normal, then selected
  int m_nSelected = 0;
  HICON m_hIcon = nullptr;
};

class CWizardLanguageListPage : public CWizardPage {
 public:
  CWizardLanguageListPage(HKEY key, CWnd* parent);
  ~CWizardLanguageListPage() override;

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnNext();
  afx_msg void OnPageStep(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void SyncTopToSelection();
  static constexpr unsigned kItemCount = 6;
  unsigned m_nSelected = 1;  // list index: language minus 3
  int m_nRowPos = 1;
  int m_bNameRefresh = 0;
  LPCWSTR m_pszSelectedName = u"";
  HBITMAP m_bmpRows[8] = {};  // page rows 0-3 normal, then selected
  CListScrollArrows m_arrows;
};

// Next of a language page: runs the distance page; IDOK when the chain was finished.
INT_PTR RunDistancePage(HKEY key);
