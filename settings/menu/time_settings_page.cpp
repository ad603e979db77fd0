/*
 * Runs the time page with its zone, hour-format and daylight buttons. A press shows the pressed
 * picture with white texts at once, and the release decides what happens. Inside the button, zone
 * opens a zone page modally, while format and daylight write their registry value and post the
 * change to the shell. Outside the button, the press is undone on screen. Each paint measures text
 * places anew, and a 1.5-second timer steps long texts line by line, pausing while their button is
 * held.
 */
#include "time_settings_page.h"

#include <string>

#include "settings_messages.h"
#include "settings_state.h"
#include "settings_tables.h"
#include "time_zone_pages.h"

// One flag per language index; a 1 marks a daylight text shown wrapped line by line, here only
// language 2.
const int g_LongDaylightTextFlags[10] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0};

namespace {

constexpr int kTitleIndex = 6;
constexpr int kZoneLabelIndex = 21;
constexpr int kFormatLabelIndex = 22;
constexpr int kDaylightLabelIndex = 23;
constexpr int kMaskId = 194;
constexpr int kZonesInRegion0 = 7;
constexpr COLORREF kWhite = RGB(255, 255, 255);
// The drawn rectangles, which decide drag-out and release; the press zones begin one pixel higher
// and overlap on shared edges.
const RECT kButtonRects[3] = {{4, 35, 238, 236}, {238, 35, 470, 136}, {238, 137, 470, 238}};
const RECT kZoneArea = {26, 80, 171, 202};
const RECT kRegion1ZoneRect = {26, 60, 171, 210};
const RECT kFormatArea = {296, 50, 447, 124};
const RECT kDaylightArea = {296, 149, 447, 220};
const RECT kFrenchDaylightValue = {300, 176, 447, 196};
const int kButtonPictures[3] = {195, 196, 197};
const int kPressedPictures[3] = {198, 199, 200};
const POINT kButtonOrigins[3] = {{4, 35}, {238, 35}, {238, 137}};
const SIZE kButtonSizes[3] = {{234, 202}, {232, 102}, {232, 102}};
// Press zones, inclusive; they share their edges.
const RECT kPressZones[3] = {{4, 34, 238, 236}, {238, 34, 470, 136}, {238, 136, 470, 238}};

bool InInclusive(const RECT& r, CPoint p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

SIZE Measure(HDC dc, LPCWSTR text) {
  SIZE size = {0, 0};
  ::GetTextExtentPoint32W(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &size);
  return size;
}

// Only 1 gives "24:00"; every other value shows "12:00".
LPCWSTR FormatText(int format) { return format == 1 ? u"24:00" : u"12:00"; }

// Nothing is posted when no shell window was found or it is gone.
void PostToShell(int value, int setting) {
  if (g_hShellWnd && ::IsWindow(g_hShellWnd))
    ::PostMessageW(g_hShellWnd, WM_SYSTEM_SETTING_CHANGED, static_cast<WPARAM>(value), setting);
}

}  // namespace

BEGIN_MESSAGE_MAP(CTimeSettingsPage, CSettingsPage)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
END_MESSAGE_MAP()

CTimeSettingsPage::CTimeSettingsPage(HKEY key, int zone, int timeFormat, int daylight, CWnd* parent)
    : CSettingsPage(136, parent),
      m_hKey(key),
      m_nTimeFormat(timeFormat),
      m_nTimeFormatBefore(timeFormat),
      m_nDaylight(daylight),
      m_nDaylightTexted(daylight),
      m_rcDaylightValue(g_nLanguage == 3 ? RECT{300, 171, 447, 194} : RECT{300, 191, 447, 214}) {
  // The zone lives in the shared global, where the zone pages and the text helpers read it.
  g_nZone = zone;
}

CTimeSettingsPage::~CTimeSettingsPage() {
  for (HBITMAP b : {m_bmpBackground, m_bmpBar})
    if (b) ::DeleteObject(b);
  for (int i = 0; i < 3; ++i) {
    if (m_bmpButtons[i]) ::DeleteObject(m_bmpButtons[i]);
    if (m_bmpPressed[i]) ::DeleteObject(m_bmpPressed[i]);
  }
}

BOOL CTimeSettingsPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  SetWindowText(u"TimeSettingsDlg");
  CClientDC dc(this);
  // The first wrap uses the whole zone area, since MeasureTexts has not yet set m_rcZoneName.
  PrepareZoneText(dc, kZoneArea);
  PrepareDaylightText(dc);
  SetTimer(kLineTimer, 1500, nullptr);
  m_bZonePaused = m_bDaylightPaused = 0;
  return TRUE;
}

