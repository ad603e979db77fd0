// Building the pages' controls from a skin, and applying another skin to them.
#include "page_build.h"

#include <new>

#include "dux_app.h"
#include "dux_dlg.h"
#include "dux_pages.h"
#include "dux_resource.h"
#include "list_view.h"
#include "skin_controls_ex.h"
#include "skin_loader_ex.h"
#include "skin_page.h"

namespace {

// Passed to both Create and Reskin, so a skin switch keeps each list at four rows a page.
const int kListRows = 4;

// Exact, case-sensitive match of a record's id.
bool Is(const CSkinItem& item, const char16_t* id) { return wcscmp(item.m_szId, id) == 0; }

// ---- What the application and the playback side take of a page's controls --------------------

void HandOverButton(CVideoPlayerApp& app, const CSkinItem& item, CSkinButtonEx* button) {
  // Only these four ids are handed to the application; a button with any other id is created and
  // skinned but not kept. The resume button becomes a toggle, and the page buttons start disabled.
  if (Is(item, u"browser_resume")) {
    app.Playback().resumeButton = button;
    button->SetToggle(TRUE);
    button->Invalidate();
  } else if (Is(item, u"browser_up")) {
    app.Browser().pageUp = button;
    button->EnableWindow(FALSE);
  } else if (Is(item, u"browser_down")) {
    app.Browser().pageDown = button;
    button->EnableWindow(FALSE);
  } else if (Is(item, u"control_play")) {
    app.Playback().playButton = button;
  }
}

// Two separate tests; a record id can match at most one of them.
void HandOverSlider(CVideoPlayerApp& app, const CSkinItem& item, CSkinSliderEx* slider) {
  if (Is(item, u"play_loading")) app.Playback().loadingSlider = slider;
  if (Is(item, u"control_position")) app.Playback().positionSlider = slider;
}

void HandOverLabel(CVideoPlayerApp& app, const CSkinItem& item, CSkinLabelEx* label) {
  if (Is(item, u"title")) {
    app.Browser().title = label;
    label->SetAlign(1);  // centred
  } else if (Is(item, u"systemtime")) {
    app.Browser().clock = label;
    // The clock label is filled in as soon as it is handed over.
    UpdateClockLabel(label);
  } else if (Is(item, u"play_title")) {
    app.Playback().titleLabel = label;
  } else if (Is(item, u"time")) {
    app.Playback().timeLabel = label;
  } else if (Is(item, u"duration")) {
    app.Playback().durationLabel = label;
  }
}

void HandOverBitmap(CVideoPlayerApp& app, const CSkinItem& item, CSkinProgressEx* icon) {
  // Only the browser's battery icon is kept, and it is brought up to date at once.
  if (!Is(item, u"browser_battery")) return;
  app.Browser().battery = icon;
  UpdateBatteryIcon(icon);
}

// ---- Skinning one control ------------------------------------------------------------------------

void SetSliderMargins(CSkinSliderEx& slider, const CSkinSliderItem& item) {
  const RECT& m = item.m_rcMargin;
  slider.SetMargins(m.left, m.top, m.right, m.bottom);
}

// Styles are set before LoadSkin reads the record; the label draws over the page's background
// picture, so LoadBackground has to run before any label is skinned.
void SkinLabel(CSkinLabelEx& label, const CSkinLabelItem& item, CSkinPage& page) {
  label.SetStyle(1);  // bold
  label.SetStyle(5);  // ClearType
  label.LoadSkin(&item);
  label.SetBackgroundBitmap(&page.m_dibBackground);
}

// ---- Creating one control ------------------------------------------------------------------------

// A control that cannot be allocated is left out.
template <class Control>
Control* NewChild(CSkinPage& page, int kind, const CSkinItem& item) {
  // nothrow gives null instead of an exception; only an allocated control becomes a page child,
  // and callers skip a null one.
  Control* control = new (std::nothrow) Control;
  if (control) page.CreateChild(kind, item.m_szId, control);
  return control;
}

void CreateControl(CVideoPlayerApp& app, CSkinPage& page, CSkinPackageEx& package, const CSkinItem& item) {
  // The record's type picks the control class, and each static_cast relies on that type matching
  // the record's class. Sliders and lists are made as static children; labels and icons are made
  // as button children.
  switch (item.GetType()) {
    case SKIN_ITEM_BUTTON:
      if (auto* button = NewChild<CSkinButtonEx>(page, SKIN_CHILD_BUTTON, item)) {
        button->LoadSkin(static_cast<const CSkinButtonItem*>(&item), &package);
        HandOverButton(app, item, button);
      }
      break;
    case SKIN_ITEM_SLIDER:
      if (auto* slider = NewChild<CSkinSliderEx>(page, SKIN_CHILD_STATIC, item)) {
        const auto& record = static_cast<const CSkinSliderItem&>(item);
        slider->LoadSkin(&record, &package);
        slider->SetRange(0, 100, FALSE);
        slider->SetPos(0);
        SetSliderMargins(*slider, record);
        HandOverSlider(app, item, slider);
      }
      break;
    case SKIN_ITEM_LABEL:
      if (auto* label = NewChild<CSkinLabelEx>(page, SKIN_CHILD_BUTTON, item)) {
        SkinLabel(*label, static_cast<const CSkinLabelItem&>(item), page);
        label->Invalidate();
        HandOverLabel(app, item, label);
      }
      break;
    case SKIN_ITEM_LISTCTRL:
      if (auto* list = NewChild<CGenericLstView>(page, SKIN_CHILD_STATIC, item)) {
        // The browser takes the list only when Create succeeds; otherwise the child is handed to
        // page.RemoveChild.
        if (list->Create(static_cast<const CSkinListCtrlItem*>(&item), &page.m_dibBackground, &package, kListRows))
          app.Browser().videoList = list;
        else
          page.RemoveChild(list);
      }
      break;
    case SKIN_ITEM_BITMAP:
      if (auto* icon = NewChild<CSkinProgressEx>(page, SKIN_CHILD_BUTTON, item)) {
        icon->LoadSkin(static_cast<const CSkinBitmapItem*>(&item), &package);
        HandOverBitmap(app, item, icon);
      }
      break;
    default:  // overlay and key map: nothing to show
      break;
  }
}

// ---- Re-skinning one control ---------------------------------------------------------------------

// A record re-skins the control of its id only when that control is of the record's
// kind: another skin set may use an id for another kind of control.
void ReskinControl(CSkinPage& page, CSkinPackageEx& package, const CSkinItem& item, BOOL repaint) {
  // A re-skin only updates controls that already exist; a record whose id has no child is skipped,
  // and nothing is created.
  CWnd* child = page.FindChild(item.m_szId);
  if (!child) return;
  switch (item.GetType()) {
    case SKIN_ITEM_BUTTON:
      if (auto* button = dynamic_cast<CSkinButtonEx*>(child))
        button->LoadSkin(static_cast<const CSkinButtonItem*>(&item), &package);
      break;
    case SKIN_ITEM_SLIDER:
      if (auto* slider = dynamic_cast<CSkinSliderEx*>(child)) {
        const auto& record = static_cast<const CSkinSliderItem&>(item);
        slider->LoadSkin(&record, &package);
        SetSliderMargins(*slider, record);
        // Sets the slider's current position again once the new skin and margins are in place.
        slider->SetPos(slider->GetPos());
      }
      break;
    case SKIN_ITEM_LABEL:
      if (auto* label = dynamic_cast<CSkinLabelEx*>(child)) {
        SkinLabel(*label, static_cast<const CSkinLabelItem&>(item), page);
        // Without repaint the label is not invalidated; a caller that passes FALSE leaves the
        // drawing for later.
        if (repaint) label->Invalidate();
      }
      break;
    case SKIN_ITEM_LISTCTRL:
      if (auto* list = dynamic_cast<CGenericLstView*>(child))
        list->Reskin(static_cast<const CSkinListCtrlItem*>(&item), &page.m_dibBackground, &package, kListRows);
      break;
    case SKIN_ITEM_BITMAP:
      if (auto* icon = dynamic_cast<CSkinProgressEx*>(child))
        icon->LoadSkin(static_cast<const CSkinBitmapItem*>(&item), &package);
      break;
    default:
      break;
  }
}

void LoadBackground(CSkinPage& page, CSkinPackageEx& package) {
  // The old picture is freed before the new one is loaded; both build paths call this before the
  // controls, so labels and lists take their backgrounds from the new picture.
  page.m_dibBackground.Destroy();
  page.m_dibBackground.LoadBmp(package.m_szMainImage, &package);
}

// The subkey of a skin set: its id in lower-case hexadecimal.
std::u16string SkinSetKey(DWORD id) {
  WCHAR hex[16] = {};
  swprintf(hex, 16, u"%x", id);
  return std::u16string(u"Software\\DUX\\") + hex;
}

// A string of the skin set; anything else (missing, another type, longer than the
// field) leaves the field empty.
void ReadSkinSetValue(HKEY set, LPCWSTR name, WCHAR (&field)[SKIN_PATH_CHARS]) {
  field[0] = 0;
  // `bytes` goes in as the field's size in bytes and comes back as the number of bytes stored.
  DWORD type = 0, bytes = sizeof field;
  // A null key (the set could not be opened), a failed query or a value that is not REG_SZ all
  // leave an empty field.
  if (!set || RegQueryValueExW(set, name, nullptr, &type, reinterpret_cast<LPBYTE>(field), &bytes) != ERROR_SUCCESS ||
      type != REG_SZ) {
    field[0] = 0;
    return;
  }
  // For example, "abc" stored without a terminator is 6 bytes: units = 3, and field[3] gets the
  // terminator. An odd byte count rounds down.
  const DWORD units = bytes / sizeof(WCHAR);
  // The whole text with its terminator must fit; a stored text need not carry one.
  if (units == SKIN_PATH_CHARS && field[units - 1] != 0) field[0] = 0;
  field[units < SKIN_PATH_CHARS ? units : SKIN_PATH_CHARS - 1] = 0;
}

}  // namespace

