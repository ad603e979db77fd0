// The authored skin sets as the build generates them and the demo registry names them:
// every page of every registered set loads, every control the pages bind is there with
// pictures of the sizes its control expects, the screen texts are set, and the package's
// 480-pixel twins are the ones read on the device's screen.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/dib_image.h"
#include "gdi/screen.h"
#include "kernel/text.h"
#include "registry/registry.h"
#include "skin_loader_ex.h"
#include "testing/device_test.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::DeviceTest;

std::string Utf8(const WCHAR* s) { return plat::ToUtf8(s); }

struct Size {
  int w = 0, h = 0;  // 0: any
};

// What a page binds: the control's id, its record kind and the size of its main picture
// (a button's is one quarter of its strip; a slider's is its track; a list's is its
// selection picture; a level bar's is its background).
struct Bound {
  const char* id;
  SkinItemType kind;
  Size picture;
};

struct Page {
  const char16_t* valueName;  // the registry value that names the description
  Size background;
  std::vector<Bound> bound;
};

const std::vector<Page>& Pages() {
  static const std::vector<Page> pages = {
      {u"BrowserFileName",
       {480, 272},
       {{"browser_back", SKIN_ITEM_BUTTON, {84, 38}},
        {"browser_up", SKIN_ITEM_BUTTON, {42, 84}},
        {"browser_down", SKIN_ITEM_BUTTON, {42, 84}},
        {"browser_resume", SKIN_ITEM_BUTTON, {84, 38}},
        {"browser_sdmmc", SKIN_ITEM_BUTTON, {84, 38}},
        {"browser_nand", SKIN_ITEM_BUTTON, {84, 38}},
        {"title", SKIN_ITEM_LABEL, {}},
        {"systemtime", SKIN_ITEM_LABEL, {}},
        {"browser_battery", SKIN_ITEM_BITMAP, {40, 20}},
        {"videolist", SKIN_ITEM_LISTCTRL, {384, 36}}}},
      {u"PlayFileName", {480, 272}, {{"play_title", SKIN_ITEM_LABEL, {}}, {"play_loading", SKIN_ITEM_SLIDER, {0, 16}}}},
      {u"ControlFileName",
       {480, 80},
       {{"control_play", SKIN_ITEM_BUTTON, {84, 38}},
        {"control_back", SKIN_ITEM_BUTTON, {84, 38}},
        {"control_position", SKIN_ITEM_SLIDER, {296, 16}},
        {"time", SKIN_ITEM_LABEL, {}},
        {"duration", SKIN_ITEM_LABEL, {}}}},
      {u"MTPFileName", {480, 272}, {}},
  };
  return pages;
}

constexpr COLORREF kKey = RGB(255, 0, 255);

COLORREF Pixel(const CDibImage& dib, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib.m_hBitmap);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

