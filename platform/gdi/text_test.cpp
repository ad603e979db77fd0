// Fonts and text: measuring, drawing, the face map and DrawText's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "gdi/gdi.h"
#include "gdi/screen.h"
#include "mfc/afxgdi.h"
#include "testing/device_test.h"

namespace {

class GdiText : public plat::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    // The negative height -kH makes the DIB top-down, so row y of bits_ is screen row y, which is
    // how Ink and InkBox index it. At 32 bits per pixel, each pixel is one uint32_t.
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kW, -kH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    // The bitmap displaced from the new DC is kept in old_ so that TearDown can select it back.
    old_ = SelectObject(dc_, bitmap_);
    Clear();
  }
  void TearDown() override {
    // The original bitmap goes back in first, so bitmap_ is no longer selected into dc_ when it is
    // deleted. The fonts are deleted only after the DC is gone.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    for (HFONT f : fonts_) DeleteObject(f);
    DeviceTest::TearDown();
  }
  void Clear() {
    RECT all{0, 0, kW, kH};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // Builds a LOGFONTW with the given face, height, weight and italic flag and records the font for
  // TearDown. A positive height asks for the cell height and a negative one for the character
  // height. The face characters are copied without a terminator, and the zero-initialised
  // lfFaceName supplies it.
  HFONT Font(const char16_t* face, LONG height, LONG weight = FW_NORMAL, BYTE italic = 0) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    std::u16string f(face);
    std::memcpy(lf.lfFaceName, f.data(), f.size() * sizeof(WCHAR));
    HFONT h = CreateFontIndirectW(&lf);
    fonts_.push_back(h);
    return h;
  }
  // Ink: pixels that are not the white background, within a rectangle.
  int Ink(RECT r) const {
    int n = 0;
    auto* p = static_cast<const std::uint32_t*>(bits_);
    // Both loops are clamped to the surface, so only the on-surface part of the rectangle is
    // counted. The top byte is masked off, so only RGB decides whether a pixel is white.
    for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(kH, r.bottom); ++y)
      for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(kW, r.right); ++x)
        if ((p[y * kW + x] & 0xFFFFFF) != 0xFFFFFF) ++n;
    return n;
  }
  // Returns the smallest rectangle holding every non-white pixel, with right and bottom exclusive.
  // It starts inverted at {kW, kH, 0, 0}, so a blank surface leaves left greater than right.
  RECT InkBox() const {
    RECT b{kW, kH, 0, 0};
    auto* p = static_cast<const std::uint32_t*>(bits_);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if ((p[y * kW + x] & 0xFFFFFF) != 0xFFFFFF) {
          b.left = std::min<LONG>(b.left, x);
          b.top = std::min<LONG>(b.top, y);
          b.right = std::max<LONG>(b.right, x + 1);
          b.bottom = std::max<LONG>(b.bottom, y + 1);
        }
    return b;
  }

  // Surface size in pixels. The layout boxes and clipping bands in the tests lie within it.
  static constexpr int kW = 480, kH = 272;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
  std::vector<HFONT> fonts_;
};

TEST_F(GdiText, ExtentsOfHelloGrowCharacterByCharacter) {
  SelectObject(dc_, Font(u"Arial", 18));
  int dx[5] = {};
  int fit = -1;
  SIZE size{};
  // With a limit of 1000 the whole word fits. dx[i] is the cumulative width of the first i+1
  // characters, so dx[4] equals the width of the whole string.
  ASSERT_TRUE(GetTextExtentExPointW(dc_, u"Hello", 5, 1000, &fit, dx, &size));
  EXPECT_EQ(fit, 5);
  EXPECT_GT(dx[0], 0);
  for (int i = 1; i < 5; ++i) EXPECT_GT(dx[i], dx[i - 1]) << i;
  EXPECT_EQ(size.cx, dx[4]);
  SIZE whole{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"Hello", 5, &whole));
  EXPECT_EQ(whole.cx, dx[4]);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
  EXPECT_EQ(whole.cy, tm.tmHeight);
  // nFit counts the characters whose extent is within the limit.
  ASSERT_TRUE(GetTextExtentExPointW(dc_, u"Hello", 5, dx[2], &fit, dx, nullptr));
  EXPECT_EQ(fit, 3);
  // With dx[2] as the limit exactly three characters fit, because the limit is inclusive; one
  // pixel less drops the third. dx[2] is read as an argument before the call overwrites dx.
  ASSERT_TRUE(GetTextExtentExPointW(dc_, u"Hello", 5, dx[2] - 1, &fit, dx, nullptr));
  EXPECT_EQ(fit, 2);
}

