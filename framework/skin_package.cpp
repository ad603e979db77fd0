/*
 * Reads a UTF-16 XML skin description into a CSkinPackage and into two global tables, and holds
 * the text, path and registry helpers that reading uses. Load builds the file name, ReadSkinFile
 * turns the file into text, ParseDocument checks the root and version, and ParseWindow reads the
 * main element and hands each later sibling to a parser by tag. Each button, slider, label,
 * overlay and key map becomes a record made with new and handed to the package, which deletes them
 * in Clear and its destructor. m_pPackage points at the package only while a load runs.
 */
#include "skin_package.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "xml_additions.h"

namespace {

// Copies at most capacity - 1 units and terminates.
void CopyBounded(LPWSTR dst, size_t capacity, const WCHAR* src, size_t count) {
  // With no room nothing is written. Otherwise the copy is cut to fit, so "abcdef" into 4 units
  // gives "abc".
  if (capacity == 0) return;
  if (count > capacity - 1) count = capacity - 1;
  std::memcpy(dst, src, count * sizeof(WCHAR));
  dst[count] = 0;
}

void CopyBounded(LPWSTR dst, size_t capacity, const std::u16string& src) {
  CopyBounded(dst, capacity, src.data(), src.size());
}

bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

int HexValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// "%d": leading blanks, an optional sign, at least one digit. Saturates instead of
// overflowing.
bool ScanInt(const WCHAR*& p, int* out) {
  // The scan works on a copy, so a failed scan leaves the caller's position unchanged.
  const WCHAR* s = p;
  while (IsBlank(*s)) ++s;
  bool negative = false;
  if (*s == u'+' || *s == u'-') negative = *s++ == u'-';
  if (!IsDigit(*s)) return false;
  long long v = 0;
  while (IsDigit(*s)) {
    // Digits stop adding once the value reaches 2147483648, so "99999999999" gives 2147483647 and
    // "-99999999999" gives -2147483648.
    if (v < 0x80000000LL) v = v * 10 + (*s - u'0');
    ++s;
  }
  if (negative) v = -v;
  if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
  if (v < -0x80000000LL) v = -0x80000000LL;
  *out = static_cast<int>(v);
  p = s;
  return true;
}

// "%2x": leading blanks, then one or two hexadecimal digits.
bool ScanHex2(const WCHAR*& p, int* out) {
  const WCHAR* s = p;
  while (IsBlank(*s)) ++s;
  // Example: "7F" gives 127, and "7G" gives 7 with the position left on G.
  int v = HexValue(*s);
  if (v < 0) return false;
  ++s;
  int d = HexValue(*s);
  if (d >= 0) {
    v = v * 16 + d;
    ++s;
  }
  *out = v;
  p = s;
  return true;
}

std::u16string Wide(const char* utf8) { return utf8 ? plat::FromUtf8(utf8) : std::u16string(); }

// The attribute's value as UTF-16, or NULL (through `present`) when it is missing.
std::u16string Attr(TiXmlElement* e, const char* name, bool* present = nullptr) {
  // TinyXML gives null for a missing attribute. Missing and empty both come back as an empty
  // string, and only present tells them apart.
  const char* v = e->Attribute(name);
  if (present) *present = v != nullptr;
  return Wide(v);
}

void ReadRect(TiXmlElement* e, const char* name, RECT* rect) {
  bool present = false;
  std::u16string v = Attr(e, name, &present);
  // A missing or malformed rectangle starts from all zeros.
  ParseSkinRect(present ? v.c_str() : nullptr, rect);
}

COLORREF ReadColor(TiXmlElement* e, const char* name) {
  bool present = false;
  std::u16string v = Attr(e, name, &present);
  // A missing or malformed colour gives SKIN_COLOR_NONE.
  return ParseSkinColor(present ? v.c_str() : nullptr, SKIN_COLOR_NONE);
}

void ReadId(TiXmlElement* e, CSkinElement* record) {
  // The id is cut to SKIN_ID_CHARS - 1 units, and a missing id becomes empty.
  CopyBounded(record->m_szId, SKIN_ID_CHARS, Attr(e, "id"));
}

// Tags match without regard to case, and a null name never matches.
bool SameTag(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

}  // namespace

// ---- Records ------------------------------------------------------------------------------------

CSkinElement::CSkinElement() : m_rcPosition{0, 0, 0, 0}, m_szId{} {}
CSkinElement::~CSkinElement() = default;

void CSkinButtonElement::Reset() {
  m_rcPosition = RECT{0, 0, 0, 0};
  m_rcMargin = RECT{0, 0, 0, 0};
  m_szImage[0] = 0;
  m_szMainImage[0] = 0;
}

void CSkinSliderElement::Reset() {
  m_rcPosition = RECT{0, 0, 0, 0};
  m_rcMargin = RECT{0, 0, 0, 0};
  m_bVert = FALSE;
  m_szThumbImage[0] = 0;
  m_szBarImage[0] = 0;
  m_szFillImage[0] = 0;
}

void CSkinLabelElement::Reset() {
  m_rcPosition = RECT{0, 0, 0, 0};
  m_crColor = 0xFFFFFF;
  m_crBkColor = SKIN_COLOR_NONE;
  m_szFontName[0] = 0;
  m_nFontSize = 0;
}

void CSkinOverlayElement::Reset() {
  for (int& v : m_rcAlphaRange) v = 0;
  m_nMainHide = 0;
  m_nVolHide = 0;
}

CSkinKeyMapElement::CSkinKeyMapElement() {
  m_mapKeys.InitHashTable(17);
  Reset();
}

void CSkinKeyMapElement::Reset() { m_rcPosition = RECT{0, 0, 0, 0}; }

// ---- Package ------------------------------------------------------------------------------------

CSkinPackage::CSkinPackage()
    : m_nVersion(0), m_szMainImage{}, m_rcMain{0, 0, 0, 0}, m_crTransparent(SKIN_COLOR_NONE) {
  m_mapElements.InitHashTable(17);
}

CSkinPackage::~CSkinPackage() {
  POSITION pos = m_mapElements.GetStartPosition();
  while (pos) {
    void* key = nullptr;
    void* value = nullptr;
    m_mapElements.GetNextAssoc(pos, key, value);
    // The map owns each record and deletes it through the base type.
    delete static_cast<CSkinElement*>(value);
  }
  m_mapElements.RemoveAll();
}

void CSkinPackage::Clear() {
  m_crTransparent = SKIN_COLOR_NONE;
  m_rcMain = RECT{0, 0, 0, 0};
  POSITION pos = m_mapElements.GetStartPosition();
  while (pos) {
    void* key = nullptr;
    void* value = nullptr;
    m_mapElements.GetNextAssoc(pos, key, value);
    auto* record = static_cast<CSkinElement*>(value);
    // The map must be empty before InitHashTable, so records are deleted and the map is cleared
    // first. m_nVersion and m_szMainImage are not reset here.
    record->Reset();
    delete record;
  }
  m_mapElements.RemoveAll();
  m_mapElements.InitHashTable(17);
}

void CSkinPackage::AddElement(CSkinElement* element) {
  if (element) m_mapElements.SetAt(element->m_szId, element);
}

// ---- Tables -------------------------------------------------------------------------------------

CMapStringToString g_SkinStringTable;

void SetSkinString(LPCWSTR name, LPCWSTR value) {
  // A later value for the same name replaces the earlier one, and a null name or value is ignored.
  if (name && value) g_SkinStringTable.SetAt(name, value);
}

CString GetSkinString(LPCWSTR name) {
  CString text;
  // A name that is not in the table gives an empty string.
  if (!g_SkinStringTable.Lookup(name, text)) text.Empty();
  return text;
}

// The position of each name fixes its command: the name at index i maps to KEYCMD_ENTER + i.
const LPCWSTR g_KeyNames[KEY_COMMAND_SLOTS] = {
    u"ORB_KEY_ENTER",   u"ORB_KEY_PLAY_PAUSE", u"ORB_KEY_STOP", u"ORB_KEY_NEXT_SONG",
    u"ORB_KEY_PREV_SONG", u"ORB_KEY_FORWARD",  u"ORB_KEY_BACKWARD", u"ORB_KEY_BACK",
    u"ORB_KEY_UP",      u"ORB_KEY_DOWN",       u"ORB_KEY_PAGE_UP", u"ORB_KEY_PAGE_DOWN",
};

// Every slot starts with 0xFFFFFFFF in both fields, the same marker ResetKeyCommandTable writes
// back.
KeyCommand g_KeyCommandTable[KEY_COMMAND_SLOTS] = {
    {0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu},
    {0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu},
    {0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu},
    {0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu},
};
int g_nKeyCommandCount = 0;

void AddKeyCommand(LPCWSTR name, LPCWSTR value) {
  if (!name || !value) return;
  // Entries are appended in arrival order, not by name index, and a name not in g_KeyNames adds
  // nothing.
  UINT key = ParseDecimal(value);
  for (int i = 0; i < KEY_COMMAND_SLOTS; ++i) {
    if (wcscmp(name, g_KeyNames[i]) != 0) continue;
    // The table has twelve slots and no load resets it: later entries are dropped.
    if (g_nKeyCommandCount < 0 || g_nKeyCommandCount >= KEY_COMMAND_SLOTS) return;
    g_KeyCommandTable[g_nKeyCommandCount].key = key;
    g_KeyCommandTable[g_nKeyCommandCount].command = static_cast<DWORD>(KEYCMD_ENTER + i);
    ++g_nKeyCommandCount;
    return;
  }
}

void ResetKeyCommandTable() {
  for (KeyCommand& k : g_KeyCommandTable) k = KeyCommand{0xFFFFFFFFu, 0xFFFFFFFFu};
  g_nKeyCommandCount = 0;
}

DWORD KeyCommandOf(DWORD key) {
  // The first slot holding the key wins, and a key with no entry comes back unchanged.
  for (const KeyCommand& k : g_KeyCommandTable)
    if (k.key == key) return k.command;
  return key;
}

// ---- Value parsers ------------------------------------------------------------------------------

COLORREF ParseSkinColor(LPCWSTR text, COLORREF def) {
  // The text must be "#" followed by three hex fields of one or two digits, with red in the low
  // byte. "#FF8000" gives 0x0080FF. "#FFF" reads red 255 and green 15 but finds no blue, so def is
  // returned.
  if (!text || text[0] != u'#') return def;
  const WCHAR* p = text + 1;
  int r = 0, g = 0, b = 0;
  if (!ScanHex2(p, &r) || !ScanHex2(p, &g) || !ScanHex2(p, &b)) return def;
  return static_cast<COLORREF>(r | (g << 8) | (b << 16));
}

UINT ParseDecimal(LPCWSTR text) {
  UINT v = 0;
  if (!text) return 0;
  // Each unit is taken as a decimal digit, so "123" gives 123.
  for (const WCHAR* p = text; *p; ++p) v = v * 10u + static_cast<UINT>(*p - u'0');
  return v;
}

void ParseSkinRect(LPCWSTR text, RECT* rect) {
  if (!rect) return;
  *rect = RECT{0, 0, 0, 0};
  if (!text) return;
  // Fields are read as left, top, right, bottom, and each may have leading blanks, but a comma
  // must directly follow each number. Parsing stops at the first bad field and keeps what was
  // read: "10,20" gives 10, 20, 0, 0, and "10 ,20" gives only left = 10.
  LONG* fields[4] = {&rect->left, &rect->top, &rect->right, &rect->bottom};
  const WCHAR* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*p != u',') return;
      ++p;
    }
    int v = 0;
    if (!ScanInt(p, &v)) return;
    *fields[i] = v;
  }
}

