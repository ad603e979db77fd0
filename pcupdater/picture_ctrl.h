// The child window of the update wizard that shows a step picture ("JPG" resources of
// the language library) at its natural size in its top-left corner.
#pragma once

#include "mfc/afxgdi.h"
#include "mfc/afxstr.h"
#include "mfc/afxwin.h"
#include "resource_picture.h"

class CPictureCtrl : public CWnd {
 public:
  explicit CPictureCtrl(UINT bitmapId);
  ~CPictureCtrl() override;

  // Shows the "JPG" resource `name`; when it cannot be shown falls back to the bitmap.
  void SetPicture(LPCTSTR name);
  // Drops the picture and shows the bitmap of that id (-1: none) from the resource module.
  void SetBitmap(UINT bitmapId);
  BOOL ShowsPicture() const { return !m_pictureShown.IsEmpty(); }
  HBITMAP Bitmap() const { return m_bitmap; }

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()

 private:
  void DeleteBitmap();

  CResourcePicture m_picture;
  BOOL m_stretch = FALSE;
  BOOL m_fill = FALSE;
  COLORREF m_fillColour = 0;
  CString m_pictureShown;  // " " while a resource picture is meant to be shown
  HBITMAP m_bitmap = nullptr;
  UINT m_bitmapId;
};
