// The video player's skin descriptions: one page's background and its controls as
// records in file order, read from a skin package (ZIP archive) or a skin folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/skin_package.h"
#include "zip_package.h"

class TiXmlDocument;
class TiXmlElement;
struct PageBuildContext;

enum SkinItemType {
  SKIN_ITEM_BUTTON = 0,
  SKIN_ITEM_SLIDER = 1,
  SKIN_ITEM_LABEL = 2,
  SKIN_ITEM_LISTCTRL = 3,
  SKIN_ITEM_BITMAP = 4,
  SKIN_ITEM_OVERLAY = 5,
  SKIN_ITEM_KEYMAP = 6,
};

// ---- Records --------------------------------------------------------------------------------------
// Text fields hold at most their size minus one characters; longer values are cut.

class CSkinItem {
 public:
  virtual ~CSkinItem() = default;
  virtual int GetType() const = 0;
  virtual void Reset() = 0;

  RECT m_rcPosition{0, 0, 0, 0};
  WCHAR m_szId[SKIN_ID_CHARS] = {};
};

// An image-only button: a strip of four quarters.
class CSkinButtonItem : public CSkinItem {
 public:
  CSkinButtonItem() { Reset(); }
  int GetType() const override { return SKIN_ITEM_BUTTON; }
  void Reset() override;

  WCHAR m_szImage[SKIN_PATH_CHARS];
};

class CSkinSliderItem : public CSkinItem {
 public:
  CSkinSliderItem() { Reset(); }
  int GetType() const override { return SKIN_ITEM_SLIDER; }
  void Reset() override;

  RECT m_rcMargin{0, 0, 0, 0};
  BOOL m_bVert = FALSE;
  BOOL m_bDisplayOnly = FALSE;  // set by the program, never by the skin
  WCHAR m_szThumbImage[SKIN_PATH_CHARS];
  WCHAR m_szBarImage[SKIN_PATH_CHARS];
  WCHAR m_szFillImage[SKIN_PATH_CHARS];
  WCHAR m_szSpareImages[3][SKIN_PATH_CHARS];  // slots no attribute fills
};

class CSkinLabelItem : public CSkinItem {
 public:
  CSkinLabelItem() { Reset(); }
  int GetType() const override { return SKIN_ITEM_LABEL; }
  void Reset() override;

  COLORREF m_crColor;
  COLORREF m_crBkColor;
  WCHAR m_szValue[SKIN_ID_CHARS];
  WCHAR m_szFontName[SKIN_FACE_CHARS];
  int m_nFontSize = 0;
};

class CSkinListCtrlItem : public CSkinItem {
 public:
  CSkinListCtrlItem() { Reset(); }
  int GetType() const override { return SKIN_ITEM_LISTCTRL; }
  void Reset() override;

  COLORREF m_crFocusColor = SKIN_COLOR_NONE;
  COLORREF m_crColor;
  COLORREF m_crBkColor;
  WCHAR m_szFontName[SKIN_FACE_CHARS] = {};
  int m_nFontSize = 0;
  WCHAR m_szThumbImage[SKIN_PATH_CHARS];
  WCHAR m_szThumbUpImage[SKIN_PATH_CHARS];
  WCHAR m_szThumbDownImage[SKIN_PATH_CHARS];
  WCHAR m_szThumbBlebImage[SKIN_PATH_CHARS];
  WCHAR m_szBarImage[SKIN_PATH_CHARS];
  WCHAR m_szFillImage[SKIN_PATH_CHARS];
  WCHAR m_szActivedItemImage[SKIN_PATH_CHARS];
};

// A level bar: background from `image`, fill from `main_image`, the fill's margins.
class CSkinBitmapItem : public CSkinItem {
 public:
  CSkinBitmapItem() { Reset(); }
  int GetType() const override { return SKIN_ITEM_BITMAP; }
  void Reset() override;

  RECT m_rcMargin{0, 0, 0, 0};
  WCHAR m_szImage[SKIN_PATH_CHARS];
  WCHAR m_szMainImage[SKIN_PATH_CHARS];
};

// The four words of m_rcPosition hold the alpha begin, step, end and interval.
class CSkinOverlayItem : public CSkinItem {
 public:
  CSkinOverlayItem() { Reset(); }
  int GetType() const override { return SKIN_ITEM_OVERLAY; }
  void Reset() override;

