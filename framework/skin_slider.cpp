/*
 * Implements a skinned slider. Pure functions map between a position in nMin..nMax and a pixel
 * centre on the track, and CSkinSlider uses them to paint, drag and report its thumb. Axis() picks
 * the width or height fields and margins for the slider's orientation, so one set of arithmetic
 * serves both directions. LoadSkin loads the track, fill and thumb strip, and ApplySkin cuts the
 * strip into normal and pressed thumbs, builds their masks and sizes the window to the track. A
 * press captures the mouse, each move clamps the pen to the track and sets the position, and the
 * parent gets posted messages while the thumb moves and when it is released.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "skin_controls.h"

// ---- Range arithmetic ---------------------------------------------------------------------------

namespace {

// A double converted to int without leaving int's range (truncating toward zero).
int ToInt(double v) {
  // NaN is the only value unequal to itself, and it maps to 0.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

double Travel(const SliderAxis& a) {
  // Travel is the distance the thumb centre can move: the track less one thumb and both margins.
  // It can be zero or negative for a small track.
  return static_cast<double>(a.nTrack) - a.nThumb - a.nMarginLow - a.nMarginHigh;
}

}  // namespace

// For example, range 0..100, track 200, thumb 20 and no margins give travel 180, and pos 50 maps
// to 0.5*180 + 10 = 100.
int SliderPosToPixel(const SliderAxis& a, int pos) {
  const double span = static_cast<double>(a.nMax) - a.nMin;
  // An empty range puts every position at the low end of the travel.
  const double fraction = span != 0 ? (static_cast<double>(pos) - a.nMin) / span : 0.0;
  return ToInt(static_cast<double>(ToInt(fraction * Travel(a))) + a.nThumb / 2 + a.nMarginLow);
}

// This inverts SliderPosToPixel: with the numbers above, pixel 100 gives (100-10)/180 = 0.5, so
// position 50. Without travel every pixel maps to nMin.
int SliderPixelToPos(const SliderAxis& a, int pixel) {
  const double travel = Travel(a);
  if (travel <= 0) return a.nMin;
  const double fraction = (static_cast<double>(pixel) - a.nThumb / 2 - a.nMarginLow) / travel;
  return ToInt(fraction * (static_cast<double>(a.nMax) - a.nMin) + a.nMin);
}

int ClampSliderPixel(const SliderAxis& a, int pixel) {
  const int half = a.nThumb / 2;
  long long p = pixel;
  // The low bound is half a thumb plus the low margin, and the high bound is the track less half a
  // thumb and the high margin. When the track is too short for both, the high bound is applied
  // last and wins.
  p = std::max<long long>(p, static_cast<long long>(half) + a.nMarginLow);
  p = std::min<long long>(p, static_cast<long long>(a.nTrack) - half - a.nMarginHigh);
  // The sum is computed in 64 bits so large margins cannot overflow before the narrowing back to
  // int.
  return static_cast<int>(std::clamp<long long>(p, -2147483647LL - 1, 2147483647LL));
}

// ---- CSkinSlider ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkinSlider, CSkinStaticBase)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_GETDLGCODE()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSkinSlider::CSkinSlider() = default;

// DeleteMasks is also called from OnDestroy. It resets the handles to null, so a second call
// releases nothing twice.
CSkinSlider::~CSkinSlider() { DeleteMasks(); }

void CSkinSlider::DeleteMasks() {
  if (m_hThumbMask) DeleteObject(m_hThumbMask);
  if (m_hThumbPressedMask) DeleteObject(m_hThumbPressedMask);
  m_hThumbMask = m_hThumbPressedMask = nullptr;
}

SliderAxis CSkinSlider::Axis() const {
  SliderAxis a;
  a.nMin = m_nMin;
  a.nMax = m_nMax;
  if (m_bVertical) {
    a.nTrack = m_nTrackHeight;
    a.nThumb = m_nThumbHeight;
    a.nMarginLow = m_nMarginTop;
    a.nMarginHigh = m_nMarginBottom;
  } else {
    a.nTrack = m_nTrackWidth;
    a.nThumb = m_nThumbWidth;
    a.nMarginLow = m_nMarginLeft;
    a.nMarginHigh = m_nMarginRight;
  }
  return a;
}

int CSkinSlider::LoadSkin(const CSkinSliderElement* element) {
  if (!element) return 0;
  CDibImage strip;
  // A thumb strip is loaded only when the element names a thumb image. Otherwise the slider has no
  // thumb.
  const bool hasThumb = _wcsicmp(element->m_szThumbImage, u"") != 0;
  if (hasThumb) strip.LoadBmpFile(element->m_szThumbImage);
  m_dibTrack.LoadBmpFile(element->m_szBarImage);
  m_dibFill.LoadBmpFile(element->m_szFillImage);
  // The temporary strip only needs to live through ApplySkin, which crops copies out of it.
  ApplySkin(hasThumb ? &strip : nullptr, element->m_rcPosition);
  return 0;
}

void CSkinSlider::ApplySkin(const CDibImage* strip, const RECT& position) {
  // Every thumb resource and flag is cleared first, so a skin without a thumb leaves nothing of
  // the previous one.
  DeleteMasks();
  m_dibThumb.Destroy();
  m_dibThumbPressed.Destroy();
  m_hThumb = m_hThumbPressed = nullptr;
  m_bHasThumb = m_bHasPressedThumb = FALSE;
  m_nThumbWidth = m_nThumbHeight = 0;
  if (strip) {
    // The strip holds four equal frames, and only the first two, normal and pressed, are used. An
    // 80-pixel strip gives two 20-pixel thumbs.
    const int q = strip->GetWidth() / 4;
    const int h = strip->GetHeight();
    CropDib(m_dibThumb, *strip, RECT{0, 0, q, h});
    CropDib(m_dibThumbPressed, *strip, RECT{q, 0, 2 * q, h});
    m_hThumb = m_dibThumb.m_hBitmap;
    m_hThumbPressed = m_dibThumbPressed.m_hBitmap;
    m_nThumbWidth = m_dibThumb.GetWidth();
    m_nThumbHeight = m_dibThumb.GetHeight();
    m_bHasThumb = m_bHasPressedThumb = TRUE;
    // PrepareMask blackens the key-coloured pixels of these bitmaps in place, which
    // DrawTransparent relies on.
    PrepareMask(m_hThumb, &m_hThumbMask, SKIN_COLOR_KEY, 0, 0);
    PrepareMask(m_hThumbPressed, &m_hThumbPressedMask, SKIN_COLOR_KEY, 0, 0);
  }
  m_hTrack = m_dibTrack.m_hBitmap;
  m_hFill = m_dibFill.m_hBitmap;
  m_nTrackWidth = m_dibTrack.GetWidth();
  m_nTrackHeight = m_dibTrack.GetHeight();
  if (m_hWnd) {
    // The window takes the track bitmap's size at the element's position, and m_rcClient is cached
    // for OnPaint's memory DC.
    SetWindowPos(nullptr, position.left, position.top, m_nTrackWidth, m_nTrackHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(&m_rcClient);
  }
}

void CSkinSlider::SetRangeMax(int max, BOOL redraw) {
  m_nMax = max;
  // Neither bound clamps m_nPos. The stored position is only clamped at the next SetPos.
  if (redraw && m_hWnd) Invalidate(TRUE);
}

void CSkinSlider::SetRangeMin(int min, BOOL redraw) {
  m_nMin = min;
  if (redraw && m_hWnd) Invalidate(TRUE);
}

void CSkinSlider::SetRange(int min, int max, BOOL redraw) {
  // The first call skips the redraw so a whole range change invalidates once.
  SetRangeMin(min, FALSE);
  SetRangeMax(max, redraw);
}

void CSkinSlider::SetPos(int pos) {
  if (pos > m_nMax) pos = m_nMax;
  // The minimum is checked last, so with min above max the position becomes min. For example, min
  // 10, max 5 and pos 7 give 5, then 10.
  if (pos < m_nMin) pos = m_nMin;
  m_nPos = pos;
  if (m_hWnd) Invalidate(TRUE);
}

// Margins are stored without a repaint, so they show at the next paint.
void CSkinSlider::SetMargins(int left, int top, int right, int bottom) {
  m_nMarginLeft = left;
  m_nMarginTop = top;
  m_nMarginRight = right;
  m_nMarginBottom = bottom;
}

int CSkinSlider::PosToPixel(int pos) const { return SliderPosToPixel(Axis(), pos); }

int CSkinSlider::PixelToPos(int pixel) const { return SliderPixelToPos(Axis(), pixel); }

void CSkinSlider::PrepareMask(HBITMAP bitmap, HBITMAP* mask, COLORREF key, int x, int y) {
  if (!mask) return;
  // Any previous mask is released first, and it stays null if the bitmap is missing or empty.
  if (*mask) DeleteObject(*mask);
  *mask = nullptr;
  BITMAP bm{};
  if (!bitmap || !GetObjectW(bitmap, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return;
  *mask = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr);
  HDC picture = CreateCompatibleDC(nullptr);
  HDC mono = CreateCompatibleDC(nullptr);
  HGDIOBJ oldPicture = SelectObject(picture, bitmap);
  HGDIOBJ oldMono = SelectObject(mono, *mask);
  // SKIN_COLOR_NONE takes the key colour from the picture's pixel at (x, y).
  if (key == SKIN_COLOR_NONE) key = GetPixel(picture, x, y);
  COLORREF oldBk = ::SetBkColor(picture, key);
  // In a colour-to-monochrome blit, pixels equal to the source background colour become 1 and all
  // others 0.
  BitBlt(mono, 0, 0, bm.bmWidth, bm.bmHeight, picture, 0, 0, SRCCOPY);  // key pixels become 1
  COLORREF oldText = ::SetTextColor(picture, RGB(255, 255, 255));
  ::SetBkColor(picture, RGB(0, 0, 0));
  // In a monochrome-to-colour blit, 0 bits take the text colour (white) and 1 bits the background
  // (black). AND-ing keeps ordinary pixels and turns key pixels black.
  BitBlt(picture, 0, 0, bm.bmWidth, bm.bmHeight, mono, 0, 0, SRCAND);  // and black in the picture
  ::SetTextColor(picture, oldText);
  ::SetBkColor(picture, oldBk);
  // The original objects are selected back before the DCs are deleted, so the bitmap and mask are
  // not left selected.
  SelectObject(mono, oldMono);
  SelectObject(picture, oldPicture);
  DeleteDC(mono);
  DeleteDC(picture);
}

void CSkinSlider::DrawBitmap(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, HBITMAP mask,
                             BOOL transparent) {
  if (transparent) {
    DrawTransparent(dst, x, y, w, h, src, sx, sy, mask);
  } else {
    BitBlt(dst, x, y, w, h, src, sx, sy, SRCCOPY);
  }
}

void CSkinSlider::DrawTransparent(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, HBITMAP mask) {
  // Without a mask nothing is drawn, even though the picture exists.
  if (!mask) return;
  HDC maskDC = CreateCompatibleDC(dst);
  HGDIOBJ old = SelectObject(maskDC, mask);
  // Mask 1 (key) keeps the destination, 0 clears it for the picture's colours.
  COLORREF oldBk = ::SetBkColor(dst, RGB(255, 255, 255));
  COLORREF oldText = ::SetTextColor(dst, RGB(0, 0, 0));
  BitBlt(dst, x, y, w, h, maskDC, sx, sy, SRCAND);
  // OR-ing in the picture leaves the kept destination under its black key pixels and fills the
  // cleared pixels with its colours.
  BitBlt(dst, x, y, w, h, src, sx, sy, SRCPAINT);
  ::SetBkColor(dst, oldBk);
  ::SetTextColor(dst, oldText);
  SelectObject(maskDC, old);
  DeleteDC(maskDC);
}

void CSkinSlider::OnPaint() {
  CPaintDC paint(m_hWnd);
  CMemoryDC mem(&paint, &m_rcClient, FALSE);
  if (!mem.m_hDC) return;
  HDC src = CreateCompatibleDC(mem.m_hDC);
  HGDIOBJ old = nullptr;
  const int p = PosToPixel(m_nPos);
  // Only the first displaced object is remembered, because that is the one the DC had when it was
  // created and must get back before deletion.
  auto select = [&](HBITMAP b) {
    HGDIOBJ prev = SelectObject(src, b);
    if (!old) old = prev;
  };
  if (!m_bVertical) {
    // Track right of the thumb, fill left of it; both kept inside their pictures.
    if (m_hTrack) {
      // For example, with p 100 the track is copied from x 100 to the right edge and the fill from
      // 0 to 100.
      const int x = std::clamp(p, 0, m_nTrackWidth);
      select(m_hTrack);
      BitBlt(mem.m_hDC, x, 0, m_nTrackWidth - x, m_nTrackHeight, src, x, 0, SRCCOPY);
    }
    if (m_hFill) {
      const int x = std::clamp(p, 0, m_dibFill.GetWidth());
      select(m_hFill);
      BitBlt(mem.m_hDC, 0, 0, x, m_dibFill.GetHeight(), src, 0, 0, SRCCOPY);
    }
  } else {
    if (m_hTrack) {
      const int y = std::clamp(p, 0, m_nTrackHeight);
      select(m_hTrack);
      BitBlt(mem.m_hDC, 0, y, m_nTrackWidth, m_nTrackHeight - y, src, 0, y, SRCCOPY);
    }
    if (m_hFill) {
      const int y = std::clamp(p, 0, m_dibFill.GetHeight());
      select(m_hFill);
      BitBlt(mem.m_hDC, 0, 0, m_dibFill.GetWidth(), y, src, 0, 0, SRCCOPY);
    }
  }
  if (m_bHasThumb) {
    // The pressed image shows only while dragging and only when the skin gives one.
    const bool pressed = m_bDragging && m_bHasPressedThumb;
    select(pressed ? m_hThumbPressed : m_hThumb);
    HBITMAP mask = pressed ? m_hThumbPressedMask : m_hThumbMask;
    int x, y;
    if (!m_bVertical) {
      // The thumb is centred on p along the axis and offset by the margin across it.
      x = p - m_nThumbWidth / 2;
      y = m_nMarginTop;
    } else {
      x = m_nMarginLeft;
      y = p - m_nThumbHeight / 2;
    }
    DrawBitmap(mem.m_hDC, x, y, m_nThumbWidth, m_nThumbHeight, src, 0, 0, mask, TRUE);
  }
  if (old) SelectObject(src, old);
  DeleteDC(src);
}

void CSkinSlider::OnLButtonDown(UINT flags, CPoint point) {
  // Capture keeps mouse moves and the button release coming while the pen leaves the control.
  SetCapture();
  SetFocus();
  m_bDragging = TRUE;
  const int along = m_bVertical ? point.y : point.x;
  const int half = (m_bVertical ? m_nThumbHeight : m_nThumbWidth) / 2;
  // The offset is computed in 64 bits so a far pen position cannot overflow.
  const long long d = static_cast<long long>(along) - PosToPixel(m_nPos);
  // Caught by the thumb: keep the offset; elsewhere the thumb centre jumps to the pen.
  m_nDragOffset = (d >= -half && d <= half) ? static_cast<int>(d) : 0;
  // Running the move at once makes a click off the thumb jump the position before any movement.
  OnMouseMove(flags, point);
  Invalidate(TRUE);
}

void CSkinSlider::OnMouseMove(UINT, CPoint point) {
  if (m_bDragging) {
    const int along = m_bVertical ? point.y : point.x;
    // Subtracting the drag offset keeps the grabbed point under the pen. The pixel is then clamped
    // to the thumb centre's travel.
    const int p = ClampSliderPixel(Axis(), static_cast<int>(std::clamp<long long>(
                                               static_cast<long long>(along) - m_nDragOffset, INT32_MIN, INT32_MAX)));
    // Positions and pixels do not map one to one: a pen that stays where it is must not
    // report the same position again.
    const int pos = p != PosToPixel(m_nPos) ? PixelToPos(p) : m_nPos;
    if (pos != m_nPos) {
      SetPos(pos);
      NotifyMoving();
    }
  }
  Default();
}

void CSkinSlider::OnLButtonUp(UINT, CPoint) {
  ReleaseCapture();
  m_bDragging = FALSE;
  Invalidate(TRUE);
  // The release is reported even when the position did not change.
  NotifyReleased();
  Default();
}

void CSkinSlider::NotifyMoving() {
  ::PostMessageW(::GetParent(m_hWnd), WM_SKIN_SLIDER_MOVING, static_cast<WPARAM>(GetDlgCtrlID()),
                 static_cast<LPARAM>(m_nPos));
}

void CSkinSlider::NotifyReleased() {
  ::PostMessageW(::GetParent(m_hWnd), WM_SKIN_SLIDER_RELEASED, static_cast<WPARAM>(GetDlgCtrlID()),
                 static_cast<LPARAM>(m_nPos));
}

UINT CSkinSlider::OnGetDlgCode() {
  // While Tab is held the default code is returned so dialog tab navigation still works. Otherwise
  // the slider asks for every key.
  if (GetKeyState(VK_TAB) & 0x8000) return static_cast<UINT>(Default());
  return DLGC_WANTALLKEYS;
}

void CSkinSlider::OnDestroy() {
  // Default processing runs first, and the mask bitmaps are released when the window goes away,
  // not only in the destructor.
  Default();
  DeleteMasks();
}
