/*
 * Adapts five framework controls for the video player. Each LoadSkin ignores a null record, loads
 * the record's pictures through the page's package and hands them to the framework control's apply
 * step. The input handlers add the player's extras around the framework behaviour: the label
 * forwards its release to its parent, the slider ignores the pen while display-only and reports
 * positions through PostEvent, and the button asks the main window for a click sound on each
 * press. The scroll bar draws nothing until SetOwner has given it a list.
 */
#include "skin_controls_ex.h"

#include <cstdint>

#include "dux_messages.h"

// ---- CSkinLabelEx ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkinLabelEx, CSkinLabel)
  ON_WM_LBUTTONUP()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSkinLabelEx::CSkinLabelEx() { SetFaceNames(u"Tahoma", u"MS Ming"); }

CSkinLabelEx::~CSkinLabelEx() = default;

int CSkinLabelEx::LoadSkin(const CSkinLabelItem* item) {
  if (!item) return 0;
  // A record naming no face keeps the one the label has.
  const CString face = item->m_szFontName[0] ? CString(item->m_szFontName) : m_strLatinFace;
  ApplySkin(item->m_rcPosition, item->m_crColor, face.GetString(), item->m_nFontSize);
  return 0;
}

void CSkinLabelEx::SetBackgroundBitmap(const CDibImage* picture) {
  if (!picture) return;
  // The flag keeps whether the crop succeeded, as 1 or 0; a null picture leaves the flag and any
  // earlier copy as they were.
  m_bHasBackground = CropDib(m_dibBackground, *picture, m_rcLabel) ? 1 : 0;
}

void CSkinLabelEx::OnLButtonUp(UINT flags, CPoint) {
  // The page fires its own name for a tap on one of its labels as well as the label's.
  ::PostMessageW(::GetParent(m_hWnd), WM_LBUTTONUP, static_cast<WPARAM>(flags), static_cast<LPARAM>(-1));
  Default();
}

void CSkinLabelEx::OnDestroy() {
  // The paging timer is stopped before the fonts are deleted, and both happen before Default
  // finishes the destroy; afterwards the label holds no timer and no Latin font.
  StopPaging();
  DeleteFonts();
  Default();
}

// ---- CSkinScrollBarEx -----------------------------------------------------------------------------

CSkinScrollBarEx::CSkinScrollBarEx() = default;
CSkinScrollBarEx::~CSkinScrollBarEx() = default;

BOOL CSkinScrollBarEx::LoadSkin(const CSkinSliderItem* item, CSkinPackageEx* package) {
  if (!item) return FALSE;
  LoadSkinBmp(m_dibThumbMiddle, item->m_szThumbImage, package);
  LoadSkinBmp(m_dibTrack, item->m_szBarImage, package);
  LoadSkinBmp(m_dibUnused, item->m_szFillImage, package);
  LoadSkinBmp(m_dibThumbTop, item->m_szSpareImages[0], package);
  LoadSkinBmp(m_dibThumbBottom, item->m_szSpareImages[1], package);
  LoadSkinBmp(m_dibThumbGrip, item->m_szSpareImages[2], package);
  // Only the two caps are marked for the colour key, so their keyed pixels let the track show
  // through; the other four pictures are not marked here.
  m_dibThumbTop.m_bColorKey = TRUE;
  m_dibThumbBottom.m_bColorKey = TRUE;
  if (m_hWnd) {
    const RECT& r = item->m_rcPosition;
    // SWP_HIDEWINDOW places the bar hidden until its list shows it; without a window only the
    // pictures are loaded.
    SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  }
  return TRUE;
}

void CSkinScrollBarEx::Draw(HDC hdc) {
  if (!m_pOwner) return;
  // The video player's thumb middle sits one pixel closer to its caps than the audio
  // player's.
  DrawThumb(hdc, m_pOwner->GetItemCount(), m_pOwner->GetVisibleRows(), m_pOwner->GetSelectedIndex(), 4);
}

// ---- CSkinSliderEx --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkinSliderEx, CSkinSlider)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CSkinSliderEx::CSkinSliderEx() = default;
CSkinSliderEx::~CSkinSliderEx() = default;