int ParseSkinInt(LPCWSTR text) {
  if (!text) return 0;
  const WCHAR* p = text;
  int v = 0;
  // Text after the number is ignored, so "12px" gives 12, and text with no number gives 0.
  return ScanInt(p, &v) ? v : 0;
}

// ---- Paths and the registry ---------------------------------------------------------------------

int GetProgramFolder(int size, LPWSTR buffer) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  WCHAR path[SKIN_PATH_CHARS] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, SKIN_PATH_CHARS);
  // A path that fills the whole buffer may have been cut, so it is refused.
  if (n == 0 || n >= SKIN_PATH_CHARS) return 0;
  const WCHAR* slash = wcsrchr(path, u'\\');
  if (!slash) return 0;
  // The length keeps the trailing backslash, so "C:\app\x.exe" gives "C:\app\" and returns 7. The
  // result is 0 when that does not fit in size units.
  int length = static_cast<int>(slash - path) + 1;
  if (length >= size) return 0;
  CopyBounded(buffer, static_cast<size_t>(size), path, static_cast<size_t>(length));
  return length;
}

void SplitSkinPath(LPCWSTR path, LPWSTR folder, LPWSTR name) {
  if (folder) folder[0] = 0;
  if (name) name[0] = 0;
  if (!path) return;
  const WCHAR* slash = wcsrchr(path, u'\\');
  // Without a name buffer the folder is stored without its last backslash, and with one it keeps
  // it. Example: "C:\skins\blue.skin" gives "C:\skins\" and "blue". A path with no backslash
  // leaves the folder empty.
  if (!name) {
    if (folder && slash) CopyBounded(folder, SKIN_PATH_CHARS, path, static_cast<size_t>(slash - path));
    return;
  }
  const WCHAR* rest = slash ? slash + 1 : path;
  if (folder && slash) CopyBounded(folder, SKIN_PATH_CHARS, path, static_cast<size_t>(rest - path));
  const WCHAR* dot = wcsrchr(rest, u'.');
  size_t length = dot ? static_cast<size_t>(dot - rest) : wcslen(rest);
  CopyBounded(name, SKIN_PATH_CHARS, rest, length);
}

