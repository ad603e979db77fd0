// The skin description loader: value formats, the description's structure, the misc
// records, the file name it forms, and the registry readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "skin_package.h"
#include "testing/device_test.h"
#include "xml_additions.h"

namespace {

using plat::testing::DeviceTest;

// A skin file as the device holds it: UTF-16LE after a byte-order mark.
std::string Utf16File(const std::u16string& text, bool bom = true) {
  std::string out;
  if (bom) out += "\xFF\xFE";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

std::u16string Description(const std::u16string& windowBody, const std::u16string& version = u"1") {
  return u"<?xml version=\"1.0\"?>\n<player_skin version=\"" + version + u"\">\n<player_window>\n" + windowBody +
         u"\n</player_window>\n</player_skin>\n";
}

// Elements nested `depth` levels deep.
std::u16string Nested(int depth) {
  std::u16string open, close;
  for (int i = 0; i < depth; ++i) {
    open += u"<a>";
    close += u"</a>";
  }
  return open + close;
}

const std::u16string kMain = u"<main image=\"bg.bmp\" transparent_color=\"#FFFFFF\" position=\"0,0,480,272\"/>";

std::string Utf8(const WCHAR* s) { return plat::ToUtf8(s); }

// The records of a package by id text (ids are unique in these fixtures).
std::map<std::string, CSkinElement*> Records(const CSkinPackage& p) {
  std::map<std::string, CSkinElement*> out;
  POSITION pos = p.m_mapElements.GetStartPosition();
  while (pos) {
    void* key = nullptr;
    void* value = nullptr;
    p.m_mapElements.GetNextAssoc(pos, key, value);
    auto* e = static_cast<CSkinElement*>(value);
    out[Utf8(e->m_szId)] = e;
  }
  return out;
}

class SkinLoaderTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    g_SkinStringTable.RemoveAll();
    ResetKeyCommandTable();
  }
  void TearDown() override {
    g_SkinStringTable.RemoveAll();
    ResetKeyCommandTable();
    DeviceTest::TearDown();
  }
  // Writes a description below the program folder (\ResidentFlash\test\).
  void WriteSkin(const std::string& relative, const std::string& bytes) {
    WriteHostFile("ResidentFlash/test/" + relative, bytes);
  }
  BOOL LoadBody(const std::u16string& body, const std::u16string& version = u"1") {
    WriteSkin("skins/s.xml", Utf16File(Description(body, version)));
    package.Clear();
    return CSkinLoader().Load(&package, u"skins\\s.xml");
  }
  std::string Folder() const { return "\\ResidentFlash\\test\\skins\\"; }

  CSkinPackage package;
};

// ---- Value formats --------------------------------------------------------------------------

TEST(SkinValues, Colours) {
  struct Case {
    const char16_t* text;
    COLORREF want;
  } cases[] = {
      {u"#FFFFFF", 0xFFFFFF},           {u"#102030", 0x302010},        {u"#fff", SKIN_COLOR_NONE},
      {nullptr, SKIN_COLOR_NONE},       {u"FFFFFF", SKIN_COLOR_NONE},  {u"", SKIN_COLOR_NONE},
      {u"#0a0B0c", 0x0C0B0A},           {u"#12 34 56", 0x563412},      {u"#zz0000", SKIN_COLOR_NONE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseSkinColor(c.text, SKIN_COLOR_NONE), c.want) << (c.text ? plat::ToUtf8(c.text) : "NULL");
  }
}

