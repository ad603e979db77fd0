// Skin descriptions: the records a skinned window is built from, the loader that reads
// them from a UTF-16 XML file, the program-wide string and key-command tables, and the
// registry readers through which a player finds its skin set.
#pragma once

#include <cstddef>

#include "win32.h"
#if __has_include("mfc.h")
#include "mfc.h"
#else
#include "mfc/afxwin.h"
#endif

class TiXmlElement;

// "No colour": an attribute that is missing or unreadable.
#define SKIN_COLOR_NONE 0xFF000000u
// Magenta: the transparent colour of skin bitmaps.
#ifndef SKIN_COLOR_KEY
#define SKIN_COLOR_KEY 0xFF00FFu
#endif

#define SKIN_ID_CHARS 64
#define SKIN_FACE_CHARS 64
#define SKIN_PATH_CHARS 260

enum SkinElementType {
  SKIN_ELEMENT_BUTTON = 0,
  SKIN_ELEMENT_SLIDER = 1,
  SKIN_ELEMENT_LABEL = 2,
  SKIN_ELEMENT_OVERLAY = 4,
  SKIN_ELEMENT_KEYMAP = 5,
};

// ---- Element records ------------------------------------------------------------------------

class CSkinElement {
 public:
  CSkinElement();
  virtual ~CSkinElement();
  virtual int GetType() const = 0;
  virtual void Reset() = 0;

  RECT m_rcPosition;
  WCHAR m_szId[SKIN_ID_CHARS];
};

class CSkinButtonElement : public CSkinElement {
 public:
  CSkinButtonElement() { Reset(); }
  int GetType() const override { return SKIN_ELEMENT_BUTTON; }
  void Reset() override;

  RECT m_rcMargin;
  WCHAR m_szImage[SKIN_PATH_CHARS];
  WCHAR m_szMainImage[SKIN_PATH_CHARS];
};

class CSkinSliderElement : public CSkinElement {
 public:
  CSkinSliderElement() { Reset(); }
  int GetType() const override { return SKIN_ELEMENT_SLIDER; }
  void Reset() override;

  RECT m_rcMargin;
  BOOL m_bVert;
  WCHAR m_szThumbImage[SKIN_PATH_CHARS];
  WCHAR m_szBarImage[SKIN_PATH_CHARS];
  WCHAR m_szFillImage[SKIN_PATH_CHARS];
};

class CSkinLabelElement : public CSkinElement {
 public:
  CSkinLabelElement() { Reset(); }
  int GetType() const override { return SKIN_ELEMENT_LABEL; }
  void Reset() override;

  COLORREF m_crColor;
  COLORREF m_crBkColor;
  WCHAR m_szFontName[SKIN_FACE_CHARS];
  int m_nFontSize;
};

class CSkinOverlayElement : public CSkinElement {
 public:
  CSkinOverlayElement() { Reset(); }
  int GetType() const override { return SKIN_ELEMENT_OVERLAY; }
  void Reset() override;

  // alpha range / begin, step, end, interval; an overlay has no position of its own.
  int m_rcAlphaRange[4];
  int m_nMainHide;
  int m_nVolHide;
};

class CSkinKeyMapElement : public CSkinElement {
 public:
  CSkinKeyMapElement();
  int GetType() const override { return SKIN_ELEMENT_KEYMAP; }
  void Reset() override;

  CMap<int, int, int, int> m_mapKeys;
};

// ---- The package of one window ------------------------------------------------------------------

class CSkinPackage {
 public:
  CSkinPackage();
  ~CSkinPackage();
  CSkinPackage(const CSkinPackage&) = delete;
  CSkinPackage& operator=(const CSkinPackage&) = delete;

  // Empties the records, the rectangle and the transparent colour; the version and the
  // main image path stay.
  void Clear();
  // Takes ownership; keyed by the record's own id buffer, so equal ids are all kept.
  void AddElement(CSkinElement* element);

  int m_nVersion;
  WCHAR m_szMainImage[SKIN_PATH_CHARS];
  RECT m_rcMain;
  COLORREF m_crTransparent;
  CMapPtrToPtr m_mapElements;  // WCHAR* (the record's m_szId) -> CSkinElement*
};

// ---- Program-wide tables ----------------------------------------------------------------------

// Screen texts of the current skins (the UsedString record); never emptied by a load.
extern CMapStringToString g_SkinStringTable;
void SetSkinString(LPCWSTR name, LPCWSTR value);
// The current skins' text for `name`; empty when they have none.
CString GetSkinString(LPCWSTR name);

