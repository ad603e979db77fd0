/*
 * Draws and hit-tests the scroll arrows beside the settings pages' zone and language lists and, in
 * the first-start build, the owner-drawn back and next buttons. A press on an arrow draws its
 * pressed picture at once and marks that half as pressed. The paint handler leaves the control
 * alone until the button comes up, when the flags clear and an invalidate redraws both normal
 * halves. The arrows share the list-top and follow-selection globals below with the list code, and
 * pick the list by the current region. Each control deletes its own bitmaps and brush when
 * destroyed.
 */
#include "settings_controls.h"

#include "settings_helpers.h"
#include "settings_page.h"
#include "settings_state.h"
#include "settings_tables.h"

// Index of the first shown row of each list, and whether that list scrolls to follow its
// selection; a possible page step on an arrow clears the follow flag.
int g_nZoneListTop = 0;
int g_bZoneListSync = 0;
int g_nLanguageListTop = 0;
int g_bLanguageListSync = 0;

namespace {

// Order of m_bmp: up normal, down normal, up pressed, down pressed; each half is 64 by 104 pixels,
// and the lower half starts at y 104.
constexpr int kArrowPictureIds[4] = {113, 114, 115, 116};
constexpr int kListMaskId = 126;
constexpr int kArrowWidth = 64;
constexpr int kHalfHeight = 104;
constexpr int kZoneCountInList = 7;
constexpr int kLanguageCountInList = 6;

}  // namespace

// ---- CListScrollArrows ------------------------------------------------------------

BEGIN_MESSAGE_MAP(CListScrollArrows, CSpinButtonCtrl)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
#ifndef SORELL_WIZARD_BUILD
  ON_WM_CTLCOLOR_REFLECT()
#endif
END_MESSAGE_MAP()

CListScrollArrows::CListScrollArrows() {
#ifdef SORELL_WIZARD_BUILD
  LoadPictures();  // the first-start program never changes its pictures
#else
  m_brush = CreatePageBrush(g_nCurrentColor);
#endif
}

CListScrollArrows::~CListScrollArrows() {
  for (HBITMAP b : m_bmp)
    if (b) ::DeleteObject(b);
#ifndef SORELL_WIZARD_BUILD
  if (m_brush) ::DeleteObject(m_brush);
#endif
}

void CListScrollArrows::LoadPictures() {
  for (int i = 0; i < 4; ++i) ReloadSkinBitmap(m_bmp[i], kArrowPictureIds[i]);
}

#ifndef SORELL_WIZARD_BUILD
HBRUSH CListScrollArrows::CtlColor(CDC*, UINT) { return m_brush; }
#endif

void CListScrollArrows::OnPaint() {
  CPaintDC dc(this);
#ifndef SORELL_WIZARD_BUILD
  LoadPictures();  // picks up a day/night swap
#endif
  // While a half is pressed its pressed picture, drawn by the press, stays.
  if (m_bUpPressed || m_bDownPressed) return;
  BlitBitmap(dc, m_bmp[0], 0, 0, kArrowWidth, kHalfHeight);
  BlitBitmap(dc, m_bmp[1], 0, kHalfHeight, kArrowWidth, kHalfHeight);
}

void CListScrollArrows::PressHalf(bool upper) {
#ifdef SORELL_WIZARD_BUILD
  ::PlaySoundW(u"Qbutton.wav", nullptr, 0);
#else
  PlayClickSound(0);
#endif
  CClientDC dc(this);
  // Drawn straight to the client DC rather than through an invalidate, so the pressed face shows
  // while the button is held; OnPaint returns early while either flag is set.
  BlitBitmap(dc, m_bmp[upper ? 2 : 3], 0, upper ? 0 : kHalfHeight, kArrowWidth, kHalfHeight);
  (upper ? m_bUpPressed : m_bDownPressed) = 1;
  // The list stops following its selection only when a page step is possible.
  if (g_nRegion == 0) {
    // For example, with a seven-zone list and a top of 1, a down press clears the sync flag only
    // if 1 plus the page rows is at most 7; an up press needs a top other than 0.
    if (upper ? g_nZoneListTop != 0 : g_nZoneListTop + kListPageRows <= kZoneCountInList) g_bZoneListSync = 0;
  } else if (g_nRegion == 1) {
    if (upper ? g_nLanguageListTop != 0 : g_nLanguageListTop + kListPageRows <= kLanguageCountInList)
      g_bLanguageListSync = 0;
  }
}

