// A JPEG picture read from the resource module (the language library), drawn at its
// natural size or fitted into a rectangle.
#pragma once

#include "mfc/afxwin.h"
#include "ole_picture.h"

// Reads resource `name` of `type` from the resource module. Without a buffer stores the
// resource's size in *length. With one, fails when *length is smaller than the resource,
// else copies the resource (never more) and stores its size in *length. FALSE when the
// resource is missing or cannot be loaded.
BOOL ReadResource(LPCTSTR name, LPCTSTR type, BYTE* buffer, DWORD* length);

class CResourcePicture {
 public:
  CResourcePicture() = default;
  CResourcePicture(const CResourcePicture&) = delete;
  CResourcePicture& operator=(const CResourcePicture&) = delete;
  virtual ~CResourcePicture();

  BOOL Load(LPCTSTR type, LPCTSTR name);
  void Release();
  BOOL IsLoaded() const { return m_picture != nullptr; }

  CSize GetPixelSize(CDC* dc) const;
  BOOL DrawNatural(CDC* dc);
  BOOL DrawFitted(CDC* dc, int x, int y, int width, int height, BOOL keepAspect);
  BOOL Render(CDC* dc, int x, int y, int width, int height);

 private:
  IPicture* m_picture = nullptr;
};
