// settings_skingen: draws the settings programs' pictures for one variant (day or
// night) from the readable table pictures.txt and writes them as 24-bit BMPs, the click
// sounds as WAVs, and a resource script listing the bitmaps by id.
//
//   settings_skingen TABLE VARIANT OUTDIR
//
// Drawn with the skin generator's canvas (tools/skingen/canvas.h). Masks are drawn without
// smoothing: pure black or pure white.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "canvas.h"

namespace {

using namespace canvas;

Rgb ParseColour(const std::string& text, const std::string& where) {
  Rgb c;
  if (!canvas::ParseColour(text, c)) Fail(where, "bad colour " + text);
  return c;
}

// An icon in a square box of side s with its top-left corner at (x, y).
Shape Icon(const std::string& name, double x, double y, double s, const std::string& where) {
  double cx = x + s / 2, cy = y + s / 2, u = s / 24;  // a 24-unit grid
  if (name == "sun") {
    std::vector<Shape> parts{Circle(cx, cy, 5 * u)};
    for (int i = 0; i < 8; ++i) {
      double a = i * M_PI / 4;
      parts.push_back(Segment(cx + std::cos(a) * 8 * u, cy + std::sin(a) * 8 * u, cx + std::cos(a) * 11 * u,
                              cy + std::sin(a) * 11 * u, 2 * u));
    }
    return Union(parts);
  }
  if (name == "moon") return Minus(Circle(cx, cy, 9 * u), Circle(cx + 5 * u, cy - 3 * u, 8 * u));
  if (name == "contrast")
    return Union({Ring(cx, cy, 8 * u, 10 * u), [=](double px, double py) {
                    return px <= cx && (px - cx) * (px - cx) + (py - cy) * (py - cy) <= 8 * u * 8 * u;
                  }});
  if (name == "globe")
    return Union({Ring(cx, cy, 9 * u, 11 * u), Segment(cx - 10 * u, cy, cx + 10 * u, cy, 1.6 * u),
                  Segment(cx, cy - 10 * u, cx, cy + 10 * u, 1.6 * u),
                  [=](double px, double py) {
                    double e = (px - cx) * (px - cx) / (25 * u * u) + (py - cy) * (py - cy) / (100 * u * u);
                    return e >= 0.75 && e <= 1.0;
                  },
                  Segment(cx - 9 * u, cy - 5 * u, cx + 9 * u, cy - 5 * u, 1.4 * u),
                  Segment(cx - 9 * u, cy + 5 * u, cx + 9 * u, cy + 5 * u, 1.4 * u)});
  if (name == "speaker")
    return Union({Box(x + 3 * u, cy - 4 * u, x + 8 * u, cy + 4 * u),
                  Triangle(x + 7 * u, cy, x + 14 * u, cy - 9 * u, x + 14 * u, cy + 9 * u),
                  Box(x + 7 * u, cy - 4 * u, x + 14 * u, cy + 4 * u),
                  [=](double px, double py) {
                    double d = std::hypot(px - (x + 13 * u), py - cy);
                    return px > x + 16 * u && ((d >= 5 * u && d <= 6.8 * u) || (d >= 9 * u && d <= 10.8 * u)) &&
                           std::abs(py - cy) < 0.75 * (px - (x + 13 * u)) + 2 * u;
                  }});
  if (name == "clock")
    return Union({Ring(cx, cy, 9 * u, 11 * u), Segment(cx, cy, cx, cy - 7 * u, 2 * u),
                  Segment(cx, cy, cx + 5 * u, cy + 2 * u, 2 * u)});
  if (name == "battery")
    return Union({Minus(RoundRect(x + 2 * u, cy - 6 * u, x + 20 * u, cy + 6 * u, 2 * u),
                        RoundRect(x + 4 * u, cy - 4 * u, x + 18 * u, cy + 4 * u, 1 * u)),
                  Box(x + 20 * u, cy - 3 * u, x + 22 * u, cy + 3 * u), Box(x + 5.5 * u, cy - 2.5 * u, x + 13 * u, cy + 2.5 * u)});
  if (name == "usb")
    return Union({Segment(cx, y + 4 * u, cx, y + 20 * u, 2 * u), Triangle(cx, y + 1 * u, cx - 3 * u, y + 5 * u, cx + 3 * u, y + 5 * u),
                  Segment(cx, y + 15 * u, cx - 6 * u, y + 10 * u, 2 * u), Segment(cx, y + 13 * u, cx + 6 * u, y + 9 * u, 2 * u),
                  Circle(cx - 6 * u, y + 9 * u, 2 * u), Box(cx + 4.5 * u, y + 6 * u, cx + 8 * u, y + 9.5 * u),
                  Circle(cx, y + 20 * u, 2.5 * u)});
  if (name == "up") return Triangle(cx, cy - 6 * u, cx - 8 * u, cy + 5 * u, cx + 8 * u, cy + 5 * u);
  if (name == "down") return Triangle(cx, cy + 6 * u, cx - 8 * u, cy - 5 * u, cx + 8 * u, cy - 5 * u);
  if (name == "left") return Triangle(cx - 6 * u, cy, cx + 5 * u, cy - 8 * u, cx + 5 * u, cy + 8 * u);
  if (name == "right") return Triangle(cx + 6 * u, cy, cx - 5 * u, cy - 8 * u, cx - 5 * u, cy + 8 * u);
  Fail(where, "unknown icon " + name);
}

struct Line {
  std::string where;
  std::string kind;
  int id = 0, w = 0, h = 0;
  std::multimap<std::string, std::string> attrs;
  std::string Attr(const std::string& name, const std::string& fallback = "") const {
    auto it = attrs.find(name);
    return it == attrs.end() ? fallback : it->second;
  }
};

std::vector<int> Ints(const std::string& text, size_t count, const std::string& where) {
  std::vector<int> v;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) v.push_back(std::atoi(part.c_str()));
  if (v.size() != count) Fail(where, "expected " + std::to_string(count) + " numbers in " + text);
  return v;
}