// Null when there is no application or no name, or when no page has that name.
CSkinPage* FindPage(LPCWSTR pageName) {
  CVideoPlayerApp* app = VideoPlayerApp();
  if (!app || !pageName) return nullptr;
  auto it = app->Pages().find(pageName);
  return it == app->Pages().end() ? nullptr : it->second.get();
}

// Takes ownership: a page that fails Create is freed on return, and a page that succeeds replaces
// any page already stored under the same name.
BOOL CreatePage(CVideoPlayerApp& app, CVideoPlayerDlg* owner, std::unique_ptr<CSkinPage> page, LPCWSTR name) {
  if (!page || !page->Create(IDD_DUX_DIALOG, owner)) return FALSE;
  // The template is a visible one, which shows the dialog once it is made; a page whose
  // skin fails stays hidden all the same.
  page->ShowWindow(SW_HIDE);
  page->SetWindowText(name);
  page->SetName(name);
  app.Pages()[name] = std::move(page);
  return TRUE;
}

void ReadSkinSet(PageBuildContext& context) {
  // The current set's id comes from CurrentSkinID under Software\DUX, 0 when it is absent.
  const std::u16string key = SkinSetKey(ReadHkcuDword(u"Software\\DUX", u"CurrentSkinID", 0));
  HKEY set = nullptr;
  // A failed open leaves `set` null, so all five fields are read as empty.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &set) != ERROR_SUCCESS) set = nullptr;
  ReadSkinSetValue(set, u"SkinPath", context.skinPath);
  ReadSkinSetValue(set, u"BrowserFileName", context.browserFile);
  ReadSkinSetValue(set, u"ControlFileName", context.controlFile);
  ReadSkinSetValue(set, u"PlayFileName", context.playFile);
  ReadSkinSetValue(set, u"MTPFileName", context.mtpFile);
  if (set) RegCloseKey(set);
}

