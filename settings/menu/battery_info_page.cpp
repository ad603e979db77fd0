/*
 * Shows the battery gauge and the model, version and serial lines, polling the power status. The
 * constructor reads the status once. OnInitDialog starts a 1.5 second timer, and OnPageEnd stops
 * it. Each tick refreshes the shared record and the charger flags, and repaints only the gauge
 * rectangle when the percent has moved. PaintPage draws the background and the bars, then the
 * gauge that GaugeFor picks. In day or night colours it also draws the title and three centred
 * text lines in black or white ink.
 */
#include "battery_info_page.h"

#include <algorithm>
#include <string>

#include "menu_resource.h"
#include "settings_helpers.h"
#include "settings_messages.h"
#include "settings_state.h"
#include "settings_tables.h"

// DrawGauge reads the percent from this record at paint time, so a paint shows the latest poll.
SYSTEM_POWER_STATUS_EX2 g_PowerStatus;

namespace {

constexpr int kBackgroundId = 191;
constexpr int kBarId = 193;
// The picture is chosen by percent / 25, capped at 3: 60 gives 2 and so 146, while 100 gives 4,
// capped to 3, and so 147.
constexpr int kChargeIds[4] = {144, 145, 146, 147};  // 0-24, 25-49, 50-74, 75 and more
constexpr int kChargingId = 148;
constexpr int kChargedId = 152;
// The order matches the slots of m_bmpGauge: LoadPagePictures fills slot i from entry i, and
// Picture looks ids up here.
const int kGaugeIds[] = {144, 145, 146, 147, kChargingId, kChargedId};
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kPollMs = 1500;
// Covers the gauge picture and the percent text drawn at (286, 82), so one invalidation repaints
// both.
const RECT kGaugeRect = {92, 46, 392, 148};

void RefreshPowerStatus() {
  // A failed call leaves the last record.
  ::GetSystemPowerStatusEx2(&g_PowerStatus, sizeof g_PowerStatus, TRUE);
}

// The label comes first, then two spaces, then the value; a null value leaves the label and the
// spaces alone.
CString Line(int textIndex, LPCWSTR value) {
  std::u16string line = GetUiText(g_nLanguage, textIndex);
  line += u"  ";
  line += value ? value : u"";
  return CString(line.c_str());
}

}  // namespace

BEGIN_MESSAGE_MAP(CBatteryInfoPage, CSettingsPage)
  ON_WM_TIMER()
END_MESSAGE_MAP()

CBatteryInfoPage::CBatteryInfoPage(LPCWSTR version, CWnd* parent)
    : CSettingsPage(IDD_BATTERY_PAGE, parent),
      m_strVersion(Line(16, version)),
      m_strSerial(Line(17, g_szSerialNumber)) {
  RefreshPowerStatus();
  // m_bCharged stays 0 until the first tick, so a page opened on the charger shows the charging
  // picture until then.
  m_bOnCharger = g_PowerStatus.ACLineStatus == AC_LINE_ONLINE;
  m_nPercentShown = g_PowerStatus.BatteryLifePercent;
}

CBatteryInfoPage::~CBatteryInfoPage() {
  for (HBITMAP b : {m_bmpBackground, m_bmpBar})
    if (b) ::DeleteObject(b);
  for (HBITMAP b : m_bmpGauge)
    if (b) ::DeleteObject(b);
}

CBatteryInfoPage::Gauge CBatteryInfoPage::GaugeFor(bool onCharger, bool charged, int lifePercent) {
  // On the charger the percent is -1, so DrawGauge draws the picture without a number.
  if (onCharger) return {charged ? kChargedId : kChargingId, -1};
  int percent = std::clamp(lifePercent, 0, 100);  // 255: the battery gives no reading
  // Example: a reading of 255 is clamped to 100, 100 / 25 gives 4, the cap makes it 3, and the
  // gauge shows picture 147 with "100%".
  return {kChargeIds[std::min(percent / 25, 3)], percent};
}

