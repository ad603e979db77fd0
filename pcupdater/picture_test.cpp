// Step pictures: reading resources, decoding JPEG, sizes, drawing and the control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "mfc.h"
#include "picture_ctrl.h"
#include "resource_picture.h"
#include "kernel/text.h"
#include "testing/device_test.h"
#include "user/resource.h"

namespace {

constexpr COLORREF kMarker = RGB(255, 0, 255);

std::vector<BYTE> StepPicture() {
  DWORD size = 0;
  EXPECT_TRUE(ReadResource(u"#147", u"JPG", nullptr, &size));
  std::vector<BYTE> bytes(size);
  EXPECT_TRUE(ReadResource(u"#147", u"JPG", bytes.data(), &size));
  return bytes;
}

// A memory DC over a 32-bit DIB filled with the marker colour.
class Surface {
 public:
  Surface(int w, int h) : w_(w) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels_ = static_cast<const std::uint32_t*>(bits);
    dc_.CreateCompatibleDC(nullptr);
    old_ = ::SelectObject(dc_.GetSafeHdc(), bitmap_);
    dc_.FillSolidRect(0, 0, w, h, kMarker);
  }
  ~Surface() {
    ::SelectObject(dc_.GetSafeHdc(), old_);
    ::DeleteObject(bitmap_);
  }
  CDC* dc() { return &dc_; }
  bool Marked(int x, int y) const { return (pixels_[y * w_ + x] & 0xFFFFFF) == 0xFF00FF; }
  int Red(int x, int y) const { return static_cast<int>((pixels_[y * w_ + x] >> 16) & 0xFF); }

 private:
  int w_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  const std::uint32_t* pixels_ = nullptr;
  CDC dc_;
};

class PictureTest : public plat::testing::DeviceTest {};

TEST_F(PictureTest, ReadResourceCopiesExactlyTheResource) {
  DWORD size = 0;
  ASSERT_TRUE(ReadResource(u"#147", u"JPG", nullptr, &size));
  ASSERT_GT(size, 1000u);
  // A larger buffer gets the resource's bytes and its size back; the rest stays as it was.
  std::vector<BYTE> big(size + 64, 0xAB);
  DWORD length = static_cast<DWORD>(big.size());
  ASSERT_TRUE(ReadResource(u"#147", u"JPG", big.data(), &length));
  EXPECT_EQ(length, size);
  EXPECT_EQ(big[0], 0xFF);
  EXPECT_EQ(big[1], 0xD8);
  for (size_t i = size; i < big.size(); ++i) ASSERT_EQ(big[i], 0xAB) << i;
  // Too small a buffer, a missing name or type, no length: FALSE and nothing copied.
  std::vector<BYTE> small(size - 1, 0);
  length = size - 1;
  EXPECT_FALSE(ReadResource(u"#147", u"JPG", small.data(), &length));
  EXPECT_EQ(small[0], 0);
  EXPECT_FALSE(ReadResource(u"#148", u"JPG", nullptr, &size));
  EXPECT_FALSE(ReadResource(u"#147", u"BMP", nullptr, &size));
  EXPECT_FALSE(ReadResource(u"#147", u"JPG", nullptr, nullptr));
}

TEST_F(PictureTest, LoaderDecodesTheStepPictureAndRefusesDamagedData) {
  std::vector<BYTE> jpeg = StepPicture();
  IPicture* picture = nullptr;
  ASSERT_EQ(OleLoadPicture(jpeg.data(), static_cast<DWORD>(jpeg.size()), FALSE, &picture), S_OK);
  OLE_XSIZE_HIMETRIC w = 0;
  OLE_YSIZE_HIMETRIC h = 0;
  picture->get_Width(&w);
  picture->get_Height(&h);
  EXPECT_EQ(w, 10927);
  EXPECT_EQ(h, 6482);
  picture->Release();

  // The frame's size sits after the SOF marker: claim a picture far too large to hold.
  std::vector<BYTE> huge = jpeg;
  for (size_t i = 0; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && (huge[i + 1] == 0xC0 || huge[i + 1] == 0xC2)) {
      huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = 0xFF;
      break;
    }
  const struct {
    const char* what;
    std::vector<BYTE> bytes;
  } bad[] = {
      {"cut in half", std::vector<BYTE>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2))},
      {"only the start marker", {0xFF, 0xD8}},
      {"not a picture", {'B', 'M', 0, 0, 0, 0}},
      {"too large", huge},
  };
  for (const auto& c : bad) {
    picture = reinterpret_cast<IPicture*>(1);
    EXPECT_EQ(OleLoadPicture(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), FALSE, &picture), CTL_E_INVALIDPICTURE)
        << c.what;
    EXPECT_EQ(picture, nullptr) << c.what;
    if (picture) picture->Release();
  }
  EXPECT_EQ(OleLoadPicture(jpeg.data(), 0, FALSE, &picture), CTL_E_INVALIDPICTURE);
  EXPECT_EQ(OleLoadPicture(jpeg.data(), static_cast<DWORD>(jpeg.size()), FALSE, nullptr), E_POINTER);
}

