/*
 * Paints through an off-screen bitmap the size of the chosen rectangle, first copied from the
 * target or filled with its background colour. The destructor blits it back, reselects the old
 * bitmap and frees both.
 */
#include "memory_dc.h"

CMemoryDC::CMemoryDC(CDC* target, const RECT* area, BOOL copy) : m_pTargetDC(target) {
  if (!target) return;
  if (area) {
    m_rect = *area;
  } else {
    target->GetClipBox(&m_rect);
  }
  const int w = m_rect.right - m_rect.left;
  const int h = m_rect.bottom - m_rect.top;
  // With an empty area, or when the DC or bitmap can't be made, the destructor copies nothing
  // back.
  if (w <= 0 || h <= 0 || !CreateCompatibleDC(target)) return;
  if (!m_bitmap.CreateCompatibleBitmap(target, w, h)) return;
  m_hOldBitmap = ::SelectObject(m_hDC, m_bitmap.m_hObject);
  if (copy) {
    BitBlt(m_rect.left, m_rect.top, w, h, target, m_rect.left, m_rect.top, SRCCOPY);
  } else {
    FillSolidRect(&m_rect, target->GetBkColor());
  }
}

CMemoryDC::~CMemoryDC() {
  if (m_hDC && m_pTargetDC && m_bitmap.m_hObject) {
    m_pTargetDC->BitBlt(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, this,
                        m_rect.left, m_rect.top, SRCCOPY);
  }
  if (m_hDC && m_hOldBitmap) ::SelectObject(m_hDC, m_hOldBitmap);
  m_bitmap.DeleteObject();
  if (m_hDC) DeleteDC();
}
