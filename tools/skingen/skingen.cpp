// skingen: builds one skin description (UTF-16 XML with its BMP pictures) from a
// readable layout file, drawing with the canvas of canvas.h (smooth edges, GDI text).
//
//   skingen LAYOUT OUTDIR
//
// Layout lines (see assets/skins/orb/README.md): `include FILE`, `colour NAME #rrggbb`,
// `skin`, drawing commands for the background (`gradient`, `panel`, `line`, `text`,
// `icon`), elements (`button`, `gauge`, `cover`, `slider`, `label`, `strings`, `keys`,
// `keymap`, and for the video player `listctrl` and `overlay`; `gauge element=bitmap`)
// and free pictures (`picture`). Picture names may hold folders written with "\".
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "canvas.h"

namespace {

using namespace canvas;

// This is the key colour for pixels outside a shape; button masks, slider thumbs and scroll caps
// use it wherever no picture should show.
const Rgb kMagenta{255, 0, 255};

// Where a generated file goes: a name may carry folders written with "\" as an archive's
// member names are; they become real folders below the output folder.
std::string OutputPath(const std::string& folder, const std::string& name) {
  // Backslashes become slashes and missing folders are created, so "icons\play.bmp" under "out"
  // becomes "out/icons/play.bmp".
  std::string relative = name;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  std::string path = folder + "/" + relative;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return path;
}

// An icon in a box of side s at (x, y).
Shape Icon(const std::string& name, double x, double y, double s, const std::string& where) {
  // P maps a point of the unit square into the icon box, so icons scale with s. lw is the stroke
  // width, 11% of the side.
  auto P = [&](double u, double v) { return std::make_pair(x + u * s, y + v * s); };
  double lw = s * 0.11;
  if (name == "play") return Poly({P(0.28, 0.15), P(0.28, 0.85), P(0.85, 0.5)});
  if (name == "pause") return Union({RoundRect(x + s * 0.24, y + s * 0.15, x + s * 0.44, y + s * 0.85, s * 0.04),
                                     RoundRect(x + s * 0.56, y + s * 0.15, x + s * 0.76, y + s * 0.85, s * 0.04)});
  if (name == "stop") return RoundRect(x + s * 0.2, y + s * 0.2, x + s * 0.8, y + s * 0.8, s * 0.06);
  if (name == "next")
    return Union({Poly({P(0.12, 0.2), P(0.12, 0.8), P(0.47, 0.5)}), Poly({P(0.45, 0.2), P(0.45, 0.8), P(0.8, 0.5)}),
                  RoundRect(x + s * 0.8, y + s * 0.2, x + s * 0.9, y + s * 0.8, 0)});
  if (name == "prev")
    return Union({Poly({P(0.88, 0.2), P(0.88, 0.8), P(0.53, 0.5)}), Poly({P(0.55, 0.2), P(0.55, 0.8), P(0.2, 0.5)}),
                  RoundRect(x + s * 0.1, y + s * 0.2, x + s * 0.2, y + s * 0.8, 0)});
  if (name == "list")
    return Union({Segment(x + s * 0.2, y + s * 0.28, x + s * 0.8, y + s * 0.28, lw),
                  Segment(x + s * 0.2, y + s * 0.5, x + s * 0.8, y + s * 0.5, lw),
                  Segment(x + s * 0.2, y + s * 0.72, x + s * 0.8, y + s * 0.72, lw)});
  if (name == "back")
    return Union({Segment(x + s * 0.22, y + s * 0.5, x + s * 0.8, y + s * 0.5, lw * 1.2),
                  Poly({P(0.12, 0.5), P(0.42, 0.22), P(0.42, 0.78)})});
  if (name == "home")
    return Union({Poly({P(0.5, 0.12), P(0.88, 0.48), P(0.12, 0.48)}),
                  Minus(RoundRect(x + s * 0.22, y + s * 0.45, x + s * 0.78, y + s * 0.86, 0),
                        RoundRect(x + s * 0.42, y + s * 0.6, x + s * 0.58, y + s * 0.86, 0))});
  if (name == "up") return Poly({P(0.5, 0.22), P(0.85, 0.72), P(0.15, 0.72)});
  if (name == "down") return Poly({P(0.5, 0.78), P(0.85, 0.28), P(0.15, 0.28)});
  if (name == "plus")
    return Union({Segment(x + s * 0.5, y + s * 0.2, x + s * 0.5, y + s * 0.8, lw * 1.3),
                  Segment(x + s * 0.2, y + s * 0.5, x + s * 0.8, y + s * 0.5, lw * 1.3)});
  if (name == "minimize") return Segment(x + s * 0.25, y + s * 0.72, x + s * 0.75, y + s * 0.72, lw * 1.3);
  if (name == "repeat" || name == "repeat1" || name == "repeatall") {
    double cx = x + s * 0.5, cy = y + s * 0.5, ro = s * 0.36, ri = ro - lw * 1.2;
    // The loop is a ring with a wedge cut away from the centre to the upper right, and the
    // arrowhead sits in that gap.
    Shape loop = Minus(Ring(cx, cy, ri, ro), Poly({P(0.5, 0.5), P(1.0, 0.02), P(1.0, 0.5)}));
    Shape head = Poly({P(0.62, 0.02), P(0.62, 0.34), P(0.86, 0.18)});
    std::vector<Shape> parts{loop, head};
    // repeat1 adds a bar in the middle of the loop, and repeatall adds a dot there.
    if (name == "repeat1") parts.push_back(RoundRect(x + s * 0.45, y + s * 0.36, x + s * 0.56, y + s * 0.66, 0));
    if (name == "repeatall") parts.push_back(Circle(cx, cy, s * 0.09));
    return Union(parts);
  }
  if (name == "shuffle")
    return Union({Segment(x + s * 0.12, y + s * 0.28, x + s * 0.72, y + s * 0.72, lw),
                  Segment(x + s * 0.12, y + s * 0.72, x + s * 0.72, y + s * 0.28, lw),
                  Poly({P(0.9, 0.28), P(0.66, 0.12), P(0.66, 0.44)}),
                  Poly({P(0.9, 0.72), P(0.66, 0.56), P(0.66, 0.88)})});
  if (name == "note")
    return Union({Circle(x + s * 0.34, y + s * 0.72, s * 0.14), Circle(x + s * 0.74, y + s * 0.64, s * 0.14),
                  RoundRect(x + s * 0.42, y + s * 0.18, x + s * 0.5, y + s * 0.72, 0),
                  RoundRect(x + s * 0.82, y + s * 0.1, x + s * 0.9, y + s * 0.64, 0),
                  Poly({P(0.42, 0.18), P(0.9, 0.08), P(0.9, 0.22), P(0.42, 0.32)})});
  if (name == "usb")
    return Union({Segment(x + s * 0.5, y + s * 0.12, x + s * 0.5, y + s * 0.82, lw),
                  Poly({P(0.5, 0.04), P(0.62, 0.2), P(0.38, 0.2)}), Circle(x + s * 0.5, y + s * 0.84, s * 0.09),
                  Segment(x + s * 0.5, y + s * 0.6, x + s * 0.26, y + s * 0.42, lw),
                  Segment(x + s * 0.26, y + s * 0.42, x + s * 0.26, y + s * 0.3, lw),
                  Circle(x + s * 0.26, y + s * 0.27, s * 0.06),
                  Segment(x + s * 0.5, y + s * 0.5, x + s * 0.74, y + s * 0.34, lw),
                  RoundRect(x + s * 0.68, y + s * 0.18, x + s * 0.8, y + s * 0.3, 0)});
  if (name == "bolt") return Poly({P(0.56, 0.05), P(0.24, 0.56), P(0.48, 0.56), P(0.4, 0.95), P(0.76, 0.4), P(0.52, 0.4)});
  if (name == "film") {
    // A strip of film: a frame with perforated edges and a play mark inside.
    std::vector<Shape> holes;
    for (int i = 0; i < 4; ++i) {
      double hy = 0.2 + i * 0.17;
      holes.push_back(RoundRect(x + s * 0.1, y + s * hy, x + s * 0.2, y + s * (hy + 0.09), s * 0.02));
      holes.push_back(RoundRect(x + s * 0.8, y + s * hy, x + s * 0.9, y + s * (hy + 0.09), s * 0.02));
    }
    // The perforations are cut out of the frame and then the play mark, so the pixels beneath show
    // through both.
    Shape frame = Minus(RoundRect(x + s * 0.04, y + s * 0.12, x + s * 0.96, y + s * 0.88, s * 0.08), Union(holes));
    return Minus(frame, Poly({P(0.4, 0.34), P(0.4, 0.66), P(0.64, 0.5)}));
  }
  if (name == "playpause")
    return Union({Poly({P(0.08, 0.2), P(0.08, 0.8), P(0.48, 0.5)}),
                  RoundRect(x + s * 0.58, y + s * 0.2, x + s * 0.7, y + s * 0.8, s * 0.03),
                  RoundRect(x + s * 0.8, y + s * 0.2, x + s * 0.92, y + s * 0.8, s * 0.03)});
  // "none" gives an empty shape, so painting it changes nothing.
  if (name == "none") return [](double, double) { return false; };
  // Fail does not return, so an unknown name ends the run here.
  Fail(where, "unknown icon " + name);
}

// ---- Layout reading ---------------------------------------------------------------------------
struct Line {
  // where holds "path:line" and appears in every error about this line.
  std::string where;
  std::string cmd;
  std::vector<std::string> words;            // positional words after the command
  std::map<std::string, std::string> attrs;  // key=value words
  // Holds the key=value words in line order with duplicates kept, whereas attrs keeps only the
  // last value of a repeated key.
  std::vector<std::pair<std::string, std::string>> ordered;
};

std::vector<std::string> SplitWords(const std::string& text, const std::string& where) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // "#" alone, or at the start of a line, begins a comment; "#rrggbb" is a colour.
    if (i >= text.size()) break;
    // A '#' followed by a space or by the end of the line, or any '#' that starts the first word,
    // ends the line. So a line cannot begin with a colour.
    if (text[i] == '#' && (out.empty() || i + 1 >= text.size() || std::isspace(static_cast<unsigned char>(text[i + 1]))))
      break;
    std::string word;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
      // Quotes let a word contain spaces and are dropped: text="Now playing" becomes the single
      // word text=Now playing. Quoted and plain parts of one word are joined.
      if (text[i] == '"') {
        size_t end = text.find('"', i + 1);
        if (end == std::string::npos) Fail(where, "unterminated quote");
        word += text.substr(i + 1, end - i - 1);
        i = end + 1;
      } else {
        word += text[i++];
      }
    }
    out.push_back(word);
  }
  return out;
}

