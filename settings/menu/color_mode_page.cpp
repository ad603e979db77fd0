/*
 * Lets the user choose automatic, day or night colours from three rows with a preview picture. A
 * tap on the mask calls Choose. Choose stores "ColorMode" at once and sets the shared colour mode
 * and the reload flag. It also marks the choice pending, so the next paint, or OnPageEnd, sets the
 * backlight for the colours now shown and shows the shell again. Day and night hide the shell,
 * swap the picture library when needed and notify the shell. While in automatic, the shell's
 * day/night message reaches FollowShellColors, which only retakes the pictures.
 */
#include "color_mode_page.h"

#include "menu_resource.h"
#include "page_layout.h"
#include "page_touch.h"
#include "settings_helpers.h"
#include "settings_messages.h"
#include "settings_state.h"
#include "settings_tables.h"

namespace {

constexpr int kBackgroundId = 190;
constexpr int kBarId = 193;
constexpr int kRowId = 106;
constexpr int kSelectedId = 109;
constexpr int kMaskId = 112;
// The preview pictures, in the same order as the modes.
constexpr int kPictureIds[CColorModePage::kModeCount] = {261, 262, 263};
constexpr int kRowTextIndex = 9;  // "Auto", "Day", "Night"

const RECT kPictureRect = {270, 40, 460, 232};
const RECT kRowTexts[CColorModePage::kModeCount] = {{13, 42, 214, 92}, {13, 111, 214, 156}, {13, 183, 214, 227}};
// Touch zones (inclusive).
const RECT kZones[CColorModePage::kModeCount] = {{4, 33, 234, 97}, {4, 103, 245, 167}, {4, 173, 234, 237}};

void ShowShell(int how) {
  // Without a known shell window, showing or hiding is skipped.
  if (g_hShellWnd) ::ShowWindow(g_hShellWnd, how);
}

}  // namespace

BEGIN_MESSAGE_MAP(CColorModePage, CSettingsPage)
  ON_WM_LBUTTONDOWN()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CColorModePage::CColorModePage(HKEY key, DWORD colorMode, CWnd* parent)
    : CSettingsPage(IDD_COLOR_MODE_PAGE, parent),
      m_nLoadedColor(g_nCurrentColor),
      m_nMode(colorMode),
      m_hKey(key),
      m_brushDay(::CreateSolidBrush(kDayPageColor)),
      m_brushNight(::CreateSolidBrush(RGB(0, 0, 0))) {
  m_bFullScreen = false;
}

CColorModePage::~CColorModePage() {
  for (HBITMAP b : {m_bmpBackground, m_bmpBar})
    if (b) ::DeleteObject(b);
  for (int m = 0; m < kModeCount; ++m)
    for (HBITMAP b : {m_bmpRow[m], m_bmpSelected[m], m_bmpPicture[m]})
      if (b) ::DeleteObject(b);
  ::DeleteObject(m_brushDay);
  ::DeleteObject(m_brushNight);
}

BOOL CColorModePage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  SetWindowText(u"ColorModeDlg");
  return TRUE;
}

void CColorModePage::LoadPagePictures() {
  ReloadSkinBitmap(m_bmpBackground, kBackgroundId);
  ReloadSkinBitmap(m_bmpBar, kBarId);
  for (int m = 0; m < kModeCount; ++m) {
    ReloadSkinBitmap(m_bmpRow[m], kRowId + m);
    ReloadSkinBitmap(m_bmpSelected[m], kSelectedId + m);
    ReloadSkinBitmap(m_bmpPicture[m], kPictureIds[m]);
  }
  // Records which colours the loaded pictures belong to; PaintPage and FollowShellColors compare
  // against it.
  m_nLoadedColor = g_nCurrentColor;
}

HBRUSH CColorModePage::OnCtlColor(CDC*, CWnd*, UINT) {
  // Controls get black in night colours and the day page colour for every other value.
  return g_nCurrentColor == kColorNight ? m_brushNight : m_brushDay;
}

void CColorModePage::PaintPage(CDC& dc) {
  // g_bReloadBitmaps stays set: the menu's next paint reloads its own pictures too.
  if (m_nLoadedColor != g_nCurrentColor || (g_nColorMode == 0 && g_bReloadBitmaps)) LoadPagePictures();
  BlitBitmap(dc, m_bmpBackground, 0, 0, 480, 272);
  BlitBitmap(dc, m_bmpBar, 0, 0, 480, 32);
  BlitBitmap(dc, m_bmpBar, 0, 240, 480, 32);
  m_btnBack.ShowWindow(SW_SHOW);  // a library swap hid it
  DrawRows(dc);
  // The choice is applied only after the page is drawn, so the shell comes back over a page
  // already in its new colours.
  if (m_bChanged) ApplyChoice();
}

