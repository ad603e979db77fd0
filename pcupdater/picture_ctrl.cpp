/*
 * Paints a resource picture or, failing that, a bitmap in the control, and the picture wins while
 * m_pictureShown is non-empty. SetPicture sets that mark before loading and falls back to
 * SetBitmap, which clears it. Both repaint only once the window exists, and the erase handler lays
 * the button face under whatever OnPaint draws.
 */
#include "picture_ctrl.h"

#include "mfc/afxbase.h"
#include "user/resource.h"

BEGIN_MESSAGE_MAP(CPictureCtrl, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CPictureCtrl::CPictureCtrl(UINT bitmapId) : m_bitmapId(bitmapId) {}

CPictureCtrl::~CPictureCtrl() { DeleteBitmap(); }

void CPictureCtrl::DeleteBitmap() {
  if (m_bitmap) ::DeleteObject(m_bitmap);
  m_bitmap = nullptr;
}

void CPictureCtrl::SetPicture(LPCTSTR name) {
  m_pictureShown = u' ';
  // On success the earlier bitmap is kept, but OnPaint no longer draws it.
  if (!m_picture.Load(u"JPG", name)) SetBitmap(m_bitmapId);
  if (m_hWnd) Invalidate(TRUE);
}

void CPictureCtrl::SetBitmap(UINT bitmapId) {
  DeleteBitmap();
  m_pictureShown.Empty();
  if (bitmapId != static_cast<UINT>(-1)) m_bitmap = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCE(bitmapId));
  if (m_hWnd) Invalidate(TRUE);
}

// The control sits on the dialog: what the picture leaves free shows the dialog's face.
BOOL CPictureCtrl::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  // TRUE tells the framework the background is already erased.
  return TRUE;
}

void CPictureCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  if (ShowsPicture()) {
    if (m_fill) dc.FillSolidRect(&client, m_fillColour);
    if (m_stretch)
      m_picture.DrawFitted(&dc, 0, 0, client.Width(), client.Height(), FALSE);
    else
      m_picture.DrawNatural(&dc);
  } else if (m_bitmap) {
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = ::SelectObject(memory.GetSafeHdc(), m_bitmap);
    BITMAP bm{};
    ::GetObjectW(m_bitmap, sizeof bm, &bm);
    dc.BitBlt(0, 0, bm.bmWidth, bm.bmHeight, &memory, 0, 0, SRCCOPY);
    ::SelectObject(memory.GetSafeHdc(), old);
  }
}
