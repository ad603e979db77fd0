// CPlayerDlg as a receiver: button commands, the messages of its controls, of the
// playback graph and of the watch thread, the fixed-number messages of outside programs,
// the hardware keys and the shell protocol.
#include "audio_graph.h"
#include "orb_resource.h"
#include "play_queue.h"
#include "player_dlg.h"
#include "skin_helpers.h"

namespace {

// The caption last offered to the shell: the text pointer as the shell reads it and the
// lParam that went with it (low word 1, high word the playing flag).
struct CaptionRecord {
  LPCWSTR mapped = nullptr;
  LPARAM lParam = 1;
};
CaptionRecord g_Caption;

// The shell is a window of this process here, so a pointer of ours is already readable
// by it.
LPCWSTR MapPtrToProcess(LPCWSTR pointer, HANDLE /*process*/) { return pointer; }

// Outside programs send percentages; anything else is not a volume.
BOOL IsPercent(LONG_PTR value) { return value >= 0 && value <= 100; }

// A text a person can read: the skins give the card with songs a blank status.
BOOL HasVisibleText(const CString& text) {
  for (int i = 0; i < text.GetLength(); ++i)
    if (text[i] != u' ' && text[i] != u'\t' && text[i] != u'\r' && text[i] != u'\n') return TRUE;
  return FALSE;
}

}  // namespace

// ---- Button commands --------------------------------------------------------------------------

void CPlayerDlg::OnPlay() {
  if (!m_pController) return;
  m_pController->Play();
  m_nCommandState = COMMAND_PLAYED;
}

void CPlayerDlg::OnPause() {
  if (!m_pController) return;
  m_pController->TogglePause();
  m_nCommandState = COMMAND_PAUSED;
}

void CPlayerDlg::OnNext() {
  if (m_pController) m_pController->Next(0);
}

void CPlayerDlg::OnStop() {
  if (!m_pController) return;
  m_pController->Stop(FALSE);
  m_nCommandState = COMMAND_STOPPED;
}

void CPlayerDlg::OnPrev() {
  if (m_pController) m_pController->Prev(0);
}

void CPlayerDlg::OnBack() { ToggleBrowser(); }

void CPlayerDlg::OnMinimize() {
  if (m_pController) m_pController->Minimize();
}

void CPlayerDlg::ToggleBrowser() {
  if (!m_dlgBrowser.GetSafeHwnd()) return;
  BOOL visible = m_dlgBrowser.IsWindowVisible();
  if (m_pController) m_pController->SetTitleText(m_dlgBrowser.GetTitle());
  m_dlgBrowser.ShowWindow(visible ? SW_HIDE : SW_SHOW);
  IPlayQueue* queue = m_pController ? m_pController->GetPlayQueue() : nullptr;
  m_dlgBrowser.SelectSongByName(queue ? queue->CurrentPath() : nullptr);
  ShowTitleOrMediaStatus();
}

void CPlayerDlg::ShowTitleOrMediaStatus() {
  BOOL status = HasVisibleText(m_lblMediaStatus.m_strText);
  if (m_lblMediaStatus.GetSafeHwnd()) m_lblMediaStatus.ShowWindow(status ? SW_SHOW : SW_HIDE);
  if (m_lblTitle.GetSafeHwnd()) m_lblTitle.ShowWindow(status ? SW_HIDE : SW_SHOW);
}

// ---- Timer, hot key, activation ---------------------------------------------------------------

void CPlayerDlg::OnTimer(UINT_PTR id) {
  if (m_pController) m_pController->OnTick();
  CDialog::OnTimer(id);
}

LRESULT CPlayerDlg::OnHotKeyMessage(WPARAM wParam, LPARAM) {
  return m_pController ? m_pController->OnHotKey(static_cast<UINT>(wParam)) : 0;
}

LRESULT CPlayerDlg::OnActivateMessage(WPARAM wParam, LPARAM) {
  // The dialog's own activation handling (where the keyboard focus goes) still runs.
  Default();
  return m_pController ? m_pController->OnActivate(wParam) : 0;
}

// ---- Controls and the graph -------------------------------------------------------------------

LRESULT CPlayerDlg::OnSliderMoving(WPARAM wParam, LPARAM lParam) {
  if (!m_pController) return 0;
  if (wParam == IDC_POSITION) m_pController->BeginSeek(static_cast<int>(lParam));
  else if (wParam == IDC_VOLUME) m_pController->NotifyVolume(static_cast<int>(lParam));
  return 0;
}