class DuxSkinsTest : public DeviceTest {
 protected:
  DuxSkinsTest() : DeviceTest(true, "DUX") {}
  void SetUp() override {
    DeviceTest::SetUp();
    fs::create_directories(HostPath("ResidentFlash/DUX"));
    fs::copy(DUX_PROGRAM_DIR, HostPath("ResidentFlash/DUX"), fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(plat::registry::SeedFile(DUX_DEMO_REGISTRY, &error)) << error;
    g_SkinStringTable.RemoveAll();
    plat::gdi::Screen::Current().Resize(480, 272);
  }

  static std::u16string SetKey(const std::string& hexId) { return u"Software\\DUX\\" + plat::FromUtf8(hexId); }
  static std::u16string Value(const std::u16string& key, const char16_t* name) {
    WCHAR buffer[SKIN_PATH_CHARS] = {};
    ReadHkcuString(key.c_str(), name, buffer);
    return buffer;
  }

  // Loads one page of the set registered under `hexId`, as the program does.
  bool LoadPage(const std::string& hexId, const Page& page) {
    const std::u16string key = SetKey(hexId);
    return CSkinLoaderEx().Load(&package(), Value(key, u"SkinPath").c_str(), Value(key, page.valueName).c_str()) !=
           FALSE;
  }

  // A picture of the loaded page: a member of its archive, or a file of its folder.
  bool LoadPicture(const WCHAR* name, CDibImage* dib) {
    if (!name || !name[0]) return false;
    if (package().m_Reader.GetEntryCount() == 0) return dib->LoadBmpFile(name) != FALSE;
    const int index = package().m_Reader.FindEntry(Utf8(name).c_str());
    const int size = package().m_Reader.GetUncompressedSize(index);
    if (size <= 0) return false;
    std::vector<BYTE> bytes(static_cast<size_t>(size));
    return package().m_Reader.Extract(index, bytes.data(), bytes.size()) == 0 &&
           dib->LoadBmpFromMemory(bytes.data(), bytes.size()) != FALSE;
  }

  void ExpectSize(const WCHAR* name, Size want, const std::string& what) {
    SCOPED_TRACE(what + " " + Utf8(name));
    CDibImage dib;
    ASSERT_TRUE(LoadPicture(name, &dib));
    if (want.w) {
      EXPECT_EQ(dib.GetWidth(), want.w);
    }
    if (want.h) {
      EXPECT_EQ(dib.GetHeight(), want.h);
    }
  }

  const CSkinItem* Find(const char* id) const {
    for (int i = 0; i < package().GetItemCount(); ++i)
      if (Utf8(package().GetItem(i)->m_szId) == id) return package().GetItem(i);
    return nullptr;
  }

  // A strip of four quarters whose fourth is the shape: magenta in the corner that the
  // rounded button leaves out, not in its middle.
  void ExpectButton(const CSkinButtonItem& b, Size quarter) {
    CDibImage strip;
    ASSERT_TRUE(LoadPicture(b.m_szImage, &strip)) << Utf8(b.m_szImage);
    EXPECT_EQ(strip.GetWidth(), 4 * quarter.w);
    EXPECT_EQ(strip.GetHeight(), quarter.h);
    EXPECT_EQ(Pixel(strip, 3 * quarter.w, 0), kKey);
    EXPECT_NE(Pixel(strip, 3 * quarter.w + quarter.w / 2, quarter.h / 2), kKey);
    EXPECT_NE(Pixel(strip, quarter.w / 2, quarter.h / 2), kKey);
  }

  void ExpectSlider(const CSkinSliderItem& s, Size track) {
    ExpectSize(s.m_szBarImage, track, "track");
    ExpectSize(s.m_szFillImage, track, "fill");
    // A thumb is a strip of square quarters as high as the track; the loading bar has none.
    if (s.m_szThumbImage[0]) ExpectSize(s.m_szThumbImage, {4 * track.h, track.h}, "thumb");
  }

  // The list's scroll bar stands at its right + 9, top + 7 with the track's size: it
  // must fit on the page.
  void ExpectList(const CSkinListCtrlItem& l, Size selection) {
    ExpectSize(l.m_szActivedItemImage, selection, "selection");
    CDibImage track;
    ASSERT_TRUE(LoadPicture(l.m_szBarImage, &track));
    EXPECT_LE(l.m_rcPosition.right + 9 + track.GetWidth(), 480);
    EXPECT_LE(l.m_rcPosition.top + 7 + track.GetHeight(), l.m_rcPosition.bottom);
    for (const WCHAR* piece : {l.m_szThumbImage, l.m_szThumbUpImage, l.m_szThumbDownImage, l.m_szThumbBlebImage})
      ExpectSize(piece, {track.GetWidth() - 2, 0}, "thumb piece");
    ExpectSize(l.m_szFillImage, {}, "spare");
    EXPECT_NE(l.m_crFocusColor, SKIN_COLOR_NONE);
  }

  // The fill is twice the gauge: the level picture, then the charging picture. Value 255
  // draws the fill's last (fill width) columns at the left edge: that is the charging
  // picture, in place, only when the margins leave the fill the whole gauge's width.
  void ExpectLevelBar(const CSkinBitmapItem& b, Size gauge) {
    ExpectSize(b.m_szImage, gauge, "background");
    ExpectSize(b.m_szMainImage, {2 * gauge.w, gauge.h}, "fill");
    EXPECT_EQ(b.m_rcMargin.left, 0);
    EXPECT_EQ(b.m_rcMargin.right, 0);
  }

  void ExpectBound(const Bound& bound) {
    SCOPED_TRACE(bound.id);
    const CSkinItem* item = Find(bound.id);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->GetType(), bound.kind);
    const RECT& r = item->m_rcPosition;
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 480 && r.bottom <= 272 && r.left < r.right && r.top < r.bottom);
    switch (bound.kind) {
      case SKIN_ITEM_BUTTON:
        ExpectButton(*static_cast<const CSkinButtonItem*>(item), bound.picture);
        break;
      case SKIN_ITEM_SLIDER:
        ExpectSlider(*static_cast<const CSkinSliderItem*>(item), bound.picture);
        break;
      case SKIN_ITEM_LISTCTRL:
        ExpectList(*static_cast<const CSkinListCtrlItem*>(item), bound.picture);
        break;
      case SKIN_ITEM_BITMAP:
        ExpectLevelBar(*static_cast<const CSkinBitmapItem*>(item), bound.picture);
        break;
      default:
        break;
    }
  }

  void ExpectSet(const std::string& hexId) {
    for (const Page& page : Pages()) {
      SCOPED_TRACE(hexId + " " + Utf8(page.valueName));
      Fresh();
      ASSERT_TRUE(LoadPage(hexId, page));
      EXPECT_EQ(package().m_rcMain.right - package().m_rcMain.left, page.background.w);
      EXPECT_EQ(package().m_rcMain.bottom - package().m_rcMain.top, page.background.h);
      EXPECT_EQ(package().m_rcMain.bottom, 272);
      ExpectSize(package().m_szMainImage, page.background, "background");
      for (const Bound& bound : page.bound) ExpectBound(bound);
    }
  }

  // Each page loads into a package of its own, as the program's page loads do.
  void Fresh() { holder_ = std::make_unique<CSkinPackageEx>(); }

  CSkinPackageEx& package() const { return *holder_; }

  std::unique_ptr<CSkinPackageEx> holder_ = std::make_unique<CSkinPackageEx>();
};

