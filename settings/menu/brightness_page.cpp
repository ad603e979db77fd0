/*
 * Sets the backlight level, 1 to 6, for the colours shown, drawn as a column of lit steps. Each
 * paint takes the level from the shell's day or night global. A tap on the mask picks a level
 * through the touch zones and stores it in that global. Raising a level lights the new steps and
 * sets the backlight at once. Lowering invalidates the steps above and leaves the backlight to the
 * next paint or to OnPageEnd, through m_bApplyLevel. Levels the menu forwards arrive in WindowProc
 * and follow the same raise/lower rule in OnLevels.
 */
#include "brightness_page.h"

#include "menu_resource.h"
#include "page_touch.h"
#include "settings_helpers.h"
#include "settings_messages.h"
#include "settings_state.h"
#include "settings_tables.h"

namespace {

constexpr int kBackgroundId = 191;
constexpr int kColumnId = 153;
constexpr int kBarId = 193;
constexpr int kSideId = 166;
constexpr int kMaskId = 165;
constexpr int kLitId = 159;

// Level 1 first; the two colour sets place the upper levels a pixel or two apart.
const RECT kDayRects[CStepBar::kSteps] = {{302, 194, 424, 225}, {302, 164, 424, 194}, {302, 134, 424, 166},
                                          {302, 105, 424, 136}, {302, 75, 424, 106},  {302, 44, 424, 75}};
const RECT kNightRects[CStepBar::kSteps] = {{302, 194, 424, 225}, {302, 164, 424, 194}, {302, 135, 424, 166},
                                            {302, 106, 424, 137}, {302, 77, 424, 108},  {302, 45, 424, 76}};
// Touch zones (inclusive), level 1 first; they do not overlap.
const RECT kZones[CStepBar::kSteps] = {{300, 195, 388, 227}, {315, 166, 402, 194}, {321, 137, 409, 165},
                                       {321, 106, 413, 136}, {316, 76, 413, 105},  {304, 46, 411, 75}};

// The wide parameter lets a WPARAM be checked before it is narrowed to int; the 0 used for unknown
// colours fails.
bool IsLevel(long long v) { return v >= 1 && v <= CStepBar::kSteps; }

// The level the shell keeps for the colours shown; nullptr for other colours.
int* ShownColorLevel() {
  // Handing out the address lets a tap write straight into the level the shell's messages also
  // fill.
  if (g_nCurrentColor == kColorDay) return &g_nDayBrightness;
  if (g_nCurrentColor == kColorNight) return &g_nNightBrightness;
  return nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CBrightnessPage, CSettingsPage)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CBrightnessPage::CBrightnessPage(CWnd* parent) : CSettingsPage(IDD_BRIGHTNESS_PAGE, parent) {
  if (g_nCurrentColor == kColorDay) m_steps.SetRects(kDayRects);
  // For any other colours, no rectangles are given to the step bar.
  if (g_nCurrentColor == kColorNight) m_steps.SetRects(kNightRects);
}

CBrightnessPage::~CBrightnessPage() {
  for (HBITMAP b : {m_bmpBackground, m_bmpColumn, m_bmpBar, m_bmpSide})
    if (b) ::DeleteObject(b);
}

BOOL CBrightnessPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  // The menu finds the page by this title.
  SetWindowText(u"BrightnessDlg");
  // This lets the menu post forwarded levels to the open page; the menu clears its copy after
  // DoModal returns.
  if (m_pHandleSlot) *m_pHandleSlot = m_hWnd;
  return TRUE;
}

void CBrightnessPage::LoadPagePictures() {
  ReloadSkinBitmap(m_bmpBackground, kBackgroundId);
  ReloadSkinBitmap(m_bmpColumn, kColumnId);
  ReloadSkinBitmap(m_bmpBar, kBarId);
  ReloadSkinBitmap(m_bmpSide, kSideId);
  m_steps.LoadLitPictures(kLitId);
}