// The item panels of the main menu: where each pressed picture goes and its icon. The
// menu fits each label beside its icon, whose columns it knows.
struct MenuItem {
  int x, y, w, h;
  const char* icon;
  bool iconLeft;
};
const MenuItem kMenuItems[] = {
    {11, 32, 233, 72, "sun", false},     {5, 102, 189, 69, "contrast", false}, {5, 171, 236, 69, "globe", false},
    {241, 32, 227, 52, "speaker", true}, {241, 84, 234, 52, "clock", true},    {241, 135, 234, 54, "battery", true},
    {240, 188, 223, 52, "usb", true},
};

class Generator {
 public:
  Generator(std::map<std::string, Rgb> palette, std::string out) : c_(std::move(palette)), out_(std::move(out)) {}

  void Draw(const Line& l) {
    if (l.kind == "sound") return Sound(l);
    if (l.kind == "icon") return WriteIcon(l);
    if (l.w <= 0 || l.h <= 0 || l.w > 4096 || l.h > 4096) Fail(l.where, "bad size");
    Canvas c(l.w, l.h);
    bool pressed = l.Attr("state") == "pressed" || l.Attr("state") == "selected";
    if (l.kind == "screen") Screen(c);
    else if (l.kind == "menu") Menu(c);
    else if (l.kind == "bar") Bar(c);
    else if (l.kind == "item") Item(c, l);
    else if (l.kind == "button") Button(c, pressed);
    else if (l.kind == "tile") Tile(c, pressed, l);
    else if (l.kind == "arrow") Arrow(c, pressed, l);
    else if (l.kind == "spin") Spin(c, l);
    else if (l.kind == "picture") Picture(c, l);
    else if (l.kind == "mask") Mask(c, l);
    else Fail(l.where, "unknown kind " + l.kind);
    std::string file = std::to_string(l.id) + ".bmp";
    c.SaveBmp(out_ + "/" + file);
    rc_ += std::to_string(l.id) + " BITMAP \"" + file + "\"\n";
  }

