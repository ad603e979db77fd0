// CNowPlayingDlg: the play queue (order, current row, repeat and shuffle) behind a hidden
// owner-data list.
#include "now_playing_dlg.h"

#include <algorithm>
#include <cstdlib>

#include "media_database.h"
#include "orb_resource.h"
#include "player_controller.h"

BEGIN_MESSAGE_MAP(CNowPlayingDlg, CDialog)
  ON_NOTIFY(LVN_GETDISPINFO, IDC_NOWPLAYING_LIST, &CNowPlayingDlg::OnGetDispInfo)
END_MESSAGE_MAP()

CNowPlayingDlg::CNowPlayingDlg() : CDialog(IDD_NOWPLAYING_DIALOG) {
  m_szSkinPath[0] = 0;
  m_szPath[0] = 0;
}

BOOL CNowPlayingDlg::Create(CWnd* parent) { return CDialog::Create(IDD_NOWPLAYING_DIALOG, parent); }

void CNowPlayingDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_NOWPLAYING_LIST, m_list);
}

BOOL CNowPlayingDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Never shown: it sits at the main window's corner with no size.
  RECT main{0, 0, 0, 0};
  if (CWnd* parent = GetParent()) parent->GetWindowRect(&main);
  SetWindowPos(nullptr, main.left, main.top, 0, 0, SWP_HIDEWINDOW);
  m_list.InsertColumn(0, u"Song Name", LVCFMT_LEFT, 150);
  m_list.InsertColumn(1, u"Song PATH", LVCFMT_LEFT, 0);
  m_list.EnablePaging(TRUE);
  m_list.m_nVisibleRows = 7;
  return TRUE;
}

// ---- Texts ------------------------------------------------------------------------------------

BOOL CNowPlayingDlg::RowText(int row, int column, LPWSTR buffer, int capacity) const {
  if (!m_pDatabase || row < 0 || static_cast<size_t>(row) >= m_songs.size() || !buffer || capacity <= 0) return FALSE;
  LPCWSTR text = column == 0 ? m_pDatabase->GetSongTitle(m_songs[row])
                 : column == 1 ? m_pDatabase->GetSongPath(m_songs[row])
                               : nullptr;
  if (!text) text = u"";
  int n = 0;
  while (n < capacity - 1 && text[n]) {
    buffer[n] = text[n];
    ++n;
  }
  buffer[n] = 0;
  return TRUE;
}

void CNowPlayingDlg::OnGetDispInfo(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
  if (info->item.mask & LVIF_TEXT)
    RowText(info->item.iItem, info->item.iSubItem, info->item.pszText, info->item.cchTextMax);
  if (result) *result = 0;
}

// The path is read through the same answer the list gets, without a round trip through
// the list window.
LPCWSTR CNowPlayingDlg::PathOf(int row) {
  m_szPath[0] = 0;
  RowText(row, 1, m_szPath, MAX_PATH);
  return m_szPath;
}

LPCWSTR CNowPlayingDlg::CurrentPath() {
  if (m_nCurrent < 0) return nullptr;
  return PathOf(m_nCurrent);
}

// ---- Filling ----------------------------------------------------------------------------------

void CNowPlayingDlg::Clear() {
  m_pDatabase = nullptr;
  m_songs.clear();
  SetCount(0);
  m_nShuffle = 0;
  m_nCurrent = -1;
  m_list.m_nTopIndex = 0;
  m_order.clear();
}

void CNowPlayingDlg::SetCount(UINT rows) {
  // A count no list could hold is not a count.
  m_nCount = rows > 0x7FFFFFFFu ? 0 : static_cast<int>(rows);
  if (m_list.GetSafeHwnd()) m_list.SetItemCount(m_nCount);
}

void CNowPlayingDlg::Append(CMediaDatabase* database, UINT songIndex) {
  if (!database) return;
  if (!m_pDatabase) m_pDatabase = database;
  // A queue never mixes the songs of two libraries.
  if (m_pDatabase != database) return;
  m_songs.push_back(songIndex);
}