void ReadLayout(const std::string& path, std::vector<Line>& lines) {
  std::ifstream in(path);
  if (!in) Fail(path, "cannot read");
  // Includes are resolved against the folder of the including file. When the path has no slash,
  // dir is empty and includes resolve against the current folder.
  std::string dir = path.substr(0, path.find_last_of('/') + 1);
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    std::string where = path + ":" + std::to_string(number);
    auto words = SplitWords(text, where);
    if (words.empty()) continue;
    if (words[0] == "include") {
      if (words.size() != 2) Fail(where, "include FILE");
      // The included lines are spliced in at this point, which keeps their order relative to the
      // lines of the including file.
      ReadLayout(dir + words[1], lines);
      continue;
    }
    Line line;
    line.where = where;
    line.cmd = words[0];
    for (size_t i = 1; i < words.size(); ++i) {
      // The word is split at its first '=', so a value may itself contain '='. Words without '='
      // are positional.
      size_t eq = words[i].find('=');
      if (eq == std::string::npos) {
        line.words.push_back(words[i]);
      } else {
        line.attrs[words[i].substr(0, eq)] = words[i].substr(eq + 1);
        line.ordered.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
      }
    }
    lines.push_back(line);
  }
}

class Layout {
 public:
  // Holds the named colours from `colour` lines. Run fills it in line order, so a $name resolves
  // only after the line that defines it.
  std::map<std::string, Rgb> colours;