void CListScrollArrows::OnLButtonDown(UINT flags, CPoint point) {
  // The pages fill the screen: the screen point is the page's point on the mask.
  CPoint screen = point;
  ClientToScreen(&screen);
  HBITMAP mask = LoadSkinBitmap(kListMaskId);
  // Only black mask pixels count as arrow; the mask is loaded and freed on every press.
  bool black = MaskPixelIsBlack(mask, screen);
  if (mask) ::DeleteObject(mask);
  if (black && point.x >= 0 && point.x <= kArrowWidth) {
    // The upper half is y 0 to 104 and the lower 105 to 204, both inclusive; a click outside these
    // presses nothing but still reaches the spin control.
    if (point.y >= 0 && point.y <= kHalfHeight)
      PressHalf(true);
    else if (point.y >= kHalfHeight + 1 && point.y <= 204)
      PressHalf(false);
  }
  CSpinButtonCtrl::OnLButtonDown(flags, point);
}

void CListScrollArrows::OnLButtonUp(UINT flags, CPoint point) {
  m_bUpPressed = 0;
  m_bDownPressed = 0;
  CSpinButtonCtrl::OnLButtonUp(flags, point);
  // With the flags already cleared, this repaint draws both normal pictures over the pressed one.
  Invalidate(FALSE);
}

// ---- CNavButton -------------------------------------------------------------------

#ifdef SORELL_WIZARD_BUILD

BEGIN_MESSAGE_MAP(CNavButton, CButton)
  ON_WM_CTLCOLOR_REFLECT()
  ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CNavButton::CNavButton() : m_brush(::CreateSolidBrush(RGB(0xDE, 0xDE, 0xDE))) {}

CNavButton::~CNavButton() {
  for (HBITMAP b : {m_bmpBackNormal, m_bmpBackPressed, m_bmpNextNormal, m_bmpNextPressed})
    if (b) ::DeleteObject(b);
  ::DeleteObject(m_brush);
}

// Takes ownership of bitmap and frees whatever the slot held; the destructor frees the last one.
void CNavButton::Replace(HBITMAP& slot, HBITMAP bitmap) {
  if (slot) ::DeleteObject(slot);
  slot = bitmap;
}

// Selector 1 sets the normal back picture and any other value the pressed one, whereas
// SetNextBitmap takes 0 for normal.
void CNavButton::SetBackBitmap(int selector, HBITMAP bitmap) {
  Replace(selector == 1 ? m_bmpBackNormal : m_bmpBackPressed, bitmap);
}

void CNavButton::SetNextBitmap(int selector, HBITMAP bitmap) {
  Replace(selector == 0 ? m_bmpNextNormal : m_bmpNextPressed, bitmap);
}

HBRUSH CNavButton::CtlColor(CDC*, UINT) { return m_brush; }

void CNavButton::DrawItem(LPDRAWITEMSTRUCT item) {
  const bool back = item->CtlID == kNavBackId;
  // Owner-draw requests from any other control id draw nothing.
  if (!back && item->CtlID != kNavNextId) return;
  const RECT& r = item->rcItem;
  LPCWSTR text = GetUiText(g_nLanguage, back ? 7 : 8);
  if (item->itemState & ODS_SELECTED) {
    // The sound first, then the pressed picture.
    ::PlaySoundW(back ? u"Qback.wav" : u"Qbutton.wav", nullptr, 0);
    // The pressed face uses a black fill and white text, the normal face the grey brush and black
    // text.
    DrawButtonFace(item->hDC, back ? m_bmpBackPressed : m_bmpNextPressed, r,
                   static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    DrawTextInRect(item->hDC, text, r, u"Arial", 23, DT_CENTER | DT_VCENTER, RGB(255, 255, 255));
    (back ? m_bBackPressed : m_bNextPressed) = 1;
    return;
  }
  DrawButtonFace(item->hDC, back ? m_bmpBackNormal : m_bmpNextNormal, r, m_brush);
  DrawTextInRect(item->hDC, text, r, u"Arial", 23, DT_CENTER | DT_VCENTER, RGB(0, 0, 0));
}

#endif
