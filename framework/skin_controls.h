// The skinned controls: button, level bar, cover view, slider, label, list control and
// its scroll bar, with the double-buffer DC and the pieces the video player shares
// (slider range arithmetic, regions from bitmaps, scroll-bar geometry, text splitting).
#pragma once

#include <vector>

#include "bitmap_helpers.h"
#include "dib_image.h"
#include "memory_dc.h"
#include "skin_package.h"
#include "skin_text.h"

// ---- Messages ---------------------------------------------------------------------------------

#define WM_PLAY_CLICK_SOUND 0x0611        // to the main window, sent: (0, 0)
#define WM_SKIN_SLIDER_MOVING 0x28D1      // to the parent, posted: (control id, position)
#define WM_SKIN_SLIDER_RELEASED 0x28D2    // to the parent, posted: (control id, position)
#define WM_SKIN_BUTTON_REPEAT 0x28D4      // to the parent, posted: (control id, 200)
#define WM_SKIN_BUTTON_REPEAT_END 0x28D5  // to the parent, posted: (control id, 0)
#define WM_SKINLIST_SCROLL (WM_USER + 2000)    // to the list, sent: (SKINLIST_*, 0)
#define WM_SKINLIST_SCROLLED (WM_USER + 2001)  // to the list's parent, sent: (0, 0)

enum SkinListScroll { SKINLIST_LINE_UP = 0, SKINLIST_LINE_DOWN = 1, SKINLIST_PAGE_UP = 2, SKINLIST_PAGE_DOWN = 3 };

#define SKIN_BUTTON_TIMER 1
#define SKIN_LABEL_TIMER 2526
#define SKIN_LIST_TIMER 2530

// The application's main window (NULL without an application or main window).
CWnd* GetAppMainWnd();

// TRUE from a real touch press of any skinned button to its real release; set by the
// player while a hardware key is down. Presses and releases whose flags are -1 are the
// owners' simulated ones.
extern BOOL g_bTouchButtonHeld;
extern BOOL g_bHardKeyHeld;

// The slider and the scroll bar wrap static controls, the list a list-view control.
using CSkinStaticBase = CStatic;
using CSkinListBase = CListCtrl;

// ---- Shared pieces ------------------------------------------------------------------------------

// One axis of a slider: range, track and thumb lengths and the margins at its two ends.
struct SliderAxis {
  int nMin = 0;
  int nMax = 100;
  int nTrack = 0;
  int nThumb = 0;
  int nMarginLow = 0;   // left or top
  int nMarginHigh = 0;  // right or bottom
};
// Thumb centre of a position; with max = min, the start of the travel.
int SliderPosToPixel(const SliderAxis& axis, int pos);
// Position of a thumb centre, truncated toward zero; min when the travel is empty.
int SliderPixelToPos(const SliderAxis& axis, int pixel);
// A pen position kept inside the thumb's travel.
int ClampSliderPixel(const SliderAxis& axis, int pixel);

// The thumb of a thumb-only scroll bar of height h for n items, r rows a page and the
// selection s: length L = r/n·(h−6) (at least 16), top T = (h−L−6)/n·s + 3, the last item
// reaching the bottom; the grip is shown when L is at least its height + 10.
struct ScrollThumb {
  int top = 0;
  int length = 0;
  bool grip = false;
  int gripTop = 0;
};
BOOL ComputeScrollThumb(int height, int items, int rows, int selected, int gripHeight, ScrollThumb* out);

// ---- CSkinButton ----------------------------------------------------------------------------------

class CSkinButton : public CWnd {
 public:
  CSkinButton();
  ~CSkinButton() override;

  void LoadSkin(const CSkinButtonElement* element);
  // With the strip loaded: the shape from its fourth quarter, the window one quarter
  // wide at (left, top).
  void ApplyStrip(int left, int top);
  void SetState(int state);
  void Redraw();
  void Draw(HDC hdc);
  // Ends a press whose release can no longer come to the button: drawn up, no click, a
  // repeat closed as a release closes it.
  void EndPress();
  // A release at `point` ends the press in a click, as the standard processing sends one:
  // the press still holds the capture, the release lands on the button, and the press
  // did not repeat. A toggle flips only then, so that its check agrees with the clicks.
  BOOL ReleaseClicks(CPoint point);

  int m_nFirstDelay = 500;
  int m_nState = 1;  // 1 normal, 2 pressed
  int m_nType = 0;   // 1: a toggle
  BOOL m_bChecked = FALSE;
  BOOL m_bAutoRepeat = FALSE;
  CDibImage m_dibStrip;
  HRGN m_hRegion = nullptr;  // owned by the window once set
  int m_nRepeatTicks = 0;
  int m_nRepeatValue = 0;
  BOOL m_bRepeating = FALSE;
  BOOL m_bTouchPress = FALSE;  // the press is a finger's, which g_bTouchButtonHeld marks