TEST_F(PictureTest, NaturalSizeAtTheTopLeftAndFittedKeepsTheAspect) {
  CResourcePicture picture;
  Surface none(8, 8);
  EXPECT_EQ(picture.GetPixelSize(none.dc()), CSize(0, 0));
  EXPECT_FALSE(picture.DrawNatural(none.dc()));
  ASSERT_TRUE(picture.Load(u"JPG", u"#147"));
  EXPECT_EQ(picture.GetPixelSize(none.dc()), CSize(413, 245));

  Surface natural(460, 260);
  ASSERT_TRUE(picture.DrawNatural(natural.dc()));
  for (auto [x, y] : {std::pair{0, 0}, {412, 0}, {0, 244}, {412, 244}, {200, 120}})
    EXPECT_FALSE(natural.Marked(x, y)) << x << "," << y;
  for (auto [x, y] : {std::pair{413, 0}, {459, 259}, {0, 245}, {412, 259}})
    EXPECT_TRUE(natural.Marked(x, y)) << x << "," << y;

  // 413 x 245 into 200 x 200: 200 x 119, centred from row 40.
  Surface fitted(200, 200);
  ASSERT_TRUE(picture.DrawFitted(fitted.dc(), 0, 0, 200, 200, TRUE));
  EXPECT_TRUE(fitted.Marked(100, 39));
  EXPECT_FALSE(fitted.Marked(100, 40));
  EXPECT_FALSE(fitted.Marked(100, 158));
  EXPECT_TRUE(fitted.Marked(100, 159));
  EXPECT_FALSE(fitted.Marked(0, 100));
  EXPECT_FALSE(fitted.Marked(199, 100));

  // Loading again releases the held picture (the sanitizer sees a leak otherwise); a
  // missing one leaves nothing.
  ASSERT_TRUE(picture.Load(u"JPG", u"#147"));
  EXPECT_FALSE(picture.Load(u"JPG", u"#999"));
  EXPECT_FALSE(picture.IsLoaded());
  EXPECT_FALSE(picture.Render(none.dc(), 0, 0, 8, 8));
}

// The device's menu button in the pictures of steps 3 and 9 (its blue spans x 130 to 280,
// y 98 to 138): its white label lies inside it with blue on both sides, not cut by its edges.
TEST_F(PictureTest, MenuButtonLabelsKeepAMarginInsideTheirButton) {
  for (const char16_t* name : {u"#144", u"#153"}) {
    SCOPED_TRACE(plat::ToUtf8(name));
    CResourcePicture picture;
    ASSERT_TRUE(picture.Load(u"JPG", name));
    Surface s(413, 245);
    ASSERT_TRUE(picture.DrawNatural(s.dc()));
    int brightest = 0, edge = 0;
    for (int y = 104; y < 133; ++y) {
      for (int x = 136; x < 275; ++x) brightest = std::max(brightest, s.Red(x, y));
      for (int x : {131, 132, 133, 134, 275, 276, 277, 278}) edge = std::max(edge, s.Red(x, y));
    }
    EXPECT_GT(brightest, 200);  // the label
    EXPECT_LT(edge, 100);       // only the button's blue (no red in it) at its edges
  }
}

TEST_F(PictureTest, ControlShowsAPictureOrFallsBackToNothing) {
  CPictureCtrl control(132);
  control.SetPicture(u"#147");
  EXPECT_TRUE(control.ShowsPicture());
  // The library holds no bitmap 132: a missing picture leaves the control empty.
  control.SetPicture(u"#151");
  EXPECT_FALSE(control.ShowsPicture());
  EXPECT_EQ(control.Bitmap(), nullptr);
  control.SetPicture(u"#147");
  EXPECT_TRUE(control.ShowsPicture());
  control.SetBitmap(static_cast<UINT>(-1));
  EXPECT_FALSE(control.ShowsPicture());
}

}  // namespace