TEST(SkinValues, Rectangles) {
  struct Case {
    const char16_t* text;
    RECT want;
  } cases[] = {
      {u"10,20", {10, 20, 0, 0}},         {u"180,178,116,56", {180, 178, 116, 56}},
      {nullptr, {0, 0, 0, 0}},            {u"", {0, 0, 0, 0}},
      {u"-5, 6,7 ,8", {-5, 6, 7, 0}},     {u"a,1,2,3", {0, 0, 0, 0}},
      {u"1,2,3,4,5", {1, 2, 3, 4}},       {u"99999999999,1", {0x7FFFFFFF, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    RECT r{9, 9, 9, 9};
    ParseSkinRect(c.text, &r);
    const std::string what = c.text ? plat::ToUtf8(c.text) : "NULL";
    EXPECT_EQ(r.left, c.want.left) << what;
    EXPECT_EQ(r.top, c.want.top) << what;
    EXPECT_EQ(r.right, c.want.right) << what;
    EXPECT_EQ(r.bottom, c.want.bottom) << what;
  }
}

TEST(SkinValues, Numbers) {
  EXPECT_EQ(ParseDecimal(u"27"), 27u);
  EXPECT_EQ(ParseDecimal(u""), 0u);
  EXPECT_EQ(ParseDecimal(u"1a"), 59u);  // no check for non-digits: 1 * 10 + ('a' - '0')
  EXPECT_EQ(ParseSkinInt(u"  -12x"), -12);
  EXPECT_EQ(ParseSkinInt(u"x"), 0);
  EXPECT_EQ(ParseSkinInt(nullptr), 0);
}

TEST(SkinValues, SplitSkinPath) {
  struct Case {
    const char16_t* path;
    const char* folder;
    const char* name;
    const char* folderOnly;
  } cases[] = {
      {u"\\A\\skins\\orb_main_Skin.abc", "\\A\\skins\\", "orb_main_Skin", "\\A\\skins"},
      {u"\\A\\skins\\main", "\\A\\skins\\", "main", "\\A\\skins"},
      {u"\\A\\x.y\\b.c.xml", "\\A\\x.y\\", "b.c", "\\A\\x.y"},
      {u"plain.xml", "", "plain", ""},
  };
  for (const Case& c : cases) {
    WCHAR folder[SKIN_PATH_CHARS], name[SKIN_PATH_CHARS], folderOnly[SKIN_PATH_CHARS];
    SplitSkinPath(c.path, folder, name);
    SplitSkinPath(c.path, folderOnly, nullptr);
    EXPECT_EQ(Utf8(folder), c.folder);
    EXPECT_EQ(Utf8(name), c.name);
    EXPECT_EQ(Utf8(folderOnly), c.folderOnly);
  }
}

// ---- The description -------------------------------------------------------------------------

TEST_F(SkinLoaderTest, ReadsTheWindowAndItsRecords) {
  ASSERT_TRUE(LoadBody(u"<label id=\"early\" position=\"1,1,2,2\"/>\n" + kMain +
                       u"\n<button id=\"play\" position=\"180,178,116,56\" image=\"play.bmp\" main_image=\"\" "
                       u"margin=\"1,2,3,4\"/>"
                       u"\n<slider id=\"position\" position=\"10,20\" vert=\"TRUE\" thumb_image=\"\" "
                       u"bar_image=\"bar.bmp\" fill_image=\"fill.bmp\"/>"
                       u"\n<LABEL id=\"time\" color=\"#ff0000\" font_name=\"Arial\" font_size=\"18\"/>"
                       u"\n<picture id=\"unknown\"/>"
                       u"\n<misc id=\"Overlay\" alpha_range=\"1,2,3,4\" step=\"9\" main_hide=\"5\"/>"
                       u"\n<misc position=\"no id\"/>"));
  EXPECT_EQ(package.m_nVersion, 1);
  EXPECT_EQ(Utf8(package.m_szMainImage), Folder() + "bg.bmp");
  EXPECT_EQ(package.m_crTransparent, 0xFFFFFFu);
  EXPECT_EQ(package.m_rcMain.right, 480);
  EXPECT_EQ(package.m_rcMain.bottom, 272);

  auto records = Records(package);
  // The label before main is passed over, as are unknown tags and misc without id.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records.count("early"), 0u);

  auto* play = static_cast<CSkinButtonElement*>(records.at("play"));
  ASSERT_EQ(play->GetType(), SKIN_ELEMENT_BUTTON);
  EXPECT_EQ(play->m_rcPosition.left, 180);
  EXPECT_EQ(play->m_rcPosition.bottom, 56);
  EXPECT_EQ(Utf8(play->m_szImage), Folder() + "play.bmp");
  EXPECT_EQ(Utf8(play->m_szMainImage), "");  // an empty value stores nothing
  EXPECT_EQ(play->m_rcMargin.bottom, 4);

  auto* slider = static_cast<CSkinSliderElement*>(records.at("position"));
  ASSERT_EQ(slider->GetType(), SKIN_ELEMENT_SLIDER);
  EXPECT_TRUE(slider->m_bVert);
  EXPECT_EQ(slider->m_rcPosition.left, 10);
  EXPECT_EQ(slider->m_rcPosition.top, 20);
  EXPECT_EQ(slider->m_rcPosition.right, 0);
  EXPECT_EQ(Utf8(slider->m_szThumbImage), "");
  EXPECT_EQ(Utf8(slider->m_szFillImage), Folder() + "fill.bmp");

  auto* time = static_cast<CSkinLabelElement*>(records.at("time"));
  ASSERT_EQ(time->GetType(), SKIN_ELEMENT_LABEL);
  EXPECT_EQ(time->m_crColor, 0x0000FFu);
  EXPECT_EQ(time->m_crBkColor, SKIN_COLOR_NONE);
  EXPECT_EQ(Utf8(time->m_szFontName), "Arial");
  EXPECT_EQ(time->m_nFontSize, 18);

  auto* overlay = static_cast<CSkinOverlayElement*>(records.at("Overlay"));
  ASSERT_EQ(overlay->GetType(), SKIN_ELEMENT_OVERLAY);
  EXPECT_EQ(overlay->m_rcAlphaRange[0], 1);
  EXPECT_EQ(overlay->m_rcAlphaRange[1], 9);  // "step" replaces the second value
  EXPECT_EQ(overlay->m_rcAlphaRange[3], 4);
  EXPECT_EQ(overlay->m_nMainHide, 5);
}

// Descriptions that fail: the load returns FALSE and leaves the package cleared.
TEST_F(SkinLoaderTest, RefusedDescriptionsLeaveThePackageCleared) {
  struct Case {
    const char* what;
    std::u16string text;
  } cases[] = {
      {"version 2", Description(kMain + u"<button id=\"b\"/>", u"2")},
      {"no version", u"<player_skin><player_window>" + kMain + u"</player_window></player_skin>"},
      {"other root", u"<skin version=\"1\"><player_window>" + kMain + u"</player_window></skin>"},
      {"no main", Description(u"<button id=\"b\"/>")},
      {"main without image", Description(u"<main position=\"0,0,1,1\"/><button id=\"b\"/>")},
      {"no player_window", u"<player_skin version=\"1\">" + kMain + u"</player_skin>"},
  };
  for (const Case& c : cases) {
    // A package that holds the records of an earlier load.
    ASSERT_TRUE(LoadBody(kMain + u"<button id=\"old\"/>"));
    ASSERT_EQ(package.m_mapElements.GetCount(), 1);
    WriteSkin("skins/bad.xml", Utf16File(c.text));
    EXPECT_FALSE(CSkinLoader().Load(&package, u"skins\\bad.xml")) << c.what;
    EXPECT_EQ(package.m_mapElements.GetCount(), 0) << c.what;
    EXPECT_EQ(package.m_crTransparent, SKIN_COLOR_NONE) << c.what;
    EXPECT_EQ(package.m_rcMain.right, 0) << c.what;
  }
  ASSERT_TRUE(LoadBody(kMain));
  WriteSkin("skins/v2.xml", Utf16File(Description(kMain, u"2")));
  EXPECT_FALSE(CSkinLoader().Load(&package, u"skins\\v2.xml"));
  EXPECT_EQ(package.m_nVersion, 2);
}

TEST_F(SkinLoaderTest, OddLengthShowsDwLengthAndStillLoads) {
  std::string bytes = Utf16File(Description(kMain + u"<button id=\"b\"/>"));
  bytes += '\n';  // one stray byte
  WriteSkin("skins/odd.xml", bytes);
  EXPECT_TRUE(CSkinLoader().Load(&package, u"skins\\odd.xml"));
  auto boxes = journal().Entries("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Str("text"), "dwLength");
  EXPECT_EQ(package.m_mapElements.GetCount(), 1);

  // A one-byte file: odd, and nothing to parse past the first unit.
  WriteSkin("skins/one.xml", "<");
  EXPECT_FALSE(CSkinLoader().Load(&package, u"skins\\one.xml"));
  EXPECT_EQ(journal().Entries("msgbox").size(), 2u);
}

TEST_F(SkinLoaderTest, FilesThatCannotBeReadFailWithoutMessage) {
  WriteSkin("skins/empty.xml", "");
  EXPECT_FALSE(CSkinLoader().Load(&package, u"skins\\empty.xml"));
  EXPECT_FALSE(CSkinLoader().Load(&package, u"skins\\missing.xml"));
  // Without its byte-order mark the "<" is the unit skipped: not a description.
  WriteSkin("skins/nobom.xml", Utf16File(Description(kMain), false));
  EXPECT_FALSE(CSkinLoader().Load(&package, u"skins\\nobom.xml"));
  EXPECT_TRUE(journal().Entries("msgbox").empty());
}

TEST_F(SkinLoaderTest, CdataSectionsAreSkipped) {
  ASSERT_TRUE(LoadBody(kMain + u"<![CDATA[<button id=\"ghost\"/> & < ]]><button id=\"real\"/>"));
  auto records = Records(package);
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(records.count("real"), 1u);

  // An unterminated section runs to the end of the text: what follows it is not read.
  ASSERT_TRUE(LoadBody(kMain + u"<button id=\"before\"/><![CDATA[<button id=\"inside\"/>"));
  records = Records(package);
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(records.count("before"), 1u);
}

// Hostile descriptions are refused like any other unreadable one, quickly and without
// exhausting the reader's stack or the memory.
TEST_F(SkinLoaderTest, OverDeepOrOverlongDescriptionsAreRefused) {
  ASSERT_TRUE(LoadBody(kMain + u"<button id=\"old\"/>"));
  WriteSkin("skins/deep.xml", Utf16File(Description(kMain + Nested(50000))));
  EXPECT_FALSE(CSkinLoader().Load(&package, u"skins\\deep.xml"));
  EXPECT_EQ(package.m_mapElements.GetCount(), 0);

  // Self-closing elements do not nest, however many there are; the limit is on depth.
  std::u16string flat;
  for (int i = 0; i < 5000; ++i) flat += u"<button id=\"b\"/>";
  EXPECT_TRUE(LoadBody(kMain + flat));
  EXPECT_EQ(package.m_mapElements.GetCount(), 5000);
  // player_skin and player_window take two levels: nesting up to the limit loads.
  EXPECT_TRUE(LoadBody(kMain + Nested(kMaxSkinXmlDepth - 2)));
  EXPECT_FALSE(LoadBody(kMain + Nested(kMaxSkinXmlDepth - 1)));

  // Too long: refused before it is parsed (or even read), whatever it holds.
  std::u16string padded = Description(kMain + u"<button id=\"b\"/>");
  padded += std::u16string(kMaxSkinXmlUnits + 1 - padded.size(), u' ');
  WriteSkin("skins/long.xml", Utf16File(padded));
  EXPECT_FALSE(CSkinLoader().Load(&package, u"skins\\long.xml"));
  padded.pop_back();
  WriteSkin("skins/long.xml", Utf16File(padded));
  EXPECT_TRUE(CSkinLoader().Load(&package, u"skins\\long.xml"));
  EXPECT_TRUE(journal().Entries("msgbox").empty());
}

TEST_F(SkinLoaderTest, UsedStringSkipsTheFirstAttribute) {
  ASSERT_TRUE(LoadBody(kMain + u"<misc id=\"UsedString\" Playing=\"Now playing\" NoSong=\"\" NULL=\"-\"/>"));
  CString value;
  EXPECT_TRUE(g_SkinStringTable.Lookup(u"Playing", value));
  EXPECT_EQ(Utf8(value.GetString()), "Now playing");
  EXPECT_TRUE(g_SkinStringTable.Lookup(u"NULL", value));
  EXPECT_FALSE(g_SkinStringTable.Lookup(u"NoSong", value));  // empty values are not stored
  EXPECT_FALSE(g_SkinStringTable.Lookup(u"id", value));

  g_SkinStringTable.RemoveAll();
  ASSERT_TRUE(LoadBody(kMain + u"<misc Playing=\"Now playing\" id=\"UsedString\" Song=\"Song\"/>"));
  EXPECT_FALSE(g_SkinStringTable.Lookup(u"Playing", value));
  EXPECT_TRUE(g_SkinStringTable.Lookup(u"id", value));
  EXPECT_EQ(Utf8(value.GetString()), "UsedString");
  EXPECT_TRUE(g_SkinStringTable.Lookup(u"Song", value));

  // A later load overwrites keys and keeps the others.
  ASSERT_TRUE(LoadBody(kMain + u"<misc id=\"UsedString\" Song=\"Title\"/>"));
  EXPECT_TRUE(g_SkinStringTable.Lookup(u"Song", value));
  EXPECT_EQ(Utf8(value.GetString()), "Title");
  EXPECT_TRUE(g_SkinStringTable.Lookup(u"id", value));
}

TEST_F(SkinLoaderTest, KeyMapRecords) {
  ASSERT_TRUE(LoadBody(kMain + u"<misc id=\"KeyMap\" vkey27=\"3001\" NEXT=\"7\" play=\"A\" vkey=\"1\" "
                               u"PAUSE=\"9\" STOP=\"\"/>"));
  auto records = Records(package);
  ASSERT_EQ(records.count("KeyMap"), 1u);
  auto* map = static_cast<CSkinKeyMapElement*>(records.at("KeyMap"));
  EXPECT_EQ(map->GetType(), SKIN_ELEMENT_KEYMAP);
  struct {
    int key;
    int value;
  } want[] = {{27, 3001}, {176, 55}, {179, 65}};
  for (const auto& w : want) {
    int value = 0;
    EXPECT_TRUE(map->m_mapKeys.Lookup(w.key, value)) << w.key;
    EXPECT_EQ(value, w.value) << w.key;
  }
  EXPECT_EQ(map->m_mapKeys.GetCount(), 3);  // "vkey" alone, unknown names and empty values give none

  // A later attribute with the same key replaces the value.
  ASSERT_TRUE(LoadBody(kMain + u"<misc id=\"KeyMap\" vkey27=\"5\" esc=\" -4\"/>"));
  map = static_cast<CSkinKeyMapElement*>(Records(package).at("KeyMap"));
  int esc = 0;
  EXPECT_TRUE(map->m_mapKeys.Lookup(27, esc));
  EXPECT_EQ(esc, -4);
}

TEST_F(SkinLoaderTest, KeyMappingFillsTheTableInAttributeOrder) {
  ASSERT_TRUE(LoadBody(kMain + u"<misc id=\"KeyMapping\" ORB_KEY_PLAY_PAUSE=\"179\" orb_key_stop=\"1\" "
                               u"ORB_KEY_BACK=\"27\"/>"));
  ASSERT_EQ(g_nKeyCommandCount, 2);
  EXPECT_EQ(g_KeyCommandTable[0].key, 179u);
  EXPECT_EQ(g_KeyCommandTable[0].command, static_cast<DWORD>(KEYCMD_PLAY_PAUSE));
  EXPECT_EQ(g_KeyCommandTable[1].key, 27u);
  EXPECT_EQ(g_KeyCommandTable[1].command, static_cast<DWORD>(KEYCMD_BACK));
  EXPECT_EQ(g_KeyCommandTable[2].key, 0xFFFFFFFFu);

  // Loads keep appending; the thirteenth entry finds no slot and is dropped.
  ResetKeyCommandTable();
  for (int i = 0; i < 14; ++i) AddKeyCommand(u"ORB_KEY_DOWN", u"40");
  EXPECT_EQ(g_nKeyCommandCount, KEY_COMMAND_SLOTS);
  for (const KeyCommand& k : g_KeyCommandTable) EXPECT_EQ(k.command, static_cast<DWORD>(KEYCMD_DOWN));
}

TEST_F(SkinLoaderTest, LoadingTwiceKeepsOneSetOfRecords) {
  ASSERT_TRUE(LoadBody(kMain + u"<button id=\"a\"/><button id=\"a\"/>"));
  EXPECT_EQ(package.m_mapElements.GetCount(), 2);  // equal ids are all kept
  ASSERT_TRUE(LoadBody(kMain + u"<button id=\"a\"/><button id=\"a\"/>"));
  EXPECT_EQ(package.m_mapElements.GetCount(), 2);
}

TEST_F(SkinLoaderTest, EmptyMainImageKeepsThePreviousPath) {
  ASSERT_TRUE(LoadBody(kMain));
  ASSERT_TRUE(LoadBody(u"<main image=\"\"/>"));
  EXPECT_EQ(Utf8(package.m_szMainImage), Folder() + "bg.bmp");
}

TEST_F(SkinLoaderTest, FileNameIsFormedFromThePath) {
  const std::string body = Utf16File(Description(u"<main image=\"bg.bmp\"/>"));
  WriteHostFile("ResidentFlash/test/skins/main/orb_main_Skin.xml", body);
  WriteHostFile("SDMMC/Skin/x.xml", body);
  struct Case {
    const char16_t* path;
    bool ok;
    const char* mainImage;
  } cases[] = {
      {u"skins\\main\\orb_main_Skin.abc", true, "\\ResidentFlash\\test\\skins\\main\\bg.bmp"},
      {u"skins\\main\\orb_main_Skin", true, "\\ResidentFlash\\test\\skins\\main\\bg.bmp"},
      {u"\\SDMMC\\Skin\\x.bmp", true, "\\SDMMC\\Skin\\bg.bmp"},
      {u"\\SDMMC\\Skin\\y.xml", false, ""},
  };
  for (const Case& c : cases) {
    CSkinPackage p;
    EXPECT_EQ(CSkinLoader().Load(&p, c.path) != FALSE, c.ok) << plat::ToUtf8(c.path);
    EXPECT_EQ(Utf8(p.m_szMainImage), c.mainImage) << plat::ToUtf8(c.path);
  }
}

// Names that do not fit the 260-character buffers are refused or cut, never written past.
TEST_F(SkinLoaderTest, OverlongValuesStayInTheirBuffers) {
  std::u16string longPath = u"\\" + std::u16string(300, u'p') + u".xml";
  EXPECT_FALSE(CSkinLoader().Load(&package, longPath.c_str()));
  const std::u16string longValue(300, u'v');
  ASSERT_TRUE(LoadBody(kMain + u"<button id=\"" + longValue + u"\" image=\"" + longValue + u".bmp\"/>"
                       u"<label id=\"l\" font_name=\"" + longValue + u"\"/>"));
  auto records = Records(package);
  ASSERT_EQ(records.size(), 2u);
  for (auto& [id, record] : records) {
    EXPECT_LT(id.size(), static_cast<size_t>(SKIN_ID_CHARS));
    if (record->GetType() == SKIN_ELEMENT_BUTTON) {
      EXPECT_EQ(Utf8(static_cast<CSkinButtonElement*>(record)->m_szImage), "");
    }
    if (record->GetType() == SKIN_ELEMENT_LABEL) {
      EXPECT_EQ(wcslen(static_cast<CSkinLabelElement*>(record)->m_szFontName), SKIN_FACE_CHARS - 1u);
    }
  }
}

// ---- XML additions ---------------------------------------------------------------------------

TEST(XmlAdditions, PathLookupMatchesSegmentPrefixesAndCreates) {
  TiXmlDocument doc;
  doc.Parse("<root><mainframe a=\"1\"/><main a=\"2\"><x/></main></root>", nullptr, TIXML_ENCODING_UTF8);
  TiXmlElement* root = doc.FirstChildElement();
  // Segments match as prefixes: "mainframe" comes first and is taken for "main".
  TiXmlElement* found = FindElementByPath(root, "main", false);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->Attribute("a"), "1");
  EXPECT_EQ(FindElementByPath(root, "main/x", false), nullptr);  // below mainframe there is no x
  EXPECT_EQ(FindElementByPath(root, "none/y", false), nullptr);

  // A matching comment is passed over for the next sibling named exactly by the path.
  TiXmlDocument commented;
  commented.Parse("<root><!--main--><mainframe a=\"1\"/><main a=\"2\"/></root>", nullptr, TIXML_ENCODING_UTF8);
  found = FindElementByPath(commented.FirstChildElement(), "main", false);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->Attribute("a"), "2");

  TiXmlElement* made = FindElementByPath(root, "a/b/c", true);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->Value(), "c");
  EXPECT_EQ(FindElementByPath(root, "a/b/c", false), made);
  EXPECT_EQ(FindElementByPath(root, std::string(300, 's').c_str(), true)->ValueStr().size(), 259u);
}

