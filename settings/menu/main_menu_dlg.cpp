#include "main_menu_dlg.h"

#include <algorithm>

#include "menu_resource.h"
#include "settings_helpers.h"
#include "settings_messages.h"
#include "settings_page.h"
#include "settings_state.h"
#include "settings_tables.h"
#include "battery_info_page.h"
#include "brightness_page.h"
#include "color_mode_page.h"
#include "language_pages.h"
#include "time_settings_page.h"
#include "usb_mode_page.h"
#include "volume_mixer_page.h"

namespace {

constexpr int kBackgroundId = 282;
constexpr int kBarId = 193;
constexpr int kMaskId = 291;
constexpr int kMinBrightness = 1;
constexpr int kMaxBrightness = 6;
constexpr int kEuropeanEnglish = 4;  // the language of a stored value past the tables

#ifndef SORELL_REGION
#define SORELL_REGION 0
#endif

// The region the device is built for (the SORELL_REGION build option, 0 North America,
// 1 Europe); a stored "Region" of 0 or 1 under the settings key chooses the other one
// on a device without rebuilding.
int ConfiguredRegion(HKEY key) {
  DWORD region = 0;
  if (RegReadDword(key, u"Region", &region) && region <= 1) return static_cast<int>(region);
  return SORELL_REGION;
}

struct Place {
  int x, y, width, height;
};

// One menu item: its label, where it is touched (inclusive), its pressed picture and
// where that goes, the rectangle a release must stay in, and the columns of the icon
// that the menu's pictures draw in the item (settings/skin draws them there).
struct MenuItem {
  int labelIndex;
  RECT text;
  UINT format;
  RECT hit;
  int pressedId;
  Place picture;
  RECT stored;
  int iconLeft, iconRight;
};

constexpr UINT kLeft = DT_VCENTER;
constexpr UINT kRight = DT_RIGHT | DT_VCENTER;

const MenuItem kItems[CMainMenuDlg::kItemCount] = {
    {1, {39, 41, 190, 90}, kLeft, {8, 30, 241, 102}, 284, {11, 32, 233, 72}, {8, 30, 241, 103}, 190, 230},
    {2, {20, 109, 172, 162}, kLeft, {5, 102, 194, 171}, 285, {5, 102, 189, 69}, {5, 102, 194, 171}, 140, 180},
    {3, {42, 179, 187, 230}, kLeft, {5, 171, 241, 240}, 286, {5, 171, 236, 69}, {5, 171, 241, 240}, 187, 227},
    {4, {258, 42, 441, 75}, kRight, {240, 32, 469, 84}, 287, {241, 32, 227, 52}, {241, 32, 467, 84}, 255, 291},
    {6, {311, 94, 440, 127}, kRight, {241, 84, 475, 136}, 288, {241, 84, 234, 52}, {241, 84, 475, 136}, 255, 291},
    {7, {310, 143, 456, 179}, kRight, {240, 136, 474, 188}, 289, {241, 135, 234, 54}, {241, 135, 475, 189}, 255, 293},
    {8, {258, 199, 442, 232}, kRight, {240, 187, 474, 240}, 290, {240, 188, 223, 52}, {240, 188, 463, 242}, 254, 290},
};

// Where a label may go: its rectangle less the side that reaches into the icon, so that
// a long label is fitted beside the icon rather than drawn over it.
RECT LabelRoom(const MenuItem& m) {
  constexpr int kGap = 4;
  RECT room = m.text;
  if (m.iconLeft > (m.text.left + m.text.right) / 2)
    room.right = std::min<LONG>(room.right, m.iconLeft - kGap);
  else
    room.left = std::max<LONG>(room.left, m.iconRight + kGap);
  return room;
}

bool Within(const RECT& r, CPoint p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

COLORREF InkOf(int color) { return color == kColorDay ? RGB(0, 0, 0) : RGB(255, 255, 255); }

// The mask hit rule at a client point, with the mask fetched for this touch.
bool OnMask(CPoint point) {
  HBITMAP mask = LoadSkinBitmap(kMaskId);
  bool black = MaskPixelIsBlack(mask, point);
  if (mask) ::DeleteObject(mask);
  return black;
}

bool IsLevel(WPARAM v) { return v >= kMinBrightness && v <= kMaxBrightness; }

}  // namespace

BEGIN_MESSAGE_MAP(CMainMenuDlg, CDialog)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CMainMenuDlg::CMainMenuDlg() : CDialog(IDD_MAIN_MENU, nullptr) {
  m_hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
  g_nDayBrightness = 3;
  g_nNightBrightness = 3;
  ReadStartSettings();
}

CMainMenuDlg::~CMainMenuDlg() {
  if (g_hSkinDll) ::FreeLibrary(g_hSkinDll);
  g_hSkinDll = nullptr;
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(m_bmpBackground), static_cast<HGDIOBJ>(m_bmpBar),
                    static_cast<HGDIOBJ>(m_brush)})
    if (o) ::DeleteObject(o);
}