void CTimeSettingsPage::LoadPagePictures() {
  ReloadSkinBitmap(m_bmpBackground, 252);
  ReloadSkinBitmap(m_bmpBar, 193);
  for (int i = 0; i < 3; ++i) {
    ReloadSkinBitmap(m_bmpButtons[i], kButtonPictures[i]);
    ReloadSkinBitmap(m_bmpPressed[i], kPressedPictures[i]);
  }
}

// ---- Texts ------------------------------------------------------------------------

// The zone field's flags cover the region-0 zones only.
bool CTimeSettingsPage::ZoneNameIsLong() const {
  // The bounds keep LongZoneNameFlag within the seven region-0 zones; other regions never wrap.
  return g_nRegion == 0 && g_nZone >= 0 && g_nZone < kZonesInRegion0 && LongZoneNameFlag(g_nLanguage, g_nZone) == 1;
}

bool CTimeSettingsPage::DaylightTextIsLong() const {
  return g_nLanguage >= 0 && g_nLanguage < 10 && g_LongDaylightTextFlags[g_nLanguage] == 1;
}

void CTimeSettingsPage::PrepareZoneText(HDC dc, const RECT& rect) {
  if (ZoneNameIsLong()) m_zoneLines.Wrap(dc, GetZoneName(g_nLanguage, g_nZone), rect);
  // The zone is recorded even when it is not wrapped, so PaintPage re-wraps only after the zone
  // changes.
  m_nZoneAtLastWrap = g_nZone;
}

void CTimeSettingsPage::PrepareDaylightText(HDC dc) {
  // Records which value the prepared text belongs to; ReleaseOutside restores this value.
  m_nDaylightTexted = m_nDaylight;
  if (DaylightTextIsLong()) m_daylightLines.Wrap(dc, DaylightText(), m_rcDaylightValue);
}

LPCWSTR CTimeSettingsPage::ZoneText() const {
  return ZoneNameIsLong() ? m_zoneLines.Current() : GetZoneName(g_nLanguage, g_nZone);
}

LPCWSTR CTimeSettingsPage::DaylightText() const { return GetUiText(g_nLanguage, m_nDaylight == 1 ? 24 : 25); }

// Positions a quarter (zone) or a third (format, daylight) into the free space, measured
// in the paint's own font before any drawing font is chosen.
void CTimeSettingsPage::MeasureTexts(HDC dc) {
  const SIZE name = Measure(dc, GetZoneName(g_nLanguage, g_nZone));
  const SIZE zoneLabel = Measure(dc, GetUiText(g_nLanguage, kZoneLabelIndex));
  const int zw = kZoneArea.right - kZoneArea.left, zh = kZoneArea.bottom - kZoneArea.top;
  // A 26-pixel-high name in the 145x122 area gives nameY 80 + 96/4 = 104, a rectangle from 104 to
  // 138 and the label at y 156.
  const int nameY = kZoneArea.top + (zh - name.cy) / 4;
  m_rcZoneName = {kZoneArea.left, nameY, kZoneArea.right, nameY + name.cy + 8};
  m_ptZoneLabel = {kZoneArea.left + (zw - zoneLabel.cx) / 4, nameY + 2 * name.cy};

  const SIZE value = Measure(dc, FormatText(m_nTimeFormat));
  const SIZE formatLabel = Measure(dc, GetUiText(g_nLanguage, kFormatLabelIndex));
  const int fw = kFormatArea.right - kFormatArea.left, fh = kFormatArea.bottom - kFormatArea.top;
  // A 60x26 value in the 151x74 area goes to (296 + 91/3, 50 + 48/4) = (326, 62), with its label
  // at y 114.
  m_ptFormatValue = {kFormatArea.left + (fw - value.cx) / 3, kFormatArea.top + (fh - value.cy) / 4};
  m_ptFormatLabel = {kFormatArea.left + (fw - formatLabel.cx) / 3, m_ptFormatValue.y + 2 * value.cy};

  const SIZE daylight = Measure(dc, GetUiText(g_nLanguage, kDaylightLabelIndex));
  const int dw = kDaylightArea.right - kDaylightArea.left, dh = kDaylightArea.bottom - kDaylightArea.top;
  m_ptDaylightLabel = {kDaylightArea.left + (dw - daylight.cx) / 3, kDaylightArea.top + (dh - daylight.cy) / 4};
}

void CTimeSettingsPage::DrawZoneTexts(HDC dc, COLORREF ink) {
  // Outside region 0 the name fills a taller rectangle, with no label or wrapping.
  if (g_nRegion != 0) {
    DrawTextInRect(dc, GetZoneName(g_nLanguage, g_nZone), kRegion1ZoneRect, u"Arial", 23, DT_CENTER | DT_VCENTER, ink);
    return;
  }
  DrawTextInRect(dc, ZoneText(), m_rcZoneName, u"Arial", 23, DT_CENTER | DT_VCENTER, ink);
  DrawTextAt(dc, m_ptZoneLabel.x, m_ptZoneLabel.y, GetUiText(g_nLanguage, kZoneLabelIndex), u"Arial", 23, ink);
}

