/*
 * Two pages for picking a time zone share CZoneChoice: a tap writes the zone to the registry and
 * marks it pending, and Apply later installs and broadcasts it exactly once. Both pages call Apply
 * at the end of every paint, so the tapped row is redrawn before the zone is installed. OnPageEnd
 * calls Apply again and then writes the page's zone into g_nZone. The list page shares
 * g_nZoneListTop and g_bZoneListSync with the list helpers. While the sync flag is 0, the next
 * paint draws the whole background and keeps the current top row.
 */
#include "time_zone_pages.h"

#include "settings_messages.h"
#include "settings_state.h"
#include "settings_tables.h"

int g_nZone = 0;

namespace {

constexpr int kTitleIndex = 26;
constexpr UINT_PTR kNameTimer = 1;
const RECT kListPicture = {284, 42, 474, 234};
const RECT kThreeRowPicture = {270, 40, 460, 232};

void DrawZoneMap(HDC dc, int zone, int x, int y) { DrawPicture(dc, g_ZoneTable, kZoneCount, zone, x, y); }

}  // namespace

// ---- CZoneChoice ------------------------------------------------------------------

void CZoneChoice::Choose(HKEY key, int zone) {
  // The zone is stored at once. Installing it and broadcasting it wait for Apply.
  RegWriteDword(key, u"Zone", static_cast<DWORD>(zone));
  m_nZone = zone;
  m_bPending = true;
}

void CZoneChoice::Apply() {
  if (!m_bPending) return;
  // The flag is cleared before installing, so a paint that arrives during ApplyTimeZone does not
  // install the zone a second time.
  m_bPending = false;
  ApplyTimeZone(m_nZone);
  ::PostMessageW(HWND_BROADCAST, WM_TESSEL_SET_TIMEZONE, static_cast<WPARAM>(m_nZone), 0);
}

// ---- CTimeZoneListPage ------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTimeZoneListPage, CSettingsPage)
ON_WM_LBUTTONDOWN()
ON_WM_TIMER()
ON_NOTIFY(UDN_DELTAPOS, kListArrowsId, &CTimeZoneListPage::OnPageStep)
END_MESSAGE_MAP()

CTimeZoneListPage::CTimeZoneListPage(HKEY key, int zone, CWnd* parent)
    : CSettingsPage(137, parent), m_hKey(key), m_nSelected(zone) {
  // A zone outside 0..6 falls back to the first page and first row. For example, with four rows a
  // page, zone 5 gives row 1 and top 4.
  m_nRowOnPage = zone >= 0 && zone < kItemCount ? zone % kListPageRows : 0;
  g_nZoneListTop = zone >= 0 && zone < kItemCount ? zone - m_nRowOnPage : 0;
  m_nTopAtSelection = g_nZoneListTop;
  // Zero makes the first paint draw the full background.
  g_bZoneListSync = 0;
}

bool CTimeZoneListPage::SelectedNameIsLong() const {
  // The flag table is read at an offset of 7 per zone. A selection out of range never counts as
  // long.
  return m_nSelected >= 0 && m_nSelected < kItemCount && LongZoneNameFlag(g_nLanguage, 7 + m_nSelected) == 1;
}

// A long name is split into lines inside the first row's text rectangle, and m_name cycles through
// them. A short name is used directly.
void CTimeZoneListPage::PrepareName(HDC dc) {
  if (SelectedNameIsLong())
    m_name.Wrap(dc, GetZoneName(g_nLanguage, m_nSelected), kListTextRects[0]);
  else
    m_pszName = GetZoneName(g_nLanguage, m_nSelected);
}

BOOL CTimeZoneListPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  SetWindowText(u"TimeZoneDlg");
  CreateListArrows(m_arrows, this);
  CClientDC dc(this);
  PrepareName(dc);
  // Every 1500 ms the next line of a long name is shown.
  SetTimer(kNameTimer, 1500, nullptr);
  return TRUE;
}

// Back and the shell's switch-out: a zone tapped but not yet installed is installed and
// announced now, so that the stored zone and the system's zone never disagree.
void CTimeZoneListPage::OnPageEnd() {
  g_bZoneListSync = 0;
  KillTimer(kNameTimer);
  m_choice.Apply();
  // The selection is written back even when nothing was tapped.
  g_nZone = m_nSelected;
}

LRESULT CTimeZoneListPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages the list helper handles stop here and return 0.
  if (ListPageMessage(message, wParam, m_arrows, g_bZoneListSync)) return 0;
  return CSettingsPage::WindowProc(message, wParam, lParam);
}

