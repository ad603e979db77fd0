// The video player's skin loader: where a page's description comes from (archive or
// folder, the "4" twin on 480-pixel screens), what it must hold, the records it yields
// in file order, the screen texts and key maps, and the failure message of a page load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdi/screen.h"
#include "page_build.h"
#include "skin_loader_ex.h"
#include "testing/device_test.h"
#include "tests/skin_text_writer.h"
#include "tests/zip_writer.h"

namespace {

using plat::testing::DeviceTest;
using skinfx::Description;
using skinfx::DescriptionFile;
using skinfx::Utf16File;

// Converts to UTF-8 so that expectations can be written as narrow string literals.
std::string Utf8(const WCHAR* s) { return plat::ToUtf8(s); }

// A description whose only control is a button with this id, to tell files apart.
std::string Marked(const std::string& id) { return DescriptionFile("  <button id=\"" + id + "\"/>\n"); }

// An empty string is what a load that left no records reads as, which the case tables use for a
// failed load.
std::string FirstId(const CSkinPackageEx& p) { return p.GetItemCount() > 0 ? Utf8(p.GetItem(0)->m_szId) : ""; }

class SkinLoaderExTest : public DeviceTest {
 protected:
  // The string table is global and outlives a test, so it is emptied first; the 480-pixel width
  // makes every archive load look for the "4" twin unless a test resizes.
  void SetUp() override {
    DeviceTest::SetUp();
    g_SkinStringTable.RemoveAll();
    plat::gdi::Screen::Current().Resize(480, 272);
  }
  // Skin files live below the program folder (\ResidentFlash\test\).
  void WriteSkinFile(const std::string& relative, const std::string& bytes) {
    // The host path uses forward slashes; the loader reaches the same file through the program
    // folder, which is why expected folder image paths start with \ResidentFlash\test\.
    WriteHostFile("ResidentFlash/test/" + relative, bytes);
  }
  // A fresh loader for each call but the same package_, so a test can load twice into one package.
  BOOL Load(LPCWSTR skinPath, LPCWSTR member) { return CSkinLoaderEx().Load(&package_, skinPath, member); }
  // Loads a folder description with this text.
  BOOL LoadText(const std::string& fileBytes) {
    WriteSkinFile("skin/page.xml", fileBytes);
    // The trailing backslash makes this a folder load.
    return Load(u"skin\\", u"page.xml");
  }