// Every registered id names a set whose four pages load completely: the folder set under
// the even ids, the package under the odd ones, on the device's screen and on a wider one.
TEST_F(DuxSkinsTest, EveryRegisteredSetLoadsEveryPageWithItsBoundControls) {
  EXPECT_EQ(ReadHkcuDword(u"Software\\DUX", u"CurrentSkinID", 99), 0u);
  for (int width : {480, 800}) {
    plat::gdi::Screen::Current().Resize(width, 272);
    for (const char* id : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b"}) {
      SCOPED_TRACE("width " + std::to_string(width));
      ExpectSet(id);
    }
  }
}

TEST_F(DuxSkinsTest, FolderSetAndPackageSetAlternate) {
  EXPECT_EQ(Utf8(Value(SetKey("0"), u"SkinPath").c_str()), "skins\\day\\");
  EXPECT_EQ(Utf8(Value(SetKey("1"), u"SkinPath").c_str()), "skins\\night.zip");
  EXPECT_EQ(Value(SetKey("a"), u"SkinPath"), Value(SetKey("0"), u"SkinPath"));
  EXPECT_EQ(Value(SetKey("b"), u"SkinPath"), Value(SetKey("1"), u"SkinPath"));
}

// The package's 480-pixel twins place the page buttons on the other side: a screen of
// exactly 480 pixels reads them, any other width the plain descriptions.
TEST_F(DuxSkinsTest, PackageTwinIsReadOnlyOnA480PixelScreen) {
  const struct {
    const char* set;
    int width;
    LONG upLeft;
    const char* background;
  } cases[] = {
      {"1", 480, 6, "wide\\browser_bg.bmp"},
      {"1", 800, 432, "browser_bg.bmp"},
      {"1", 320, 432, "browser_bg.bmp"},
      {"0", 480, 432, nullptr},  // a folder has no twins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " at " + std::to_string(c.width));
    plat::gdi::Screen::Current().Resize(c.width, 272);
    CSkinPackageEx package;
    CSkinLoaderEx loader;
    ASSERT_TRUE(loader.Load(&package, Value(SetKey(c.set), u"SkinPath").c_str(), u"browser.xml"));
    bool found = false;
    for (int i = 0; i < package.GetItemCount(); ++i)
      if (Utf8(package.GetItem(i)->m_szId) == "browser_up") {
        EXPECT_EQ(package.GetItem(i)->m_rcPosition.left, c.upLeft);
        found = true;
      }
    EXPECT_TRUE(found);
    if (c.background) {
      EXPECT_EQ(Utf8(package.m_szMainImage), c.background);
    }
  }
}

// The texts the program looks up by name, from the browser and play pages of each set;
// the two sets word them differently, and a failure reads on two lines.
TEST_F(DuxSkinsTest, ScreenTextsComeFromEachSet) {
  const char16_t* keys[] = {u"MyVideos", u"NoVideos", u"NoMediaLoaded", u"LOADING", u"RESUMING", u"MSG_FAIL"};
  std::map<std::u16string, std::string> first;
  for (const char* id : {"0", "1"}) {
    SCOPED_TRACE(id);
    g_SkinStringTable.RemoveAll();
    ASSERT_TRUE(LoadPage(id, Pages()[0]));
    Fresh();
    ASSERT_TRUE(LoadPage(id, Pages()[1]));
    for (const char16_t* key : keys) {
      CString value;
      ASSERT_TRUE(g_SkinStringTable.Lookup(key, value)) << Utf8(key);
      EXPECT_FALSE(Utf8(value).empty());
      if (first.count(key)) {
        EXPECT_NE(first[key], Utf8(value)) << Utf8(key);
      }
      first[key] = Utf8(value);
    }
    CString fail;
    g_SkinStringTable.Lookup(u"MSG_FAIL", fail);
    EXPECT_NE(Utf8(fail).find("\r\n"), std::string::npos);
  }
}

}  // namespace