  void WriteScript(const std::string& variant) {
    std::ofstream f(out_ + "/lumeva_" + variant + ".rc");
    f << "// Generated by settings_skingen from pictures.txt. Do not edit.\n" << rc_;
    if (!f) Fail(out_, "cannot write the resource script");
  }

 private:
  Rgb C(const std::string& name) const {
    auto it = c_.find(name);
    if (it == c_.end()) Fail("palette", "no colour " + name);
    return it->second;
  }
  std::function<Rgb(int, int)> Vertical(Rgb top, Rgb bottom, int h) const {
    return [=](int, int y) { return Mix(top, bottom, h > 1 ? y / double(h - 1) : 0); };
  }

  void Screen(Canvas& c) {
    c.Fill(Vertical(C("bg1"), C("bg2"), c.h()));
  }
  void Bar(Canvas& c) {
    c.Fill(Vertical(C("bar1"), C("bar2"), c.h()));
    c.Paint(Box(0, c.h() - 2, c.w(), c.h()), Mix(C("bar2"), C("accent"), 0.6));
  }
  // One item panel in a box of the canvas: raised and light, or pressed in the accent.
  void Panel(Canvas& c, bool pressed, const std::string& icon, const std::string& where, bool iconLeft,
             int x = 0, int y = 0, int w = -1, int h = -1) {
    if (w < 0) w = c.w();
    if (h < 0) h = c.h();
    Shape outer = RoundRect(x + 2, y + 2, x + w - 2, y + h - 2, 10);
    Shape inner = RoundRect(x + 3, y + 3, x + w - 3, y + h - 3, 9);
    c.Paint(outer, pressed ? C("accent2") : C("edge"));
    c.Paint(inner, pressed ? Vertical(C("accent"), C("accent2"), c.h()) : Vertical(C("panel"), Mix(C("panel"), C("bg2"), 0.5), c.h()));
    if (icon.empty()) return;
    double s = std::min(h - 16, 40);
    double ix = iconLeft ? x + 14 : x + w - s - 14;
    c.Paint(Icon(icon, ix, y + (h - s) / 2, s, where), pressed ? Rgb{255, 255, 255} : C("icon"));
  }
  // A pressed menu item over the screen's gradient at its place `at=X,Y`.
  void Item(Canvas& c, const Line& l) {
    auto at = Ints(l.Attr("at", "0,0"), 2, l.where);
    auto screen = Vertical(C("bg1"), C("bg2"), 272);
    c.Fill([&](int x, int y) { return screen(x + at[0], y + at[1]); });
    Panel(c, true, l.Attr("icon"), l.where, at[0] > 200);
  }
  void Menu(Canvas& c) {
    Screen(c);
    for (const auto& item : kMenuItems) Panel(c, false, item.icon, "menu", item.iconLeft, item.x, item.y, item.w, item.h);
  }
  void Button(Canvas& c, bool pressed) {
    c.Fill([&](int, int) { return Mix(C("bar1"), C("bar2"), 0.4); });
    c.Paint(RoundRect(1, 1, c.w() - 1, c.h() - 1, 6), pressed ? C("accent2") : C("edge"));
    c.Paint(RoundRect(2, 2, c.w() - 2, c.h() - 2, 5),
            pressed ? Vertical(C("accent"), C("accent2"), c.h()) : Vertical(C("panel"), C("bg2"), c.h()));
  }
  void Tile(Canvas& c, bool selected, const Line& l) {
    c.Fill([&](int, int) { return C("bg1"); });
    Panel(c, selected, l.Attr("icon"), l.where, true);
  }
  void Arrow(Canvas& c, bool pressed, const Line& l) {
    c.Fill([&](int, int) { return C("bg1"); });
    Panel(c, pressed, "", l.where, false);
    double s = std::min(c.w(), c.h()) - 16;
    c.Paint(Icon(l.Attr("dir", "up"), (c.w() - s) / 2, (c.h() - s) / 2, s, l.where),
            pressed ? Rgb{255, 255, 255} : C("icon"));
  }
  // The two halves of a time spin button, split where its touch halves meet: the left
  // one steps down and shows so, the right one up.
  void Spin(Canvas& c, const Line& l) {
    const int split = 74;
    const std::string pressed = l.Attr("pressed");
    c.Fill([&](int, int) { return C("bg1"); });
    struct Half {
      int x, w;
      const char* dir;
    };
    for (const Half& half : {Half{0, split, "left"}, Half{split, c.w() - split, "right"}}) {
      const bool down = pressed == half.dir;
      Panel(c, down, "", l.where, false, half.x, 0, half.w, c.h());
      double s = c.h() - 20;
      c.Paint(Icon(half.dir, half.x + (half.w - s) / 2, (c.h() - s) / 2, s, l.where),
              down ? Rgb{255, 255, 255} : C("icon"));
    }
  }
  void Picture(Canvas& c, const Line& l) {
    c.Fill(Vertical(C("bg1"), C("bg2"), c.h()));
    c.Paint(RoundRect(4, 4, c.w() - 4, c.h() - 4, 14), C("edge"));
    c.Paint(RoundRect(5, 5, c.w() - 5, c.h() - 5, 13), Vertical(C("panel"), Mix(C("panel"), C("bg2"), 0.5), c.h()));
    // A light field under a number the page draws in black, so that it reads by night too.
    if (l.attrs.count("plate")) {
      auto r = Ints(l.Attr("plate"), 4, l.where);
      c.Paint(RoundRect(r[0], r[1], r[2], r[3], 8), C("edge"));
      c.Paint(RoundRect(r[0] + 1, r[1] + 1, r[2] - 1, r[3] - 1, 7), C("plate"));
    }
    std::string caption = l.Attr("caption");
    std::string icon = l.Attr("icon");
    int textTop = c.h() / 2 - 16;
    if (!icon.empty()) {
      double s = std::min(c.w(), c.h()) * 0.45;
      c.Paint(Icon(icon, (c.w() - s) / 2, c.h() * 0.14, s, l.where), C("icon"));
      textTop = static_cast<int>(c.h() * 0.14 + s + 6);
    }
    if (!caption.empty()) c.Text({0, textTop, c.w(), textTop + 32}, caption, C("ink"), 22, true);
  }
  void Mask(Canvas& c, const Line& l) {
    c.Fill([](int, int) { return Rgb{255, 255, 255}; });
    auto fill = [&](const std::string& key, Rgb colour) {
      auto range = l.attrs.equal_range(key);
      for (auto it = range.first; it != range.second; ++it) {
        auto r = Ints(it->second, 4, l.where);
        for (int y = r[1]; y <= r[3]; ++y)
          for (int x = r[0]; x <= r[2]; ++x) c.Set(x, y, colour);
      }
    };
    fill("zone", Rgb{0, 0, 0});
    fill("hole", Rgb{255, 255, 255});
  }