void CColorModePage::DrawRows(CDC& dc) {
  for (int m = 0; m < kModeCount; ++m) BlitBitmap(dc, m_bmpRow[m], 0, kThreeRowTops[m], 254, 70);
  // A stored mode outside 0 to 2 draws no selected row and no preview.
  if (ShowsMode(m_nMode)) {
    BlitBitmap(dc, m_bmpSelected[m_nMode], 0, kThreeRowTops[m_nMode], 254, 70);
    BlitBitmap(dc, m_bmpPicture[m_nMode], 270, 40, 190, 192);
  }
  const bool day = g_nCurrentColor == kColorDay;
  if (!day && g_nCurrentColor != kColorNight) return;
  const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
  DrawTextInRect(dc, GetUiText(g_nLanguage, 2), {19, 2, 459, 28}, u"Arial Bold", 23, DT_CENTER | DT_VCENTER,
                 day ? black : white);
  // In day colours the selected row's text is white and the others are black; in night colours
  // every row is white.
  for (int m = 0; m < kModeCount; ++m)
    DrawTextInRect(dc, GetUiText(g_nLanguage, kRowTextIndex + m), kRowTexts[m], u"Arial", 23, DT_CENTER | DT_VCENTER,
                   day && static_cast<DWORD>(m) != m_nMode ? black : white);
}

// The chosen colours' backlight level, and the shell comes back.
void CColorModePage::ApplyChoice() {
  // For any other colours the backlight is left alone, but the shell is still shown.
  if (g_nCurrentColor == kColorDay) SetBacklightLevel(static_cast<DWORD>(g_nDayBrightness));
  if (g_nCurrentColor == kColorNight) SetBacklightLevel(static_cast<DWORD>(g_nNightBrightness));
  m_bChanged = 0;
  ShowShell(SW_SHOW);
}

// A choice waits for the paint; Back or the switch-out may come first, and the
// shell must not stay hidden.
void CColorModePage::OnPageEnd() {
  if (m_bChanged) ApplyChoice();
}

void CColorModePage::OnLButtonDown(UINT flags, CPoint point) {
  // A touch off the mask gives -1 and chooses nothing.
  int mode = TouchOnMask(kMaskId, point) ? ZoneAt(kZones, point) : -1;
  if (mode >= 0 && static_cast<DWORD>(mode) != m_nMode) Choose(mode);
  CSettingsPage::OnLButtonDown(flags, point);
}

void CColorModePage::Choose(int mode) {
  // Repaints the previously selected row so its highlight goes.
  if (ShowsMode(m_nMode)) InvalidateRect(&kThreeRowRects[m_nMode], FALSE);
  m_nMode = static_cast<DWORD>(mode);
  PlayClickSound(0);
  // The registry holds the choice from this moment, whether or not the page paints again.
  RegWriteDword(m_hKey, u"ColorMode", m_nMode);
  g_bReloadBitmaps = 1;
  g_nColorMode = mode;
  m_bChanged = 1;
  // Automatic leaves the shell shown and the library as it is; it only broadcasts the mode and
  // repaints the row and the preview.
  if (mode == 0) {
    ::PostMessageW(HWND_BROADCAST, WM_SYSTEM_SETTING_CHANGED, 0, 1);
    InvalidateRect(&kThreeRowRects[mode], FALSE);
    InvalidateRect(&kPictureRect, FALSE);
    return;
  }
  // The shell stays hidden until ApplyChoice runs after the next paint or at page end.
  ShowShell(SW_HIDE);
  // The library itself is compared too: none may be loaded (a stored colour mode no
  // library stands for), or the shell's day/night message may be half delivered.
  if (g_nCurrentColor != mode || g_nSkinDllColor != mode) {
    // The whole page is invalidated for the new pictures, and Back stays hidden until PaintPage
    // shows it.
    SwapSkinLibrary(mode);
    m_btnBack.ShowWindow(SW_HIDE);
    Invalidate(FALSE);
  } else {
    InvalidateRect(&kThreeRowRects[mode], FALSE);
    InvalidateRect(&kPictureRect, FALSE);
  }
  ::PostMessageW(g_hShellWnd, WM_SYSTEM_SETTING_CHANGED, static_cast<WPARAM>(mode), 1);
}

// The menu swaps the library; the page only takes the new colours. Whichever window
// gets the shell's message first, the page compares with its own pictures.
void CColorModePage::FollowShellColors(WPARAM dayOrNight) {
  // Only automatic mode follows the shell, and only its values 0 (day) and 1 (night).
  if (g_nColorMode != 0 || (dayOrNight != 0 && dayOrNight != 1)) return;
  int color = dayOrNight == 0 ? kColorDay : kColorNight;
  // Example: the shell says night while the pictures are still day, so the pictures are reloaded
  // even though g_nCurrentColor already reads night.
  if (color == g_nCurrentColor && color == m_nLoadedColor) return;
  g_bReloadBitmaps = 1;
  Invalidate(FALSE);
  m_btnBack.ShowWindow(SW_HIDE);
  g_nCurrentColor = color;
}

LRESULT CColorModePage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsMessage(message, WM_TESSEL_SET_DAYNIGHTMODE)) {
    FollowShellColors(wParam);
    // This message skips CSettingsPage::WindowProc and goes straight to CDialog's.
    return CDialog::WindowProc(message, wParam, lParam);
  }
  return CSettingsPage::WindowProc(message, wParam, lParam);
}