LRESULT CPlayerDlg::OnSliderReleased(WPARAM wParam, LPARAM lParam) {
  // The sliders report 0..100; ids 1051 and 1052 also come from programs outside, so a
  // value out of that range is not a position and changes nothing.
  if (!m_pController || !IsPercent(lParam)) return 0;
  int value = static_cast<int>(lParam);
  switch (wParam) {
    case IDC_POSITION: m_pController->SeekPercent(value); break;
    case IDC_VOLUME: m_pController->SetVolumePercent(value); break;
    case 1051: OverrideVolume(value); break;
    case 1052: OnRestorePlayerVolume(0, 0); break;
    default: break;
  }
  return 0;
}

LRESULT CPlayerDlg::OnButtonRepeat(WPARAM wParam, LPARAM) {
  if (m_pController) m_pController->OnButtonRepeat(static_cast<UINT>(wParam));
  return 0;
}

LRESULT CPlayerDlg::OnButtonRepeatEnd(WPARAM wParam, LPARAM) {
  if (m_pController) m_pController->OnButtonRepeatEnd(static_cast<UINT>(wParam));
  return 0;
}

LRESULT CPlayerDlg::OnGraphEvent(WPARAM, LPARAM) {
  if (m_pController) m_pController->OnGraphEvent(m_dlgBrowser.GetRepeatMode() == 1);
  return 0;
}

LRESULT CPlayerDlg::OnTrackFinished(WPARAM, LPARAM) {
  if (m_pController) m_pController->OnTrackFinished();
  return 0;
}

// ---- The watch thread -------------------------------------------------------------------------

LRESULT CPlayerDlg::OnMtpStarted(WPARAM, LPARAM) {
  if (m_pController) m_pController->OnMtpStarted();
  return 1;
}

LRESULT CPlayerDlg::OnShowBrowser(WPARAM, LPARAM) {
  if (m_dlgBrowser.GetSafeHwnd() && !m_dlgBrowser.IsWindowVisible()) ToggleBrowser();
  return 1;
}

LRESULT CPlayerDlg::OnAckSource(WPARAM wParam, LPARAM lParam) {
  // Forwarded as numbers; nothing here reads through them.
  if (!m_hShell) return 0;
  return ::PostMessageW(m_hShell, m_nMsgAckSource, wParam, lParam);
}

// ---- Outside volume ---------------------------------------------------------------------------

void CPlayerDlg::OverrideVolume(int percent) {
  m_nSavedVolume = m_sliderVolume.GetPos();
  m_pController->SetVolumePercent(percent);
  m_sliderVolume.SetPos(percent);
}

LRESULT CPlayerDlg::OnSetPlayerVolume(WPARAM wParam, LPARAM lParam) {
  // The settings program sends percentages; any other value would drive the graph past
  // full scale (or overflow its level), so the message is refused whole.
  if (!m_pController || wParam > 100 || !IsPercent(lParam)) return 0;
  m_nSavedVolume = m_sliderVolume.GetPos();
  m_pController->SetVolumePercent(static_cast<int>(wParam));
  m_sliderVolume.SetPos(static_cast<int>(lParam));
  return 0;
}

LRESULT CPlayerDlg::OnRestorePlayerVolume(WPARAM, LPARAM) {
  // Before any override there is nothing to go back to (restoring "0" would mute).
  if (!m_pController || m_nSavedVolume < 0) return 0;
  m_pController->SetVolumePercent(m_nSavedVolume);
  m_sliderVolume.SetPos(m_nSavedVolume);
  return 0;
}

// ---- The shell protocol -----------------------------------------------------------------------

LRESULT CPlayerDlg::OnSetCaption(WPARAM wParam, LPARAM lParam) {
  if (!m_hShell) return 1;
  // The text is the program's now-playing text or none. This number can also come from
  // outside the program, so it is compared, never read through.
  LPCWSTR text = nullptr;
  if (wParam == reinterpret_cast<WPARAM>(g_szNowPlaying)) text = g_szNowPlaying;
  else if (wParam != 0) return 0;
  memset(m_szCaption, 0, sizeof m_szCaption);
  if (text) wcsncpy(m_szCaption, text, 259);
  m_szCaption[259] = 0;
  WORD flag = lParam ? 1 : 0;
  g_Caption.lParam = MAKELPARAM(1, flag);
  g_Caption.mapped = MapPtrToProcess(m_szCaption, ::GetCurrentProcess());
  ::PostMessageW(m_hShell, m_nMsgSetCaptioning, reinterpret_cast<WPARAM>(g_Caption.mapped), g_Caption.lParam);
  return 1;
}

