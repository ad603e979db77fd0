// What the window manager needs from GDI: the device screen and device contexts that
// draw on it. Windows paint through DCs whose origin is their client area and whose
// clip is their visible region, both in screen coordinates.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/types.h"

namespace plat::gdi {

struct Surface;

// The screen of a device: 480x272 at 16 bits a pixel (RGB 565, as the device's frame
// buffer) for the device programs; the runner may make it larger (the updater's desktop).
class Screen {
 public:
  int width() const;
  int height() const;
  // The frame buffer, row 0 at the top, width() pixels a row, RGB 565.
  std::uint16_t* pixels();
  // Writes the screen as a 24-bit PNG. False (and a journal trace) on failure.
  bool WritePng(const std::string& path) const;
  COLORREF GetPixel(int x, int y) const;
  // Per-device instance; the size is set once, before first drawing.
  static Screen& Current();
  void Resize(int width, int height);
  // Counts every change to the pixels, so a viewer can tell when to redraw.
  std::uint64_t generation() const;

  Screen();
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  // Marks the pixels changed (drawing through a DC does this itself).
  void Touch() { generation_.fetch_add(1, std::memory_order_relaxed); }
  // The frame buffer as a drawing surface, for GDI.
  Surface& surface() { return *surface_; }

 private:
  std::unique_ptr<Surface> surface_;
  std::atomic<std::uint64_t> generation_{0};
};

// A DC on the screen: origin = top-left of the window's client area on the screen;
// visible = the part of the screen the window may paint (its visible region, window
// region and clipping of children and siblings applied), in screen coordinates.
HDC CreateScreenDC(POINT origin, const std::vector<RECT>& visible);
// Moves an existing screen DC (a window moved, or its visible region changed).
void SetScreenDCGeometry(HDC dc, POINT origin, const std::vector<RECT>& visible);
// Deletes a DC made by CreateScreenDC (ReleaseDC/EndPaint).
void DeleteScreenDC(HDC dc);

// Regions as rectangle lists, for hit testing and clipping in the window manager.
std::vector<RECT> RegionRects(HRGN region);
HRGN RegionFromRects(const std::vector<RECT>& rects);

}  // namespace plat::gdi