DWORD ReadHkcuDword(LPCWSTR subkey, LPCWSTR valueName, DWORD def) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return def;
  DWORD value = 0;
  DWORD bytes = sizeof(value);
  LONG r = RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &bytes);
  RegCloseKey(key);
  // Any failure, including a missing key or value, returns def.
  return r == ERROR_SUCCESS ? value : def;
}

void WriteHkcuDword(LPCWSTR subkey, LPCWSTR valueName, DWORD value) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  WCHAR keyClass[] = u"REG_SZ";
  if (RegCreateKeyExW(HKEY_CURRENT_USER, subkey, 0, keyClass, 0, KEY_WRITE, nullptr, &key, &disposition) !=
      ERROR_SUCCESS)
    return;
  // Failures to create the key or set the value are not reported.
  RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

DWORD ReadHkcuString(LPCWSTR subkey, LPCWSTR valueName, LPWSTR buffer, DWORD bufferBytes) {
  const DWORD units = bufferBytes / sizeof(WCHAR);
  if (!buffer || units == 0) return 0;
  buffer[0] = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  // The registry is told the caller's real capacity, so a long value cannot run past it.
  DWORD bytes = units * sizeof(WCHAR);
  LONG r = RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &bytes);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) {
    buffer[0] = 0;
    return 0;
  }
  // A stored string need not carry its terminator.
  DWORD end = bytes / sizeof(WCHAR);
  buffer[end < units ? end : units - 1] = 0;
  // The return is the byte count the registry gave, which may include the terminator, and 0 means
  // nothing was read.
  return bytes;
}