void CPlayerDlg::ShellQueryCaptioning(WPARAM wParam) {
  if (wParam == 0) {
    WORD flag = m_pController && m_pController->GetState() == 2 ? 1 : 0;
    g_Caption.lParam = MAKELPARAM(1, flag);
    g_Caption.mapped = MapPtrToProcess(g_szNowPlaying, ::GetCurrentProcess());
    if (m_hShell)
      ::PostMessageW(m_hShell, m_nMsgSetCaptioning, reinterpret_cast<WPARAM>(g_Caption.mapped), g_Caption.lParam);
  } else if (wParam == 1) {
    if (m_hShell) ::PostMessageW(m_hShell, m_nMsgAckCaptioning, 1, 1);
  }
}

void CPlayerDlg::ExternalPause(WPARAM wParam) {
  if (wParam == 1) {
    if (m_nCommandState != COMMAND_EXTERNAL_PAUSED) return;
    OnPlay();
    m_nCommandState = COMMAND_RESUMED;
  } else if (wParam == 2) {
    if (m_nCommandState != COMMAND_PLAYED && m_nCommandState != COMMAND_RESUMED) return;
    OnPause();
    m_nCommandState = COMMAND_EXTERNAL_PAUSED;
  }
}

// ---- Keys -------------------------------------------------------------------------------------

BOOL CPlayerDlg::RouteKey(MSG* msg) {
  BOOL down = msg->message == WM_KEYDOWN;
  DWORD command = KeyCommandOf(static_cast<DWORD>(msg->wParam));
  if (m_dlgBrowser.GetSafeHwnd() && m_dlgBrowser.IsWindowVisible() && IsBrowserKey(command))
    return m_dlgBrowser.PreTranslateMessage(msg);
  if (IsWindowVisible()) {
    if (command == KEYCMD_BACK) {
      // The key works the back button as a finger would: its release opens the browser.
      // Only a button its own press pressed: one a finger holds is the finger's, and a
      // key whose press acted elsewhere presses and releases nothing here.
      const BOOL pressed = m_btnBack.m_nState == 2;
      if (!down) {
        if (plat::user::TakeKey(m_hWnd, *msg) && pressed && IsLive(m_btnBack))
          m_btnBack.SendMessage(WM_LBUTTONUP, 0, 0);
      } else if (plat::user::KeyMayAct(m_hWnd, *msg) && !pressed && IsLive(m_btnBack)) {
        plat::user::KeyActed(m_hWnd, *msg);
        m_btnBack.SendMessage(WM_LBUTTONDOWN, 0, 0);
      }
      return TRUE;
    }
    if (command == KEYCMD_UP || command == KEYCMD_DOWN) {
      if (!plat::user::TakeKey(m_hWnd, *msg)) return TRUE;
      UINT key = static_cast<UINT>(msg->wParam);
      return down ? m_pController->OnKeyDown(key) : m_pController->OnKeyUp(key);
    }
    // No other key means anything here; the dialog manager would have Enter or Space
    // press whichever skin button a tap left with the focus.
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

BOOL CPlayerDlg::PreTranslateMessage(MSG* msg) {
  // Registered ids are never 0, so an unregistered identifier matches nothing.
  const UINT message = msg->message;
  if (message == m_nMsgCommandApp && message) {
    if (msg->wParam == 0 || msg->wParam == 1) {
      if (msg->wParam == 0) {
        OnStop();
        m_nCommandState = COMMAND_STOPPED;
      } else {
        OnPlay();
        m_nCommandState = COMMAND_PLAYED;
      }
      ::PostMessageW(HWND_BROADCAST, m_nMsgAckApp, 1, 1);
    }
  }
  if (message == m_nMsgQueryCaptioning && message) ShellQueryCaptioning(msg->wParam);
  if (message == m_nMsgSetSkin && message) PostMessage(WM_SKIN_CHECK, 0, 0);
  if (!m_pController) return CDialog::PreTranslateMessage(msg);
  switch (message) {
    case WM_EXTERNAL_PAUSE:
      ExternalPause(msg->wParam);
      return TRUE;
    case WM_EXTERNAL_0x60E:
    case WM_EXTERNAL_MEDIA_KEY:
      return TRUE;
    case WM_KEYDOWN:
    case WM_KEYUP:
      return RouteKey(msg);
    default:
      return CDialog::PreTranslateMessage(msg);
  }
}