void CreateControlsFromItems(PageBuildContext& context, CSkinPage* page, CSkinPackageEx& package) {
  // The context's application is used if it has one, otherwise the global one.
  CVideoPlayerApp* app = context.app ? context.app : VideoPlayerApp();
  if (!page || !app) return;
  LoadBackground(*page, package);
  // Controls are made in the package's record order, after the page's background so that each
  // control can use it.
  for (int i = 0; i < package.GetItemCount(); ++i) CreateControl(*app, *page, package, *package.GetItem(i));
  const RECT& r = package.m_rcMain;
  // The page is moved to the package's main rect without repainting, and it stays hidden until it
  // is shown elsewhere.
  page->MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
  page->ShowWindow(SW_HIDE);
}

void ReskinControls(PageBuildContext& context, CSkinPage* page, CSkinPackageEx& package, BOOL repaint) {
  CVideoPlayerApp* app = context.app ? context.app : VideoPlayerApp();
  if (!page || !app) return;
  LoadBackground(*page, package);
  for (int i = 0; i < package.GetItemCount(); ++i) ReskinControl(*page, package, *package.GetItem(i), repaint);
  // The browser title is shown again after the controls are re-skinned.
  ShowBrowserTitle(app->Browser());
  if (!repaint) return;
  // With repaint, the new background is drawn straight onto the page and UpdateWindow handles
  // whatever painting is still pending.
  if (page->m_dibBackground.m_hBitmap) {
    CClientDC dc(page);
    page->m_dibBackground.Draw(dc.GetSafeHdc(), 0, 0);
  }
  page->UpdateWindow();
}

void ReloadAllSkins(PageBuildContext& context) {
  // The registry is read again first, so the four pages load the current skin set's file names;
  // the play page is the only one reloaded with FALSE.
  ReadSkinSet(context);
  ReloadPagePackage(context, u"browser", context.skinPath, context.browserFile, TRUE);
  ReloadPagePackage(context, u"play", context.skinPath, context.playFile, FALSE);
  ReloadPagePackage(context, u"control", context.skinPath, context.controlFile, TRUE);
  ReloadPagePackage(context, u"mtp", context.skinPath, context.mtpFile, TRUE);
}