BOOL CBatteryInfoPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  SetWindowText(u"BatteryInfoDlg");
  // A zero result means no timer, which OnPageEnd then leaves alone.
  m_nTimer = SetTimer(kTimerId, kPollMs);
  return TRUE;
}

void CBatteryInfoPage::OnPageEnd() {
  if (m_nTimer) KillTimer(kTimerId);
  m_nTimer = 0;
}

void CBatteryInfoPage::LoadPagePictures() {
  ReloadSkinBitmap(m_bmpBackground, kBackgroundId);
  ReloadSkinBitmap(m_bmpBar, kBarId);
  for (int i = 0; i < kPictureCount; ++i) ReloadSkinBitmap(m_bmpGauge[i], kGaugeIds[i]);
}

HBITMAP CBatteryInfoPage::Picture(int id) const {
  for (int i = 0; i < kPictureCount; ++i)
    if (kGaugeIds[i] == id) return m_bmpGauge[i];
  // An id outside kGaugeIds yields no bitmap.
  return nullptr;
}

void CBatteryInfoPage::PaintPage(CDC& dc) {
  BlitBitmap(dc, m_bmpBackground, 0, 0, 480, 272);
  BlitBitmap(dc, m_bmpBar, 0, 0, 480, 32);
  BlitBitmap(dc, m_bmpBar, 0, 240, 480, 32);
  DrawGauge(dc);
  // For any colours other than day or night, only the pictures are drawn.
  if (g_nCurrentColor != kColorDay && g_nCurrentColor != kColorNight) return;
  COLORREF ink = g_nCurrentColor == kColorDay ? RGB(0, 0, 0) : RGB(255, 255, 255);
  DrawTextInRect(dc, GetUiText(g_nLanguage, 7), {19, 2, 459, 28}, u"Arial Bold", 23, DT_CENTER | DT_VCENTER, ink);
  // The three lines share one rectangle and are told apart by top, vertical centre and bottom
  // alignment.
  const RECT lines = {36, 162, 438, 230};
  DrawTextInRect(dc, u"RVN-750", lines, u"Arial", 21, DT_CENTER | DT_TOP, ink);
  DrawTextInRect(dc, m_strVersion, lines, u"Arial", 21, DT_CENTER | DT_VCENTER, ink);
  DrawTextInRect(dc, m_strSerial, lines, u"Arial", 21, DT_CENTER | DT_BOTTOM, ink);
}

void CBatteryInfoPage::DrawGauge(CDC& dc) {
  Gauge g = GaugeFor(m_bOnCharger, m_bCharged, g_PowerStatus.BatteryLifePercent);
  BlitBitmap(dc, Picture(g.pictureId), 92, 46, 300, 112);
  if (g.percent < 0) return;
  std::u16string text;
  // to_string gives ASCII digits, which are widened one character at a time to UTF-16.
  for (char c : std::to_string(g.percent)) text += static_cast<char16_t>(c);
  text += u"%";
  DrawTextAt(dc, 286, 82, text.c_str(), u"Arial", 34, RGB(0, 0, 0));
}

// Only a change of the percent redraws; the charger state shows at the next paint.
void CBatteryInfoPage::OnTimer(UINT_PTR id) {
  RefreshPowerStatus();
  m_bOnCharger = g_PowerStatus.ACLineStatus == AC_LINE_ONLINE;
  // Off the charger the flag keeps its last value; GaugeFor ignores it there.
  if (m_bOnCharger) m_bCharged = g_PowerStatus.BatteryFlag != BATTERY_FLAG_CHARGING;
  if (g_PowerStatus.BatteryLifePercent != m_nPercentShown) {
    InvalidateRect(&kGaugeRect, FALSE);
    m_nPercentShown = g_PowerStatus.BatteryLifePercent;
  }
  CSettingsPage::OnTimer(id);
}