// ---- The loader ---------------------------------------------------------------------------------

CSkinLoader::CSkinLoader() : m_pPackage(nullptr), m_szFolder{} {}

BOOL CSkinLoader::Load(CSkinPackage* package, LPCWSTR path) {
  if (!package || !path) return FALSE;
  std::u16string full;
  // A path not starting with a backslash is taken relative to the program folder.
  if (path[0] != u'\\') {
    WCHAR folder[SKIN_PATH_CHARS] = {};
    GetProgramFolder(SKIN_PATH_CHARS, folder);
    full = folder;
  }
  full += path;
  if (full.size() >= SKIN_PATH_CHARS) return FALSE;
  WCHAR name[SKIN_PATH_CHARS] = {};
  SplitSkinPath(full.c_str(), m_szFolder, name);
  // The path's own extension is replaced: "skins\blue.skin" reads "skins\blue.xml" under the
  // program folder. m_szFolder keeps the folder for image paths.
  std::u16string file = std::u16string(m_szFolder) + name + u".xml";
  if (file.size() >= SKIN_PATH_CHARS) return FALSE;

  m_pPackage = package;
  // A failed parse clears the package, but a file that cannot be opened or read leaves the package
  // unchanged.
  BOOL ok = ReadSkinFile(file.c_str());
  m_pPackage = nullptr;
  return ok;
}

