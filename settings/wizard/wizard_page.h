// What every first-start page shares: the settings key it was given, full-screen
// topmost placement, the page brush, the background and bar, Back and Next, and the
// row layouts of the three-row pages and the four-row lists.
#pragma once

#include "mfc.h"
#include "page_layout.h"
#include "settings_controls.h"

constexpr int kBackgroundId = 190;
constexpr int kBarId = 193;
constexpr int kThreeRowMaskId = 112;
constexpr int kListMaskId = 126;

// The picture beside the three-row pages (language, distance, the region-1 zones).
extern const RECT kPictureRect;
// The four-row lists beside the page arrows.
extern const RECT kListRowRects[kListPageRows];
extern const RECT kListTextRects[kListPageRows];
extern const RECT kListArrowsRect;
extern const RECT kListPictureRect;
extern const RECT kTitleRect;

// The row a tap hits on a three-row page, or -1: the mask must be black there.
int ThreeRowAt(int maskId, CPoint point);
// The page row a tap hits on a list, or -1 (y 136 lies between two rows).
int ListRowAt(CPoint point);
// A picture of the library drawn once, 190x192 (nothing when the library lacks it).
void DrawPicture(HDC dc, int id, int x, int y);

class CWizardPage : public CDialog {
 protected:
  CWizardPage(UINT templateId, HKEY key, CWnd* parent);
  ~CWizardPage() override;

  // Topmost over the whole screen, background and bar loaded, Next (and Back) made.
  void SetUpPage(bool withBack, int backgroundId = kBackgroundId);
  void DrawBackground(HDC dc);
  void DrawBars(HDC dc);
  void DrawTitle(HDC dc, int textIndex);
  // Three rows from the normal or selected pictures, their names centred (white on the
  // selected row) and the selection's picture; `selected` outside 0-2 selects nothing
  // and a `pictureId` of 0 shows no picture.
  void DrawThreeRows(HDC dc, const HBITMAP (&rows)[6], int selected, const LPCWSTR (&names)[3], int pictureId);
  // The rows of a four-row list page from `top`: the selected one from its selected
  // picture with `selectedName` and the picture beside the list, the others named by
  // `nameOf`. Nothing when the page lies past the list's end.
  struct ListView {
    unsigned top, count, selected;
    LPCWSTR selectedName;
    int pictureId;
  };
  void DrawListRows(HDC dc, const HBITMAP (&rows)[8], const ListView& view, LPCWSTR (*nameOf)(unsigned));
  // A page step of a list's arrows, acted on only after a press of one of them: moves
  // `top` a page back or on within `count` items and repaints the rows.
  void StepList(int& top, unsigned count, const CListScrollArrows& arrows, NMHDR* header, LRESULT* result);
  // Takes the row pictures first..first+count-1 from the library.
  static void LoadRows(HBITMAP* rows, int first, int count);
  static void FreeRows(HBITMAP* rows, int count);
  // Plays the button click, as every choice does.
  static void Click();

  // The spin and arrow controls report their steps through UDN_DELTAPOS; the scroll
  // messages that follow a step are not needed and are not handed to the map, which
  // would take the control for a scroll bar.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Enter and Escape close the page on top as its Back does; the first page, which has
  // no Back, ends the program. Neither key ever acts as Next.
  virtual void ClosePage() { OnCancel(); }

  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

 protected:
  HKEY m_hKey;
  HBRUSH m_brush;
  HBITMAP m_bmpBackground = nullptr;
  HBITMAP m_bmpBar = nullptr;
  CNavButton m_btnBack;
  CNavButton m_btnNext;
};
