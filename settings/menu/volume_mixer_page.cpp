/*
 * The page has two six-step volume bars: media on the left and navigation on the right. Every
 * paint draws the unlit step pictures. The CStepBar members then light steps up to each stored
 * level. A tap inside the mask is matched against each bar's touch zones to find a step. The step
 * is stored in the registry and broadcast, and Redraw repaints only the steps between the old and
 * new level. Each tap first records the levels shown before it, and Redraw compares against them.
 */
#include "volume_mixer_page.h"

#include "menu_resource.h"
#include "page_touch.h"
#include "settings_helpers.h"
#include "settings_messages.h"
#include "settings_state.h"
#include "settings_tables.h"

namespace {

constexpr int kBackgroundId = 191;
constexpr int kBarId = 193;
constexpr int kPanelId = 239;
constexpr int kMaskId = 240;
constexpr int kMediaUnlitId = 215;
constexpr int kNavigationUnlitId = 221;
constexpr int kMediaLitId = 227;
constexpr int kNavigationLitId = 233;

// Step rectangles, step 1 first: the unlit pictures are drawn there, the lit ones
// copied over them.
const RECT kMediaRects[CStepBar::kSteps] = {{30, 204, 146, 236}, {24, 175, 134, 205}, {20, 146, 130, 176},
                                            {20, 117, 130, 147}, {23, 87, 133, 117},  {31, 56, 143, 88}};
const RECT kNavigationRects[CStepBar::kSteps] = {{334, 203, 448, 235}, {346, 174, 460, 204}, {350, 145, 460, 175},
                                                 {350, 115, 460, 145}, {345, 86, 455, 116},  {335, 56, 447, 88}};

struct Place {
  int x, y, w, h;
};
const Place kMediaUnlit[CStepBar::kSteps] = {{30, 204, 116, 32}, {24, 175, 110, 30}, {20, 146, 110, 30},
                                             {20, 117, 110, 30}, {23, 87, 110, 30},  {31, 56, 112, 32}};
const Place kNavigationUnlit[CStepBar::kSteps] = {{334, 203, 114, 32}, {345, 174, 114, 30}, {350, 145, 110, 30},
                                                  {350, 115, 110, 30}, {345, 86, 110, 30},  {335, 56, 112, 32}};

// Touch zones (inclusive), step 1 first; narrower than the pictures.
const RECT kMediaZones[CStepBar::kSteps] = {{60, 204, 137, 234}, {48, 174, 126, 203}, {38, 145, 120, 173},
                                            {36, 117, 121, 144}, {35, 87, 123, 116},  {34, 57, 141, 86}};
const RECT kNavigationZones[CStepBar::kSteps] = {{342, 204, 409, 234}, {355, 174, 425, 203}, {357, 145, 433, 173},
                                                 {354, 117, 442, 144}, {351, 87, 441, 116},  {342, 57, 438, 86}};

// Step 3 gives 50 percent, step 6 gives 100.
const int kPercent[CStepBar::kSteps] = {17, 33, 50, 67, 83, 100};

void DeleteAll(HBITMAP (&pictures)[CStepBar::kSteps]) {
  for (HBITMAP& b : pictures)
    if (b) ::DeleteObject(b);
}

}  // namespace

BEGIN_MESSAGE_MAP(CVolumeMixerPage, CSettingsPage)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CVolumeMixerPage::CVolumeMixerPage(DWORD mediaLevel, DWORD navigationLevel, HKEY key, CWnd* parent)
    : CSettingsPage(IDD_VOLUME_PAGE, parent),
      m_nMediaLevel(mediaLevel),
      m_nNavigationLevel(navigationLevel),
      m_nMediaBefore(mediaLevel),
      m_nNavigationBefore(navigationLevel),
      m_hKey(key) {
  m_media.SetRects(kMediaRects);
  m_navigation.SetRects(kNavigationRects);
}

CVolumeMixerPage::~CVolumeMixerPage() {
  for (HBITMAP b : {m_bmpBackground, m_bmpBar, m_bmpPanel})
    if (b) ::DeleteObject(b);
  DeleteAll(m_bmpMediaUnlit);
  DeleteAll(m_bmpNavigationUnlit);
}

int CVolumeMixerPage::VolumePercent(int level) {
  // A level outside 1..6 gives 0 percent.
  return level >= 1 && level <= CStepBar::kSteps ? kPercent[level - 1] : 0;
}

BOOL CVolumeMixerPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  SetWindowText(u"VolumeMixerDlg");
  return TRUE;
}