TEST_F(GdiText, HeightsFollowTheLogFontConvention) {
  struct Case {
    const char16_t* face;
    LONG height;
  } cases[] = {{u"Arial", -18}, {u"Arial", 22}, {u"Tahoma", -12}, {u"MS Ming", 16}, {u"Arial", 51}};
  for (const Case& c : cases) {
    SelectObject(dc_, Font(c.face, c.height));
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
    SCOPED_TRACE(c.height);
    // Each font's cell must split exactly into ascent and descent. A positive request such as 22
    // must equal tmHeight. A negative one such as -18 must equal tmHeight minus the internal
    // leading, which here is 18.
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    if (c.height > 0) EXPECT_EQ(tm.tmHeight, c.height);                         // cell height
    else EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -c.height);             // character height
    EXPECT_GT(tm.tmAveCharWidth, 0);
    EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
  }
  // The stock font of a new DC is fixed.
  HDC fresh = CreateCompatibleDC(nullptr);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(fresh, &tm));
  // A DC that has never had a font selected measures a character height of 12 pixels.
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 12);
  WCHAR face[LF_FACESIZE];
  GetTextFaceW(fresh, LF_FACESIZE, face);
  EXPECT_EQ(std::u16string(face), u"Tahoma");
  DeleteDC(fresh);
}