  // The program icon: 32x32, 32 bits, the settings symbol on an accent disc.
  void WriteIcon(const Line& l) {
    const int n = 32;
    Canvas c(n, n);
    c.Fill([](int, int) { return Rgb{0, 0, 0}; });
    c.Paint(Circle(16, 16, 15), C("accent"));
    c.Paint(Icon("sun", 4, 4, 24, l.where), Rgb{255, 255, 255});
    Bytes out;
    const std::uint32_t pixels = n * n * 4, mask = n * 4;
    out.U16(0), out.U16(1), out.U16(1);
    out.U8({n, n, 0, 0});
    out.U16(1), out.U16(32), out.U32(40 + pixels + mask), out.U32(22);
    out.U32(40), out.U32(n), out.U32(2 * n), out.U16(1), out.U16(32);
    for (std::uint32_t v : {0u, pixels + mask, 0u, 0u, 0u, 0u}) out.U32(v);
    for (int y = n - 1; y >= 0; --y)
      for (int x = 0; x < n; ++x) {
        Rgb p = c.Get(x, y);
        bool inside = (x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5) <= 15.5 * 15.5;
        out.U8({static_cast<unsigned char>(p.b), static_cast<unsigned char>(p.g), static_cast<unsigned char>(p.r),
                static_cast<unsigned char>(inside ? 255 : 0)});
      }
    out.Zeros(mask);
    if (!out.WriteTo(out_ + "/" + l.Attr("name"))) Fail(l.where, "cannot write the icon");
  }

