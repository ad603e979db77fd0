#include "page_touch.h"

#include "settings_state.h"

// The mask is fetched for each touch: it follows the library in use.
bool TouchOnMask(int maskId, POINT point) {
  HBITMAP mask = LoadSkinBitmap(maskId);
  bool black = MaskPixelIsBlack(mask, point);
  if (mask) ::DeleteObject(mask);
  return black;
}
