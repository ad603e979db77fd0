/*
 * Reads one page's skin description, a UTF-16 XML text, from a ZIP archive or a skin folder and
 * turns it into records held by a CSkinPackageEx. CSkinLoaderEx::Load builds the full path, picks
 * ReadFromPackage or ReadFromFolder, then ParseDescription checks the root and version and
 * ParseWindow hands each element after main to a per-tag parser that appends one record. m_pTarget
 * points at the package only while Load runs. The archive reader lives in the package, so it stays
 * open after Load for the page's bitmaps. UsedString entries are passed to SetSkinString instead
 * of becoming records, and the page-load functions at the end wrap Load with the failure message.
 */
#include "skin_loader_ex.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include <tinyxml.h>

#include "framework/xml_additions.h"
#include "page_build.h"

namespace {

// Screen width, as GetSystemMetrics(SM_CXSCREEN) reports it, at which ReadFromPackage first tries
// the member name with "4" appended; any other width, 481 included, reads only the plain name.
constexpr int kVariantScreenWidth = 480;

// Gives nullopt for a missing attribute and an empty string for a present but empty one; ReadImage
// and ParseMisc rely on telling the two apart.
std::optional<std::u16string> Attr(TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  if (!v) return std::nullopt;
  return plat::FromUtf8(v);
}

// The pointer lives only as long as the optional it came from, which in ReadRect, ReadColor and
// ReadInt is the temporary of the same full-expression, so the ParseSkin* call must stay in that
// expression.
const WCHAR* OrNull(const std::optional<std::u16string>& v) { return v ? v->c_str() : nullptr; }

RECT ReadRect(TiXmlElement* e, const char* name) {
  RECT r;
  ParseSkinRect(OrNull(Attr(e, name)), &r);
  return r;
}

// A missing attribute yields SKIN_COLOR_NONE, which overwrites any default a record's Reset set,
// such as the white text colour of a list control.
COLORREF ReadColor(TiXmlElement* e, const char* name) {
  return ParseSkinColor(OrNull(Attr(e, name)), SKIN_COLOR_NONE);
}

int ReadInt(TiXmlElement* e, const char* name) { return ParseSkinInt(OrNull(Attr(e, name))); }

template <size_t N>
void CopyText(WCHAR (&dst)[N], std::u16string_view text) {
  // Cuts to N - 1 units and always terminates: for N = 8 and a 10-unit text, 7 units are copied
  // and dst[7] is 0.
  const size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, dst);
  dst[n] = 0;
}

template <size_t N>
void ReadText(TiXmlElement* e, const char* name, WCHAR (&dst)[N]) {
  // A missing attribute leaves dst untouched, so the field keeps what the record's constructor or
  // Reset put there.
  if (auto v = Attr(e, name)) CopyText(dst, *v);
}

// Case-insensitive, so BUTTON and PLAYER_SKIN match their lower-case tags; a null name never
// matches.
bool SameName(const char* a, const char* b) { return a && strcasecmp(a, b) == 0; }

// Into the ANSI code page, as the archive's names and path are; false when it does not fit.
bool ToAnsi(const WCHAR* text, char (&out)[SKIN_PATH_CHARS]) {
  // The length -1 converts the terminating NUL too, so on success out is NUL-terminated; a result
  // needing more than SKIN_PATH_CHARS bytes makes the call return 0.
  return WideCharToMultiByte(CP_ACP, 0, text, -1, out, SKIN_PATH_CHARS, nullptr, nullptr) != 0;
}