void CNowPlayingDlg::Redraw(BOOL immediate) {
  if (!immediate) {
    m_list.m_bDrawBackground = TRUE;
    return;
  }
  // Only a shown list has anything to draw; this one stays hidden.
  if (!m_list.GetSafeHwnd() || !m_list.IsWindowVisible()) return;
  if (CDC* dc = m_list.GetDC()) {
    m_list.RedrawItems(dc->GetSafeHdc());
    m_list.ReleaseDC(dc);
  }
}

void CNowPlayingDlg::Select(int row) {
  if (row < 0 || row >= m_nCount) return;
  m_list.m_nSelected = row;
  if (row < m_list.m_nTopIndex || row - m_list.m_nVisibleRows + 1 > m_list.m_nTopIndex)
    m_list.m_nTopIndex = std::max(row - m_list.m_nVisibleRows + 1, 0);
  m_list.m_bDrawBackground = FALSE;
  if (m_list.GetSafeHwnd() && m_list.IsWindowVisible()) {
    if (CDC* dc = m_list.GetDC()) {
      m_list.DrawBackground(dc->GetSafeHdc());
      m_list.RedrawItems(dc->GetSafeHdc());
      m_list.ReleaseDC(dc);
    }
  }
  m_nCurrent = row;
}

// ---- Navigation -------------------------------------------------------------------------------

void CNowPlayingDlg::SetModes(UINT repeatMode, UINT shuffle) {
  m_nRepeat = repeatMode;
  if (shuffle == m_nShuffle) return;
  m_nShuffle = shuffle;
  if (shuffle) BuildShuffleOrder(m_nCurrent);
}

void CNowPlayingDlg::BuildShuffleOrder(int startRow) {
  m_pool.clear();
  const int n = m_nCount;
  srand(static_cast<unsigned>(::GetTickCount()));
  for (int row = 0; row < n; ++row)
    if (row != startRow) m_pool.push_back(row);
  m_order.clear();
  m_order.push_back(startRow);
  for (int d = n - 1; d >= 1 && !m_pool.empty(); --d) {
    // The pool holds d rows whenever the start row was one of the n.
    size_t k = static_cast<size_t>(rand() % d) % m_pool.size();
    m_order.push_back(m_pool[k]);
    m_pool.erase(m_pool.begin() + static_cast<std::ptrdiff_t>(k));
  }
  m_nShufflePos = 0;
}

int CNowPlayingDlg::StepRow(BOOL forward) {
  const int n = m_nCount;
  if (n == 0) return -1;
  if (m_nRepeat == REPEAT_TRACK) return m_nCurrent;
  if (!m_nShuffle) {
    int candidate = m_nCurrent + (forward ? 1 : -1);
    if (candidate >= 0 && candidate < n) return candidate;
    if (m_nRepeat != REPEAT_ALL) return -1;
    return forward ? 0 : n - 1;
  }
  m_nShufflePos += forward ? 1 : -1;
  if (m_nShufflePos < 0 || m_nShufflePos > n - 1) {
    m_nShufflePos = forward ? n - 1 : 0;
    if (m_nRepeat != REPEAT_ALL) return -1;
    BuildShuffleOrder(m_nCurrent);
    if (n > 1) m_nShufflePos = forward ? 1 : n - 1;
  }
  if (m_nShufflePos < 0 || static_cast<size_t>(m_nShufflePos) >= m_order.size()) return -1;
  return m_order[static_cast<size_t>(m_nShufflePos)];
}

LPCWSTR CNowPlayingDlg::StepPath(BOOL forward) {
  int row = StepRow(forward);
  // An order built before the rows changed may name a row that is gone.
  if (row < 0 || row >= m_nCount) return nullptr;
  Select(row);
  return PathOf(row);
}