void CBrightnessPage::PaintPage(CDC& dc) {
  // For other colours the page keeps the level it already had.
  if (const int* level = ShownColorLevel()) m_nLevel = *level;
  BlitBitmap(dc, m_bmpBackground, 0, 0, 480, 272);
  BlitBitmap(dc, m_bmpColumn, 302, 44, 122, 181);
  // A lowered level reaches the backlight here, during the paint that clears the upper steps.
  ApplyPendingLevel();
  BlitBitmap(dc, m_bmpBar, 0, 0, 480, 32);
  BlitBitmap(dc, m_bmpBar, 0, 240, 480, 32);
  BlitBitmap(dc, m_bmpSide, 72, 44, 184, 180);
  if (g_nCurrentColor == kColorDay || g_nCurrentColor == kColorNight)
    DrawTextInRect(dc, GetUiText(g_nLanguage, 1), {19, 2, 459, 28}, u"Arial Bold", 23, DT_CENTER | DT_VCENTER,
                   g_nCurrentColor == kColorDay ? RGB(0, 0, 0) : RGB(255, 255, 255));
  // Lights the steps from the bottom up to the current level.
  m_steps.Light(dc, 0, m_nLevel);
  // After a day/night switch the other colours' level takes over the backlight.
  if (m_nPaintedColor && m_nPaintedColor != g_nCurrentColor && IsLevel(m_nLevel))
    SetBacklightLevel(static_cast<DWORD>(m_nLevel));
  m_nPaintedColor = g_nCurrentColor;
}

void CBrightnessPage::ApplyPendingLevel() {
  if (!m_bApplyLevel) return;
  // An out-of-range level is not sent, yet the flag is still cleared so it is not tried again.
  if (IsLevel(m_nLevel)) SetBacklightLevel(static_cast<DWORD>(m_nLevel));
  m_bApplyLevel = 0;
}

// A lowered level waits for the paint; Back or the switch-out may come first.
void CBrightnessPage::OnPageEnd() { ApplyPendingLevel(); }

void CBrightnessPage::OnLButtonDown(UINT flags, CPoint point) {
  m_nBefore = m_nLevel;
  // A touch off the mask gives 0, and then nothing but the base handler runs.
  int level = TouchOnMask(kMaskId, point) ? ZoneAt(kZones, point) + 1 : 0;
  if (level) {
    m_nLevel = level;
    PlayClickSound(0);
    // Both levels go to the shell, the untouched one as it stands; for other colours nothing is
    // stored or sent.
    if (int* stored = ShownColorLevel()) {
      *stored = level;
      ::PostMessageW(g_hShellWnd, WM_TESSEL_BRIGHTNESS_CHANGED, static_cast<WPARAM>(g_nDayBrightness),
                     g_nNightBrightness);
    }
    // Example: from 2, a tap on 5 lights steps 3 to 5 and sets the backlight to 5 at once; from 5,
    // a tap on 2 only invalidates the steps above 2.
    if (level > m_nBefore) {
      m_steps.LightNow(this, m_nBefore, level);
      SetBacklightLevel(static_cast<DWORD>(level));
    } else if (level < m_nBefore) {
      m_steps.InvalidateAbove(this, level, m_nBefore);
      m_bApplyLevel = 1;
    }
  }
  CSettingsPage::OnLButtonDown(flags, point);
}

// Raising only redraws; lowering also sets the backlight at the next paint. Levels
// outside 1-6 select nothing.
void CBrightnessPage::OnLevels(WPARAM day, LPARAM night) {
  // Takes the level meant for the colours shown, or 0 for any other colours, which IsLevel
  // rejects.
  long long value = g_nCurrentColor == kColorDay     ? static_cast<long long>(day)
                    : g_nCurrentColor == kColorNight ? static_cast<long long>(night)
                                                     : 0;
  // An equal level needs no redraw and no backlight change.
  if (!IsLevel(value) || value == m_nLevel) return;
  int level = static_cast<int>(value);
  if (level > m_nLevel) {
    m_steps.LightNow(this, m_nLevel, level);
  } else {
    m_steps.InvalidateAbove(this, level, m_nLevel);
    m_bApplyLevel = 1;
  }
  m_nLevel = level;
}

LRESULT CBrightnessPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The base WindowProc still receives the message after OnLevels.
  if (message == WM_BRIGHTNESS_LEVELS) OnLevels(wParam, lParam);
  return CSettingsPage::WindowProc(message, wParam, lParam);
}