BOOL CSkinLoader::ParseText(CSkinPackage* package, LPCWSTR folder, const WCHAR* text) {
  if (!package || !text) return FALSE;
  // The folder prefixes image paths exactly as given, so a null folder leaves them bare.
  CopyBounded(m_szFolder, SKIN_PATH_CHARS, folder ? folder : u"", folder ? wcslen(folder) : 0);
  m_pPackage = package;
  BOOL ok = ParseDocument(text, wcslen(text));
  if (!ok) package->Clear();
  m_pPackage = nullptr;
  return ok;
}

BOOL CSkinLoader::ReadSkinFile(LPCWSTR fileName) {
  HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  DWORD length = GetFileSize(file, nullptr);
  // A file too long to be a description is refused before it is read into memory.
  if (length == 0 || length == 0xFFFFFFFFu || length / 2 > kMaxSkinXmlUnits + 1) {
    CloseHandle(file);
    return FALSE;
  }
  // Room for a terminating unit even after an odd last byte, so the text ends in NUL.
  std::vector<BYTE> buffer;
  try {
    buffer.assign(static_cast<size_t>(length) + 4, 0);
  } catch (const std::bad_alloc&) {
    CloseHandle(file);
    return FALSE;
  }
  if (length & 1) {
    CWinApp* app = AfxGetApp();
    MessageBoxW(nullptr, u"dwLength", app ? app->m_pszAppName : nullptr, MB_OK);
  }
  DWORD read = 0;
  if (!ReadFile(file, buffer.data(), length, &read, nullptr) || read < length) {
    CloseHandle(file);
    return FALSE;
  }
  std::u16string text;
  // Bytes are read as little-endian UTF-16. Unit 0 is never copied, copying stops at the first
  // zero unit, and with an odd length the last unit takes its high byte from the zero padding.
  const size_t units = (static_cast<size_t>(length) + 1) / 2;
  for (size_t i = 1; i < units; ++i) {
    WCHAR c = static_cast<WCHAR>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  BOOL ok = ParseDocument(text.c_str(), text.size());
  if (!ok) m_pPackage->Clear();
  CloseHandle(file);
  return ok;
}

BOOL CSkinLoader::ParseDocument(const WCHAR* text, size_t length) {
  TiXmlDocument doc;
  if (!ParseSkinXml(doc, text, length)) return FALSE;
  TiXmlElement* root = doc.FirstChildElement();
  if (!root || !SameTag(root->Value(), "player_skin")) return FALSE;
  bool present = false;
  std::u16string version = Attr(root, "version", &present);
  // The root must be player_skin in any case, and its version must parse to exactly 1. A missing
  // version counts as 0 and is refused.
  m_pPackage->m_nVersion = present ? ParseSkinInt(version.c_str()) : 0;
  if (m_pPackage->m_nVersion != 1) return FALSE;
  TiXmlElement* window = FindElementByPath(root, "player_window", false);
  if (!window) return FALSE;
  return ParseWindow(window);
}

BOOL CSkinLoader::ParseWindow(TiXmlElement* window) {
  TiXmlElement* main = FindElementByPath(window, "main", false);
  if (!main) return FALSE;
  // A missing image attribute fails the load. An empty one is accepted and leaves m_szMainImage
  // unchanged.
  if (!MakeImagePath(m_pPackage->m_szMainImage, main->Attribute("image"))) return FALSE;
  m_pPackage->m_crTransparent = ReadColor(main, "transparent_color");
  ReadRect(main, "position", &m_pPackage->m_rcMain);
  // Only siblings after main are read, other tags are skipped, and no child's content can fail the
  // load.
  for (TiXmlElement* e = main->NextSiblingElement(); e; e = e->NextSiblingElement()) {
    const char* tag = e->Value();
    if (SameTag(tag, "button")) {
      ParseButton(e);
    } else if (SameTag(tag, "slider")) {
      ParseSlider(e);
    } else if (SameTag(tag, "label")) {
      ParseLabel(e);
    } else if (SameTag(tag, "misc")) {
      ParseMisc(e);
    }
  }
  return TRUE;
}

BOOL CSkinLoader::MakeImagePath(LPWSTR destination, const char* value) {
  if (!value) return FALSE;
  // A missing value gives FALSE, and an empty value gives TRUE without writing anything.
  if (!*value) return TRUE;
  std::u16string path = std::u16string(m_szFolder) + Wide(value);
  // A path that does not fit is refused rather than cut into the name of another file.
  if (path.size() < SKIN_PATH_CHARS) CopyBounded(destination, SKIN_PATH_CHARS, path);
  return TRUE;
}

void CSkinLoader::ParseButton(TiXmlElement* e) {
  // The record passes to the package in AddElement, and a missing image attribute leaves its field
  // untouched.
  auto* record = new CSkinButtonElement;
  ReadRect(e, "position", &record->m_rcPosition);
  MakeImagePath(record->m_szImage, e->Attribute("image"));
  MakeImagePath(record->m_szMainImage, e->Attribute("main_image"));
  ReadRect(e, "margin", &record->m_rcMargin);
  ReadId(e, record);
  m_pPackage->AddElement(record);
}

void CSkinLoader::ParseSlider(TiXmlElement* e) {
  auto* record = new CSkinSliderElement;
  ReadRect(e, "position", &record->m_rcPosition);
  const char* vert = e->Attribute("vert");
  // Only "true", in any case, makes a slider vertical.
  record->m_bVert = vert && strcasecmp(vert, "true") == 0;
  MakeImagePath(record->m_szThumbImage, e->Attribute("thumb_image"));
  MakeImagePath(record->m_szBarImage, e->Attribute("bar_image"));
  MakeImagePath(record->m_szFillImage, e->Attribute("fill_image"));
  ReadRect(e, "margin", &record->m_rcMargin);
  ReadId(e, record);
  m_pPackage->AddElement(record);
}

void CSkinLoader::ParseLabel(TiXmlElement* e) {
  auto* record = new CSkinLabelElement;
  ReadRect(e, "position", &record->m_rcPosition);
  record->m_crColor = ReadColor(e, "color");
  record->m_crBkColor = ReadColor(e, "bkcolor");
  bool present = false;
  std::u16string face = Attr(e, "font_name", &present);
  // A missing font_name leaves the field untouched, and a missing font_size reads as 0.
  if (present) CopyBounded(record->m_szFontName, SKIN_FACE_CHARS, face);
  record->m_nFontSize = ParseSkinInt(Attr(e, "font_size").c_str());
  ReadId(e, record);
  m_pPackage->AddElement(record);
}

void CSkinLoader::ParseMisc(TiXmlElement* e) {
  bool present = false;
  std::u16string id = Attr(e, "id", &present);
  if (!present) return;
  // Skin writers put "id" first, so the first attribute is never an entry.
  auto entries = [e](auto&& take) {
    const TiXmlAttribute* a = e->FirstAttribute();
    for (a = a ? a->Next() : nullptr; a; a = a->Next()) {
      std::u16string value = Wide(a->Value());
      if (!value.empty()) take(Wide(a->Name()), value);
    }
  };

  if (_wcsicmp(id.c_str(), u"Overlay") == 0) {
    auto* record = new CSkinOverlayElement;
    RECT range{0, 0, 0, 0};
    // Each of begin, step, end and interval overrides its slot when present. Example:
    // alpha_range="0,10,255,50" with step="5" gives 0, 5, 255, 50.
    ReadRect(e, "alpha_range", &range);
    record->m_rcAlphaRange[0] = range.left;
    record->m_rcAlphaRange[1] = range.top;
    record->m_rcAlphaRange[2] = range.right;
    record->m_rcAlphaRange[3] = range.bottom;
    const char* parts[4] = {"begin", "step", "end", "interval"};
    for (int i = 0; i < 4; ++i) {
      bool has = false;
      std::u16string v = Attr(e, parts[i], &has);
      if (has) record->m_rcAlphaRange[i] = ParseSkinInt(v.c_str());
    }
    record->m_nMainHide = ParseSkinInt(Attr(e, "main_hide").c_str());
    record->m_nVolHide = ParseSkinInt(Attr(e, "vol_hide").c_str());
    // The id is stored in whatever case the file wrote it.
    CopyBounded(record->m_szId, SKIN_ID_CHARS, id);
    m_pPackage->AddElement(record);
  } else if (_wcsicmp(id.c_str(), u"KeyMapping") == 0) {
    // KeyMapping and UsedString fill the global tables and add no record.
    entries([](const std::u16string& name, const std::u16string& value) { AddKeyCommand(name.c_str(), value.c_str()); });
  } else if (_wcsicmp(id.c_str(), u"UsedString") == 0) {
    entries([](const std::u16string& name, const std::u16string& value) { SetSkinString(name.c_str(), value.c_str()); });
  } else if (_wcsicmp(id.c_str(), u"KeyMap") == 0) {
    auto* record = new CSkinKeyMapElement;
    entries([record](const std::u16string& name, const std::u16string& value) {
      // Values are never empty here. A single unit maps to its own code, so "A" gives 65, while
      // longer values are parsed as numbers, so "13" gives 13.
      int mapped = value.size() >= 2 ? ParseSkinInt(value.c_str()) : static_cast<int>(value[0]);
      int key = -1;
      // A name such as "vkey13" gives key 13, but the prefix alone does not. Any other name must
      // be one of the five named keys, or the entry is skipped.
      if (name.size() > 4 && _wcsnicmp(name.c_str(), u"vkey", 4) == 0) {
        key = ParseSkinInt(name.c_str() + 4);
      } else {
        static const struct {
          const WCHAR* name;
          int key;
        } kNamed[] = {{u"ESC", 27}, {u"NEXT", 176}, {u"PREV", 177}, {u"STOP", 178}, {u"PLAY", 179}};
        for (const auto& n : kNamed) {
          if (_wcsicmp(name.c_str(), n.name) == 0) key = n.key;
        }
        if (key < 0) return;
      }
      // A later entry for the same key replaces the earlier one.
      record->m_mapKeys.SetAt(key, mapped);
    });
    CopyBounded(record->m_szId, SKIN_ID_CHARS, id);
    m_pPackage->AddElement(record);
  }
}