// The start-up chain: stops at the first value that cannot be read; the language, the
// region and the serial number follow only when all four were read.
void CMainMenuDlg::ReadStartSettings() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key) != ERROR_SUCCESS) return;
  DWORD colorMode = 0, currentColor = 0, usb = 0;
  bool all = RegReadDword(key, u"ColorMode", &colorMode) && RegReadDword(key, u"Language", &m_dwLanguage) &&
             RegReadDword(key, u"CurrentColor", &currentColor) && RegReadDword(key, u"USBFN", &usb);
  g_nColorMode = static_cast<int>(colorMode);
  g_nCurrentColor = static_cast<int>(currentColor);
  g_nUsbFunction = static_cast<int>(usb);
  if (all) {
    ReadSerialNumber(g_szSerialNumber, sizeof g_szSerialNumber / sizeof g_szSerialNumber[0]);
    g_nRegion = ConfiguredRegion(key);
    // Region 0 offers three languages: another one is put back to English. Region 1's
    // list runs to 8 and shows a value below 3 as its English, keeping what is stored.
    if (g_nRegion == 0 && m_dwLanguage >= 3) {
      m_dwLanguage = 0;
      RegWriteDword(key, u"Language", 0);
    }
    g_nLanguage = m_dwLanguage < kLanguageCount ? static_cast<int>(m_dwLanguage) : kEuropeanEnglish;
  }
  ::RegCloseKey(key);
}

BOOL CMainMenuDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  SetWindowPos(nullptr, 0, 0, 480, 272, SWP_NOZORDER | SWP_SHOWWINDOW);
  SetWindowText(u"Velmar_Cfg");
  ChooseLibrary();
  g_nBackButtonColor = g_nCurrentColor;
  ReloadSkinBitmap(m_bmpBackground, kBackgroundId);
  ReloadSkinBitmap(m_bmpBar, kBarId);
  g_bReloadBitmaps = 0;
  if (g_hShellWnd && ::IsWindow(g_hShellWnd)) ::PostMessageW(g_hShellWnd, WM_TESSEL_BRIGHTNESS_QUERY, 0, 0);
  return TRUE;
}

// ColorMode 1 day, 2 night; 0 follows CurrentColor (0 day, 1 night); anything else
// loads no library. The screens are then drawn with their texts alone, white on the
// black of the night colours, and the colour-mode page can set things right.
void CMainMenuDlg::ChooseLibrary() {
  int color = 0;
  if (g_nColorMode == 1 || g_nColorMode == 2) color = g_nColorMode;
  else if (g_nColorMode == 0 && (g_nCurrentColor == 0 || g_nCurrentColor == 1)) color = g_nCurrentColor + 1;
  g_nCurrentColor = color ? color : kColorNight;
  UseSkinLibrary(color);
}

