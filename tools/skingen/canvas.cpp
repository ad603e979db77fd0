/*
 * Provides colour helpers, shapes as point predicates, and a canvas over a 32-bit GDI DIB section.
 * Paint samples a shape 4×4 per pixel and mixes its colouring into the existing pixel by the
 * covered share, so edges blend into whatever was drawn before. Text is drawn through the device
 * context that holds the same bitmap, so GDI glyphs and direct pixel writes share one buffer.
 * SaveBmp reads the pixels back through Get and serializes them as a 24-bit BMP with the
 * little-endian Bytes writer.
 */
#include "canvas.h"

#include <errno.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace canvas {

void Fail(const std::string& where, const std::string& what) {
  // Exits with status 1 after printing the program name, the location and the message.
  std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, where.c_str(), what.c_str());
  std::exit(1);
}

Rgb Mix(Rgb a, Rgb b, double t) {
  // Each channel is interpolated and rounded, so mixing 0 and 200 at t = 0.5 gives 100.
  auto m = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

bool ParseColour(const std::string& text, Rgb& out) {
  unsigned v = 0;
  // Accepts only '#' followed by hex digits, seven characters in all; "#FF8000" gives r 255, g
  // 128, b 0.
  if (text.size() != 7 || text[0] != '#' || std::sscanf(text.c_str() + 1, "%6x", &v) != 1) return false;
  out = {static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
  return true;
}

std::u16string ToU16(const std::string& s) {
  std::u16string out;
  // The high bits of the lead byte choose the sequence length, and each continuation byte adds six
  // bits.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0F;
      n = 3;
    } else {
      cp = c & 0x07;
      n = 4;
    }
    // When a sequence is cut short by the end of the string, the inner loop stops early; i still
    // advances by n, which ends the outer loop.
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    // A code point beyond the basic plane becomes a surrogate pair: U+1F600 minus 0x10000 is
    // 0xF600, which gives 0xD83D then 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// ---- Shapes -----------------------------------------------------------------------------------

Shape RoundRect(double l, double t, double r, double b, double rad) {
  // Capping the radius at half the shorter side keeps the shrunk rectangle used below from turning
  // inside out.
  rad = std::min(rad, std::min(r - l, b - t) / 2);
  return [=](double x, double y) {
    if (x < l || x >= r || y < t || y >= b) return false;
    // A point is inside when it lies within rad of the rectangle shrunk by rad. The right and
    // bottom edges are open, unlike Box.
    double cx = std::clamp(x, l + rad, r - rad), cy = std::clamp(y, t + rad, b - rad);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad;
  };
}
Shape Box(double l, double t, double r, double b) {
  return [=](double x, double y) { return x >= l && x <= r && y >= t && y <= b; };
}
Shape Circle(double cx, double cy, double rad) {
  return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad; };
}
Shape Ring(double cx, double cy, double r0, double r1) {
  return [=](double x, double y) {
    double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return d <= r1 * r1 && d >= r0 * r0;
  };
}
Shape Triangle(double ax, double ay, double bx, double by, double cx, double cy) {
  return [=](double x, double y) {
    auto side = [&](double x0, double y0, double x1, double y1) { return (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0); };
    double d1 = side(ax, ay, bx, by), d2 = side(bx, by, cx, cy), d3 = side(cx, cy, ax, ay);
    // The test accepts three cross products of the same sign, either sign, so it works for both
    // winding orders.
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
  };
}
Shape Poly(std::vector<std::pair<double, double>> pts) {
  return [pts](double x, double y) {
    bool in = false;
    // Even-odd ray casting: j trails i so the closing edge is tested too, and each edge crossed to
    // the right of the point flips the result.
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      auto [xi, yi] = pts[i];
      auto [xj, yj] = pts[j];
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
  };
}
Shape Segment(double x0, double y0, double x1, double y1, double width) {
  return [=](double x, double y) {
    double dx = x1 - x0, dy = y1 - y0;
    double len2 = dx * dx + dy * dy;
    // Clamping the projection to [0, 1] gives the stroke round ends, and a zero-length segment
    // becomes a circle. width is the full thickness of the stroke.
    double t = len2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0, 1.0) : 0;
    double px = x0 + t * dx - x, py = y0 + t * dy - y;
    return px * px + py * py <= width * width / 4;
  };
}
Shape Union(std::vector<Shape> parts) {
  return [parts](double x, double y) {
    for (const auto& p : parts)
      if (p(x, y)) return true;
    return false;
  };
}
Shape Minus(Shape a, Shape b) {
  return [a, b](double x, double y) { return a(x, y) && !b(x, y); };
}

