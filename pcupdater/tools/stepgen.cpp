// stepgen: draws the updater's step illustrations (the device, its card, the computer)
// with the platform's GDI and writes them as JPEG files, plus the updater's icon and
// the small firmware tree that the build packs into the update archive.
//
//   stepgen OUTDIR
//
// Writes OUTDIR/step<id>.jpg for every step picture, OUTDIR/updater.ico and the tree
// OUTDIR/firmware/. Everything is drawn from the code below, so the output is the same
// on every build.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "gdi/gdi.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 413;
constexpr int kHeight = 245;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "stepgen: %s\n", what.c_str());
  std::exit(1);
}

// A 32-bit top-down DIB section drawn on through GDI.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h) {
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
    if (!dc_ || !bmp_ || !bits) Fail("cannot create a DIB section");
    px_ = static_cast<const std::uint32_t*>(bits);
    old_ = SelectObject(dc_, bmp_);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  int w() const { return w_; }
  int h() const { return h_; }
  std::uint32_t At(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }

  // Fills and outlines the shape `draw` makes with the current pen and brush.
  void With(COLORREF fill, COLORREF line, int width, const std::function<void()>& draw) {
    HBRUSH brush = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, width, line);
    HGDIOBJ oldBrush = SelectObject(dc_, brush);
    HGDIOBJ oldPen = SelectObject(dc_, pen);
    draw();
    SelectObject(dc_, oldBrush);
    SelectObject(dc_, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
  }
  void Text(int l, int t, int r, int b, const std::u16string& text, int size, bool bold, COLORREF colour) {
    LOGFONTW lf{};
    lf.lfHeight = -size;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    std::char_traits<char16_t>::copy(lf.lfFaceName, u"Arial", 6);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc_, font);
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, colour);
    RECT rc{l, t, r, b};
    DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc_, old);
    DeleteObject(font);
  }

 private:
  int w_, h_;
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
  const std::uint32_t* px_ = nullptr;
};

// ---- The things the pictures show -------------------------------------------------------
const COLORREF kAccent = RGB(0, 120, 200);

void Background(Canvas& c) {
  // A soft vertical gradient, like a studio backdrop.
  for (int y = 0; y < c.h(); ++y) {
    int v = 250 - y * 22 / c.h();
    HBRUSH b = CreateSolidBrush(RGB(v - 8, v - 3, v));
    RECT r{0, y, c.w(), y + 1};
    FillRect(c.dc(), &r, b);
    DeleteObject(b);
  }
  c.With(RGB(214, 220, 228), RGB(214, 220, 228), 1, [&] { Ellipse(c.dc(), 30, 200, 383, 236); });
}

// The navigation device seen from the front: a dark body with a wide screen showing
// `screen` (buttons of the device's menu when given).
void Device(Canvas& c, int x, int y, const std::u16string& screen, bool lit) {
  c.With(RGB(40, 44, 52), RGB(20, 22, 26), 2, [&] { RoundRect(c.dc(), x, y, x + 190, y + 118, 18, 18); });
  COLORREF glass = lit ? RGB(225, 238, 250) : RGB(24, 28, 36);
  c.With(glass, RGB(90, 96, 110), 1, [&] { Rectangle(c.dc(), x + 14, y + 12, x + 176, y + 104); });
  if (lit && !screen.empty()) {
    c.With(kAccent, RGB(0, 80, 150), 1, [&] { RoundRect(c.dc(), x + 34, y + 38, x + 156, y + 78, 10, 10); });
    c.Text(x + 34, y + 38, x + 156, y + 78, screen, 13, true, RGB(255, 255, 255));
  } else if (lit) {
    c.With(RGB(120, 190, 110), RGB(80, 150, 70), 1, [&] { Rectangle(c.dc(), x + 14, y + 70, x + 176, y + 104); });
    c.With(RGB(250, 250, 250), kAccent, 3, [&] {
      POINT arrow[] = {{x + 95, y + 30}, {x + 112, y + 62}, {x + 95, y + 54}, {x + 78, y + 62}};
      Polygon(c.dc(), arrow, 4);
    });
  }
  // Power button on the top edge.
  c.With(RGB(200, 40, 40), RGB(120, 20, 20), 1, [&] { RoundRect(c.dc(), x + 150, y - 6, x + 172, y + 2, 4, 4); });
}