// The description's text: UTF-16 from the second unit (the first is the byte-order mark)
// up to the first NUL; an odd last byte is dropped.
std::u16string DescriptionText(const std::vector<BYTE>& bytes, size_t size) {
  std::u16string text;
  // Both bytes of a unit must lie below size: for size 5 only bytes 2 and 3 form a unit and byte 4
  // is dropped; for size 2 or 3 the text is empty.
  for (size_t at = 2; at + 1 < size; at += 2) {
    // Low byte first, so the text is read as little-endian UTF-16 whatever the byte-order mark
    // says.
    const char16_t unit = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// Skin writers put "id" first among a misc element's attributes, so the first is never an
// entry; entries with an empty value are passed over.
template <class Take>
void ForEachEntry(TiXmlElement* e, Take take) {
  const TiXmlAttribute* a = e->FirstAttribute();
  for (a = a ? a->Next() : nullptr; a; a = a->Next()) {
    const std::u16string value = plat::FromUtf8(a->Value());
    // Names go through even when empty; the UsedString taker drops them and KeyOfName maps them to
    // no key.
    if (!value.empty()) take(plat::FromUtf8(a->Name()), value);
  }
}

// The four characters \r\n in a screen text stand for a line break.
std::u16string WithLineBreaks(std::u16string value) {
  // Searching again from at + 2, just past the inserted pair, turns back-to-back escapes too:
  // a\r\n\r\nb with backslashes becomes a, CR, LF, CR, LF, b. A lone \r or \n, as in a\rb\n, stays
  // as typed.
  for (size_t at = value.find(u"\\r\\n"); at != std::u16string::npos; at = value.find(u"\\r\\n", at + 2))
    value.replace(at, 4, u"\r\n");
  return value;
}

// The key a KeyMap attribute names: vkeyNN, or one of the media keys; -1 for none.
int KeyOfName(const std::u16string& name) {
  // At least one character must follow the prefix, matched in any case: vkey13 and VKEY40 give 13
  // and 40, while a bare vkey falls through the named list to -1.
  if (name.size() > 4 && _wcsnicmp(name.c_str(), u"vkey", 4) == 0) return ParseSkinInt(name.c_str() + 4);
  static const struct {
    const WCHAR* name;
    int key;
  } kKeys[] = {{u"ESC", 27}, {u"NEXT", 176}, {u"PREV", 177}, {u"STOP", 178}, {u"PLAY", 179}};
  for (const auto& k : kKeys)
    if (_wcsicmp(name.c_str(), k.name) == 0) return k.key;
  return -1;
}

template <class Item>
std::unique_ptr<Item> NewItem(TiXmlElement* e) {
  // With nothrow new a failed allocation gives an empty pointer, and every caller then skips the
  // element rather than throwing out of the parse.
  std::unique_ptr<Item> item(new (std::nothrow) Item);
  if (item) item->m_rcPosition = ReadRect(e, "position");
  return item;
}

}  // namespace

// ---- Records ---------------------------------------------------------------------------------------

void CSkinButtonItem::Reset() {
  m_rcPosition = RECT{0, 0, 0, 0};
  m_szImage[0] = 0;
}

void CSkinSliderItem::Reset() {
  m_rcPosition = RECT{0, 0, 0, 0};
  // The spare slots are cleared with the rest, so they always read as empty strings.
  for (auto* slot : {m_szThumbImage, m_szBarImage, m_szFillImage, m_szSpareImages[0], m_szSpareImages[1],
                     m_szSpareImages[2]})
    slot[0] = 0;
}

void CSkinLabelItem::Reset() {
  m_rcPosition = RECT{0, 0, 0, 0};
  // Defaults only: ParseLabel overwrites both colours with ReadColor, so a label without color
  // ends up with SKIN_COLOR_NONE, not white.
  m_crColor = 0xFFFFFF;
  m_crBkColor = SKIN_COLOR_NONE;
  m_szValue[0] = 0;
  m_szFontName[0] = 0;
}

void CSkinListCtrlItem::Reset() {
  m_rcPosition = RECT{0, 0, 0, 0};
  m_crColor = 0xFFFFFF;
  m_crBkColor = SKIN_COLOR_NONE;
  for (auto* slot : {m_szThumbImage, m_szThumbUpImage, m_szThumbDownImage, m_szThumbBlebImage, m_szBarImage,
                     m_szFillImage, m_szActivedItemImage})
    slot[0] = 0;
}

void CSkinBitmapItem::Reset() {
  m_rcPosition = RECT{0, 0, 0, 0};
  m_szImage[0] = 0;
  m_szMainImage[0] = 0;
}

void CSkinOverlayItem::Reset() {
  m_rcPosition = RECT{0, 0, 0, 0};
  m_nMainHide = 0;
  m_nVolHide = 0;
}

CSkinKeyMapItem::CSkinKeyMapItem() {
  // The table size is set before Reset and before any SetAt, as CMap needs for the size to take
  // effect.
  m_mapKeys.InitHashTable(17);
  Reset();
}

void CSkinKeyMapItem::Reset() { m_rcPosition = RECT{0, 0, 0, 0}; }

// ---- Package ---------------------------------------------------------------------------------------

CSkinPackageEx::~CSkinPackageEx() {
  m_items.clear();
  m_Reader.Close();
}

void CSkinPackageEx::Clear() {
  m_crTransparent = SKIN_COLOR_NONE;
  m_rcMain = RECT{0, 0, 0, 0};
  // Each record is reset before the vector destroys it; m_nVersion and m_szMainImage are not
  // touched here.
  for (auto& item : m_items) item->Reset();
  m_items.clear();
  m_Reader.Close();
}

void CSkinPackageEx::AddItem(std::unique_ptr<CSkinItem> item) {
  // A null record from a failed allocation is dropped, so every stored pointer is non-null and
  // GetItem returns a record for any index below GetItemCount.
  if (item) m_items.push_back(std::move(item));
}

// ---- Loading the text ------------------------------------------------------------------------------

BOOL CSkinLoaderEx::Load(CSkinPackageEx* package, LPCWSTR skinPath, LPCWSTR memberName) {
  if (!package || !skinPath || !memberName) return FALSE;
  const size_t length = wcslen(skinPath);
  // An empty path or one ending in a backslash is read as a folder; anything else is opened as an
  // archive, so skins\folder without its backslash fails to open.
  m_bPackage = length > 0 && skinPath[length - 1] != u'\\';
  std::u16string path;
  // Only a leading backslash makes the path absolute; an empty path has its NUL here, so it
  // becomes the program folder itself.
  if (skinPath[0] != u'\\') {
    WCHAR folder[SKIN_PATH_CHARS] = {};
    GetProgramFolder(SKIN_PATH_CHARS, folder);
    path = folder;
  }
  path += skinPath;
  // A path or name that does not fit would name another file once cut.
  if (path.size() >= SKIN_PATH_CHARS || wcslen(memberName) >= SKIN_PATH_CHARS) return FALSE;
  CopyText(m_szPath, path);
  CopyText(m_szMember, memberName);

  // Set only for the read and the parse below and cleared before returning, on success and failure
  // alike.
  m_pTarget = package;
  std::vector<BYTE> bytes;
  BOOL ok = FALSE;
  // A large declared member size can make the buffer allocation throw; bad_alloc becomes a plain
  // FALSE and m_pTarget is still cleared.
  try {
    if (m_bPackage ? ReadFromPackage(&bytes) : ReadFromFolder(&bytes)) ok = ParseDescription(bytes);
  } catch (const std::bad_alloc&) {
    ok = FALSE;
  }
  m_pTarget = nullptr;
  return ok;
}

// The page's description from the archive; on a 480-pixel-wide screen its "4" twin
// (browser.xml4 for browser.xml) when the archive has one.
bool CSkinLoaderEx::ReadFromPackage(std::vector<BYTE>* bytes) {
  CZipPackageReader& reader = m_pTarget->m_Reader;
  char name[SKIN_PATH_CHARS] = {};
  // A reader that already holds entries is used as it is; m_szPath is opened only when it holds
  // none.
  if (reader.GetEntryCount() == 0) {
    if (!ToAnsi(m_szPath, name) || reader.Open(name) != 0) return false;
  }
  if (!ToAnsi(m_szMember, name)) return false;
  int index = -1;
  const size_t nameLength = std::strlen(name);
  // The length test leaves room for the appended '4' and the NUL; a name that fills the buffer
  // skips the twin and is looked up only as written.
  if (GetSystemMetrics(SM_CXSCREEN) == kVariantScreenWidth && nameLength + 1 < sizeof name) {
    char variant[SKIN_PATH_CHARS] = {};
    std::memcpy(variant, name, nameLength);
    variant[nameLength] = '4';
    index = reader.FindEntry(variant);
  }
  // With no twin in the archive, or on any other width, the plain name is looked up.
  if (index < 0) index = reader.FindEntry(name);
  const int size = reader.GetUncompressedSize(index);
  // An empty member holds no description, so a size of 0 ends the read as a failure.
  if (size <= 0) return false;
  // Two zero bytes after the text end it even when its last unit is cut.
  bytes->assign(static_cast<size_t>(size) + 2, 0);
  // Only size bytes are written, so the two extra bytes stay zero.
  return reader.Extract(index, bytes->data(), static_cast<size_t>(size)) == 0;
}

bool CSkinLoaderEx::ReadFromFolder(std::vector<BYTE>* bytes) {
  const std::u16string file = std::u16string(m_szPath) + m_szMember;
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Without the high word, INVALID_FILE_SIZE is the failure value; an empty file fails like a
  // missing one.
  const DWORD length = GetFileSize(h, nullptr);
  bool ok = length != 0 && length != INVALID_FILE_SIZE;
  if (ok) {
    // Two extra zero bytes, as for an archive member; ParseDescription subtracts them again.
    bytes->assign(static_cast<size_t>(length) + 2, 0);
    DWORD read = 0;
    ok = ReadFile(h, bytes->data(), length, &read, nullptr) && read == length;
  }
  CloseHandle(h);
  return ok;
}

// ---- Parsing ---------------------------------------------------------------------------------------

BOOL CSkinLoaderEx::ParseDescription(const std::vector<BYTE>& bytes) {
  TiXmlDocument doc;
  // Both readers leave two extra bytes, so size minus 2 is the data length; the first unit is
  // skipped without checking that it is a byte-order mark.
  const std::u16string text = DescriptionText(bytes, bytes.size() - 2);
  ParseSkinXml(doc, text.c_str(), text.size());
  TiXmlElement* root = doc.FirstChildElement();
  BOOL ok = FALSE;
  // The version is read only under the right root, so another root leaves m_nVersion at 0; a
  // version other than 1 fails, but the value read stays in the package.
  if (root && SameName(root->Value(), "player_skin")) {
    m_pTarget->m_nVersion = ReadInt(root, "version");
    TiXmlElement* window = m_pTarget->m_nVersion == 1 ? FindElementByPath(root, "player_window", false) : nullptr;
    ok = window && ParseWindow(window);
  }
  // Clears records already added on every failure path, a missing main included, so no partial
  // page is left.
  if (!ok) m_pTarget->Clear();
  return ok;
}

BOOL CSkinLoaderEx::ParseWindow(TiXmlElement* window) {
  TiXmlElement* main = FindElementByPath(window, "main", false);
  // Only a missing image attribute fails; an empty one passes, and ReadImage then leaves
  // m_szMainImage as it was.
  if (!main || !main->Attribute("image")) return FALSE;
  ReadImage(main, "image", m_pTarget->m_szMainImage);
  m_pTarget->m_crTransparent = ReadColor(main, "transparent_color");
  m_pTarget->m_rcMain = ReadRect(main, "position");

  static const struct {
    const char* tag;
    void (CSkinLoaderEx::*parse)(TiXmlElement*);
  } kReaders[] = {
      {"button", &CSkinLoaderEx::ParseButton},     {"bitmap", &CSkinLoaderEx::ParseBitmap},
      {"slider", &CSkinLoaderEx::ParseSlider},     {"label", &CSkinLoaderEx::ParseLabel},
      {"listctrl", &CSkinLoaderEx::ParseListCtrl}, {"misc", &CSkinLoaderEx::ParseMisc},
  };
  // Only siblings after main are read, so a control written before main is ignored. Tags match
  // case-insensitively, unknown tags add nothing, and records are appended in file order, repeated
  // ids included.
  for (TiXmlElement* e = main->NextSiblingElement(); e; e = e->NextSiblingElement()) {
    for (const auto& reader : kReaders)
      if (SameName(e->Value(), reader.tag)) (this->*reader.parse)(e);
  }
  return TRUE;
}

// An image is a member name in an archive ("\" as separator) and a full path in a folder.
void CSkinLoaderEx::ReadImage(TiXmlElement* e, const char* name, WCHAR (&slot)[SKIN_PATH_CHARS]) {
  auto value = Attr(e, name);
  if (!value || value->empty()) return;
  CopyText(slot, m_bPackage ? *value : m_szPath + *value);
}

void CSkinLoaderEx::ParseButton(TiXmlElement* e) {
  auto item = NewItem<CSkinButtonItem>(e);
  if (!item) return;
  ReadImage(e, "image", item->m_szImage);
  ReadText(e, "id", item->m_szId);
  m_pTarget->AddItem(std::move(item));
}

void CSkinLoaderEx::ParseSlider(TiXmlElement* e) {
  auto item = NewItem<CSkinSliderItem>(e);
  if (!item) return;
  item->m_rcMargin = ReadRect(e, "margin");
  const char* vert = e->Attribute("vert");
  // Only the word true, in any case, sets m_bVert; a missing or other value leaves it FALSE.
  item->m_bVert = vert && strcasecmp(vert, "true") == 0;
  ReadImage(e, "thumb_image", item->m_szThumbImage);
  ReadImage(e, "bar_image", item->m_szBarImage);
  ReadImage(e, "fill_image", item->m_szFillImage);
  ReadText(e, "id", item->m_szId);
  m_pTarget->AddItem(std::move(item));
}

void CSkinLoaderEx::ParseLabel(TiXmlElement* e) {
  auto item = NewItem<CSkinLabelItem>(e);
  if (!item) return;
  item->m_crColor = ReadColor(e, "color");
  item->m_crBkColor = ReadColor(e, "bkcolor");
  ReadText(e, "value", item->m_szValue);
  ReadText(e, "font_name", item->m_szFontName);
  item->m_nFontSize = ReadInt(e, "font_size");
  ReadText(e, "id", item->m_szId);
  m_pTarget->AddItem(std::move(item));
}

void CSkinLoaderEx::ParseListCtrl(TiXmlElement* e) {
  auto item = NewItem<CSkinListCtrlItem>(e);
  if (!item) return;
  // Every colour is overwritten, so the white from Reset never survives a parse; font_size is kept
  // as read, negative values included.
  item->m_crFocusColor = ReadColor(e, "focuscolor");
  item->m_crColor = ReadColor(e, "color");
  item->m_crBkColor = ReadColor(e, "bkcolor");
  ReadText(e, "font_name", item->m_szFontName);
  item->m_nFontSize = ReadInt(e, "font_size");
  ReadImage(e, "thumb_image", item->m_szThumbImage);
  ReadImage(e, "thumbup_image", item->m_szThumbUpImage);
  ReadImage(e, "thumbdown_image", item->m_szThumbDownImage);
  ReadImage(e, "thumbbleb_image", item->m_szThumbBlebImage);
  ReadImage(e, "bar_image", item->m_szBarImage);
  ReadImage(e, "fill_image", item->m_szFillImage);
  ReadImage(e, "activeditem_image", item->m_szActivedItemImage);
  ReadText(e, "id", item->m_szId);
  m_pTarget->AddItem(std::move(item));
}

void CSkinLoaderEx::ParseBitmap(TiXmlElement* e) {
  auto item = NewItem<CSkinBitmapItem>(e);
  if (!item) return;
  item->m_rcMargin = ReadRect(e, "margin");
  ReadImage(e, "image", item->m_szImage);
  ReadImage(e, "main_image", item->m_szMainImage);
  ReadText(e, "id", item->m_szId);
  m_pTarget->AddItem(std::move(item));
}

void CSkinLoaderEx::ParseMisc(TiXmlElement* e) {
  // A misc without id adds nothing; the id matches case-insensitively, so usedstring is a
  // UsedString element.
  const auto id = Attr(e, "id");
  if (!id) return;
  if (_wcsicmp(id->c_str(), u"Overlay") == 0) {
    std::unique_ptr<CSkinOverlayItem> item(new (std::nothrow) CSkinOverlayItem);
    if (!item) return;
    // begin, step, end and interval each replace their word of the alpha range.
    RECT& alpha = item->m_rcPosition;
    // Worked case: alpha_range 10,20,30,40 with step="5" gives left 10, top 5, right 30, bottom
    // 40.
    alpha = ReadRect(e, "alpha_range");
    LONG* words[4] = {&alpha.left, &alpha.top, &alpha.right, &alpha.bottom};
    const char* names[4] = {"begin", "step", "end", "interval"};
    for (int i = 0; i < 4; ++i)
      if (auto v = Attr(e, names[i])) *words[i] = ParseSkinInt(v->c_str());
    item->m_nMainHide = ReadInt(e, "main_hide");
    item->m_nVolHide = ReadInt(e, "vol_hide");
    // The id is stored as written, not as the spelling it matched.
    CopyText(item->m_szId, *id);
    m_pTarget->AddItem(std::move(item));
  } else if (_wcsicmp(id->c_str(), u"UsedString") == 0) {
    ForEachEntry(e, [](const std::u16string& name, const std::u16string& value) {
      // Empty names are dropped, and escaped line breaks are turned into real ones before the text
      // is stored.
      if (!name.empty()) SetSkinString(name.c_str(), WithLineBreaks(value).c_str());
    });
  } else if (_wcsicmp(id->c_str(), u"KeyMap") == 0) {
    std::unique_ptr<CSkinKeyMapItem> item(new (std::nothrow) CSkinKeyMapItem);
    if (!item) return;
    ForEachEntry(e, [&item](const std::u16string& name, const std::u16string& value) {
      const int key = KeyOfName(name);
      // Names that map to no key add nothing.
      if (key < 0) return;
      // One character stands for itself ("A" is 65); longer values are numbers.
      item->m_mapKeys.SetAt(key, value.size() >= 2 ? ParseSkinInt(value.c_str()) : static_cast<int>(value[0]));
    });
    CopyText(item->m_szId, *id);
    m_pTarget->AddItem(std::move(item));
  }
}

// ---- Page loads ------------------------------------------------------------------------------------

void ReportSkinLoadFailure() { AfxMessageBox(u"LoadSkinPackage Failed", MB_OK); }

// A good load returns TRUE even when FindPage does not know pageName; no controls are created
// then.
BOOL LoadPagePackage(PageBuildContext& context, LPCWSTR pageName, LPCWSTR skinPath, LPCWSTR memberName) {
  return LoadPageSkin(skinPath, memberName, [&](CSkinPackageEx& package) {
    if (CSkinPage* page = FindPage(pageName)) CreateControlsFromItems(context, page, package);
  });
}

// As with LoadPagePackage, TRUE reports only the skin load; an unknown page name reskins nothing.
BOOL ReloadPagePackage(PageBuildContext& context, LPCWSTR pageName, LPCWSTR skinPath, LPCWSTR memberName,
                       BOOL repaint) {
  return LoadPageSkin(skinPath, memberName, [&](CSkinPackageEx& package) {
    if (CSkinPage* page = FindPage(pageName)) ReskinControls(context, page, package, repaint);
  });
}