  // A short decaying tone, 16-bit mono at 22,050 Hz.
  void Sound(const Line& l) {
    const int rate = 22050;
    int freq = std::atoi(l.Attr("freq", "1500").c_str());
    int ms = std::atoi(l.Attr("ms", "50").c_str());
    if (freq <= 0 || ms <= 0 || ms > 2000) Fail(l.where, "bad sound");
    int n = rate * ms / 1000;
    Bytes out;
    out.U8({'R', 'I', 'F', 'F'});
    out.U32(36 + 2 * n);
    out.U8({'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    out.U32(16);
    out.U16(1);
    out.U16(1);
    out.U32(rate);
    out.U32(rate * 2);
    out.U16(2);
    out.U16(16);
    out.U8({'d', 'a', 't', 'a'});
    out.U32(2 * n);
    for (int i = 0; i < n; ++i) {
      double t = double(i) / rate;
      double v = std::sin(2 * M_PI * freq * t) * std::exp(-t * 60.0) * 12000;
      out.U16(static_cast<unsigned>(static_cast<std::int16_t>(v)) & 0xFFFF);
    }
    if (!out.WriteTo(out_ + "/" + l.Attr("name"))) Fail(l.where, "cannot write the sound");
  }

  std::map<std::string, Rgb> c_;
  std::string out_;
  std::string rc_;
};

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::stringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: settings_skingen TABLE day|night OUTDIR\n");
    return 2;
  }
  const std::string variant = argv[2];
  std::ifstream in(argv[1]);
  if (!in) Fail(argv[1], "cannot read");
  std::map<std::string, Rgb> palette;
  std::vector<Line> lines;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    std::string where = std::string(argv[1]) + ":" + std::to_string(number);
    auto words = Words(text.substr(0, text.find('#') == 0 ? 0 : text.size()));
    if (words.empty()) continue;
    if (words[0] == "palette") {
      if (words.size() < 2) Fail(where, "palette takes a variant");
      if (words[1] != variant) continue;
      for (size_t i = 2; i < words.size(); ++i) {
        size_t eq = words[i].find('=');
        if (eq == std::string::npos) Fail(where, "expected name=#rrggbb");
        palette[words[i].substr(0, eq)] = ParseColour(words[i].substr(eq + 1), where);
      }
      continue;
    }
    Line l;
    l.where = where;
    l.kind = words[0];
    size_t first = 1;
    if (l.kind == "sound" || l.kind == "icon") {
      if (words.size() < 2) Fail(where, l.kind + " takes a file name");
      l.attrs.emplace("name", words[1]);
      first = 2;
    } else {
      if (words.size() < 4) Fail(where, "expected KIND ID WIDTH HEIGHT");
      l.id = std::atoi(words[1].c_str());
      l.w = std::atoi(words[2].c_str());
      l.h = std::atoi(words[3].c_str());
      first = 4;
    }
    for (size_t i = first; i < words.size(); ++i) {
      size_t eq = words[i].find('=');
      if (eq == std::string::npos) Fail(where, "expected name=value, not " + words[i]);
      l.attrs.emplace(words[i].substr(0, eq), words[i].substr(eq + 1));
    }
    lines.push_back(std::move(l));
  }
  if (palette.empty()) Fail(argv[1], "no palette " + variant);
  Generator g(palette, argv[3]);
  for (const Line& l : lines) g.Draw(l);
  g.WriteScript(variant);
  return 0;
}
