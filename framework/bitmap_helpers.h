// Bitmap helpers the skinned controls share with the video player's: a pixel of a DIB of
// any depth, the window region of a strip's opaque pixels, and a clipped crop.
#pragma once

#include "dib_image.h"

// The colour of pixel (x, y), rows counted from the top, of a bitmap of any bit depth
// (palette, 16-bit 5-5-5 or masks, 24, 32); 5- and 6-bit channels are widened to 8 bits,
// so 16-bit magenta reads as 0xFF00FF. CLR_INVALID outside the picture.
COLORREF GetDibPixel(const CDibImage& image, int x, int y);
// The window region of the pixels of `part` (the whole picture when NULL) that are not
// `key`, in the part's own coordinates. NULL when the picture is empty. Built in time
// proportional to the part's pixels.
HRGN CreateRegionFromBitmap(const CDibImage& image, COLORREF key, const RECT* part = nullptr);
// Copies `rect` of `source`, clipped to the picture, into `dest`; FALSE (dest empty) when
// nothing of it lies inside.
BOOL CropDib(CDibImage& dest, const CDibImage& source, const RECT& rect);