// `format` is separate from m_nTimeFormat so a press can draw the value from before it.
void CTimeSettingsPage::DrawFormatTexts(HDC dc, COLORREF ink, int format) {
  if (g_nRegion != 0) {
    DrawTextInRect(dc, FormatText(format), kFormatArea, u"Arial", 23, DT_CENTER | DT_VCENTER, ink);
    return;
  }
  DrawTextAt(dc, m_ptFormatValue.x, m_ptFormatValue.y, FormatText(format), u"Arial Bold", 23, ink);
  DrawTextAt(dc, m_ptFormatLabel.x, m_ptFormatLabel.y, GetUiText(g_nLanguage, kFormatLabelIndex), u"Arial", 23, ink);
}

// French and Dutch draw no label; French has its own value place.
void CTimeSettingsPage::DrawDaylightTexts(HDC dc, COLORREF ink) {
  if (g_nLanguage != 1 && g_nLanguage != 3)
    DrawTextAt(dc, m_ptDaylightLabel.x, m_ptDaylightLabel.y, GetUiText(g_nLanguage, kDaylightLabelIndex), u"Arial", 23,
               ink);
  // French always draws the whole text, never its wrapped lines.
  if (g_nLanguage == 1)
    DrawTextInRect(dc, DaylightText(), kFrenchDaylightValue, u"Arial", 23, DT_CENTER | DT_VCENTER, ink);
  else
    DrawTextInRect(dc, DaylightTextIsLong() ? m_daylightLines.Current() : DaylightText(), m_rcDaylightValue, u"Arial",
                   23, DT_CENTER | DT_VCENTER, ink);
}

void CTimeSettingsPage::PaintPage(CDC& dc) {
  BlitBitmap(dc, m_bmpBackground, 0, 0, 480, 272);
  BlitBitmap(dc, m_bmpBar, 0, 0, 480, 32);
  BlitBitmap(dc, m_bmpBar, 0, 240, 480, 32);
  for (int i = 0; i < 3; ++i)
    BlitBitmap(dc, m_bmpButtons[i], kButtonOrigins[i].x, kButtonOrigins[i].y, kButtonSizes[i].cx, kButtonSizes[i].cy);
  // Positions are measured on every paint, before the re-wrap that uses m_rcZoneName.
  MeasureTexts(dc);
  // After a zone page has changed g_nZone, the name is wrapped again into the rectangle just
  // measured.
  if (g_nZone != m_nZoneAtLastWrap) PrepareZoneText(dc, m_rcZoneName);
  // While the daylight button is held its switched value is not yet the shown one.
  if (m_nDaylight != m_nDaylightTexted && m_nPressed != kDaylightButton) PrepareDaylightText(dc);
  COLORREF ink;
  // Without ink the pictures still show, but no text is drawn.
  if (!PageInk(ink)) return;
  DrawTitle(dc, kTitleIndex);
  DrawZoneTexts(dc, ink);
  DrawFormatTexts(dc, ink, m_nTimeFormat);
  DrawDaylightTexts(dc, ink);
}

// ---- Press, move, release ---------------------------------------------------------

// The last zone that holds the point wins, and only its button acts.
int CTimeSettingsPage::HitButton(CPoint point) const {
  if (!OnMask(kMaskId, point)) return kNoButton;
  int hit = kNoButton;
  // (238, 100) lies in zones 0 and 1 and gives the format button; (238, 136) lies in all three and
  // gives daylight.
  for (int i = 0; i < 3; ++i)
    if (InInclusive(kPressZones[i], point)) hit = kZoneButton + i;
  return hit;
}

// Valid only for a real button; callers pass m_nPressed only after checking it against kNoButton.
const RECT& CTimeSettingsPage::ButtonRect(int button) const { return kButtonRects[button - kZoneButton]; }

void CTimeSettingsPage::PressZone(HDC dc) {
  // OnLButtonUp opens the zone page only with this mark set; the pause keeps the white text on the
  // line being shown.
  m_bZonePress = 1;
  PlayClickSound(0);
  BlitBitmap(dc, m_bmpPressed[0], 4, 35, 234, 202);
  DrawZoneTexts(dc, kWhite);
  m_bZonePaused = 1;
}

// The held button still shows the format it had before the press. A stored value other
// than 0 and 1 shows "12:00", so a press turns it to 24 hours like 0.
void CTimeSettingsPage::PressFormat(HDC dc) {
  PlayClickSound(0);
  BlitBitmap(dc, m_bmpPressed[1], 238, 35, 232, 102);
  const int before = m_nTimeFormat;
  m_nTimeFormat = m_nTimeFormat == 1 ? 0 : 1;
  DrawFormatTexts(dc, kWhite, before);
}

