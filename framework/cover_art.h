// Cover pictures held in memory (JPEG or PNG bytes from a song's tag) decoded into
// bottom-up DIB sections: JPEG into 32 bits a pixel, shrunk by 2, 4 or 8 when much
// wider than where it is shown; PNG into 24 bits a pixel. CDibImage::LoadJpegFromMemory
// and CDibImage::LoadPngFromMemory are the entry points.
#pragma once

#include <cstddef>

#include "dib_image.h"
#include "jpeg_decoder.h"

// PNG results.
enum {
  PNG_DECODE_OK = 0,
  PNG_DECODE_NO_MEMORY = 1,
  PNG_DECODE_NOT_PNG = 2,
  PNG_DECODE_FAILED = 3,
};

// Largest PNG side accepted, as for JPEG; larger pictures give PNG_DECODE_FAILED.
constexpr int kMaxPngDimension = 8192;

// The reduction factor for a picture `width` pixels wide shown `targetWidth` wide:
// 8, 4, 2 or 1 by width / target (0 = no reduction).
int JpegReductionFactor(int width, int targetWidth);

BOOL DecodeJpegToDib(CDibImage* bitmap, CJpegInputStream* stream, int targetWidth);

// rows: the pixel memory of a 24-bit DIB of the picture's size (rows padded to 4
// bytes), or NULL to learn the size only.
int DecodePngFromMemory(const void* data, size_t size, BYTE* rows, int* width, int* height, BOOL bottomUp);
