// CMemoryDC: the double-buffer device context the skinned controls paint through.
#pragma once

#include "win32.h"
#if __has_include("mfc.h")
#include "mfc.h"
#else
#include "mfc/afxwin.h"
#endif

// A double buffer over `area` (the target's clip box when NULL), filled with the target's
// background colour or copied from it; copied back when the object goes away. Drawing
// uses the target's coordinates; owners buffer areas that start at (0, 0).
class CMemoryDC : public CDC {
 public:
  CMemoryDC(CDC* target, const RECT* area = nullptr, BOOL copy = FALSE);
  ~CMemoryDC() override;

  CBitmap m_bitmap;
  HGDIOBJ m_hOldBitmap = nullptr;
  CDC* m_pTargetDC = nullptr;
  RECT m_rect = {0, 0, 0, 0};
  BOOL m_bMemDC = TRUE;
};

// Draws through an off-screen bitmap of width x height compatible with `target`, then
// copies it to the target's (0, 0) in one blit. Without an area the drawing goes to a
// memory DC with no bitmap of its own.
template <typename Draw>
void PaintBuffered(HDC target, int width, int height, Draw draw) {
  if (!target) return;
  HDC mem = CreateCompatibleDC(target);
  HBITMAP bitmap = width > 0 && height > 0 ? CreateCompatibleBitmap(target, width, height) : nullptr;
  HGDIOBJ old = bitmap ? SelectObject(mem, bitmap) : nullptr;
  draw(mem);
  BitBlt(target, 0, 0, width, height, mem, 0, 0, SRCCOPY);
  if (old) SelectObject(mem, old);
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(mem);
}