TEST(XmlAdditions, BlankCdataSections) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<a><![CDATA[<b/>]]><c/></a>", "<a>                <c/></a>"},
      {"<a x=\"<![CDATA[\"/>", "<a x=\"<![CDATA[\"/>"},  // inside an attribute value
      {"<!-- <![CDATA[ --><a/>", "<!-- <![CDATA[ --><a/>"},
      {"<a><![CDATA[open", "<a>             "},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    BlankCdataSections(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// The depth of the tree the reader built: the deepest its element parsing descended.
int TreeDepth(const TiXmlNode* node) {
  int deepest = 0;
  for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
    if (child->ToElement()) deepest = std::max(deepest, 1 + TreeDepth(child));
  return deepest;
}

int ReaderDepth(const std::string& xml) {
  TiXmlDocument doc;
  doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
  return TreeDepth(&doc);
}

// Markup that hides tags from the reader, or shows it tags another reading would miss:
// the scan must count what the reader descends into, and no less.
TEST(XmlAdditions, NestingDepthFollowsTheReader) {
  struct Case {
    std::string xml;
    int depth;   // the scan's
    int reader;  // the reader's, which stops at what it cannot read
  } cases[] = {
      {"<a><b><c/></b><b/></a>", 3, 3},
      {"<a><!-- <b><c><d> --></a>", 1, 1},
      {"<a><![CDATA[</a></a>]]><b><c/></b></a>", 3, 3},
      {"<a x=\"</a>\" y='>'><b/></a>", 2, 2},
      {"<a x=v/><b/>", 1, 1},
      {"<a>&#</a>#;<b/></a>", 2, 2},    // a numeric reference runs to its ';' over the close
      {"<a>&#x</a>x;<b/></a>", 2, 2},
      {"<a>&#1</a><b/>", 1, 1},  // no ";": the reader stops there
      {"<?xml version=\"</a>\" ?><a><b/></a>", 2, 2},
      {"<?xml foo=\"a>\"<a><b/></a>", 2, 0},  // other values are not quoted
      {"<!DOCTYPE a [ <!ELEMENT a ANY> ]><a><b/></a>", 2, 0},
      {"<?pi <a> ?><a/>", 1, 0},
      {"</a><a><b></b ><c/></a>", 2, 2},
      {"<a \xEF\xBB\xBF><b/></a>", 2, 2},  // byte-order marks count as blanks
      {"\xEF\xBB\xBF<a><b/></a>", 2, 2},
      {"<\xC3\xA9><b/></\xC3\xA9>", 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SkinXmlNestingDepth(c.xml.c_str()), c.depth) << c.xml;
    EXPECT_EQ(ReaderDepth(c.xml), c.reader) << c.xml;
  }
  // Counting stops once past the limit.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  EXPECT_EQ(SkinXmlNestingDepth(deep.c_str(), 10), 11);
  EXPECT_EQ(SkinXmlNestingDepth(nullptr), 0);
}

// Random soups of the pieces that change how the reader reads: the scan never counts
// fewer levels than the reader builds.
TEST(XmlAdditions, NestingDepthIsNeverBelowTheReadersOnRandomMarkup) {
  const char* pieces[] = {"<a>", "</a>", "<b x='1'>", "</b>", "<c/>", "<!--", "-->", "<![CDATA[", "]]>",
                          "\"", "'", "&#", "&#x", "#;", "x;", "1", ">", "<", "/>", "<?xml version=",
                          "<!X", " ", "=", "&amp;", "\xEF\xBB\xBF", "<?p", "?>", "</b >"};
  std::mt19937 random(20261216);
  for (int round = 0; round < 20000; ++round) {
    std::string xml;
    const int n = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < n; ++i) xml += pieces[random() % std::size(pieces)];
    ASSERT_GE(SkinXmlNestingDepth(xml.c_str()), ReaderDepth(xml)) << xml;
  }
}

