/*
 * Copies resource bytes from the resource module and holds one decoded picture made from them. The
 * picture can be sized in device pixels and drawn at its natural size or fitted into a box, and
 * every drawing path ends in Render, which answers FALSE when nothing is loaded.
 */
#include "resource_picture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mfc/afxbase.h"
#include "user/resource.h"

BOOL ReadResource(LPCTSTR name, LPCTSTR type, BYTE* buffer, DWORD* length) {
  if (!length) return FALSE;
  HMODULE module = AfxGetResourceHandle();
  HRSRC found = FindResource(module, name, type);
  if (!found) return FALSE;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return FALSE;
  DWORD size = SizeofResource(module, found);
  if (!buffer) {
    *length = size;
    return TRUE;
  }
  // A buffer that is too small fails before copying, leaving both it and *length unchanged.
  if (*length < size) return FALSE;
  // A larger buffer gets the resource and no more: reading on would leave its bytes.
  std::memcpy(buffer, bytes, size);
  *length = size;
  return TRUE;
}

CResourcePicture::~CResourcePicture() { Release(); }

void CResourcePicture::Release() {
  if (m_picture) m_picture->Release();
  m_picture = nullptr;
}

BOOL CResourcePicture::Load(LPCTSTR type, LPCTSTR name) {
  // The held picture is released first, so a failed load leaves nothing loaded rather than the
  // earlier picture.
  Release();
  DWORD size = 0;
  if (!ReadResource(name, type, nullptr, &size) || size == 0) return FALSE;
  std::vector<BYTE> bytes(size);
  if (!ReadResource(name, type, bytes.data(), &size)) return FALSE;
  return OleLoadPicture(bytes.data(), size, FALSE, &m_picture) == S_OK;
}

CSize CResourcePicture::GetPixelSize(CDC* dc) const {
  if (!m_picture) return CSize(0, 0);
  OLE_XSIZE_HIMETRIC w = 0;
  OLE_YSIZE_HIMETRIC h = 0;
  m_picture->get_Width(&w);
  m_picture->get_Height(&h);
  // HIMETRIC is hundredths of a millimetre and an inch is 2540 of them, so pixels = size × DPI /
  // 2540, rounded by MulDiv: 10927 at 96 DPI gives 413.
  return CSize(MulDiv(w, dc->GetDeviceCaps(LOGPIXELSX), 2540), MulDiv(h, dc->GetDeviceCaps(LOGPIXELSY), 2540));
}

BOOL CResourcePicture::DrawNatural(CDC* dc) {
  if (!m_picture) return FALSE;
  CSize size = GetPixelSize(dc);
  return Render(dc, 0, 0, size.cx, size.cy);
}

BOOL CResourcePicture::DrawFitted(CDC* dc, int x, int y, int width, int height, BOOL keepAspect) {
  if (!m_picture) return FALSE;
  if (keepAspect) {
    CSize size = GetPixelSize(dc);
    if (size.cx <= 0 || size.cy <= 0) return FALSE;
    // The smaller scale keeps the whole picture inside the box, and the leftover space is split
    // evenly: 413 x 245 into 200 x 200 scales by 0.484 to 200 x 119, placed at y 40.
    double scale = std::min(static_cast<double>(width) / size.cx, static_cast<double>(height) / size.cy);
    int w = static_cast<int>(size.cx * scale + 0.5);
    int h = static_cast<int>(size.cy * scale + 0.5);
    x += (width - w) / 2;
    y += (height - h) / 2;
    width = w;
    height = h;
  }
  return Render(dc, x, y, width, height);
}

BOOL CResourcePicture::Render(CDC* dc, int x, int y, int width, int height) {
  if (!m_picture) return FALSE;
  OLE_XSIZE_HIMETRIC w = 0;
  OLE_YSIZE_HIMETRIC h = 0;
  m_picture->get_Width(&w);
  m_picture->get_Height(&h);
  // The picture's origin is its bottom left: start there and go up by its height.
  return m_picture->Render(dc->GetSafeHdc(), x, y, width, height, 0, h, w, -h, nullptr) == S_OK;
}