  int m_nMainHide = 0;
  int m_nVolHide = 0;
};

class CSkinKeyMapItem : public CSkinItem {
 public:
  CSkinKeyMapItem();
  int GetType() const override { return SKIN_ITEM_KEYMAP; }
  void Reset() override;

  CMap<int, int, int, int> m_mapKeys;
};

// ---- The skin of one page -------------------------------------------------------------------------

class CSkinPackageEx {
 public:
  CSkinPackageEx() = default;
  ~CSkinPackageEx();
  CSkinPackageEx(const CSkinPackageEx&) = delete;
  CSkinPackageEx& operator=(const CSkinPackageEx&) = delete;

  // After a failed parse: no records, empty rectangle, no transparent colour, archive
  // closed; the version and the main image stay.
  void Clear();
  void AddItem(std::unique_ptr<CSkinItem> item);
  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  CSkinItem* GetItem(int index) const { return m_items[static_cast<size_t>(index)].get(); }

  CZipPackageReader m_Reader;  // open while the page's controls load their bitmaps
  int m_nVersion = 0;
  WCHAR m_szMainImage[SKIN_PATH_CHARS] = {};
  RECT m_rcMain{0, 0, 0, 0};
  COLORREF m_crTransparent = SKIN_COLOR_NONE;

 private:
  std::vector<std::unique_ptr<CSkinItem>> m_items;  // in file order
};

// ---- The loader -----------------------------------------------------------------------------------

class CSkinLoaderEx {
 public:
  // Fills `package` with the description `memberName` of the skin at `skinPath`: a ZIP
  // archive, or a folder when the path is empty or ends with "\". A relative path is
  // taken from the program folder. FALSE when nothing usable was read; a description
  // that does not parse leaves the package cleared.
  BOOL Load(CSkinPackageEx* package, LPCWSTR skinPath, LPCWSTR memberName);

 private:
  bool ReadFromPackage(std::vector<BYTE>* bytes);
  bool ReadFromFolder(std::vector<BYTE>* bytes);
  BOOL ParseDescription(const std::vector<BYTE>& bytes);
  BOOL ParseWindow(TiXmlElement* window);
  void ReadImage(TiXmlElement* e, const char* name, WCHAR (&slot)[SKIN_PATH_CHARS]);
  void ParseButton(TiXmlElement* e);
  void ParseSlider(TiXmlElement* e);
  void ParseLabel(TiXmlElement* e);
  void ParseListCtrl(TiXmlElement* e);
  void ParseBitmap(TiXmlElement* e);
  void ParseMisc(TiXmlElement* e);

  BOOL m_bPackage = FALSE;
  CSkinPackageEx* m_pTarget = nullptr;
  WCHAR m_szPath[SKIN_PATH_CHARS] = {};
  WCHAR m_szMember[SKIN_PATH_CHARS] = {};
};

// Parses skin text (UTF-16, without its byte-order mark) into `doc`. Errors are not
// looked at: whatever tree the reader builds is used. The one place a description
// meets the XML reader.
void ParseSkinXml(const std::u16string& text, TiXmlDocument* doc);

// ---- Page loads ------------------------------------------------------------------------------------

// Loads one page's skin into a package that lives for the call and hands it to `apply`.
// On failure shows "LoadSkinPackage Failed" and returns FALSE without calling `apply`.
template <class Apply>
BOOL LoadPageSkin(LPCWSTR skinPath, LPCWSTR memberName, Apply&& apply);
// At start: the page's controls are created from its skin.
BOOL LoadPagePackage(PageBuildContext& context, LPCWSTR pageName, LPCWSTR skinPath, LPCWSTR memberName);
// At a skin switch: the page's existing controls take the new skin.
BOOL ReloadPagePackage(PageBuildContext& context, LPCWSTR pageName, LPCWSTR skinPath, LPCWSTR memberName,
                       BOOL repaint);

void ReportSkinLoadFailure();

template <class Apply>
BOOL LoadPageSkin(LPCWSTR skinPath, LPCWSTR memberName, Apply&& apply) {
  CSkinPackageEx package;
  CSkinLoaderEx loader;
  if (!loader.Load(&package, skinPath, memberName)) {
    ReportSkinLoadFailure();
    return FALSE;
  }
  apply(package);
  return TRUE;
}
