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

#include "canvas.h"
#include "gdi/gdi.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 413;
constexpr int kHeight = 245;

using canvas::Canvas;

// Fills and outlines the shape `draw` makes on `c` with a solid brush and pen.
void With(Canvas& c, COLORREF fill, COLORREF line, int width, const std::function<void()>& draw) {
  HBRUSH brush = CreateSolidBrush(fill);
  HPEN pen = CreatePen(PS_SOLID, width, line);
  HGDIOBJ oldBrush = SelectObject(c.dc(), brush);
  HGDIOBJ oldPen = SelectObject(c.dc(), pen);
  draw();
  SelectObject(c.dc(), oldBrush);
  SelectObject(c.dc(), oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

// White Arial centred in the box; `size` is the letters' height, not the cell's.
void Label(Canvas& c, int l, int t, int r, int b, const std::string& text, int size) {
  c.Text(RECT{l, t, r, b}, text, canvas::Rgb{255, 255, 255}, -size, true);
}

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
  With(c, RGB(214, 220, 228), RGB(214, 220, 228), 1, [&] { Ellipse(c.dc(), 30, 200, 383, 236); });
}

// The navigation device seen from the front: a dark body with a wide screen showing
// `screen` (buttons of the device's menu when given).
void Device(Canvas& c, int x, int y, const std::string& screen, bool lit) {
  With(c, RGB(40, 44, 52), RGB(20, 22, 26), 2, [&] { RoundRect(c.dc(), x, y, x + 190, y + 118, 18, 18); });
  COLORREF glass = lit ? RGB(225, 238, 250) : RGB(24, 28, 36);
  With(c, glass, RGB(90, 96, 110), 1, [&] { Rectangle(c.dc(), x + 14, y + 12, x + 176, y + 104); });
  if (lit && !screen.empty()) {
    // The menu button spans the screen, so that its longest label ("Update from SD
    // Card") keeps a margin on both sides.
    With(c, kAccent, RGB(0, 80, 150), 1, [&] { RoundRect(c.dc(), x + 20, y + 38, x + 170, y + 78, 10, 10); });
    Label(c, x + 20, y + 38, x + 170, y + 78, screen, 13);
  } else if (lit) {
    With(c, RGB(120, 190, 110), RGB(80, 150, 70), 1, [&] { Rectangle(c.dc(), x + 14, y + 70, x + 176, y + 104); });
    With(c, RGB(250, 250, 250), kAccent, 3, [&] {
      POINT arrow[] = {{x + 95, y + 30}, {x + 112, y + 62}, {x + 95, y + 54}, {x + 78, y + 62}};
      Polygon(c.dc(), arrow, 4);
    });
  }
  // Power button on the top edge.
  With(c, RGB(200, 40, 40), RGB(120, 20, 20), 1, [&] { RoundRect(c.dc(), x + 150, y - 6, x + 172, y + 2, 4, 4); });
}

// A memory card with its cut corner and contacts.
void Card(Canvas& c, int x, int y) {
  POINT outline[] = {{x, y + 12}, {x + 12, y}, {x + 52, y}, {x + 52, y + 66}, {x, y + 66}};
  With(c, RGB(30, 90, 170), RGB(10, 40, 90), 2, [&] { Polygon(c.dc(), outline, 5); });
  for (int i = 0; i < 5; ++i)
    With(c, RGB(230, 190, 60), RGB(180, 140, 30), 1,
         [&] { Rectangle(c.dc(), x + 14 + i * 7, y + 4, x + 19 + i * 7, y + 16); });
  Label(c, x, y + 30, x + 52, y + 60, "SD", 16);
}

// A desktop computer: monitor on a stand, with a taskbar.
void Computer(Canvas& c, int x, int y, bool trayArrow) {
  With(c, RGB(210, 214, 220), RGB(120, 126, 136), 2, [&] { RoundRect(c.dc(), x, y, x + 160, y + 112, 8, 8); });
  With(c, RGB(70, 130, 200), RGB(50, 90, 150), 1, [&] { Rectangle(c.dc(), x + 10, y + 10, x + 150, y + 96); });
  With(c, RGB(40, 50, 70), RGB(40, 50, 70), 1, [&] { Rectangle(c.dc(), x + 10, y + 86, x + 150, y + 96); });
  if (trayArrow)
    With(c, RGB(60, 190, 80), RGB(20, 120, 40), 1, [&] {
      POINT arrow[] = {{x + 136, y + 88}, {x + 146, y + 88}, {x + 141, y + 94}};
      Polygon(c.dc(), arrow, 3);
    });
  POINT stand[] = {{x + 66, y + 112}, {x + 94, y + 112}, {x + 104, y + 134}, {x + 56, y + 134}};
  With(c, RGB(170, 176, 186), RGB(120, 126, 136), 1, [&] { Polygon(c.dc(), stand, 4); });
}

void Cable(Canvas& c, std::vector<POINT> points) {
  HPEN pen = CreatePen(PS_SOLID, 4, RGB(50, 50, 56));
  HGDIOBJ old = SelectObject(c.dc(), pen);
  Polyline(c.dc(), points.data(), static_cast<int>(points.size()));
  SelectObject(c.dc(), old);
  DeleteObject(pen);
  With(c, RGB(150, 154, 160), RGB(90, 94, 100), 1,
       [&] { Rectangle(c.dc(), points.back().x - 6, points.back().y - 4, points.back().x + 6, points.back().y + 6); });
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
  With(c, kAccent, kAccent, 1, [&] { Ellipse(c.dc(), x + dx - 7, y + dy - 7, x + dx + 7, y + dy + 7); });
}

struct Step {
  int id;
  std::function<void(Canvas&)> draw;
};

const std::vector<Step>& Steps() {
  static const std::vector<Step> steps = {
      {151,
       [](Canvas& c) {  // what to gather: device, card, cable
         Device(c, 30, 60, "", false);
         Card(c, 250, 80);
         Cable(c, {{320, 170}, {360, 120}, {380, 70}});
       }},
      {132,
       [](Canvas& c) {  // switching on
         Device(c, 110, 60, "", true);
         Arrow(c, 290, 20, -20, 28);
       }},
      {153, [](Canvas& c) { Device(c, 110, 60, "USB Mass Storage", true); }},
      {133,
       [](Canvas& c) {  // the card goes into the top slot
         Device(c, 110, 90, "", true);
         Card(c, 180, 8);
         Arrow(c, 250, 20, 0, 54);
       }},
      {131,
       [](Canvas& c) {  // device to computer
         Computer(c, 20, 40, false);
         Device(c, 210, 80, "USB", true);
         Cable(c, {{180, 150}, {200, 190}, {240, 200}, {290, 196}});
       }},
      {147,
       [](Canvas& c) {  // safe removal from the tray
         Computer(c, 60, 40, true);
         Arrow(c, 300, 60, -90, 64);
       }},
      {142,
       [](Canvas& c) {  // reset with a paperclip
         Device(c, 110, 40, "", false);
         Paperclip(c, 205, 230);
       }},
      {144, [](Canvas& c) { Device(c, 110, 60, "Update from SD Card", true); }},
      {145,
       [](Canvas& c) {  // restart
         Device(c, 110, 60, "", true);
         Paperclip(c, 205, 240);
       }},
  };
  return steps;
}

// ---- Output -----------------------------------------------------------------------------
[[noreturn]] void CannotWrite(const fs::path& path) { canvas::Fail(path.string(), "cannot write"); }

void WriteJpeg(const Canvas& c, const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) CannotWrite(path);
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
      canvas::Rgb v = c.Get(x, y);
      row[x * 3] = static_cast<JSAMPLE>(v.r);
      row[x * 3 + 1] = static_cast<JSAMPLE>(v.g);
      row[x * 3 + 2] = static_cast<JSAMPLE>(v.b);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  if (std::fclose(f) != 0) CannotWrite(path);
}

