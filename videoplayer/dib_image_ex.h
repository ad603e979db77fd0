// CDibImageEx: the video player's bitmap. It behaves as the framework's CDibImage and
// loads its BMP pictures out of the page's skin package: from the open ZIP archive when
// the package is one, else from the file the name gives.
#pragma once

#include "framework/dib_image.h"

class CSkinPackageEx;

// Loads the BMP `name` into `image`: the member of that name when `package` has an open
// archive, else the file `name`. A package member is checked as strictly as a file is.
// FALSE, with the image empty, for a null or empty name, a missing or damaged member, or
// a picture that is no loadable BMP. The archive need only be open during the call.
BOOL LoadSkinBmp(CDibImage& image, LPCWSTR name, CSkinPackageEx* package);

class CDibImageEx : public CDibImage {
 public:
  BOOL LoadBmp(LPCWSTR name, CSkinPackageEx* package) { return LoadSkinBmp(*this, name, package); }
};