 protected:
  void PreSubclassWindow() override;
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnPaint();
  afx_msg void OnEnable(BOOL enable);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnCaptureChanged(CWnd* wnd);
  afx_msg void OnCancelMode();
  DECLARE_MESSAGE_MAP()
};

// Ends the press of the skinned button inside `window` that holds the capture (every
// press holds it), as the window is hidden or disabled and the release cannot reach it.
void EndButtonPressIn(HWND window);

// ---- CSkinProgress --------------------------------------------------------------------------------

class CSkinProgress : public CWnd {
 public:
  CSkinProgress();
  ~CSkinProgress() override;

  void LoadSkin(const CSkinButtonElement* element);
  // With both pictures loaded: the fill's rectangle inside the margins, the window at
  // (left, top) with the background's size.
  void ApplyPictures(const RECT& margin, int left, int top);
  void SetValue(int value);
  void Draw(HDC hdc);

  int m_nValue = 0;  // percent; -1 draws no fill; past the gauge shows the fill's last columns
  CDibImage m_dibBackground;
  CDibImage m_dibFill;
  RECT m_rcFill = {0, 0, 0, 0};

 protected:
  void PreSubclassWindow() override;
  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()
};

// ---- CCoverView -----------------------------------------------------------------------------------

#define COVER_VIEW_SIZE 125

class CCoverView : public CWnd {
 public:
  CCoverView();
  ~CCoverView() override;

  void LoadSkin(const CSkinButtonElement* element);
  // A picture is copied; NULL shows the right half of the skin bitmap unless the song's
  // own picture is being shown.
  void SetPicture(const CDibImage* picture);
  void Draw(HDC hdc);

  CDibImage m_dibPicture;
  CDibImage m_dibSkin;
  RECT m_rcWindow = {0, 0, 0, 0};
  BOOL m_bSongPicture = FALSE;

 protected:
  void PreSubclassWindow() override;
  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()
};

// ---- CSkinSlider ----------------------------------------------------------------------------------

class CSkinSlider : public CSkinStaticBase {
 public:
  CSkinSlider();
  ~CSkinSlider() override;

  int LoadSkin(const CSkinSliderElement* element);
  // With the track and fill loaded: the thumb pictures and masks from `strip` (none when
  // NULL), the window at the position's left and top with the track's size.
  void ApplySkin(const CDibImage* strip, const RECT& position);
  void SetRangeMax(int max, BOOL redraw = FALSE);
  void SetRangeMin(int min, BOOL redraw = FALSE);
  void SetRange(int min, int max, BOOL redraw = FALSE);
  void SetPos(int pos);
  int GetPos() const { return m_nPos; }
  void SetMargins(int left, int top, int right, int bottom);
  int PosToPixel(int pos) const;
  int PixelToPos(int pixel) const;
  void PrepareMask(HBITMAP bitmap, HBITMAP* mask, COLORREF key, int x, int y);
  void DrawBitmap(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, HBITMAP mask, BOOL transparent);
  void DrawTransparent(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, HBITMAP mask);

  int m_nMax = 100;
  int m_nMin = 0;
  int m_nPos = 0;
  RECT m_rcClient = {0, 0, 0, 0};
  int m_nTrackWidth = 0, m_nTrackHeight = 0;
  int m_nThumbWidth = 0, m_nThumbHeight = 0;
  int m_nMarginLeft = 0, m_nMarginRight = 0, m_nMarginTop = 0, m_nMarginBottom = 0;
  int m_nDragOffset = 0;
  BOOL m_bVertical = FALSE;
  BOOL m_bHasThumb = FALSE, m_bHasPressedThumb = FALSE;
  BOOL m_bDragging = FALSE;
  HBITMAP m_hTrack = nullptr, m_hFill = nullptr, m_hThumb = nullptr, m_hThumbPressed = nullptr;
  HBITMAP m_hThumbMask = nullptr, m_hThumbPressedMask = nullptr;
  CDibImage m_dibThumb, m_dibThumbPressed, m_dibTrack, m_dibFill;

 protected:
  SliderAxis Axis() const;
  void DeleteMasks();
  // The pen moved the position / was lifted: the parent is told.
  virtual void NotifyMoving();
  virtual void NotifyReleased();
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg UINT OnGetDlgCode();
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()
};

// ---- CSkinLabel -----------------------------------------------------------------------------------