void CTimeZoneListPage::PaintPage(CDC& dc) {
  // Once the sync flag is set, later paints draw only the bars and rows over the invalidated
  // areas.
  if (!g_bZoneListSync) m_pictures.DrawBackground(dc);
  m_pictures.DrawBars(dc);
  if (m_choice.Pending()) PrepareName(dc);
  DrawTitle(dc, kTitleIndex);
  // A paint that finds the flag already set moves the list back to the page holding the selection.
  if (g_bZoneListSync && m_nSelected >= 0 && m_nSelected < kItemCount) {
    m_nRowOnPage = m_nSelected % kListPageRows;
    g_nZoneListTop = m_nSelected - m_nRowOnPage;
  }
  g_bZoneListSync = 1;
  // A top row past the end draws no rows.
  if (g_nZoneListTop < kItemCount) {
    const int selected = m_nSelected;
    DrawListRows(dc, m_pictures,
                 {g_nZoneListTop, kItemCount, selected, [](int z) { return GetZoneName(g_nLanguage, z); },
                  SelectedNameIsLong() ? m_name.Current() : m_pszName,
                  [selected](HDC d) { DrawZoneMap(d, selected, 284, 42); }});
  }
  m_choice.Apply();
}

void CTimeZoneListPage::OnLButtonDown(UINT flags, CPoint point) {
  const int row = HitListRow(point);
  // z is checked against kItemCount before use. A tap below the last zone, or on the row already
  // selected, does nothing.
  const int z = g_nZoneListTop + row;
  if (row != kNoRow && z < kItemCount && z != m_nSelected) {
    // The old row must be invalidated before m_nRowOnPage is overwritten.
    InvalidateRect(&kListRowRects[m_nRowOnPage], FALSE);
    m_nSelected = z;
    m_nRowOnPage = row;
    // The timer cycles lines only while this page of the list is showing.
    m_nTopAtSelection = g_nZoneListTop;
    PlayClickSound(0);
    m_choice.Choose(m_hKey, z);
    g_bZoneListSync = 0;
    InvalidateRect(&kListRowRects[row], FALSE);
    InvalidateRect(&kListPicture, FALSE);
  }
  CSettingsPage::OnLButtonDown(flags, point);
}

// A long selected name shows its lines in turn while its row is on the page shown.
void CTimeZoneListPage::OnTimer(UINT_PTR id) {
  if (id == kNameTimer && SelectedNameIsLong() && g_nZoneListTop == m_nTopAtSelection && m_name.Tick())
    InvalidateRect(&kListRowRects[m_nRowOnPage], FALSE);
  CSettingsPage::OnTimer(id);
}

void CTimeZoneListPage::OnPageStep(NMHDR* header, LRESULT* result) {
  *result = 0;
  StepListPage(header, m_arrows, g_nZoneListTop, kItemCount, *this);
}

// ---- CTimeZonePage ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTimeZonePage, CSettingsPage)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

// A zone outside the region selects no row; it never reaches the zone tables.
CTimeZonePage::CTimeZonePage(HKEY key, int zone, CWnd* parent)
    : CSettingsPage(137, parent),
      m_hKey(key),
      m_nSelected(zone >= kFirstZone && zone < kZoneCount ? zone - kFirstZone : kNoRow),
      m_nZone(zone) {}

BOOL CTimeZonePage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  SetWindowText(u"TimeZoneDlg");
  return TRUE;
}

void CTimeZonePage::OnPageEnd() {
  m_choice.Apply();
  g_nZone = m_nZone;
}

void CTimeZonePage::PaintPage(CDC& dc) {
  m_pictures.DrawBackground(dc);
  m_pictures.DrawBars(dc);
  DrawTitle(dc, kTitleIndex);
  DrawThreeRows(dc, m_pictures, m_nSelected, [](int row) { return GetZoneName(g_nLanguage, row + kFirstZone); });
  // No map is drawn while no row is selected.
  if (m_nSelected != kNoRow) DrawZoneMap(dc, m_nSelected + kFirstZone, 270, 40);
  m_choice.Apply();
}

void CTimeZonePage::OnLButtonDown(UINT flags, CPoint point) {
  const int row = HitThreeRows(point);
  if (row != kNoRow) {
    if (row != m_nSelected) {
      if (m_nSelected != kNoRow) InvalidateRect(&kThreeRowRects[m_nSelected], FALSE);
      m_nSelected = row;
      ::PlaySoundW(u"Qbutton.wav", nullptr, 0);
      // Row 0 is zone 7, row 2 is zone 9.
      m_choice.Choose(m_hKey, row + kFirstZone);
      InvalidateRect(&kThreeRowRects[row], FALSE);
      InvalidateRect(&kThreeRowPicture, FALSE);
    }
    // This is set even when the row is tapped again.
    m_nZone = row + kFirstZone;
  }
  CSettingsPage::OnLButtonDown(flags, point);
}
