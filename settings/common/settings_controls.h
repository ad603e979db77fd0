// The page arrows beside a four-row list (both programs) and the first-start program's
// Back and Next buttons.
#pragma once

#include "mfc.h"

constexpr UINT kListArrowsId = 1009;
constexpr int kListPageRows = 4;

// The first visible row and the "list follows its selection" flag of the two lists;
// the list pages own them, the arrows clear the flag before a page step.
extern int g_nZoneListTop;
extern int g_bZoneListSync;
extern int g_nLanguageListTop;
extern int g_bLanguageListSync;

class CListScrollArrows : public CSpinButtonCtrl {
 public:
  CListScrollArrows();
  ~CListScrollArrows() override;

  int m_bDownPressed = 0;
  int m_bUpPressed = 0;

 protected:
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
#ifndef SORELL_WIZARD_BUILD
  afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlColor);
#endif
  DECLARE_MESSAGE_MAP()

 private:
  void LoadPictures();
  void PressHalf(bool upper);
  // Up normal, down normal, up pressed, down pressed.
  HBITMAP m_bmp[4] = {};
#ifndef SORELL_WIZARD_BUILD
  HBRUSH m_brush = nullptr;
#endif
};

#ifdef SORELL_WIZARD_BUILD
constexpr UINT kNavBackId = 1012;
constexpr UINT kNavNextId = 1011;

class CNavButton : public CButton {
 public:
  CNavButton();
  ~CNavButton() override;
  // Back face: selector 1 is the normal picture, 0 the pressed one. Next face: 0 normal,
  // 1 pressed. The button takes the bitmap over; a null bitmap empties the slot.
  void SetBackBitmap(int selector, HBITMAP bitmap);
  void SetNextBitmap(int selector, HBITMAP bitmap);
  void DrawItem(LPDRAWITEMSTRUCT item) override;

  int m_bBackPressed = 0;
  int m_bNextPressed = 0;

 protected:
  afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlColor);
  // A tap alone works the button (its page acts on a recorded press): Enter, even with
  // the focus left on the button by its tap, is the page's and closes it.
  afx_msg UINT OnGetDlgCode() { return DLGC_BUTTON; }
  DECLARE_MESSAGE_MAP()

 private:
  static void Replace(HBITMAP& slot, HBITMAP bitmap);
  HBITMAP m_bmpBackNormal = nullptr;
  HBITMAP m_bmpBackPressed = nullptr;
  HBITMAP m_bmpNextNormal = nullptr;
  HBITMAP m_bmpNextPressed = nullptr;
  HBRUSH m_brush = nullptr;
};
#endif