TEST(XmlAdditions, ParseSkinXmlRefusesOnlyWhatIsBeyondTheLimits) {
  TiXmlDocument doc;
  std::u16string text = Nested(kMaxSkinXmlDepth);
  ASSERT_TRUE(ParseSkinXml(doc, text.c_str(), text.size()));
  EXPECT_EQ(TreeDepth(&doc), kMaxSkinXmlDepth);
  text = Nested(kMaxSkinXmlDepth + 1);
  EXPECT_FALSE(ParseSkinXml(doc, text.c_str(), text.size()));
  EXPECT_EQ(doc.FirstChild(), nullptr);

  // CDATA is blanked before reading; parse errors are left to the caller.
  text = u"<r><![CDATA[<x/>]]><y/></r>";
  ASSERT_TRUE(ParseSkinXml(doc, text.c_str(), text.size()));
  EXPECT_EQ(doc.FirstChildElement()->FirstChildElement()->ValueStr(), "y");
  text = u"<r><unclosed>";
  EXPECT_TRUE(ParseSkinXml(doc, text.c_str(), text.size()));
  EXPECT_TRUE(doc.Error());
  // Only the given units are read.
  text = u"<r/><s/>";
  ASSERT_TRUE(ParseSkinXml(doc, text.c_str(), 4));
  EXPECT_EQ(doc.FirstChildElement()->NextSiblingElement(), nullptr);

  // Text made to send a scan back over what it has read: each is read once.
  const size_t room = kMaxSkinXmlUnits - 16;
  std::u16string references;
  while (references.size() < room) references += u"&#a";
  std::u16string longName(room, u'b');
  for (const std::u16string& body : {u"<a>" + references + u"1;</a>", u"<a " + longName + u"=\"", u"<a>" + longName}) {
    EXPECT_TRUE(ParseSkinXml(doc, body.c_str(), body.size()));
  }

  std::u16string huge(kMaxSkinXmlUnits + 1, u' ');
  EXPECT_FALSE(ParseSkinXml(doc, huge.c_str(), huge.size()));
  EXPECT_FALSE(ParseSkinXml(doc, nullptr, 0));
}