class CSkinLabel : public CWnd, public CSkinTextControl {
 public:
  CSkinLabel();
  ~CSkinLabel() override;

  int LoadSkin(const CSkinLabelElement* element);
  // Rectangle, text colour, Latin face (the CJK one "MS Ming") and size; fonts rebuilt,
  // window moved.
  void ApplySkin(const RECT& position, COLORREF color, LPCWSTR face, int size);
  void SetText(LPCWSTR text);
  void SetBackgroundBitmap(const CDibImage* picture);
  void SetAlign(int align);
  void SetFaceNames(LPCWSTR latin, LPCWSTR cjk);
  void SetTextColor(COLORREF color) { m_crText = color; }
  void SetFontSize(int size) { m_nFontSize = size; }
  void ShowFirstSegment(HDC hdc);
  void Draw(HDC hdc);
  BOOL DestroyWindow() override;
  // A label answers its paint without drawing while the main window is disabled (a
  // message box is up), which would leave what changed beneath the box blank: the main
  // window calls this as it is enabled again, and the labels that passed over a paint
  // then paint.
  static void RepaintHeld();

  CDibImage m_dibBackground;
  CString m_strText;
  RECT m_rcLabel = {0, 0, 0, 0};
  BYTE m_bHasBackground = 0;
  COLORREF m_crText = 0;
  BOOL m_bNonAscii = FALSE;

 protected:
  void PreSubclassWindow() override;
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()
};

// ---- CSkinListCtrl and CSkinScrollBar ------------------------------------------------------------

class CSkinListCtrl;

class CSkinScrollBar : public CSkinStaticBase {
 public:
  CSkinScrollBar();
  ~CSkinScrollBar() override;

  void LoadSkin(const CSkinSliderElement* element);
  void LoadThumbSkin(const CSkinSliderElement* element);
  virtual void Draw(HDC hdc);
  void Redraw();
  // Shown beside its list, (dx, dy) from the list's top-right corner with the track's
  // size and redrawn, when the list has more items than rows; otherwise shown 0 x 0.
  void PlaceBesideList(const RECT& list, int dx, int dy, BOOL overflow);

  CDibImage m_dibTrack;
  CDibImage m_dibUnused;  // the record's fill image; never drawn
  CDibImage m_dibThumbMiddle;
  CDibImage m_dibThumbTop;
  CDibImage m_dibThumbBottom;
  CDibImage m_dibThumbGrip;
  CSkinListCtrl* m_pList = nullptr;

 protected:
  // The track and the thumb for `items` items, `rows` a page and `selected`; the
  // thumb's middle starts `middleInset` below its top and ends as far above its bottom.
  void DrawThumb(HDC hdc, int items, int rows, int selected, int middleInset);
  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()
};

// What both skinned lists keep of their look and place: the colours, the selected and
// the top row, the rows a page and the list's rectangle on its page.
struct CSkinListLook {
  explicit CSkinListLook(COLORREF selectedText) : m_crSelText(selectedText) {}

  COLORREF m_crText = 0x804000;
  COLORREF m_crTextBk = 0xDEC4B0;
  COLORREF m_crBk = 0xDEC4B0;
  COLORREF m_crSelText;
  COLORREF m_crSelBk = 0xFF8000;
  int m_nSelected = -1;
  BOOL m_bDrawBackground = TRUE;
  int m_nVisibleRows = 1;
  int m_nTopIndex = 0;
  RECT m_rcList = {0, 0, 0, 0};
};

class CSkinListCtrl : public CSkinListBase, public CSkinTextControl, public CSkinListLook {
  DECLARE_DYNCREATE(CSkinListCtrl)

 public:
  CSkinListCtrl();
  ~CSkinListCtrl() override;

  int LoadSkin(const CSkinLabelElement* element);
  void SetBackgroundBitmap(const CDibImage* picture);
  void SetSelectionBitmap(const CDibImage* picture);
  BOOL CreateScrollBar();
  BOOL HitTestItem(POINT screenPoint, int* index);
  void RedrawItems(HDC hdc);
  void DrawBackground(HDC hdc);
  virtual void DrawItem(HDC hdc, int index);
  void SetFonts(LPCWSTR latin, int size, LPCWSTR cjk);
  using CListCtrl::DrawItem;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;

  // Band of a row on the screen: row height = client height / rows.
  int RowHeight() const;

  CSkinScrollBar m_scrollBar;
  CDibImage m_dibBackground;
  CDibImage m_dibSelection;

 protected:
  HGDIOBJ SelectFontFor(HDC hdc, const CString& text);
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg LRESULT OnSetTextColor(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetTextBkColor(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetBkColor(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSkinListScroll(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};