  std::string Attr(const Line& l, const std::string& key) const {
    auto it = l.attrs.find(key);
    if (it == l.attrs.end()) Fail(l.where, "missing " + key + "=");
    return it->second;
  }
  std::string AttrOr(const Line& l, const std::string& key, const std::string& def) const {
    auto it = l.attrs.find(key);
    return it == l.attrs.end() ? def : it->second;
  }
  // A name starting with $ is looked up among the named colours; anything else must be a literal
  // #rrggbb.
  Rgb Colour(const Line& l, const std::string& text) const {
    if (!text.empty() && text[0] == '$') {
      auto it = colours.find(text.substr(1));
      if (it == colours.end()) Fail(l.where, "unknown colour " + text);
      return it->second;
    }
    Rgb c;
    if (!ParseColour(text, c)) Fail(l.where, "bad colour " + text);
    return c;
  }
  std::vector<int> Ints(const Line& l, const std::string& key, size_t n) const {
    std::vector<int> out;
    std::stringstream ss(Attr(l, key));
    std::string part;
    while (std::getline(ss, part, ',')) out.push_back(std::atoi(part.c_str()));
    if (out.size() != n) Fail(l.where, key + " needs " + std::to_string(n) + " numbers");
    return out;
  }
  // A missing key gives def, and a present one goes through atoi.
  int Int(const Line& l, const std::string& key, int def) const {
    auto it = l.attrs.find(key);
    return it == l.attrs.end() ? def : std::atoi(it->second.c_str());
  }
};

std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

void DrawText(Canvas& c, int l, int t, int r, int b, Rgb colour, int size, bool bold, const std::string& align,
              const std::string& text, const std::string& face) {
  // Any align word other than left or right centres the text.
  UINT fmt = align == "left" ? DT_LEFT : align == "right" ? DT_RIGHT : DT_CENTER;
  c.Text({l, t, r, b}, text, colour, size, bold, fmt, face);
}

// The look of one state of a button face.
struct Face {
  Rgb top, bottom, border, ink;
};

class Generator {
 public:
  Generator(std::string out) : out_(std::move(out)) {}