void CVolumeMixerPage::LoadPagePictures() {
  ReloadSkinBitmap(m_bmpBackground, kBackgroundId);
  ReloadSkinBitmap(m_bmpBar, kBarId);
  ReloadSkinBitmap(m_bmpPanel, kPanelId);
  for (int i = 0; i < CStepBar::kSteps; ++i) {
    // The step pictures have consecutive resource IDs: step i+1 is the base plus i.
    ReloadSkinBitmap(m_bmpMediaUnlit[i], kMediaUnlitId + i);
    ReloadSkinBitmap(m_bmpNavigationUnlit[i], kNavigationUnlitId + i);
  }
  m_media.LoadLitPictures(kMediaLitId);
  m_navigation.LoadLitPictures(kNavigationLitId);
}

void CVolumeMixerPage::PaintPage(CDC& dc) {
  BlitBitmap(dc, m_bmpBackground, 0, 0, 480, 272);
  BlitBitmap(dc, m_bmpPanel, 4, 30, 290, 214);
  for (int i = 0; i < CStepBar::kSteps; ++i) {
    const Place& m = kMediaUnlit[i];
    BlitBitmap(dc, m_bmpMediaUnlit[i], m.x, m.y, m.w, m.h);
  }
  for (int i = 0; i < CStepBar::kSteps; ++i) {
    const Place& n = kNavigationUnlit[i];
    BlitBitmap(dc, m_bmpNavigationUnlit[i], n.x, n.y, n.w, n.h);
  }
  // The bars are drawn after the step pictures, so they cover any overlap at the top and bottom.
  BlitBitmap(dc, m_bmpBar, 0, 0, 480, 32);
  BlitBitmap(dc, m_bmpBar, 0, 240, 480, 32);
  if (g_nCurrentColor == kColorDay || g_nCurrentColor == kColorNight) {
    COLORREF ink = g_nCurrentColor == kColorDay ? RGB(0, 0, 0) : RGB(255, 255, 255);
    DrawTextInRect(dc, GetUiText(g_nLanguage, 4), {19, 2, 459, 28}, u"Arial Bold", 23, DT_CENTER | DT_VCENTER, ink);
    DrawTextInRect(dc, GetUiText(g_nLanguage, 12), {46, 39, 232, 53}, u"Arial", 16, DT_RIGHT | DT_VCENTER, ink);
    DrawTextInRect(dc, GetUiText(g_nLanguage, 13), {249, 37, 434, 53}, u"Arial", 16, DT_VCENTER, ink);
  }
  // A stored level above six lights the whole bar and no more.
  m_media.Light(dc, 0, ShownSteps(m_nMediaLevel));
  // Lit steps are drawn last, over the unlit pictures.
  m_navigation.Light(dc, 0, ShownSteps(m_nNavigationLevel));
}

void CVolumeMixerPage::OnLButtonDown(UINT flags, CPoint point) {
  // The before values are taken on every tap, so Redraw always compares with the level shown
  // before this tap.
  m_nMediaBefore = m_nMediaLevel;
  m_nNavigationBefore = m_nNavigationLevel;
  if (TouchOnMask(kMaskId, point)) {
    // The zones do not overlap: at most one step matches.
    if (int i = ZoneAt(kMediaZones, point); i >= 0)
      SetMedia(i + 1);
    else if (int j = ZoneAt(kNavigationZones, point); j >= 0)
      SetNavigation(j + 1);
  }
  CSettingsPage::OnLButtonDown(flags, point);
}

// The level is announced even when unchanged: a receiver that missed the last one
// catches up. A failed write is not noticed.
void CVolumeMixerPage::SetMedia(int step) {
  m_nMediaLevel = static_cast<DWORD>(step);
  PlayClickSound(0);
  RegWriteDword(m_hKey, u"ORBVol", m_nMediaLevel);
  ::PostMessageW(HWND_BROADCAST, WM_SET_PLAYER_VOLUME, static_cast<WPARAM>(VolumePercent(step)), 0);
  // Limiting the old level keeps a stored level above six from counting as more than six lit
  // steps.
  Redraw(m_media, step, ShownSteps(m_nMediaBefore));
}

void CVolumeMixerPage::SetNavigation(int step) {
  m_nNavigationLevel = static_cast<DWORD>(step);
  PlayClickSound(0);
  RegWriteDword(m_hKey, u"NAVVol", m_nNavigationLevel);
  ::PostMessageW(HWND_BROADCAST, WM_TESSEL_SET_MIXERVOLUME, static_cast<WPARAM>(step), 0);
  Redraw(m_navigation, step, ShownSteps(m_nNavigationBefore));
}

void CVolumeMixerPage::Redraw(const CStepBar& bar, int level, int before) {
  // Going up, for example from 2 to 5, lights the added steps at once. Going down from 5 to 2
  // invalidates the steps above 2, so the next paint shows them unlit. An equal level draws
  // nothing.
  if (level > before)
    bar.LightNow(this, before, level);
  else if (level < before)
    bar.InvalidateAbove(this, level, before);
}