// A 32x32 icon: one 32-bit image with its AND mask, bottom-up as icon files hold them.
void WriteIcon(const fs::path& path) {
  constexpr int kSide = 32;
  constexpr std::uint32_t kHeaderBytes = 6 + 16;  // the directory and its one entry
  constexpr std::uint32_t kImageBytes = 40 + kSide * kSide * 4 + kSide * 4;
  Canvas c(kSide, kSide);
  RECT all{0, 0, kSide, kSide};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(c.dc(), &all, white);
  DeleteObject(white);
  With(c, RGB(40, 44, 52), RGB(20, 22, 26), 1, [&] { RoundRect(c.dc(), 1, 6, 31, 26, 6, 6); });
  With(c, RGB(120, 190, 110), RGB(120, 190, 110), 1, [&] { Rectangle(c.dc(), 4, 9, 28, 23); });
  With(c, kAccent, kAccent, 1, [&] {
    POINT arrow[] = {{16, 10}, {23, 17}, {19, 17}, {19, 22}, {13, 22}, {13, 17}, {9, 17}};
    Polygon(c.dc(), arrow, 7);
  });
  canvas::Bytes file;
  file.U16(0);
  file.U16(1);  // an icon file
  file.U16(1);  // of one image
  file.U8({kSide, kSide, 0, 0});
  file.U16(1);
  file.U16(32);
  file.U32(kImageBytes);
  file.U32(kHeaderBytes);
  file.U32(40);
  file.U32(kSide);
  file.U32(kSide * 2);  // colour image and mask
  file.U16(1);
  file.U16(32);
  file.Zeros(6 * 4);
  for (int y = kSide - 1; y >= 0; --y)
    for (int x = 0; x < kSide; ++x) {
      canvas::Rgb v = c.Get(x, y);
      file.U8({static_cast<unsigned char>(v.b), static_cast<unsigned char>(v.g), static_cast<unsigned char>(v.r), 255});
    }
  file.Zeros(kSide * 4);  // every pixel opaque
  if (!file.WriteTo(path.string())) CannotWrite(path);
}

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) CannotWrite(path);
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
