#include "now_playing_dlg.h"

#include "orb_resource.h"
#include "player_controller.h"

CNowPlayingDlg::CNowPlayingDlg() : CDialog(IDD_NOWPLAYING_DIALOG) { m_szSkinPath[0] = 0; }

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
  m_list.EnablePaging(TRUE);
  m_list.m_nVisibleRows = 7;
  return TRUE;
}

void CNowPlayingDlg::Redraw(BOOL immediate) {
  if (!immediate) {
    m_list.m_bDrawBackground = TRUE;
  } else if (m_list.GetSafeHwnd()) {
    if (CDC* dc = m_list.GetDC()) {
      m_list.RedrawItems(dc->GetSafeHdc());
      m_list.ReleaseDC(dc);
    }
  }
}

void CNowPlayingDlg::Clear() {
  m_pDatabase = nullptr;
  m_nCurrent = -1;
  m_nShuffle = 0;
  m_list.m_nTopIndex = 0;
}

void CNowPlayingDlg::Select(int row) { (void)row; }
void CNowPlayingDlg::SetModes(UINT repeatMode, UINT shuffle) {
  m_nRepeat = repeatMode;
  m_nShuffle = shuffle;
}
void CNowPlayingDlg::SetCount(UINT rows) { (void)rows; }
void CNowPlayingDlg::Append(CMediaDatabase* database, UINT songIndex) {
  (void)songIndex;
  if (!m_pDatabase) m_pDatabase = database;
}