int CSkinSliderEx::LoadSkin(const CSkinSliderItem* item, CSkinPackageEx* package) {
  if (!item) return 0;
  CDibImageEx strip;
  const bool hasThumb = item->m_szThumbImage[0] != 0;
  // A blank thumb name loads nothing, and null goes to ApplySkin, so the slider gets only its
  // track and fill.
  if (hasThumb) strip.LoadBmp(item->m_szThumbImage, package);
  LoadSkinBmp(m_dibTrack, item->m_szBarImage, package);
  LoadSkinBmp(m_dibFill, item->m_szFillImage, package);
  ApplySkin(hasThumb ? &strip : nullptr, item->m_rcPosition);
  m_bDisplayOnly = item->m_bDisplayOnly;
  return 0;
}

// Example: position 40 with id 1003 gives 40 × 65536 + 1003 = 2622443, and position -1 with id 5
// gives 0xFFFF0005. The mask drops an id's bits above 0xFFFF, and the shift drops a position's
// bits above 0xFFFF.
EventArg CSkinSliderEx::MakeEventArg(int pos, int id) {
  // Unsigned, so that a negative position cannot shift into undefined behaviour.
  const uint32_t arg = (static_cast<uint32_t>(pos) << 16) | (static_cast<uint32_t>(id) & 0xFFFFu);
  return static_cast<EventArg>(arg);
}

void CSkinSliderEx::NotifyMoving() { PostEvent(u"slider_moving", MakeEventArg(m_nPos, GetDlgCtrlID())); }

void CSkinSliderEx::NotifyReleased() { PostEvent(u"slider_moved", MakeEventArg(m_nPos, GetDlgCtrlID())); }

void CSkinSliderEx::OnLButtonDown(UINT flags, CPoint point) {
  // Returning before the base handler means no drag starts, no capture is taken and no event is
  // posted; SetPos still moves the thumb.
  if (m_bDisplayOnly) return;
  CSkinSlider::OnLButtonDown(flags, point);
}

void CSkinSliderEx::OnLButtonUp(UINT flags, CPoint point) {
  if (m_bDisplayOnly) return;
  CSkinSlider::OnLButtonUp(flags, point);
}

// ---- CSkinButtonEx --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkinButtonEx, CSkinButton)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CSkinButtonEx::CSkinButtonEx() = default;
CSkinButtonEx::~CSkinButtonEx() = default;

int CSkinButtonEx::LoadSkin(const CSkinButtonItem* item, CSkinPackageEx* package) {
  if (!item) return 0;
  LoadSkinBmp(m_dibStrip, item->m_szImage, package);
  ApplyStrip(item->m_rcPosition.left, item->m_rcPosition.top);
  return 0;
}

void CSkinButtonEx::OnLButtonDown(UINT, CPoint) {
  // The sound request is sent, not posted, so the main window has handled it before Default
  // processes the press. Without a main window it is skipped.
  SetState(2);
  if (HWND main = plat::mfc::SafeHwnd(GetAppMainWnd())) ::SendMessageW(main, WM_PAGE_CLICK_SOUND, 0, 0);
  Default();
}

// As the framework's button: a toggle flips only for a release that clicks, so that a
// press dragged off, or cut by a box, leaves the check (the resume store's switch) as it
// was.
void CSkinButtonEx::OnLButtonUp(UINT, CPoint point) {
  if (m_nType == 1 && ReleaseClicks(point)) m_bChecked = !m_bChecked;
  SetState(1);
  Default();
}

// ---- CSkinProgressEx ------------------------------------------------------------------------------

CSkinProgressEx::CSkinProgressEx() { m_nValue = -1; }
CSkinProgressEx::~CSkinProgressEx() = default;

int CSkinProgressEx::LoadSkin(const CSkinBitmapItem* item, CSkinPackageEx* package) {
  if (!item) return 0;
  LoadSkinBmp(m_dibBackground, item->m_szImage, package);
  LoadSkinBmp(m_dibFill, item->m_szMainImage, package);
  ApplyPictures(item->m_rcMargin, item->m_rcPosition.left, item->m_rcPosition.top);
  if (m_hWnd) ShowWindow(SW_SHOW);
  return 0;
}