// A memory card with its cut corner and contacts.
void Card(Canvas& c, int x, int y) {
  POINT outline[] = {{x, y + 12}, {x + 12, y}, {x + 52, y}, {x + 52, y + 66}, {x, y + 66}};
  c.With(RGB(30, 90, 170), RGB(10, 40, 90), 2, [&] { Polygon(c.dc(), outline, 5); });
  for (int i = 0; i < 5; ++i)
    c.With(RGB(230, 190, 60), RGB(180, 140, 30), 1,
           [&] { Rectangle(c.dc(), x + 14 + i * 7, y + 4, x + 19 + i * 7, y + 16); });
  c.Text(x, y + 30, x + 52, y + 60, u"SD", 16, true, RGB(255, 255, 255));
}

// A desktop computer: monitor on a stand, with a taskbar.
void Computer(Canvas& c, int x, int y, bool trayArrow) {
  c.With(RGB(210, 214, 220), RGB(120, 126, 136), 2, [&] { RoundRect(c.dc(), x, y, x + 160, y + 112, 8, 8); });
  c.With(RGB(70, 130, 200), RGB(50, 90, 150), 1, [&] { Rectangle(c.dc(), x + 10, y + 10, x + 150, y + 96); });
  c.With(RGB(40, 50, 70), RGB(40, 50, 70), 1, [&] { Rectangle(c.dc(), x + 10, y + 86, x + 150, y + 96); });
  if (trayArrow)
    c.With(RGB(60, 190, 80), RGB(20, 120, 40), 1, [&] {
      POINT arrow[] = {{x + 136, y + 88}, {x + 146, y + 88}, {x + 141, y + 94}};
      Polygon(c.dc(), arrow, 3);
    });
  POINT stand[] = {{x + 66, y + 112}, {x + 94, y + 112}, {x + 104, y + 134}, {x + 56, y + 134}};
  c.With(RGB(170, 176, 186), RGB(120, 126, 136), 1, [&] { Polygon(c.dc(), stand, 4); });
}

void Cable(Canvas& c, std::vector<POINT> points) {
  HPEN pen = CreatePen(PS_SOLID, 4, RGB(50, 50, 56));
  HGDIOBJ old = SelectObject(c.dc(), pen);
  Polyline(c.dc(), points.data(), static_cast<int>(points.size()));
  SelectObject(c.dc(), old);
  DeleteObject(pen);
  c.With(RGB(150, 154, 160), RGB(90, 94, 100), 1, [&] {
    Rectangle(c.dc(), points.back().x - 6, points.back().y - 4, points.back().x + 6, points.back().y + 6);
  });
}

void Paperclip(Canvas& c, int x, int y) {
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(150, 156, 168));
  HGDIOBJ old = SelectObject(c.dc(), pen);
  POINT wire[] = {{x, y}, {x, y - 60}, {x + 16, y - 60}, {x + 16, y - 14}, {x + 8, y - 14}, {x + 8, y - 48}};
  Polyline(c.dc(), wire, 6);
  SelectObject(c.dc(), old);
  DeleteObject(pen);
}

void Arrow(Canvas& c, int x, int y, int dx, int dy) {
  HPEN pen = CreatePen(PS_SOLID, 5, kAccent);
  HGDIOBJ old = SelectObject(c.dc(), pen);
  POINT line[] = {{x, y}, {x + dx, y + dy}};
  Polyline(c.dc(), line, 2);
  SelectObject(c.dc(), old);
  DeleteObject(pen);
  c.With(kAccent, kAccent, 1, [&] { Ellipse(c.dc(), x + dx - 7, y + dy - 7, x + dx + 7, y + dy + 7); });
}

struct Step {
  int id;
  std::function<void(Canvas&)> draw;
};

const std::vector<Step>& Steps() {
  static const std::vector<Step> steps = {
      {151,
       [](Canvas& c) {  // what to gather: device, card, cable
         Device(c, 30, 60, u"", false);
         Card(c, 250, 80);
         Cable(c, {{320, 170}, {360, 120}, {380, 70}});
       }},
      {132,
       [](Canvas& c) {  // switching on
         Device(c, 110, 60, u"", true);
         Arrow(c, 290, 20, -20, 28);
       }},
      {153, [](Canvas& c) { Device(c, 110, 60, u"USB Mass Storage", true); }},
      {133,
       [](Canvas& c) {  // the card goes into the top slot
         Device(c, 110, 90, u"", true);
         Card(c, 180, 8);
         Arrow(c, 250, 20, 0, 54);
       }},
      {131,
       [](Canvas& c) {  // device to computer
         Computer(c, 20, 40, false);
         Device(c, 210, 80, u"USB", true);
         Cable(c, {{180, 150}, {200, 190}, {240, 200}, {290, 196}});
       }},
      {147,
       [](Canvas& c) {  // safe removal from the tray
         Computer(c, 60, 40, true);
         Arrow(c, 300, 60, -90, 64);
       }},
      {142,
       [](Canvas& c) {  // reset with a paperclip
         Device(c, 110, 40, u"", false);
         Paperclip(c, 205, 230);
       }},
      {144, [](Canvas& c) { Device(c, 110, 60, u"Update from SD Card", true); }},
      {145,
       [](Canvas& c) {  // restart
         Device(c, 110, 60, u"", true);
         Paperclip(c, 205, 240);
       }},
  };
  return steps;
}