// ---- Canvas -----------------------------------------------------------------------------------

Canvas::Canvas(int w, int h) : w_(w), h_(h) {
  // A negative height makes the DIB top-down, so pixel (x, y) is px_[y * w + x].
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dc_ = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  bmp_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dc_ || !bmp_ || !bits) Fail("canvas", "cannot create a DIB section");
  px_ = static_cast<std::uint32_t*>(bits);
  // The bitmap stays selected for the whole life of the canvas, so Text and dc() draw into px_.
  // old_ is restored in the destructor before the bitmap is deleted.
  old_ = SelectObject(dc_, bmp_);
}

Canvas::~Canvas() {
  SelectObject(dc_, old_);
  DeleteObject(bmp_);
  DeleteDC(dc_);
}

Rgb Canvas::Get(int x, int y) const {
  // Reads outside the canvas give black, and Paint and Copy rely on this at the edges.
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return {};
  std::uint32_t v = px_[y * w_ + x];
  return {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
}

void Canvas::Set(int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  px_[y * w_ + x] =
      static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | static_cast<std::uint32_t>(c.b);
}

void Canvas::Fill(const Colouring& colour) {
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) Set(x, y, colour(x, y));
}

void Canvas::Paint(int x0, int y0, int x1, int y1, const Shape& inside, const Colouring& colour) {
  for (int y = std::max(0, y0); y < std::min(h_, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(w_, x1); ++x) {
      int hits = 0;
      // For Box(0, 0, 1.5, 1), pixel 1 gets 8 hits out of 16, so half the colour is mixed in. A
      // pixel with no hit is left untouched.
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0)) ++hits;
      if (hits) Set(x, y, Mix(Get(x, y), colour(x, y), hits / 16.0));
    }
}

void Canvas::Copy(const Canvas& from, int sx, int sy, int w, int h, int dx, int dy) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Set(dx + x, dy + y, from.Get(sx + x, sy + y));
}

void Canvas::Text(const RECT& r, const std::string& text, Rgb colour, int size, bool bold, UINT align,
                  const std::string& face) {
  LOGFONTW lf{};
  lf.lfHeight = size;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfQuality = ANTIALIASED_QUALITY;
  std::u16string f = ToU16(face);
  // Copying at most 31 units keeps the zero-initialised 32nd unit as the terminator.
  for (size_t i = 0; i < f.size() && i < 31; ++i) lf.lfFaceName[i] = f[i];
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc_, font);
  // Transparent mode keeps the pixels behind the glyphs.
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, RGB(colour.r, colour.g, colour.b));
  RECT rc = r;
  std::u16string u = ToU16(text);
  DrawTextW(dc_, u.c_str(), static_cast<int>(u.size()), &rc, DT_SINGLELINE | DT_VCENTER | align);
  SelectObject(dc_, old);
  DeleteObject(font);
}

void Canvas::SaveBmp(const std::string& path) const {
  // Each row is padded to a multiple of four bytes: width 3 gives 9 bytes, rounded up to 12.
  const int row = (w_ * 3 + 3) & ~3;
  const std::uint32_t image = static_cast<std::uint32_t>(row) * static_cast<std::uint32_t>(h_);
  Bytes out;
  out.U8({'B', 'M'});
  out.U32(14 + 40 + image);
  out.U32(0);  // reserved
  out.U32(14 + 40);
  out.U32(40);
  out.U32(static_cast<std::uint32_t>(w_));
  out.U32(static_cast<std::uint32_t>(h_));  // bottom-up
  out.U16(1);
  out.U16(24);
  // These are no compression, the image size, 2835 pixels per metre (about 72 dpi) each way, and
  // no palette.
  for (std::uint32_t v : {0u, image, 2835u, 2835u, 0u, 0u}) out.U32(v);
  // A positive height in the header means bottom-up, so the last row is written first, each pixel
  // as blue, green, red.
  for (int y = h_ - 1; y >= 0; --y) {
    for (int x = 0; x < w_; ++x) {
      Rgb c = Get(x, y);
      out.U8({static_cast<unsigned char>(c.b), static_cast<unsigned char>(c.g), static_cast<unsigned char>(c.r)});
    }
    out.Zeros(static_cast<size_t>(row - w_ * 3));
  }
  if (!out.WriteTo(path)) Fail(path, "cannot write");
}

bool Bytes::WriteTo(const std::string& path) const {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data_.data()), static_cast<std::streamsize>(data_.size()));
  // The stream state after the write reports whether both the open and the write succeeded.
  return static_cast<bool>(f);
}

}  // namespace canvas