  CSkinPackageEx package_;
};

TEST_F(SkinLoaderExTest, PicksTheDescriptionByPackageFormAndScreenWidth) {
  using zipfx::Deflated;
  using zipfx::Stored;
  // The twin is stored as BROWSER.XML4 and still expected to be found, so member lookup ignores
  // case.
  WriteSkinFile("skins/both.zip", zipfx::Build({Stored("browser.xml", Marked("plain")),
                                                Deflated("BROWSER.XML4", Marked("four"))}));
  WriteSkinFile("skins/plain.zip", zipfx::Build({Deflated("browser.xml", Marked("plain"))}));
  WriteSkinFile("skins/folder/browser.xml", Marked("plain"));
  WriteSkinFile("skins/folder/browser.xml4", Marked("four"));
  WriteSkinFile("browser.xml", Marked("program folder"));
  WriteHostFile("Storage/skin.zip", zipfx::Build({Stored("browser.xml", Marked("absolute"))}));
  struct Case {
    int width;
    const char16_t* path;
    const char* expected;  // the first record's id; "" for a failed load
  } cases[] = {
      {480, u"skins\\both.zip", "four"},
      {800, u"skins\\both.zip", "plain"},
      {481, u"skins\\both.zip", "plain"},
      {480, u"skins\\plain.zip", "plain"},
      {480, u"skins\\folder\\", "plain"},  // a folder has no "4" twin
      {480, u"", "program folder"},        // an empty path is the program folder, read as a folder
      {480, u"\\Storage\\skin.zip", "absolute"},
      {480, u"skins\\folder", ""},  // no trailing backslash: read as an archive, which it is not
      {480, u"skins\\missing.zip", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << Utf8(c.path));
    // Each case sets its own width, since the twin is chosen from the screen width at the moment
    // of the load.
    plat::gdi::Screen::Current().Resize(c.width, 272);
    CSkinPackageEx package;
    // An empty expected id turns into an expected failure through *c.expected != 0.
    EXPECT_EQ(CSkinLoaderEx().Load(&package, c.path, u"browser.xml"), *c.expected != 0);
    EXPECT_EQ(FirstId(package), c.expected);
  }
}

TEST_F(SkinLoaderExTest, TheRootVersionWindowAndMainDecideWhetherADescriptionLoads) {
  const std::string button = "  <button id=\"b\"/>\n";
  // version is what the package holds after the load: 0 when the root did not match or had no
  // version, the read number even when it is not 1.
  struct Case {
    const char* what;
    std::string text;
    bool loads;
    int version;
  } cases[] = {
      {"version 1", Description(button), true, 1},
      {"upper-case root", Description(button, "version=\"1\"", "PLAYER_SKIN"), true, 1},
      {"version 2", Description(button, "version=\"2\""), false, 2},
      {"no version", Description(button, ""), false, 0},
      {"other root", Description(button, "version=\"1\"", "skin"), false, 0},
      {"no player_window", "<player_skin version=\"1\"><main image=\"a\"/></player_skin>", false, 1},
      {"no main", "<player_skin version=\"1\"><player_window><button id=\"b\"/></player_window></player_skin>",
       false, 1},
      {"main without image", "<player_skin version=\"1\"><player_window><main/></player_window></player_skin>",
       false, 1},
      {"main with an empty image",
       "<player_skin version=\"1\"><player_window><main image=\"\"/><button/></player_window></player_skin>", true, 1},
      {"not XML at all", "\x01\x02 garbage <<<", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSkinPackageEx package;
    WriteSkinFile("skin/page.xml", Utf16File(c.text));
    EXPECT_EQ(CSkinLoaderEx().Load(&package, u"skin\\", u"page.xml"), c.loads);
    EXPECT_EQ(package.m_nVersion, c.version);
    // A description that loads yields just its one button, and a failed one none, because failure
    // clears the records.
    EXPECT_EQ(package.GetItemCount(), c.loads ? 1 : 0);
  }
}

TEST_F(SkinLoaderExTest, AFailedParseClearsThePackageButKeepsVersionAndMainImage) {
  ASSERT_TRUE(LoadText(DescriptionFile("<button id=\"b\"/><label id=\"l\"/>")));
  ASSERT_EQ(package_.GetItemCount(), 2);
  // Version 2 fails after m_nVersion is set and before ParseWindow runs, so Clear empties records,
  // rectangle and colour while the first load's main image stays.
  EXPECT_FALSE(LoadText(Utf16File(Description("<button/>", "version=\"2\""))));
  EXPECT_EQ(package_.GetItemCount(), 0);
  EXPECT_EQ(package_.m_crTransparent, SKIN_COLOR_NONE);
  EXPECT_EQ(package_.m_rcMain.right, 0);
  EXPECT_EQ(package_.m_nVersion, 2);
  EXPECT_EQ(Utf8(package_.m_szMainImage), "\\ResidentFlash\\test\\skin\\bg.bmp");
}

TEST_F(SkinLoaderExTest, ElementsAfterMainBecomeRecordsInFileOrder) {
  // The label before main is ignored, BUTTON matches, attributes a parser does not read
  // (main_image and margin on a button) are dropped, misc other, misc without id and unknown add
  // nothing, and the repeated play button is kept.
  ASSERT_TRUE(LoadText(Utf16File(
      "<player_skin version=\"1\"><player_window>"
      "<label id=\"before\"/>"
      "<main image=\"img\\bg.bmp\" transparent_color=\"#102030\" position=\"0,0,480,272\"/>"
      "<BUTTON id=\"play\" position=\"1,2,3,4\" image=\"img\\play.bmp\" main_image=\"x\" margin=\"9,9,9,9\"/>"
      "<slider id=\"pos\" position=\"5,6\" margin=\"1,2,3,4\" vert=\"TRUE\" thumb_image=\"t\" bar_image=\"\"/>"
      "<label id=\"time\" color=\"#0000FF\" value=\"00:00\" font_name=\"Face\" font_size=\"18\"/>"
      "<listctrl id=\"list\" focuscolor=\"#010203\" font_size=\"-3\" thumbup_image=\"u\" activeditem_image=\"a\"/>"
      "<bitmap id=\"battery\" margin=\"3,3,3,3\" image=\"b\" main_image=\"f\"/>"
      "<misc id=\"Overlay\" alpha_range=\"10,20,30,40\" step=\"5\" main_hide=\"1\"/>"
      "<misc id=\"KeyMap\" PLAY=\"A\"/>"
      "<misc id=\"UsedString\" Playing=\"now\"/>"
      "<misc id=\"other\"/><misc/><unknown id=\"u\"/>"
      "<button id=\"play\"/>"
      "</player_window></player_skin>")));
  const struct {
    int type;
    const char* id;
  } expected[] = {{SKIN_ITEM_BUTTON, "play"},   {SKIN_ITEM_SLIDER, "pos"},    {SKIN_ITEM_LABEL, "time"},
                  {SKIN_ITEM_LISTCTRL, "list"}, {SKIN_ITEM_BITMAP, "battery"}, {SKIN_ITEM_OVERLAY, "Overlay"},
                  {SKIN_ITEM_KEYMAP, "KeyMap"}, {SKIN_ITEM_BUTTON, "play"}};
  ASSERT_EQ(package_.GetItemCount(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < package_.GetItemCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(package_.GetItem(i)->GetType(), expected[i].type);
    EXPECT_EQ(Utf8(package_.GetItem(i)->m_szId), expected[i].id);
  }
  const std::string folder = "\\ResidentFlash\\test\\skin\\";
  EXPECT_EQ(Utf8(package_.m_szMainImage), folder + "img\\bg.bmp");
  // #102030 given as red, green, blue lands in COLORREF order with red in the low byte.
  EXPECT_EQ(package_.m_crTransparent, 0x302010u);

  auto* button = static_cast<CSkinButtonItem*>(package_.GetItem(0));
  EXPECT_EQ(button->m_rcPosition.right, 3);
  EXPECT_EQ(Utf8(button->m_szImage), folder + "img\\play.bmp");
  auto* slider = static_cast<CSkinSliderItem*>(package_.GetItem(1));
  // position gives only two numbers here, and the second becomes top.
  EXPECT_EQ(slider->m_rcPosition.top, 6);
  EXPECT_EQ(slider->m_rcMargin.bottom, 4);
  EXPECT_TRUE(slider->m_bVert);
  EXPECT_FALSE(slider->m_bDisplayOnly);
  EXPECT_EQ(Utf8(slider->m_szThumbImage), folder + "t");
  // An empty bar_image is skipped by ReadImage, so the slot keeps the empty string from Reset.
  EXPECT_EQ(Utf8(slider->m_szBarImage), "");
  auto* label = static_cast<CSkinLabelItem*>(package_.GetItem(2));
  EXPECT_EQ(label->m_crColor, 0xFF0000u);
  // No bkcolor attribute, so ReadColor leaves SKIN_COLOR_NONE.
  EXPECT_EQ(label->m_crBkColor, SKIN_COLOR_NONE);
  EXPECT_EQ(Utf8(label->m_szValue), "00:00");
  EXPECT_EQ(Utf8(label->m_szFontName), "Face");
  EXPECT_EQ(label->m_nFontSize, 18);
  auto* list = static_cast<CSkinListCtrlItem*>(package_.GetItem(3));
  EXPECT_EQ(list->m_crFocusColor, 0x030201u);
  // No color attribute: ReadColor replaces Reset's white with SKIN_COLOR_NONE.
  EXPECT_EQ(list->m_crColor, SKIN_COLOR_NONE);
  EXPECT_EQ(list->m_nFontSize, -3);
  EXPECT_EQ(Utf8(list->m_szThumbUpImage), folder + "u");
  EXPECT_EQ(Utf8(list->m_szActivedItemImage), folder + "a");
  EXPECT_EQ(Utf8(list->m_szThumbImage), "");
  auto* bitmap = static_cast<CSkinBitmapItem*>(package_.GetItem(4));
  EXPECT_EQ(bitmap->m_rcMargin.left, 3);
  EXPECT_EQ(Utf8(bitmap->m_szMainImage), folder + "f");
  auto* overlay = static_cast<CSkinOverlayItem*>(package_.GetItem(5));
  EXPECT_EQ(overlay->m_rcPosition.left, 10);
  // step replaces the second number of alpha_range, 20, with 5.
  EXPECT_EQ(overlay->m_rcPosition.top, 5);
  EXPECT_EQ(overlay->m_rcPosition.bottom, 40);
  EXPECT_EQ(overlay->m_nMainHide, 1);
  // vol_hide is missing, so ReadInt gives 0.
  EXPECT_EQ(overlay->m_nVolHide, 0);
}

TEST_F(SkinLoaderExTest, ImagesInAnArchiveAreMemberNames) {
  WriteSkinFile("skins/a.zip", zipfx::Build({zipfx::Stored(
                                   "page.xml", Utf16File("<player_skin version=\"1\"><player_window>"
                                                         "<main image=\"img\\bg.bmp\"/><button image=\"img\\p.bmp\"/>"
                                                         "</player_window></player_skin>"))}));
  ASSERT_TRUE(Load(u"skins\\a.zip", u"page.xml"));
  // No folder prefix in an archive: the value is the member name exactly as written.
  EXPECT_EQ(Utf8(package_.m_szMainImage), "img\\bg.bmp");
  EXPECT_EQ(Utf8(static_cast<CSkinButtonItem*>(package_.GetItem(0))->m_szImage), "img\\p.bmp");
  // The archive stays open for the page's bitmaps while the package lives.
  EXPECT_GE(package_.m_Reader.FindEntry("PAGE.XML"), 0);
}

TEST_F(SkinLoaderExTest, UsedStringTakesEveryNonEmptyEntryAfterTheFirstWithLineBreaks) {
  // Empty has no value, Skipped is its element's first attribute, and id written second is taken
  // as an entry; both elements match UsedString in any case.
  ASSERT_TRUE(LoadText(DescriptionFile(
      "<misc id=\"UsedString\" MyVideos=\"My\\r\\nVideos\" Empty=\"\" Twice=\"a\\r\\n\\r\\nb\" Half=\"a\\rb\\n\"/>"
      "<misc Skipped=\"first\" id=\"usedstring\" NoVideos=\"none\"/>")));
  const struct {
    const char16_t* key;
    const char16_t* value;  // nullptr: not stored
  } cases[] = {
      {u"MyVideos", u"My\r\nVideos"}, {u"Twice", u"a\r\n\r\nb"}, {u"Half", u"a\\rb\\n"}, {u"Empty", nullptr},
      {u"NoVideos", u"none"},         {u"Skipped", nullptr},
      {u"id", u"usedstring"},  // written after another attribute, the id is an entry like any other
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.key));
    CString value;
    // Lookup must succeed exactly for the keys SetSkinString stored.
    ASSERT_EQ(g_SkinStringTable.Lookup(c.key, value), c.value != nullptr);
    if (c.value) {
      EXPECT_EQ(Utf8(value), Utf8(c.value));
    }
  }
  // UsedString elements only fill the string table and add no record.
  EXPECT_EQ(package_.GetItemCount(), 0);
}

TEST_F(SkinLoaderExTest, KeyMapMapsNamedKeysToNumbersOrCharacterCodes) {
  // esc="5" is one character and maps to its code '5'; prev is empty, vkey has no number, Other
  // names no key, and STOP after stop replaces 7 with 18.
  ASSERT_TRUE(LoadText(DescriptionFile("<misc id=\"KeyMap\" vkey13=\"27\" PLAY=\"A\" esc=\"5\" Next=\"100\" "
                                       "prev=\"\" vkey=\"9\" VKEY40=\"-2\" Other=\"1\" stop=\"7\" STOP=\"18\"/>")));
  ASSERT_EQ(package_.GetItemCount(), 1);
  auto* keys = static_cast<CSkinKeyMapItem*>(package_.GetItem(0));
  EXPECT_EQ(keys->GetType(), SKIN_ITEM_KEYMAP);
  const struct {
    int key;
    int value;  // -1: not mapped
  } cases[] = {{13, 27}, {179, 'A'}, {27, '5'}, {176, 100}, {177, -1}, {40, -2}, {178, 18}, {9, -1}, {0, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    int value = -1;
    EXPECT_EQ(keys->m_mapKeys.Lookup(c.key, value), c.value != -1);
    if (c.value != -1) {
      EXPECT_EQ(value, c.value);
    }
  }
  // vkey13, PLAY, esc, Next, VKEY40 and STOP: six keys, the repeated stop counted once.
  EXPECT_EQ(keys->m_mapKeys.GetCount(), 6);
}

TEST_F(SkinLoaderExTest, TheTextEndsAtItsLastWholeUnit) {
  // Appending to a whole description: an odd '<' leaves a half unit that is dropped, and a zero
  // unit ends the text before <broken. One, two or three bytes hold no text unit and parse to
  // nothing; an empty file fails in ReadFromFolder.
  const std::string whole = DescriptionFile("<button id=\"b\"/>");
  struct Case {
    const char* what;
    std::string bytes;
    bool loads;
  } cases[] = {
      {"odd length: the last byte is dropped", whole + "<", true},
      {"a NUL unit ends the text", whole + std::string("\0\0<broken", 10), true},
      {"one byte", "\xFF", false},
      {"byte-order mark only", "\xFF\xFE", false},
      {"three bytes", "\xFF\xFE<", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoadText(c.bytes), c.loads);
  }
}

TEST_F(SkinLoaderExTest, OverLongValuesAreCutToTheirFields) {
  // 400 characters exceed each of the id, face, value and path fields.
  const std::string longText(400, 'x');
  ASSERT_TRUE(LoadText(DescriptionFile("<label id=\"" + longText + "\" font_name=\"" + longText + "\" value=\"" +
                                       longText + "\"/><button image=\"" + longText + "\"/>")));
  auto* label = static_cast<CSkinLabelItem*>(package_.GetItem(0));
  EXPECT_EQ(Utf8(label->m_szId), std::string(SKIN_ID_CHARS - 1, 'x'));
  EXPECT_EQ(Utf8(label->m_szFontName).size(), SKIN_FACE_CHARS - 1u);
  EXPECT_EQ(Utf8(label->m_szValue).size(), SKIN_ID_CHARS - 1u);
  EXPECT_EQ(Utf8(static_cast<CSkinButtonItem*>(package_.GetItem(1))->m_szImage).size(), SKIN_PATH_CHARS - 1u);
}

TEST_F(SkinLoaderExTest, AnOverLongMemberNameFailsInsteadOfOverflowing) {
  // 259 characters fit the name buffer, but not with the "4" appended.
  const std::string name(259, 'n');
  WriteSkinFile("skins/a.zip", zipfx::Build({zipfx::Stored(name, Marked("long"))}));
  // The name fills the buffer, so the twin lookup is skipped even at 480 pixels and the plain
  // member is read.
  ASSERT_TRUE(Load(u"skins\\a.zip", plat::FromUtf8(name).c_str()));
  EXPECT_EQ(FirstId(package_), "long");
  CSkinPackageEx other;
  // One character more fails Load's length check before the archive is opened.
  EXPECT_FALSE(CSkinLoaderEx().Load(&other, u"skins\\a.zip", plat::FromUtf8(name + "n").c_str()));
}

// ---- Page loads ------------------------------------------------------------------------------------

class PageLoadTest : public SkinLoaderExTest {
 protected:
  // Loads the page skin as page building does, with a stand-in for the control builder
  // that notes what it was given while the package lived.
  BOOL LoadPage(LPCWSTR skinPath, LPCWSTR member) {
    // Reset per call so each load's count of apply calls starts at zero.
    applied_ = 0;
    return LoadPageSkin(skinPath, member, [this](CSkinPackageEx& package) {
      ++applied_;
      itemsSeen_ = package.GetItemCount();
      // Read inside apply because the package, and with it the open archive, is destroyed when
      // LoadPageSkin returns.
      archiveOpen_ = package.m_Reader.GetEntryCount() > 0;
    });
  }
  size_t FailureBoxes() {
    size_t n = 0;
    // Counts journaled message boxes carrying the failure text, so other boxes do not count.
    for (const auto& box : journal().Entries("msgbox")) n += box.Str("text") == "LoadSkinPackage Failed";
    return n;
  }

  int applied_ = 0;
  int itemsSeen_ = 0;
  bool archiveOpen_ = false;
};

TEST_F(PageLoadTest, AGoodPackageIsHandedOnWhileItsArchiveIsOpen) {
  WriteSkinFile("skins/a.zip", zipfx::Build({zipfx::Deflated("img/bg.bmp", "BM"),
                                             zipfx::Deflated("browser.xml", Marked("b"))}));
  // The archive holds a bitmap besides the description, and the package handed on must still have
  // it open.
  EXPECT_TRUE(LoadPage(u"skins\\a.zip", u"browser.xml"));
  EXPECT_EQ(applied_, 1);
  EXPECT_EQ(itemsSeen_, 1);
  EXPECT_TRUE(archiveOpen_);
  EXPECT_EQ(FailureBoxes(), 0u);
}

TEST_F(PageLoadTest, EveryBrokenPackageShowsTheFailureAndBuildsNothing) {
  using namespace zipfx;
  const std::string page = Marked("b");
  // Each helper starts from a readable archive and applies one change, so a case differs in
  // exactly one thing.
  auto member = [&](auto change) {
    Member m = Deflated("browser.xml", page);
    change(m);
    return Build({m});
  };
  auto archive = [&](auto change) {
    Archive a;
    a.members = {Stored("browser.xml", page)};
    change(a);
    return Build(a);
  };
  struct Case {
    const char* what;
    std::string archive;
  } cases[] = {
      {"archive comment", archive([](Archive& a) { a.comment = "comment"; })},
      {"data descriptor", member([](Member& m) { m.dataDescriptor = true; })},
      {"method 12", member([](Member& m) { m.method = 12; })},
      {"bad local signature", member([](Member& m) { m.localSignature = 0; })},
      {"bad central signature", member([](Member& m) { m.centralSignature = 0; })},
      {"empty archive", Build(std::vector<Member>{})},
      {"directory larger than the file", archive([](Archive& a) { a.directorySizeDelta = 5000; })},
      {"truncated member", Build({[&] {
         Member m = Stored("browser.xml", page);
         m.missingBytes = 4000;
         return m;
       }()})},
      {"uncompressed size 0xFFFFFFFE", member([](Member& m) { m.declaredSize = 0xFFFFFFFEu; })},
      {"uncompressed size 0x7FFFFFFF", member([](Member& m) { m.declaredSize = 0x7FFFFFFFu; })},
      {"member of size 0", Build({Stored("browser.xml", "")})},
      {"one-byte member", Build({Stored("browser.xml", "\xFF")})},
      {"member missing", Build({Stored("control.xml", page)})},
      {"version 2", Build({Stored("browser.xml", Utf16File(Description("", "version=\"2\"")))})},
      {"not a ZIP at all", page},
  };
  // The journal is not emptied between cases, so the expected count of failure boxes grows by one
  // per case.
  size_t boxes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSkinFile("skins/bad.zip", c.archive);
    EXPECT_FALSE(LoadPage(u"skins\\bad.zip", u"browser.xml"));
    EXPECT_EQ(applied_, 0);
    EXPECT_EQ(FailureBoxes(), ++boxes);
  }
}

TEST_F(PageLoadTest, PageLoadsGoThroughTheSameFailureReport) {
  PageBuildContext context;
  WriteSkinFile("skins/a.zip", zipfx::Build({zipfx::Stored("browser.xml", Marked("b"))}));
  // Both page loads go through LoadPageSkin and return TRUE on a good load whatever FindPage
  // finds.
  EXPECT_TRUE(LoadPagePackage(context, u"browser", u"skins\\a.zip", u"browser.xml"));
  EXPECT_TRUE(ReloadPagePackage(context, u"browser", u"skins\\a.zip", u"browser.xml", TRUE));
  EXPECT_EQ(FailureBoxes(), 0u);
  // A member the archive lacks fails and shows the box once.
  EXPECT_FALSE(LoadPagePackage(context, u"browser", u"skins\\a.zip", u"control.xml"));
  // An empty path and member fail as well, taking the count of failure boxes to two.
  EXPECT_FALSE(ReloadPagePackage(context, u"play", u"", u"", FALSE));
  EXPECT_EQ(FailureBoxes(), 2u);
}

}  // namespace