  void Run(const std::vector<Line>& lines) {
    for (const Line& l : lines) {
      // `colour` lines are accepted before `skin` too; every other command needs the background
      // canvas that `skin` creates.
      if (l.cmd == "colour") {
        if (l.words.size() != 2) Fail(l.where, "colour NAME #rrggbb");
        layout_.colours[l.words[0]] = layout_.Colour(l, l.words[1]);
      } else if (l.cmd == "skin") {
        Skin(l);
      } else if (!bg_) {
        Fail(l.where, "`skin` must come first");
      } else if (l.cmd == "gradient" || l.cmd == "panel" || l.cmd == "line" || l.cmd == "text" || l.cmd == "icon") {
        Background(l);
      } else if (l.cmd == "button") {
        Button(l);
      } else if (l.cmd == "gauge") {
        Gauge(l);
      } else if (l.cmd == "cover") {
        Cover(l);
      } else if (l.cmd == "slider") {
        Slider(l);
      } else if (l.cmd == "label") {
        Label(l);
      } else if (l.cmd == "listctrl") {
        ListCtrl(l);
      } else if (l.cmd == "overlay") {
        // overlay passes all its key=value words through, in order, as one misc element.
        elements_ += Misc("Overlay", l.ordered);
      } else if (l.cmd == "strings") {
        Strings(l);
      } else if (l.cmd == "keys") {
        // keys and keymap only collect entries here; their elements are emitted once, after all
        // lines have been handled.
        Entries(l, AllDigits, keyMapping_);
      } else if (l.cmd == "keymap") {
        Entries(l, KeyMapValue, keyMap_);
      } else if (l.cmd == "picture") {
        Picture(l);
      } else {
        Fail(l.where, "unknown command " + l.cmd);
      }
    }
    if (!bg_) Fail("layout", "no `skin` line");
    if (!keyMapping_.empty()) elements_ += Misc("KeyMapping", keyMapping_);
    if (!keyMap_.empty()) elements_ += Misc("KeyMap", keyMap_);
    // The background is saved only after every line has run, so background commands anywhere in
    // the file reach it. A picture that copies bg_, however, sees it only as drawn up to that
    // picture's own line.
    bg_->SaveBmp(OutputPath(out_, bgName_));
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<player_skin version=\"1\">\n<player_window>\n" +
                      mainXml_ + elements_ + "</player_window>\n</player_skin>\n";
    // The XML is written as UTF-16 little-endian: a byte-order mark first, then each unit with its
    // low byte first.
    std::u16string u = u"\uFEFF" + ToU16(xml);
    std::ofstream f(OutputPath(out_, xmlName_), std::ios::binary);
    for (char16_t ch : u) {
      f.put(static_cast<char>(ch & 255));
      f.put(static_cast<char>(ch >> 8));
    }
    if (!f) Fail(xmlName_, "cannot write");
  }