void CMainMenuDlg::OnPaint() {
  CPaintDC dc(this);
  if (g_bReloadBitmaps) {
    ReloadSkinBitmap(m_bmpBackground, kBackgroundId);
    ReloadSkinBitmap(m_bmpBar, kBarId);
    g_bReloadBitmaps = 0;
  }
  BlitBitmap(dc, m_bmpBackground, 0, 0, 480, 272);
  BlitBitmap(dc, m_bmpBar, 0, 0, 480, 32);
  BlitBitmap(dc, m_bmpBar, 0, 240, 480, 32);
  if (g_nCurrentColor != kColorDay && g_nCurrentColor != kColorNight) return;
  const COLORREF ink = InkOf(g_nCurrentColor);
  DrawTextInRect(dc, GetUiText(g_nLanguage, 0), {19, 2, 459, 28}, u"Arial Bold", 23, DT_CENTER | DT_VCENTER, ink);
  for (const MenuItem& item : kItems)
    DrawTextInRect(dc, GetUiText(g_nLanguage, item.labelIndex), LabelRoom(item), u"Arial", 21, item.format, ink);
}

// The first item whose rectangle holds the point over a black mask pixel; 0 for none.
int CMainMenuDlg::HitItem(CPoint point) const {
  if (!OnMask(point)) return 0;
  for (int i = 0; i < kItemCount; ++i)
    if (Within(kItems[i].hit, point)) return i + 1;
  return 0;
}

void CMainMenuDlg::DrawPressed(int item) {
  const MenuItem& m = kItems[item - 1];
  CClientDC dc(this);
  HBITMAP pressed = LoadSkinBitmap(m.pressedId);
  BlitBitmap(dc, pressed, m.picture.x, m.picture.y, m.picture.width, m.picture.height);
  if (pressed) ::DeleteObject(pressed);
  DrawTextInRect(dc, GetUiText(g_nLanguage, m.labelIndex), LabelRoom(m), u"Arial", 21, m.format, RGB(255, 255, 255));
}

void CMainMenuDlg::OnLButtonDown(UINT flags, CPoint point) {
  m_nPressedItem = HitItem(point);
  if (m_nPressedItem) {
    DrawPressed(m_nPressedItem);
    m_rcPressed = kItems[m_nPressedItem - 1].stored;
    PlayClickSound(0);
  }
  CDialog::OnLButtonDown(flags, point);
}

void CMainMenuDlg::OnMouseMove(UINT flags, CPoint point) {
  if (m_nPressedItem && !::PtInRect(&m_rcPressed, point)) {
    InvalidateRect(&m_rcPressed, FALSE);
    m_nPressedItem = 0;
  }
  CDialog::OnMouseMove(flags, point);
}

void CMainMenuDlg::OnLButtonUp(UINT flags, CPoint point) {
  if (m_nPressedItem) {
    if (OnMask(point) && ::PtInRect(&m_rcPressed, point))
      OpenItem(m_nPressedItem);
    else
      InvalidateRect(&m_rcPressed, FALSE);
  }
  CDialog::OnLButtonUp(flags, point);
}

// Items 2-6 read their values again before their page opens; a value that cannot be
// read keeps the page closed.
bool CMainMenuDlg::ReadItemValues(int item, HKEY key) {
  switch (item) {
    case 2: return RegReadDword(key, u"ColorMode", &m_dwColorMode);
    case 3: return RegReadDword(key, u"Language", &m_dwLanguage);
    case 4: return RegReadDword(key, u"ORBVol", &m_dwMediaVolume) && RegReadDword(key, u"NAVVol", &m_dwNavigationVolume);
    case 5:
      return RegReadDword(key, u"Zone", &m_dwZone) && RegReadDword(key, u"Timefmt", &m_dwTimeFormat) &&
             RegReadDword(key, u"Daylight", &m_dwDaylight);
    case 6: return RegReadString(key, u"SorellVersion", m_strVersion);
  }
  return false;
}