// ---- Registry and program folder ----------------------------------------------------------------

class SkinRegistryTest : public DeviceTest {};

TEST_F(SkinRegistryTest, ProgramFolder) {
  WCHAR folder[SKIN_PATH_CHARS];
  int n = GetProgramFolder(SKIN_PATH_CHARS, folder);
  EXPECT_EQ(Utf8(folder), "\\ResidentFlash\\test\\");
  EXPECT_EQ(n, 20);
  EXPECT_EQ(GetProgramFolder(SKIN_PATH_CHARS, nullptr), 0);
  WCHAR tiny[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(GetProgramFolder(4, tiny), 0);
}

TEST_F(SkinRegistryTest, Dwords) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ORB", 0, nullptr, 0, 0, nullptr, &key, nullptr), 0);
  DWORD id = 7;
  RegSetValueExW(key, u"CurrentSkinID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&id), 4);
  RegCloseKey(key);
  EXPECT_EQ(ReadHkcuDword(u"Software\\ORB", u"CurrentSkinID", 0), 7u);
  EXPECT_EQ(ReadHkcuDword(u"Software\\ORB", u"Missing", 3), 3u);
  EXPECT_EQ(ReadHkcuDword(u"Software\\None", u"CurrentSkinID", 4), 4u);
}

// The reader tells the registry the caller's real capacity and always terminates.
TEST_F(SkinRegistryTest, StringsNeverRunPastTheBuffer) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ORB\\0", 0, nullptr, 0, 0, nullptr, &key, nullptr), 0);
  auto set = [&](const char16_t* name, const std::u16string& text, bool terminator) {
    DWORD bytes = static_cast<DWORD>((text.size() + (terminator ? 1 : 0)) * 2);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
  };
  set(u"MainPath", u"skins\\main\\orb_main_Skin.xml", true);
  set(u"Long", std::u16string(600, u'x'), true);
  set(u"Bare", u"abc", false);
  set(u"Fits", std::u16string(519, u'y'), true);
  RegCloseKey(key);

  struct Case {
    const char16_t* value;
    size_t capacity;  // characters
    DWORD bytes;
    size_t length;
  } cases[] = {
      {u"MainPath", 260, 58, 28}, {u"Long", 260, 0, 0},     {u"Long", 520, 0, 0},
      {u"Bare", 260, 6, 3},       {u"Fits", 520, 1040, 519}, {u"Missing", 260, 0, 0},
  };
  for (const Case& c : cases) {
    // Exactly the capacity on the heap, so a write past it is caught.
    std::vector<WCHAR> buffer(c.capacity, u'#');
    DWORD got = ReadHkcuString(u"Software\\ORB\\0", c.value, buffer.data(),
                               static_cast<DWORD>(c.capacity * sizeof(WCHAR)));
    EXPECT_EQ(got, c.bytes) << plat::ToUtf8(c.value) << " in " << c.capacity;
    EXPECT_EQ(wcslen(buffer.data()), c.length) << plat::ToUtf8(c.value) << " in " << c.capacity;
  }
  WCHAR path[SKIN_PATH_CHARS];
  EXPECT_EQ(ReadHkcuString(u"Software\\ORB\\0", u"MainPath", path), 58u);
}

}  // namespace
