// Text helpers of the skinned text controls, shared with the video player's: splitting a
// text into segments that fit, the two fonts of a control, the segment paging, and what
// the label and the list keep and do alike.
#pragma once

#include "mfc.h"
#include "win32.h"

// Every period, a text too wide for its control shows its next segment.
#define SKIN_PAGING_MS 1500

// Cuts `text` into segments that fit `width` in the DC's font, at blanks and the
// characters _ / - . , : ; \ (a break character begins the next segment); a word with
// no break is cut one character before the one that overflows; every segment takes at
// least one character; segments are trimmed of blanks. FALSE, adding nothing, without
// a DC, width or text.
BOOL SplitText(HDC hdc, int width, const CString& text, CStringArray& segments);
// TRUE when any unit is 128 or more.
BOOL ContainsNonAscii(const CString& text);
// Draws `text` at x, vertically centred in `row`, clipped to `clip`.
void DrawRowText(HDC hdc, int x, const RECT& row, const RECT& clip, const CString& text);

// One tick of the segment paging of a label or the list's selected row. A hidden control
// stops paging; the first segment stays for a second period; then `draw` shows segment
// `segment` (wrapped into 0..count-1) and the next tick moves on.
template <typename Draw>
void PagingTick(CWnd& wnd, UINT timerId, UINT& timer, int& segment, INT_PTR count, Draw draw) {
  if (!wnd.IsWindowVisible()) {
    wnd.KillTimer(timerId);
    timer = 0;
    segment = 0;
    return;
  }
  if (segment == 0) {
    segment = 1;
    return;
  }
  if (segment >= count || segment < 0) segment = 0;
  draw();
  if (segment != 0) ++segment;
}

// The two fonts of a skinned text control: the skin's Latin face, and the CJK face for
// texts with a character of 128 or more. Both or neither are made.
BOOL CreateSkinFonts(LPCWSTR latinFace, LPCWSTR cjkFace, int size, BOOL bold, BOOL clearType, HFONT* latin,
                     HFONT* cjk);
void DeleteSkinFonts(HFONT* latin, HFONT* cjk);

// What a skinned text control keeps and does alike: the style flags and alignment, the
// Latin and CJK faces with their fonts, and the paging of the segments of a text too wide
// for it, on the control's own timer. A control derives from its window class and this.
class CSkinTextControl {
 public:
  // `wnd` is the control's own window object, `pagingTimerId` its paging timer.
  CSkinTextControl(CWnd* wnd, UINT pagingTimerId);
  virtual ~CSkinTextControl();
  CSkinTextControl(const CSkinTextControl&) = delete;
  CSkinTextControl& operator=(const CSkinTextControl&) = delete;

  // 1 bold, 2 to 4 kept for the skin, 5 ClearType; any other value resets every flag and
  // the alignment to left. Takes effect at the next CreateFonts.
  void SetStyle(int style);
  BOOL CreateFonts();
  void DeleteFonts();
  // Selects the font for a text into `hdc`, the CJK one when the text has a unit of 128
  // or more; returns the font displaced, or NULL (nothing selected) without fonts.
  HGDIOBJ SelectTextFont(HDC hdc, BOOL nonAscii) const;
  // With paging enabled, (re)starts the paging timer; otherwise only marks it running.
  void StartPagingTimer();
  // Splits `text` anew into the segments that fit `width`; the first is shown (index 0,
  // -1 without any) and paging starts when there are more.
  void SplitIntoSegments(HDC hdc, int width, const CString& text);
  void EnablePaging(BOOL enable) { m_bPaging = enable; }
  BOOL SplitText(HDC hdc, int width, const CString& text, CStringArray& segments) {
    return ::SplitText(hdc, width, text, segments);
  }

  int m_nSegment = -1;
  CStringArray m_saSegments;
  BYTE m_bBold = 0, m_bStyle2 = 0, m_bStyle3 = 0, m_bStyle4 = 0, m_bClearType = 0;
  BYTE m_bAlignCenter = 0, m_bAlignLeft = 1, m_bAlignRight = 0;
  CString m_strCjkFace;
  CString m_strLatinFace;
  int m_nFontSize = 12;
  UINT m_nTimer = 0;
  BOOL m_bPaging = TRUE;
  HFONT m_hFontCjk = nullptr, m_hFontLatin = nullptr;
  BOOL m_bFontsCreated = FALSE;

 protected:
  // Kills a running paging timer and goes back to the first segment.
  void StopPaging();
  // One paging tick over m_saSegments (see PagingTick).
  template <typename Draw>
  void PagingStep(Draw draw) {
    PagingTick(*m_pTextWnd, m_nPagingTimerId, m_nTimer, m_nSegment, m_saSegments.GetSize(), draw);
  }
  // One paging tick of a list: the selected row is redrawn by `drawRow(dc)` on the
  // control's own DC, in the font that the row's text, `rowText()`, needs.
  template <typename RowText, typename DrawRow>
  void PageSelectedRow(RowText rowText, DrawRow drawRow) {
    PagingStep([&] {
      HDC dc = ::GetDC(m_pTextWnd->m_hWnd);
      HGDIOBJ oldFont = SelectTextFont(dc, ContainsNonAscii(rowText()));
      drawRow(dc);
      if (oldFont) SelectObject(dc, oldFont);
      ::ReleaseDC(m_pTextWnd->m_hWnd, dc);
    });
  }
  // At the window's end: no paging timer left running, no fonts kept.
  void EndText() {
    StopPaging();
    DeleteFonts();
  }

 private:
  CWnd* m_pTextWnd;
  UINT m_nPagingTimerId;
};