void CMainMenuDlg::OpenItem(int item) {
  if (item == 1 || item == 7) {
    m_nPressedItem = 0;
    item == 1 ? OpenBrightnessPage() : OpenUsbModePage();
    return;
  }
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key) != ERROR_SUCCESS ||
      !ReadItemValues(item, key)) {
    InvalidateRect(&m_rcPressed, FALSE);
    if (key) ::RegCloseKey(key);
    return;
  }
  m_nPressedItem = 0;
  m_hKey = key;
  switch (item) {
    case 2: OpenColorModePage(); break;
    case 3: OpenLanguagePage(); break;
    case 4: OpenVolumeMixerPage(); break;
    case 5:
      // Only the value handed to the page follows the region, not the stored one.
      if (g_nRegion == 0 && m_dwZone >= 7) m_dwZone = 0;
      if (g_nRegion == 1 && m_dwZone < 7) m_dwZone = 7;
      OpenTimeSettingsPage();
      break;
    case 6: OpenBatteryInfoPage(); break;
  }
  ::RegCloseKey(m_hKey);
  m_hKey = nullptr;
}

HBRUSH CMainMenuDlg::OnCtlColor(CDC*, CWnd*, UINT) {
  if (HBRUSH fresh = CreatePageBrush(g_nCurrentColor)) {
    if (m_brush) ::DeleteObject(m_brush);
    m_brush = fresh;
  }
  return m_brush;
}

// Levels outside 1-6 come from no well-behaved sender: the message is ignored.
bool CMainMenuDlg::StoreBrightness(WPARAM day, LPARAM night) {
  if (!IsLevel(day) || !IsLevel(static_cast<WPARAM>(night))) return false;
  g_nDayBrightness = static_cast<int>(day);
  g_nNightBrightness = static_cast<int>(night);
  return true;
}

// Only to the brightness page this menu opened, which is the one the levels are for.
void CMainMenuDlg::ForwardBrightness() {
  if (!m_hBrightnessPage || !::IsWindow(m_hBrightnessPage)) return;
  ::PostMessageW(m_hBrightnessPage, WM_BRIGHTNESS_LEVELS, static_cast<WPARAM>(g_nDayBrightness),
                 g_nNightBrightness);
}

LRESULT CMainMenuDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsMessage(message, WM_TESSEL_SET_DAYNIGHTMODE)) {
    if (g_nColorMode == 0 && (wParam == 0 || wParam == 1)) {
      SwapSkinLibrary(wParam == 0 ? kColorDay : kColorNight);
      Invalidate(FALSE);
    }
  } else if (IsMessage(message, WM_TESSEL_BRIGHTNESS_ACK)) {
    StoreBrightness(wParam, lParam);
  } else if (IsMessage(message, WM_TESSEL_BRIGHTNESS_CHANGED)) {
    if (StoreBrightness(wParam, lParam)) ForwardBrightness();
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

// ---- Page launchers: each page runs modally; the menu repaints when uncovered. ----

void CMainMenuDlg::OpenLanguagePage() {
  const int language = static_cast<int>(m_dwLanguage);
  if (g_nRegion == 0) {
    CLanguagePage page(m_hKey, language, nullptr);
    page.DoModal();
  } else if (g_nRegion == 1) {
    CLanguageListPage page(m_hKey, language, nullptr);
    page.DoModal();
  }
}
void CMainMenuDlg::OpenTimeSettingsPage() {
  CTimeSettingsPage page(m_hKey, static_cast<int>(m_dwZone), static_cast<int>(m_dwTimeFormat),
                         static_cast<int>(m_dwDaylight), nullptr);
  page.DoModal();
}
void CMainMenuDlg::OpenBrightnessPage() {
  CBrightnessPage page(this);
  page.ReportHandleTo(&m_hBrightnessPage);
  page.DoModal();
  m_hBrightnessPage = nullptr;
}
void CMainMenuDlg::OpenColorModePage() { CColorModePage(m_hKey, m_dwColorMode, this).DoModal(); }
void CMainMenuDlg::OpenVolumeMixerPage() {
  CVolumeMixerPage(m_dwMediaVolume, m_dwNavigationVolume, m_hKey, this).DoModal();
}
void CMainMenuDlg::OpenBatteryInfoPage() { CBatteryInfoPage(m_strVersion, this).DoModal(); }
void CMainMenuDlg::OpenUsbModePage() { CUsbModePage(this).DoModal(); }
