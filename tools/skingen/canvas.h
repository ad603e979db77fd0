// The drawing kit of the picture generators: colours, shapes sampled 4x4 per pixel for
// smooth edges, a 32-bit canvas whose text goes through the platform's GDI and FreeType,
// and the little-endian writing of the files made from it (24-bit BMPs and the like).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "gdi/gdi.h"

namespace canvas {

// Ends the generator with "<program>: <where>: <what>"; the build stops on the failed step.
[[noreturn]] void Fail(const std::string& where, const std::string& what);

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The colour `t` of the way from `a` to `b`, rounded per channel.
Rgb Mix(Rgb a, Rgb b, double t);
// "#rrggbb"; false for anything else.
bool ParseColour(const std::string& text, Rgb& out);

// UTF-8 to UTF-16, surrogate pairs beyond the basic plane.
std::u16string ToU16(const std::string& utf8);

// ---- Shapes: whether a point (in pixel coordinates) lies inside -------------------------------
using Shape = std::function<bool(double, double)>;

Shape RoundRect(double l, double t, double r, double b, double rad);
Shape Box(double l, double t, double r, double b);
Shape Circle(double cx, double cy, double rad);
Shape Ring(double cx, double cy, double r0, double r1);
Shape Triangle(double ax, double ay, double bx, double by, double cx, double cy);
Shape Poly(std::vector<std::pair<double, double>> pts);
Shape Segment(double x0, double y0, double x1, double y1, double width);
Shape Union(std::vector<Shape> parts);
Shape Minus(Shape a, Shape b);

using Colouring = std::function<Rgb(int, int)>;

// A 32-bit top-down DIB section: pixels written directly, text through GDI.
class Canvas {
 public:
  Canvas(int w, int h);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int w() const { return w_; }
  int h() const { return h_; }
  // For drawing with GDI's own pens, brushes and shapes; the bitmap stays selected.
  HDC dc() const { return dc_; }
  // Outside the canvas a pixel reads black and a write is dropped.
  Rgb Get(int x, int y) const;
  void Set(int x, int y, Rgb c);
  void Fill(const Colouring& colour);
  // Covers the pixels of the box [x0, x1) x [y0, y1) by `inside` with `colour(x, y)`.
  void Paint(int x0, int y0, int x1, int y1, const Shape& inside, const Colouring& colour);
  void Paint(const Shape& inside, const Colouring& colour) { Paint(0, 0, w_, h_, inside, colour); }
  void Paint(const Shape& inside, Rgb c) {
    Paint(inside, [c](int, int) { return c; });
  }
  void Copy(const Canvas& from, int sx, int sy, int w, int h, int dx, int dy);
  // One line of text in `r`, vertically centred; `align` is DT_LEFT, DT_CENTER or DT_RIGHT.
  void Text(const RECT& r, const std::string& text, Rgb colour, int size, bool bold, UINT align = DT_CENTER,
            const std::string& face = "Arial");
  // A 24-bit bottom-up BMP.
  void SaveBmp(const std::string& path) const;

 private:
  int w_, h_;
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
  std::uint32_t* px_ = nullptr;
};

// The bytes of a little-endian file (BMP, ICO, WAV headers and samples).
class Bytes {
 public:
  void U8(std::initializer_list<unsigned char> values) { data_.insert(data_.end(), values); }
  void U16(unsigned v) { U8({static_cast<unsigned char>(v & 255), static_cast<unsigned char>((v >> 8) & 255)}); }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<unsigned char>((v >> (8 * i)) & 255));
  }
  void Zeros(size_t n) { data_.resize(data_.size() + n, 0); }
  // Writes them all to `path`; false when the file could not be written.
  bool WriteTo(const std::string& path) const;

 private:
  std::vector<unsigned char> data_;
};

}  // namespace canvas