 private:
  static std::string Rect4(int l, int t, int r, int b) {
    return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b);
  }
  static std::string Hex(Rgb c) {
    char buf[8];
    // Hex digits are upper case, so {255, 128, 0} gives "#FF8000". The buffer holds seven
    // characters and the terminator.
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
    return buf;
  }

  void Skin(const Line& l) {
    xmlName_ = layout_.Attr(l, "file");
    bgName_ = layout_.Attr(l, "background");
    // size=w,h sets the size of the background canvas. position needs four numbers and goes into
    // the XML unchanged.
    auto size = layout_.Ints(l, "size", 2);
    auto pos = layout_.Ints(l, "position", 4);
    bg_ = std::make_unique<Canvas>(size[0], size[1]);
    // The transparent colour defaults to white.
    mainXml_ = "<main image=\"" + bgName_ + "\" transparent_color=\"" +
               Hex(layout_.Colour(l, layout_.AttrOr(l, "transparent", "#FFFFFF"))) + "\" position=\"" +
               Rect4(pos[0], pos[1], pos[2], pos[3]) + "\"/>\n";
  }

  void Background(const Line& l) {
    Canvas& c = *bg_;
    auto r = layout_.Ints(l, "rect", 4);  // left, top, width, height
    int x = r[0], y = r[1], w = r[2], h = r[3];
    if (l.cmd == "gradient") {
      Rgb a = layout_.Colour(l, layout_.Attr(l, "from")), b = layout_.Colour(l, layout_.Attr(l, "to"));
      // This draws a vertical gradient: t runs from 0 on the first row to 1 on the last, so the
      // last row is exactly `to`. A one-row rect uses `from`.
      for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) c.Set(xx, yy, Mix(a, b, h > 1 ? double(yy - y) / (h - 1) : 0));
    } else if (l.cmd == "panel") {
      int rad = layout_.Int(l, "radius", 0);
      Rgb fill = layout_.Colour(l, layout_.Attr(l, "color"));
      // color2 defaults to color, which gives a flat fill.
      Rgb fill2 = layout_.Colour(l, layout_.AttrOr(l, "color2", layout_.Attr(l, "color")));
      if (l.attrs.count("border")) {
        Rgb border = layout_.Colour(l, l.attrs.at("border"));
        // With a border, the whole rounded rect is painted in the border colour first. A rect
        // inset by one pixel, with a radius one smaller, is then painted over it, leaving a
        // one-pixel rim.
        c.Paint(x, y, x + w, y + h, RoundRect(x, y, x + w, y + h, rad), [&](int, int) { return border; });
        c.Paint(x, y, x + w, y + h, RoundRect(x + 1, y + 1, x + w - 1, y + h - 1, std::max(0, rad - 1)),
                [&](int, int yy) { return Mix(fill, fill2, double(yy - y) / std::max(1, h - 1)); });
      } else {
        c.Paint(x, y, x + w, y + h, RoundRect(x, y, x + w, y + h, rad),
                [&](int, int yy) { return Mix(fill, fill2, double(yy - y) / std::max(1, h - 1)); });
      }
    } else if (l.cmd == "line") {
      Rgb col = layout_.Colour(l, layout_.Attr(l, "color"));
      // line sets pixels directly, without edge smoothing.
      for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) c.Set(xx, yy, col);
    } else if (l.cmd == "text") {
      DrawText(c, x, y, x + w, y + h, layout_.Colour(l, layout_.Attr(l, "color")), layout_.Int(l, "size", 16),
               layout_.AttrOr(l, "bold", "no") == "yes", layout_.AttrOr(l, "align", "center"),
               layout_.Attr(l, "text"), layout_.AttrOr(l, "font", "Arial"));
    } else if (l.cmd == "icon") {
      Rgb col = layout_.Colour(l, layout_.Attr(l, "color"));
      // The icon fills a square whose side is the shorter side of the rect, centred in the rect.
      int s = std::min(w, h);
      c.Paint(x, y, x + w, y + h, Icon(layout_.Attr(l, "name"), x + (w - s) / 2.0, y + (h - s) / 2.0, s, l.where),
              [&](int, int) { return col; });
    }
  }

  Face FaceOf(const Line& l, const std::string& prefix) {
    // The colours come from named colours: the prefix button_pressed needs $button_pressed_top,
    // _bottom, _border and _ink.
    return {layout_.Colour(l, "$" + prefix + "_top"), layout_.Colour(l, "$" + prefix + "_bottom"),
            layout_.Colour(l, "$" + prefix + "_border"), layout_.Colour(l, "$" + prefix + "_ink")};
  }

  // One face of a button strip: the background under it first (so smooth edges blend
  // into what the screen shows there), then the shape and its content.
  void DrawFace(Canvas& c, int qx, int w, int h, int bgx, int bgy, const Shape& outline, const Shape& inner,
                const Face& f, const std::string& icon, const std::string& text, int textSize,
                const std::string& where) {
    // Copying the background from the button's own screen position lets the smoothed edges blend
    // with what surrounds the button.
    c.Copy(*bg_, bgx, bgy, w, h, qx, 0);
    c.Paint(qx, 0, qx + w, h, outline, [&](int, int) { return f.border; });
    c.Paint(qx, 0, qx + w, h, inner, [&](int, int y) { return Mix(f.top, f.bottom, double(y) / std::max(1, h - 1)); });
    // Text takes precedence over the icon. The icon gets 62% of the shorter side, centred.
    if (!text.empty()) {
      DrawText(c, qx + 2, 0, qx + w - 2, h, f.ink, textSize, true, "center", text, "Arial");
    } else if (icon != "none") {
      double s = std::min(w, h) * 0.62;
      c.Paint(qx, 0, qx + w, h, Icon(icon, qx + (w - s) / 2, (h - s) / 2, s, where), [&](int, int) { return f.ink; });
    }
  }

  void Button(const Line& l) {
    std::string id = layout_.Attr(l, "id");
    // A hidden button is emitted here with an empty rectangle and still gets its picture drawn;
    // the normal element below is then skipped.
    if (l.attrs.count("hidden")) {
      // An element with an empty rectangle: the window hides the control.
      elements_ += "<button id=\"" + id + "\" position=\"0,0,0,0\" image=\"" + XmlEscape(layout_.Attr(l, "image")) +
                   "\"/>\n";
    }
    auto at = layout_.Ints(l, "at", 2);
    auto size = layout_.Ints(l, "size", 2);
    int w = size[0], h = size[1];
    std::string image = layout_.Attr(l, "image");
    std::string icon = layout_.AttrOr(l, "icon", "none");
    std::string text = layout_.AttrOr(l, "text", "");
    int textSize = layout_.Int(l, "textsize", 15);
    std::string style = layout_.AttrOr(l, "style", "button");
    int rad = layout_.Int(l, "radius", std::min(w, h) / 4);
    // The outline is inset by half a pixel so the one-pixel border falls on whole pixels. inner
    // sits one pixel further in, with a radius one smaller.
    Shape outline = RoundRect(0.5, 0.5, w - 0.5, h - 0.5, rad);
    Shape inner = RoundRect(1.5, 1.5, w - 1.5, h - 1.5, std::max(0, rad - 1));
    // The strip holds four areas of width w: the normal, pressed and disabled faces, then the
    // shape mask.
    Canvas strip(w * 4, h);
    for (int q = 0; q < 3; ++q) {
      static const char* kStates[] = {"normal", "pressed", "disabled"};
      Face f = FaceOf(l, style + "_" + kStates[q]);
      // The shapes are defined for the first face, and shift moves them right by dx so the same
      // outline fits face q.
      auto shift = [&](const Shape& s, int dx) { return Shape([s, dx](double x, double y) { return s(x - dx, y); }); };
      DrawFace(strip, q * w, w, h, at[0], at[1], shift(outline, q * w), shift(inner, q * w), f, icon, text, textSize,
               l.where);
    }
    // The shape: magenta where the button is not.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int hits = 0;
        // The mask samples each pixel 2×2: a pixel is black when at least two of the four samples
        // are inside the outline, and magenta otherwise.
        for (int sy = 0; sy < 2; ++sy)
          for (int sx = 0; sx < 2; ++sx)
            if (outline(x + 0.25 + sx * 0.5, y + 0.25 + sy * 0.5)) ++hits;
        strip.Set(3 * w + x, y, hits >= 2 ? Rgb{0, 0, 0} : kMagenta);
      }
    strip.SaveBmp(OutputPath(out_, image));
    if (!l.attrs.count("hidden"))
      elements_ += "<button id=\"" + id + "\" position=\"" + Rect4(at[0], at[1], at[0] + w, at[1] + h) +
                   "\" image=\"" + XmlEscape(image) + "\"/>\n";
  }

  void Gauge(const Line& l) {
    auto at = layout_.Ints(l, "at", 2);
    auto size = layout_.Ints(l, "size", 2);
    int w = size[0], h = size[1];
    Rgb frame = layout_.Colour(l, "$gauge_frame"), empty = layout_.Colour(l, "$gauge_empty");
    Rgb level = layout_.Colour(l, "$gauge_level"), charge = layout_.Colour(l, "$gauge_charge");
    // The pole nub is a twelfth of the width but at least 3 pixels, so width 48 gives 4.
    int nub = std::max(3, w / 12);
    Shape body = RoundRect(0.5, 0.5, w - nub - 0.5, h - 0.5, 3);
    Shape hole = RoundRect(2.5, 2.5, w - nub - 2.5, h - 2.5, 2);
    // The tip spans the middle 40% of the height at the right end. It overlaps the body by half a
    // pixel so the two join.
    Shape tip = RoundRect(w - nub - 1, h * 0.3, w - 0.5, h * 0.7, 1.5);
    // Each picture starts from the background at the gauge's position. Then come the frame, the
    // inside colour in the hole, and optionally a bolt in the frame colour, centred on the body.
    auto draw = [&](Canvas& c, int ox, Rgb inside, bool bolt) {
      c.Copy(*bg_, at[0], at[1], w, h, ox, 0);
      auto sh = [&](const Shape& s) { return Shape([s, ox](double x, double y) { return s(x - ox, y); }); };
      c.Paint(ox, 0, ox + w, h, sh(Union({body, tip})), [&](int, int) { return frame; });
      c.Paint(ox, 0, ox + w, h, sh(hole), [&](int, int) { return inside; });
      if (bolt) {
        double s = h * 0.9;
        c.Paint(ox, 0, ox + w, h, Icon("bolt", ox + (w - nub - s) / 2, (h - s) / 2, s, l.where),
                [&](int, int) { return frame; });
      }
    };
    Canvas back(w, h);
    draw(back, 0, empty, false);
    // Twice as wide: the level picture, then the picture shown while charging.
    Canvas fill(w * 2, h);
    draw(fill, 0, level, false);
    draw(fill, w, charge, true);
    back.SaveBmp(OutputPath(out_, layout_.Attr(l, "image")));
    fill.SaveBmp(OutputPath(out_, layout_.Attr(l, "fill")));
    // No margins: the charging picture is drawn as the fill's last fill-width columns at
    // the left edge, which is the second half only when the fill spans the whole gauge.
    const bool bitmap = layout_.AttrOr(l, "element", "button") == "bitmap";
    // element=bitmap chooses a bitmap tag, and any other value a button tag.
    elements_ += "<" + std::string(bitmap ? "bitmap" : "button") + " id=\"" + layout_.Attr(l, "id") +
                 "\" position=\"" + Rect4(at[0], at[1], at[0] + w, at[1] + h) + "\" image=\"" +
                 XmlEscape(layout_.Attr(l, "image")) + "\" main_image=\"" + XmlEscape(layout_.Attr(l, "fill")) +
                 "\" margin=\"0,0,0,0\"/>\n";
  }

  // The video list: its pictures are `picture` lines of the same layout, named here.
  void ListCtrl(const Line& l) {
    auto r = layout_.Ints(l, "rect", 4);
    // rect is left, top, width, height, but the XML wants right and bottom, hence r[0] + r[2].
    std::string xml = "<listctrl id=\"" + layout_.Attr(l, "id") + "\" position=\"" +
                      Rect4(r[0], r[1], r[0] + r[2], r[1] + r[3]) + "\" color=\"" +
                      Hex(layout_.Colour(l, layout_.Attr(l, "color"))) + "\" focuscolor=\"" +
                      Hex(layout_.Colour(l, layout_.Attr(l, "focuscolor"))) + "\" bkcolor=\"" +
                      Hex(layout_.Colour(l, layout_.AttrOr(l, "bkcolor", "#000000"))) + "\" font_name=\"" +
                      XmlEscape(layout_.AttrOr(l, "font", "Tahoma")) + "\" font_size=\"" +
                      std::to_string(layout_.Int(l, "size", 16)) + "\"";
    // All seven image names are required, and Attr fails on the first one missing.
    for (const char* image : {"thumb_image", "thumbup_image", "thumbdown_image", "thumbbleb_image", "bar_image",
                              "fill_image", "activeditem_image"})
      xml += std::string(" ") + image + "=\"" + XmlEscape(layout_.Attr(l, image)) + "\"";
    elements_ += xml + "/>\n";
  }

  void Cover(const Line& l) {
    auto r = layout_.Ints(l, "rect", 4);
    // The cover is a square whose side is the rect's width; the rect's height only enters the
    // position.
    int s = r[2];
    Rgb a = layout_.Colour(l, "$cover_top"), b = layout_.Colour(l, "$cover_bottom");
    Rgb ink = layout_.Colour(l, "$cover_ink"), dim = layout_.Colour(l, "$cover_dim");
    Canvas c(s * 2, s);
    // The two halves are squares of side s, each with its own vertical gradient.
    for (int half = 0; half < 2; ++half) {
      int ox = half * s;
      for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) c.Set(ox + x, y, Mix(a, b, double(y) / (s - 1)));
      // Left half: the picture shown when no song is loaded; right half: a song without a picture.
      c.Paint(ox, 0, ox + s, s, Ring(ox + s / 2.0, s / 2.0, s * 0.12, s * 0.42), [&](int, int) { return half ? dim : ink; });
      // The note is about a third of the side and centred. It takes whichever colour the ring does
      // not.
      double n = s * 0.34;
      c.Paint(ox, 0, ox + s, s, Icon("note", ox + (s - n) / 2, (s - n) / 2, n, l.where),
              [&](int, int) { return half ? ink : dim; });
    }
    c.SaveBmp(OutputPath(out_, layout_.Attr(l, "image")));
    elements_ += "<button id=\"" + layout_.Attr(l, "id") + "\" position=\"" +
                 Rect4(r[0], r[1], r[0] + r[2], r[1] + r[3]) + "\" image=\"" + layout_.Attr(l, "image") + "\"/>\n";
  }

  void Slider(const Line& l) {
    auto at = layout_.Ints(l, "at", 2);
    auto size = layout_.Ints(l, "size", 2);
    int w = size[0], h = size[1];
    Rgb groove = layout_.Colour(l, "$slider_groove"), fill = layout_.Colour(l, "$slider_fill");
    // The groove is a third of the height, by integer division, and at least 4 pixels: h = 20
    // gives 6. Its ends are fully round.
    double gh = std::max(4, h / 3);
    Shape bar = RoundRect(0.5, (h - gh) / 2, w - 0.5, (h + gh) / 2, gh / 2);
    Canvas track(w, h), filled(w, h);
    // Both the empty bar and the filled bar are drawn over the background under the slider.
    track.Copy(*bg_, at[0], at[1], w, h, 0, 0);
    filled.Copy(*bg_, at[0], at[1], w, h, 0, 0);
    track.Paint(0, 0, w, h, bar, [&](int, int) { return groove; });
    filled.Paint(0, 0, w, h, bar, [&](int, int) { return fill; });
    track.SaveBmp(OutputPath(out_, layout_.Attr(l, "bar")));
    filled.SaveBmp(OutputPath(out_, layout_.Attr(l, "fill")));
    std::string thumbName = layout_.AttrOr(l, "thumb", "");
    if (!thumbName.empty()) {
      // Thumb strip: normal, pressed, and two unused quarters; magenta around the knob.
      Canvas thumb(h * 4, h);
      Rgb knob = layout_.Colour(l, "$slider_knob"), knobPressed = layout_.Colour(l, "$slider_knob_pressed");
      Rgb rim = layout_.Colour(l, "$slider_knob_rim");
      for (int q = 0; q < 4; ++q)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < h; ++x) {
            // Each pixel centre is tested against radius h/2 − 0.5; the outer 1.5 pixels of the
            // disc are rim and everything outside it is magenta. Only quarter 1 uses the pressed
            // colour.
            double dx = x + 0.5 - h / 2.0, dy = y + 0.5 - h / 2.0, d = std::sqrt(dx * dx + dy * dy);
            Rgb col = kMagenta;
            if (d <= h / 2.0 - 0.5) col = d >= h / 2.0 - 2 ? rim : (q == 1 ? knobPressed : knob);
            thumb.Set(q * h + x, y, col);
          }
      thumb.SaveBmp(OutputPath(out_, thumbName));
    }
    // margin is required, must have four numbers, and is passed into the XML.
    auto m = layout_.Ints(l, "margin", 4);
    elements_ += "<slider id=\"" + layout_.Attr(l, "id") + "\" position=\"" + Rect4(at[0], at[1], at[0] + w, at[1] + h) +
                 "\" thumb_image=\"" + thumbName + "\" bar_image=\"" + layout_.Attr(l, "bar") + "\" fill_image=\"" +
                 layout_.Attr(l, "fill") + "\" margin=\"" + Rect4(m[0], m[1], m[2], m[3]) + "\"/>\n";
  }

  void Label(const Line& l) {
    auto r = layout_.Ints(l, "rect", 4);
    // A label emits only XML and draws no picture. Its background colour defaults to black.
    elements_ += "<label id=\"" + layout_.Attr(l, "id") + "\" position=\"" +
                 Rect4(r[0], r[1], r[0] + r[2], r[1] + r[3]) + "\" color=\"" +
                 Hex(layout_.Colour(l, layout_.Attr(l, "color"))) + "\" bkcolor=\"" +
                 Hex(layout_.Colour(l, layout_.AttrOr(l, "bkcolor", "#000000"))) + "\" font_name=\"" +
                 XmlEscape(layout_.AttrOr(l, "font", "Arial")) + "\" font_size=\"" +
                 std::to_string(layout_.Int(l, "size", 16)) + "\"/>\n";
  }

  using Entry = std::pair<std::string, std::string>;

  // `id` first: the loader passes over the first attribute of a misc element.
  static std::string Misc(const std::string& id, const std::vector<Entry>& entries) {
    std::string xml = "<misc id=\"" + id + "\"";
    // Each value is escaped, while keys go in as written.
    for (auto& [k, v] : entries) xml += " " + k + "=\"" + XmlEscape(v) + "\"";
    return xml + "/>\n";
  }

  // Every key=value word of a strings line becomes an attribute of one UsedString element, in line
  // order.
  void Strings(const Line& l) { elements_ += Misc("UsedString", l.ordered); }

  // The loader reads key codes digit by digit without a check, so a typo would give a
  // wrong key silently: refuse it here.
  static bool AllDigits(const std::string& v) {
    // An empty value fails too.
    return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  // A key map takes a single character as its character code, longer values as numbers.
  static bool KeyMapValue(const std::string& v) { return v.size() == 1 || AllDigits(v); }

  // `keys` and `keymap` lines add up to one element each, in the order of the lines; an
  // XML element cannot carry one attribute name twice.
  static void Entries(const Line& l, bool (*valid)(const std::string&), std::vector<Entry>& to) {
    // A line must have at least one key=value word and no positional words.
    if (l.ordered.empty() || !l.words.empty()) Fail(l.where, l.cmd + " takes NAME=VALUE words");
    for (const Entry& e : l.ordered) {
      if (e.first.empty() || !valid(e.second)) Fail(l.where, "bad " + l.cmd + " entry " + e.first + "=" + e.second);
      // to holds the entries of every earlier line of this kind, so a key repeated across lines
      // fails as well.
      for (const Entry& earlier : to)
        if (earlier.first == e.first) Fail(l.where, e.first + " is given twice");
      to.push_back(e);
    }
  }

  // Free pictures that a window loads by fixed name (the browser's scroll bar and selection).
  void Picture(const Line& l) {
    auto size = layout_.Ints(l, "size", 2);
    int w = size[0], h = size[1];
    std::string kind = layout_.Attr(l, "kind");
    Rgb col = layout_.Colour(l, layout_.Attr(l, "color"));
    Rgb col2 = layout_.Colour(l, layout_.AttrOr(l, "color2", layout_.Attr(l, "color")));
    Canvas c(w, h);
    // vgrad runs from col to col2 top to bottom, and hgrad runs left to right. The max keeps a
    // one-pixel size from dividing by zero.
    auto vgrad = [&](int, int y) { return Mix(col, col2, double(y) / std::max(1, h - 1)); };
    auto hgrad = [&](int x, int) { return Mix(col, col2, double(x) / std::max(1, w - 1)); };
    if (kind == "track") {
      auto b = layout_.Ints(l, "behind", 2);
      // behind gives the background position the track is drawn over. The bar is half the width,
      // centred, with round ends.
      c.Copy(*bg_, b[0], b[1], w, h, 0, 0);
      c.Paint(0, 0, w, h, RoundRect(w * 0.25, 0.5, w * 0.75, h - 0.5, w * 0.25), vgrad);
    } else if (kind == "solid") {
      // An always-true shape covers every sample, so each pixel takes the gradient at full weight.
      c.Paint(0, 0, w, h, [](double, double) { return true; }, hgrad);
    } else if (kind == "captop" || kind == "capbottom") {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) c.Set(x, y, kMagenta);
      double rad = w / 2.0;
      // The rect reaches past the far edge by the radius, so only the near corners are rounded.
      // Edges are hard, and pixels outside the cap stay magenta.
      Shape cap = kind == "captop" ? RoundRect(0, 0, w, h + rad, rad) : RoundRect(0, -rad, w, h, rad);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (cap(x + 0.5, y + 0.5)) c.Set(x, y, col);
    } else if (kind == "grip") {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) c.Set(x, y, (y % 3 == 1 && x >= 3 && x < w - 3) ? col2 : col);
    } else if (kind == "selection") {
      c.Copy(*bg_, layout_.Ints(l, "behind", 2)[0], layout_.Ints(l, "behind", 2)[1], w, h, 0, 0);
      // The radius defaults to 6.
      c.Paint(0, 0, w, h, RoundRect(0, 0, w, h, layout_.Int(l, "radius", 6)), vgrad);
    } else {
      Fail(l.where, "unknown picture kind " + kind);
    }
    c.SaveBmp(OutputPath(out_, layout_.Attr(l, "file")));
  }

  // The output folder that every generated path is joined to.
  std::string out_;
  Layout layout_;
  // bg_ is null until the `skin` line, and Run uses it to tell whether `skin` came first.
  std::unique_ptr<Canvas> bg_;
  // elements_ gathers the XML of the elements in line order, and mainXml_ is the main element
  // written before them.
  std::string xmlName_, bgName_, mainXml_, elements_;
  // These are the entries gathered from all keys lines and all keymap lines.
  std::vector<Entry> keyMapping_, keyMap_;
};

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count exits with 2; failures during generation exit with 1 through Fail.
  if (argc != 3) {
    std::fprintf(stderr, "usage: skingen LAYOUT OUTDIR\n");
    return 2;
  }
  std::vector<Line> lines;
  // All layout lines, with includes expanded, are read before any drawing starts.
  ReadLayout(argv[1], lines);
  Generator(argv[2]).Run(lines);
  return 0;
}