TEST_F(GdiText, BoldIsWiderAndTheLogFontReadsBack) {
  // Requesting bold weight and requesting the face name with Bold appended must give the same
  // width, and both must be wider than the plain font.
  HFONT plain = Font(u"Arial", -20), bold = Font(u"Arial", -20, FW_BOLD), boldFace = Font(u"Arial Bold", -20);
  SIZE a{}, b{}, c{};
  SelectObject(dc_, plain);
  GetTextExtentPoint32W(dc_, u"Settings menu", 13, &a);
  SelectObject(dc_, bold);
  GetTextExtentPoint32W(dc_, u"Settings menu", 13, &b);
  SelectObject(dc_, boldFace);
  GetTextExtentPoint32W(dc_, u"Settings menu", 13, &c);
  EXPECT_GT(b.cx, a.cx);
  EXPECT_EQ(c.cx, b.cx);
  LOGFONTW lf{};
  // GetObject on a font fills a LOGFONTW and returns the bytes written. The copy holds the
  // requested weight and face name.
  ASSERT_EQ(GetObject(bold, sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Arial");
}

TEST_F(GdiText, ChineseTextHasGlyphsInTheMingFaceAndThroughFallback) {
  // Each pass clears the surface and draws the four ideographs at (10,10) with a transparent
  // background. It then checks that the advance is at least 16 pixels per ideograph and that more
  // than 60 pixels inside the drawn box are inked. The Ming face is tried first, then a face that
  // must reach the glyphs through fallback.
  for (const char16_t* face : {u"MS Ming", u"Arial"}) {
    Clear();
    SelectObject(dc_, Font(face, 20));
    SetBkMode(dc_, TRANSPARENT);
    const char16_t* text = u"\u6D41\u884C\u97F3\u6A02";  // four ideographs
    ASSERT_TRUE(TextOutW(dc_, 10, 10, text, 4));
    SIZE size{};
    GetTextExtentPoint32W(dc_, text, 4, &size);
    EXPECT_GE(size.cx, 4 * 16);
    // The message picks the face name from its first letter, so a failure shows which pass failed.
    EXPECT_GT(Ink(RECT{10, 10, 10 + size.cx, 10 + size.cy}), 60) << (face[0] == u'A' ? "Arial" : "Ming");
  }
}

TEST_F(GdiText, OpaqueAndTransparentBackgrounds) {
  SelectObject(dc_, Font(u"Arial", 18));
  SetBkColor(dc_, RGB(0, 0, 255));
  TextOutW(dc_, 0, 0, u"ab", 2);
  EXPECT_EQ(GetPixel(dc_, 0, 0), RGB(0, 0, 255));  // OPAQUE by default fills the cell
  Clear();
  SetBkMode(dc_, TRANSPARENT);
  TextOutW(dc_, 0, 0, u"ab", 2);
  // Pixel (0,0) is taken to lie in the text cell but outside the glyph ink, so it stays white when
  // no background is filled.
  EXPECT_EQ(GetPixel(dc_, 0, 0), RGB(255, 255, 255));
  // ETO_CLIPPED keeps the glyphs inside the rectangle.
  Clear();
  // The band is 8 pixels tall, shorter than the 18-pixel line, so ink must appear above y=8 and
  // none below it.
  RECT band{0, 0, 480, 8};
  ExtTextOutW(dc_, 0, 0, ETO_CLIPPED, &band, u"Clipped", 7, nullptr);
  EXPECT_GT(Ink(RECT{0, 0, 480, 8}), 0);
  EXPECT_EQ(Ink(RECT{0, 8, 480, 272}), 0);
}

TEST_F(GdiText, DrawTextLayout) {
  SelectObject(dc_, Font(u"Arial", -16));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc_, &tm);
  const char16_t* lorem = u"The quick brown fox jumps over the lazy dog near the river bank at dawn";
  RECT r{0, 0, 120, 0};
  // DT_CALCRECT keeps the 120-pixel width, wraps the sentence and sets r.bottom to the returned
  // height without drawing. The sentence needs at least three lines.
  int h = DrawTextW(dc_, lorem, -1, &r, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(h, 3 * tm.tmHeight);
  EXPECT_EQ(r.bottom, h);
  EXPECT_LE(r.right, 120);
  EXPECT_EQ(Ink(RECT{0, 0, kW, kH}), 0);  // measuring draws nothing

  // A blank measured alone has the width of a space and one line's height.
  RECT blank{0, 0, 0, 0};
  EXPECT_EQ(DrawTextW(dc_, u" ", 1, &blank, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  EXPECT_GT(blank.right, 0);

  // Line feeds break lines without DT_SINGLELINE.
  RECT two{0, 0, 400, 0};
  // The two CR/LF pairs end two lines, and the empty text after the last pair still counts as a
  // line, giving 3 * tmHeight.
  EXPECT_EQ(DrawTextW(dc_, u"LOADING\r\n\r\n", -1, &two, DT_CALCRECT | DT_CENTER), 3 * tm.tmHeight);

  // Each case draws Mid into the box (100,100)-(300,200) and checks the ink edges. Right alignment
  // must reach x>=295 and bottom alignment y>=190. Left and top alignment must start at x<=103 and
  // y<=110. Centring must put the ink centre within 4 pixels of x=200 and 6 pixels of y=150.
  struct Case {
    UINT format;
    bool right, bottom, centred;
  } cases[] = {
      {DT_SINGLELINE | DT_LEFT | DT_TOP, false, false, false},
      {DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, true, true, false},
      {DT_SINGLELINE | DT_CENTER | DT_VCENTER, false, false, true},
  };
  for (const Case& c : cases) {
    Clear();
    RECT box{100, 100, 300, 200};
    SetBkMode(dc_, TRANSPARENT);
    DrawTextW(dc_, u"Mid", 3, &box, c.format);
    RECT ink = InkBox();
    SCOPED_TRACE(c.format);
    // Stops early if nothing was drawn, since an empty InkBox stays inverted.
    ASSERT_LT(ink.left, ink.right);
    if (c.right) {
      EXPECT_GE(ink.right, 295);
    } else if (!c.centred) {
      EXPECT_LE(ink.left, 103);
    }
    if (c.bottom) {
      EXPECT_GE(ink.bottom, 190);
    } else if (!c.centred) {
      EXPECT_LE(ink.top, 110);
    }
    if (c.centred) {
      EXPECT_NEAR((ink.left + ink.right) / 2, 200, 4);
      EXPECT_NEAR((ink.top + ink.bottom) / 2, 150, 6);
    }
  }
  // A prefix '&' is not drawn and '&&' is one ampersand.
  RECT p1{0, 0, 0, 0}, p2{0, 0, 0, 0};
  DrawTextW(dc_, u"&File", -1, &p1, DT_CALCRECT | DT_SINGLELINE);
  DrawTextW(dc_, u"File", -1, &p2, DT_CALCRECT | DT_SINGLELINE);
  // Both measurements run without DT_NOPREFIX, so equal widths show that the prefix & takes no
  // space.
  EXPECT_EQ(p1.right, p2.right);
}

TEST_F(GdiText, FontsAddedByAProgramAreFoundByFamily) {
  const std::string src = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
  // The host font file is copied into the device's flash tree, where the same file is reached
  // through the backslash device path.
  if (!std::filesystem::exists(src)) GTEST_SKIP() << "no serif font installed";
  std::filesystem::create_directories(HostPath("ResidentFlash/test/Font"));
  std::filesystem::copy_file(src, HostPath("ResidentFlash/test/Font/serif.ttf"));
  const char16_t* path = u"\\ResidentFlash\\test\\Font\\serif.ttf";
  SIZE before{}, added{};
  // Before the file is added, the request is measured with whatever face is substituted. After
  // AddFontResourceW reports one font added, the same request must give a different width.
  SelectObject(dc_, Font(u"DejaVu Serif", -20, FW_BOLD));
  GetTextExtentPoint32W(dc_, u"Serif wins", 10, &before);
  ASSERT_EQ(AddFontResourceW(path), 1);
  SelectObject(dc_, Font(u"DejaVu Serif", -20, FW_BOLD));
  GetTextExtentPoint32W(dc_, u"Serif wins", 10, &added);
  EXPECT_NE(added.cx, before.cx);  // not the sans face any more
  EXPECT_TRUE(RemoveFontResourceW(path));
  // A second removal fails because the font is no longer added. A missing file and a file that is
  // not a font both add zero fonts.
  EXPECT_FALSE(RemoveFontResourceW(path));
  EXPECT_EQ(AddFontResourceW(u"\\ResidentFlash\\test\\Font\\missing.ttf"), 0);
  WriteHostFile("ResidentFlash/test/Font/bad.ttf", "not a font at all");
  EXPECT_EQ(AddFontResourceW(u"\\ResidentFlash\\test\\Font\\bad.ttf"), 0);
}

TEST_F(GdiText, SampleSheet) {
  // A picture for a person: Latin, bold, italic, CJK, centred and wrapped text.
  HDC screen = plat::gdi::CreateScreenDC(POINT{0, 0}, {RECT{0, 0, 480, 272}});
  RECT all{0, 0, 480, 272};
  HBRUSH bg = CreateSolidBrush(RGB(20, 30, 60));
  FillRect(screen, &all, bg);
  SetBkMode(screen, TRANSPARENT);
  SetTextColor(screen, RGB(255, 255, 255));
  SelectObject(screen, Font(u"Arial", -18));
  TextOutW(screen, 8, 6, u"Arial 18: Now playing - Track 07", 32);
  SelectObject(screen, Font(u"Arial", -18, FW_BOLD));
  TextOutW(screen, 8, 30, u"Arial bold: 12:34 / 56:07", 25);
  SelectObject(screen, Font(u"Tahoma", -16, FW_NORMAL, 1));
  SetTextColor(screen, RGB(255, 200, 0));
  TextOutW(screen, 8, 54, u"Tahoma italic: Settings > Time zone", 35);
  SelectObject(screen, Font(u"MS Ming", 22));
  SetTextColor(screen, RGB(120, 255, 160));
  // The count of 10 matches the ten escaped UTF-16 code units in the string.
  TextOutW(screen, 8, 78, u"\u6D41\u884C\u97F3\u6A02 \u2014 \u5468\u6770\u502B", 10);
  SelectObject(screen, Font(u"Arial", 20));
  SetTextColor(screen, RGB(255, 255, 255));
  RECT centred{0, 110, 480, 140};
  DrawTextW(screen, u"Centred single line", -1, &centred, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RECT wrapped{20, 145, 300, 265};
  HBRUSH box = CreateSolidBrush(RGB(60, 70, 110));
  FillRect(screen, &wrapped, box);
  SelectObject(screen, Font(u"Tahoma", -14));
  DrawTextW(screen,
            u"Wrapped text: the label splits its words over several lines when the rectangle is too narrow, "
            u"\u4E2D\u6587\u6A19\u984C\u4E5F\u6703\u81EA\u52D5\u63DB\u884C\u3002",
            -1, &wrapped, DT_WORDBREAK | DT_LEFT);
  RECT right{310, 145, 470, 265};
  // Shows a bare LF and a CR/LF each breaking a line under DT_RIGHT, without DT_SINGLELINE.
  DrawTextW(screen, u"Right\nand\r\nlines", -1, &right, DT_RIGHT);
  plat::gdi::DeleteScreenDC(screen);
  // The brushes are deleted only after the screen DC that used them is gone.
  DeleteObject(bg);
  DeleteObject(box);
  EXPECT_TRUE(plat::gdi::Screen::Current().WritePng(plat::testing::OutputDir() + "/gdi_text_sample.png"));
}

// The MFC-style wrappers over the same objects.
TEST_F(GdiText, MfcWrappersHandOutTheDisplacedObjects) {
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap bm;
  ASSERT_TRUE(bm.CreateBitmap(8, 8, 1, 1, nullptr));
  // The new DC hands back a wrapper for the bitmap it displaced, with a non-null handle. Selecting
  // that wrapper back returns &bm itself, because bm is attached to its handle.
  CBitmap* old = dc.SelectObject(&bm);
  ASSERT_NE(old, nullptr);
  EXPECT_NE(old->m_hObject, nullptr);
  EXPECT_EQ(dc.SelectObject(old), &bm);  // an attached object comes back as itself
  CFont font;
  LOGFONTW lf{};
  lf.lfHeight = -14;
  // Only the height is set; face and weight keep the zero values of the initialised LOGFONTW.
  ASSERT_TRUE(font.CreateFontIndirect(&lf));
  CFont* oldFont = dc.SelectObject(&font);
  EXPECT_EQ(dc.GetCurrentFont(), &font);
  dc.SelectObject(oldFont);
  CRect r(10, 20, 110, 70);
  EXPECT_EQ(r.Width(), 100);
  EXPECT_EQ(r.Height(), 50);
  EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));
  // PtInRect includes the left and top edges and excludes the right and bottom, so (110,20) lies
  // outside.
  EXPECT_FALSE(r.PtInRect(CPoint(110, 20)));
  CRect i;
  // The rectangles are disjoint, so IntersectRect returns false and leaves i with all four
  // coordinates zero.
  EXPECT_FALSE(i.IntersectRect(&r, CRect(200, 200, 300, 300)));
  EXPECT_TRUE(i.IsRectNull());
  // Inflating by 5 moves each edge outward: 10-5=5, 20-5=15, 110+5=115, 70+5=75. The centre is
  // then ((5+115)/2, (15+75)/2) = (60,45).
  r.InflateRect(5, 5);
  EXPECT_EQ(r, CRect(5, 15, 115, 75));
  EXPECT_EQ(r.CenterPoint(), CPoint(60, 45));
  // Deletes the temporary wrappers, such as the one returned for the displaced bitmap. The pointer
  // old must not be used after this.
  CGdiObject::DeleteTempMap();
}

}  // namespace