enum KeyCommandId {
  KEYCMD_ENTER = 3000,
  KEYCMD_PLAY_PAUSE,
  KEYCMD_STOP,
  KEYCMD_NEXT_SONG,
  KEYCMD_PREV_SONG,
  KEYCMD_FORWARD,
  KEYCMD_BACKWARD,
  KEYCMD_BACK,
  KEYCMD_UP,
  KEYCMD_DOWN,
  KEYCMD_PAGE_UP,
  KEYCMD_PAGE_DOWN,
};

struct KeyCommand {
  DWORD key;      // virtual-key code; 0xFFFFFFFF matches no key
  DWORD command;  // KEYCMD_*
};

#define KEY_COMMAND_SLOTS 12
extern const LPCWSTR g_KeyNames[KEY_COMMAND_SLOTS];
extern KeyCommand g_KeyCommandTable[KEY_COMMAND_SLOTS];
extern int g_nKeyCommandCount;
// Appends {ParseDecimal(value), 3000 + position of name}; names that are none of
// g_KeyNames add nothing, and entries past the twelfth slot are dropped.
void AddKeyCommand(LPCWSTR name, LPCWSTR value);
// Back to the program-start state (every word 0xFFFFFFFF, count 0).
void ResetKeyCommandTable();
// The command of the first record whose key is `key`; the key itself when none is.
DWORD KeyCommandOf(DWORD key);

// ---- Value parsers ----------------------------------------------------------------------------

// "#rrggbb" (two hex digits each, as "#%2x%2x%2x") to red | green << 8 | blue << 16;
// NULL or fewer than three values give `def`.
COLORREF ParseSkinColor(LPCWSTR text, COLORREF def);
// Digits to an unsigned number, with no check for non-digits (as the skins rely on).
UINT ParseDecimal(LPCWSTR text);
// "%d,%d,%d,%d" into left, top, right, bottom; values that do not read stay 0.
void ParseSkinRect(LPCWSTR text, RECT* rect);
// A decimal with optional leading blanks and sign ("%d"); 0 when none reads.
int ParseSkinInt(LPCWSTR text);

// ---- Paths and the registry ----------------------------------------------------------------------

// The program file's folder with its trailing backslash; the length in characters, 0
// when the buffer is NULL, too small or the path has no backslash.
int GetProgramFolder(int size, LPWSTR buffer);
// Cuts `path` at its last backslash. With `name`: folder keeps the backslash and name is
// the rest up to its last "."; without: folder is the text before the backslash. Both
// outputs hold SKIN_PATH_CHARS characters.
void SplitSkinPath(LPCWSTR path, LPWSTR folder, LPWSTR name);
// HKEY_CURRENT_USER\subkey value as a DWORD; `def` when it cannot be read.
DWORD ReadHkcuDword(LPCWSTR subkey, LPCWSTR valueName, DWORD def);
// Writes it as REG_DWORD, creating the subkey when missing; does nothing when the key
// cannot be created or opened.
void WriteHkcuDword(LPCWSTR subkey, LPCWSTR valueName, DWORD value);
// HKEY_CURRENT_USER\subkey value into `buffer` (bufferBytes bytes), always terminated.
// Returns the registry's byte count (NUL included); 0, with the buffer emptied, when the
// value is missing or does not fit.
DWORD ReadHkcuString(LPCWSTR subkey, LPCWSTR valueName, LPWSTR buffer, DWORD bufferBytes);
template <std::size_t N>
DWORD ReadHkcuString(LPCWSTR subkey, LPCWSTR valueName, WCHAR (&buffer)[N]) {
  return ReadHkcuString(subkey, valueName, buffer, static_cast<DWORD>(N * sizeof(WCHAR)));
}

// ---- The loader ---------------------------------------------------------------------------------

class CSkinLoader {
 public:
  CSkinLoader();
  // Reads the description named by `path` (extension replaced by ".xml"; relative to the
  // program folder unless it starts with a backslash) into `package`, which the caller
  // has cleared. FALSE when the file cannot be read or is not a version-1 description;
  // a parse failure leaves the package cleared.
  BOOL Load(CSkinPackage* package, LPCWSTR path);

  // Parses UTF-16 text (without its byte-order mark) into the package; for tests.
  BOOL ParseText(CSkinPackage* package, LPCWSTR folder, const WCHAR* text);

 private:
  BOOL ReadSkinFile(LPCWSTR fileName);
  BOOL ParseDocument(const WCHAR* text, size_t length);
  BOOL ParseWindow(TiXmlElement* window);
  void ParseButton(TiXmlElement* e);
  void ParseSlider(TiXmlElement* e);
  void ParseLabel(TiXmlElement* e);
  void ParseMisc(TiXmlElement* e);
  BOOL MakeImagePath(LPWSTR destination, const char* value);

  CSkinPackage* m_pPackage;
  WCHAR m_szFolder[SKIN_PATH_CHARS];
};