void CTimeSettingsPage::PressDaylight(HDC dc) {
  PlayClickSound(0);
  BlitBitmap(dc, m_bmpPressed[2], 238, 137, 232, 102);
  // The text is drawn before the switch, so the held button shows the value from before the press.
  DrawDaylightTexts(dc, kWhite);
  m_nDaylight = m_nDaylight == 0 ? 1 : 0;
  m_bDaylightPaused = 1;
}

void CTimeSettingsPage::OnLButtonDown(UINT flags, CPoint point) {
  m_nPressed = kNoButton;
  m_bZonePress = 0;
  // The format is saved so a release outside the button can put it back.
  m_nTimeFormatBefore = m_nTimeFormat;
  const int button = HitButton(point);
  if (button != kNoButton) {
    CClientDC dc(this);
    if (button == kZoneButton) PressZone(dc);
    if (button == kFormatButton) PressFormat(dc);
    if (button == kDaylightButton) PressDaylight(dc);
    m_nPressed = button;
  }
  CSettingsPage::OnLButtonDown(flags, point);
}

void CTimeSettingsPage::OnMouseMove(UINT flags, CPoint point) {
  // Leaving the drawn rectangle, or going below y 232, cancels at once, and the later release
  // finds no button; PtInRect leaves out the right and bottom edges that the press zones include.
  if (m_nPressed != kNoButton && (point.y > 232 || !::PtInRect(&ButtonRect(m_nPressed), point))) {
    ReleaseOutside(m_nPressed);
    m_nPressed = kNoButton;
  }
  CSettingsPage::OnMouseMove(flags, point);
}

void CTimeSettingsPage::OnLButtonUp(UINT flags, CPoint point) {
  const int button = m_nPressed;
  // Cleared before the release runs, so nothing during the modal zone page sees a held button.
  m_nPressed = kNoButton;
  if (button != kNoButton) {
    const bool inside = OnMask(kMaskId, point) && ::PtInRect(&ButtonRect(button), point);
    // A release counts only on the mask's black and inside the drawn rectangle of the button that
    // was pressed.
    if (inside && (button != kZoneButton || m_bZonePress))
      ReleaseInside(button);
    else
      ReleaseOutside(button);
  }
  CSettingsPage::OnLButtonUp(flags, point);
}

void CTimeSettingsPage::ReleaseInside(int button) {
  if (button == kZoneButton) {
    m_bZonePress = 0;
    m_bZonePaused = 0;
    // Returns before the button redraw, since RunZonePage repaints the whole page.
    RunZonePage();
    return;
  }
  if (button == kFormatButton) {
    RegWriteDword(m_hKey, u"Timefmt", static_cast<DWORD>(m_nTimeFormat));
    PostToShell(m_nTimeFormat, 4);
  } else {
    RegWriteDword(m_hKey, u"Daylight", static_cast<DWORD>(m_nDaylight));
    SetAutoDst(static_cast<DWORD>(m_nDaylight));
    PostToShell(m_nDaylight, 5);
    m_bDaylightPaused = 0;
  }
  // Repaints the button unpressed, showing its new value.
  InvalidateRect(&ButtonRect(button), FALSE);
}

// Undoes the press on screen; nothing is written.
void CTimeSettingsPage::ReleaseOutside(int button) {
  if (button == kZoneButton) m_bZonePaused = 0;
  if (button == kFormatButton) m_nTimeFormat = m_nTimeFormatBefore;
  if (button == kDaylightButton) {
    m_nDaylight = m_nDaylightTexted;
    m_bDaylightPaused = 0;
  }
  InvalidateRect(&ButtonRect(button), FALSE);
}

// Region 0 gets the list page and other regions the other zone page; both receive the key and the
// current zone.
void CTimeSettingsPage::RunZonePage() {
  if (g_nRegion == 0) {
    CTimeZoneListPage page(m_hKey, g_nZone, nullptr);
    page.DoModal();
  } else {
    CTimeZonePage page(m_hKey, g_nZone, nullptr);
    page.DoModal();
  }
  // The full repaint lets PaintPage notice a changed zone and re-wrap it.
  Invalidate(FALSE);
}

// ---- Line cycling -----------------------------------------------------------------

void CTimeSettingsPage::OnTimer(UINT_PTR id) {
  if (id == kLineTimer) {
    // Each field is redrawn only when its shown line changed, and never while its button is held.
    if (ZoneNameIsLong() && !m_bZonePaused && m_zoneLines.Tick()) InvalidateRect(&m_rcZoneName, FALSE);
    if (DaylightTextIsLong() && !m_bDaylightPaused && m_daylightLines.Tick()) InvalidateRect(&m_rcDaylightValue, FALSE);
  }
  CSettingsPage::OnTimer(id);
}