// ---- Output -----------------------------------------------------------------------------
void WriteJpeg(const Canvas& c, const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Fail("cannot write " + path.string());
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, f);
  info.image_width = static_cast<JDIMENSION>(c.w());
  info.image_height = static_cast<JDIMENSION>(c.h());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(c.w()) * 3);
  for (int y = 0; y < c.h(); ++y) {
    for (int x = 0; x < c.w(); ++x) {
      std::uint32_t v = c.At(x, y);
      row[x * 3] = static_cast<JSAMPLE>(v >> 16);
      row[x * 3 + 1] = static_cast<JSAMPLE>(v >> 8);
      row[x * 3 + 2] = static_cast<JSAMPLE>(v);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  if (std::fclose(f) != 0) Fail("cannot write " + path.string());
}

void Put32(std::vector<unsigned char>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A 32x32 icon: one 32-bit image with its AND mask, bottom-up as icon files hold them.
void WriteIcon(const fs::path& path) {
  Canvas c(32, 32);
  RECT all{0, 0, 32, 32};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(c.dc(), &all, white);
  DeleteObject(white);
  c.With(RGB(40, 44, 52), RGB(20, 22, 26), 1, [&] { RoundRect(c.dc(), 1, 6, 31, 26, 6, 6); });
  c.With(RGB(120, 190, 110), RGB(120, 190, 110), 1, [&] { Rectangle(c.dc(), 4, 9, 28, 23); });
  c.With(kAccent, kAccent, 1, [&] {
    POINT arrow[] = {{16, 10}, {23, 17}, {19, 17}, {19, 22}, {13, 22}, {13, 17}, {9, 17}};
    Polygon(c.dc(), arrow, 7);
  });
  std::vector<unsigned char> image;
  Put32(image, 40, 4);
  Put32(image, 32, 4);
  Put32(image, 64, 4);  // colour image and mask
  Put32(image, 1, 2);
  Put32(image, 32, 2);
  for (int i = 0; i < 6; ++i) Put32(image, 0, 4);
  for (int y = 31; y >= 0; --y)
    for (int x = 0; x < 32; ++x) Put32(image, c.At(x, y) | 0xFF000000u, 4);
  for (int i = 0; i < 32 * 4; ++i) image.push_back(0);  // every pixel opaque
  std::vector<unsigned char> file;
  Put32(file, 0, 2);
  Put32(file, 1, 2);
  Put32(file, 1, 2);
  file.push_back(32);
  file.push_back(32);
  file.push_back(0);
  file.push_back(0);
  Put32(file, 1, 2);
  Put32(file, 32, 2);
  Put32(file, static_cast<std::uint32_t>(image.size()), 4);
  Put32(file, 22, 4);
  file.insert(file.end(), image.begin(), image.end());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out.flush()) Fail("cannot write " + path.string());
}

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) Fail("cannot write " + path.string());
}

// The update's files: operating-system images at the root, the device software in its
// application folder. Sizes are small but not trivial, so progress shows several steps.
void WriteFirmware(const fs::path& root) {
  fs::remove_all(root);
  std::string image;
  for (int i = 0; i < 20000; ++i) image += static_cast<char>((i * 7919) % 251);
  WriteText(root / "NK.bin", image);
  WriteText(root / "Boot.bin", image.substr(0, 4096));
  WriteText(root / "Version.txt", "RVN-750 North America V01.10U\r\n");
  fs::path app = root / "{BDB23F4C-AF46-4148-8BEA-39989953A2FE}";
  WriteText(app / "Navigation.exe", image.substr(0, 12000));
  WriteText(app / "Settings.ini", "[Update]\r\nEdition=North America\r\nVersion=V01.10U\r\n");
  WriteText(app / "Maps" / "Index.dat", image.substr(100, 3000));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stepgen OUTDIR\n");
    return 2;
  }
  fs::path out = argv[1];
  fs::create_directories(out);
  for (const Step& step : Steps()) {
    Canvas c(kWidth, kHeight);
    Background(c);
    step.draw(c);
    WriteJpeg(c, out / ("step" + std::to_string(step.id) + ".jpg"));
  }
  WriteIcon(out / "updater.ico");
  WriteFirmware(out / "firmware");
  return 0;
}
