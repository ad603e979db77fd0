// CPlayerDlg as the controller's view: the IPlayerWindow and IPlayerDisplay operations.
#include "player_dlg.h"

#include "kernel/power.h"
#include "orb_resource.h"
#include "skin_helpers.h"

// Minutes and seconds wrap at 60 but hours do not: 3725 seconds gives 02 minutes 05 seconds after
// one hour, printed as 01:02:05. The result is then cut to fit `capacity` units.
void FormatPlayerTime(ULONGLONG seconds, LPWSTR buffer, int capacity) {
  // Hours are printed whole (a 100-hour track shows 100:00:00).
  wsprintfW(buffer, u"%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600),
            static_cast<unsigned>((seconds / 60) % 60), static_cast<unsigned>(seconds % 60));
  if (capacity > 0) buffer[capacity - 1] = 0;
}

namespace {

// Controls whose window has not been created yet are skipped, so these calls can run before or
// between skin loads.
void Show(CWnd& wnd, BOOL show) {
  if (wnd.GetSafeHwnd()) wnd.ShowWindow(show ? SW_SHOW : SW_HIDE);
}
void Enable(CWnd& wnd, BOOL enable) {
  if (wnd.GetSafeHwnd()) wnd.EnableWindow(enable);
}

}  // namespace

// ---- IPlayerWindow ------------------------------------------------------------------------------

void CPlayerDlg::ShowPlayingControls(int previousState) {
  // From stopped, the cover, the position slider and Stop are switched on, and Play is swapped for
  // Pause. From pause, only the Play/Pause swap is needed. Any other value changes nothing.
  if (previousState == 0) {
    Show(m_cover, TRUE);
    Enable(m_sliderPosition, TRUE);
    Show(m_btnPlay, FALSE);
    Enable(m_btnPlay, FALSE);
    Enable(m_btnStop, TRUE);
    Enable(m_btnPause, TRUE);
    Show(m_btnPause, TRUE);
  } else if (previousState == 1) {
    Show(m_btnPlay, FALSE);
    Enable(m_btnPlay, FALSE);
    Enable(m_btnPause, TRUE);
    Show(m_btnPause, TRUE);
  }
}

void CPlayerDlg::ShowPausedControls() {
  Show(m_cover, TRUE);
  Enable(m_sliderPosition, TRUE);
  Show(m_btnPause, FALSE);
  Enable(m_btnPause, FALSE);
  Enable(m_btnPlay, TRUE);
  Show(m_btnPlay, TRUE);
}

void CPlayerDlg::ShowStoppedControls() {
  Enable(m_btnPlay, TRUE);
  Show(m_btnPlay, TRUE);
  // Focus moves to Play only when IsForeground says the player, or a direct child of it, is in
  // front.
  if (IsForeground() && m_btnPlay.GetSafeHwnd()) m_btnPlay.SetFocus();
  Enable(m_btnPause, FALSE);
  Show(m_btnPause, FALSE);
  Enable(m_btnStop, FALSE);
  // The position slider goes back to 0 and is disabled, and the time and duration texts are
  // emptied, so nothing from the last track stays on screen.
  if (m_sliderPosition.GetSafeHwnd()) {
    m_sliderPosition.SetPos(0);
    m_sliderPosition.EnableWindow(FALSE);
  }
  if (m_lblTime.GetSafeHwnd()) m_lblTime.SetText(u"");
  if (m_lblDuration.GetSafeHwnd()) m_lblDuration.SetText(u"");
}

void CPlayerDlg::RedrawSongLabels() {
  // Only labels that hold text are repainted; empty ones are left alone.
  for (CSkinLabel& label : m_lblSong)
    if (label.GetSafeHwnd() && !label.m_strText.IsEmpty()) label.Invalidate(TRUE);
}

BOOL CPlayerDlg::IsForeground() {
  HWND fg = ::GetForegroundWindow();
  if (!fg || !m_hWnd) return FALSE;
  // Only one level of parenting counts: a window whose parent is itself a child of the dialog is
  // not treated as foreground.
  return fg == m_hWnd || ::GetParent(fg) == m_hWnd;
}

// ---- IPlayerDisplay -----------------------------------------------------------------------------

BOOL CPlayerDlg::SetVolumePos(int pos) {
  if (!IsLive(m_sliderVolume)) return FALSE;
  m_sliderVolume.SetPos(pos);
  return TRUE;
}

BOOL CPlayerDlg::SetPositionPos(int pos) {
  if (!IsLive(m_sliderPosition)) return FALSE;
  m_sliderPosition.SetPos(pos);
  return TRUE;
}

void CPlayerDlg::SyncBrowserSelection() {
  // The selection is synced only while the browser is on screen and a controller is set. A missing
  // queue passes null as the song path.
  if (!m_dlgBrowser.GetSafeHwnd() || !m_dlgBrowser.IsWindowVisible() || !m_pController) return;
  IPlayQueue* queue = m_pController->GetPlayQueue();
  m_dlgBrowser.SelectSongByName(queue ? queue->CurrentPath() : nullptr);
}

void CPlayerDlg::SetDuration(LONGLONG duration) {
  if (duration < 0) return;
  // Converts 100-nanosecond units to milliseconds: 1,800,000,000 units give 180,000 ms, 180 s,
  // shown as 00:03:00. The raw value is kept for SetTime.
  ULONGLONG ms = static_cast<ULONGLONG>(static_cast<double>(duration) * 0.0001);
  WCHAR text[32];
  FormatPlayerTime(ms / 1000, text, 32);
  if (m_lblDuration.GetSafeHwnd()) m_lblDuration.SetText(text);
  m_llDuration = duration;
}

void CPlayerDlg::SetTime(LONGLONG milliseconds) {
  // A negative duration is never stored, because SetDuration returns early on it.
  if (m_llDuration < 0) return;
  if (milliseconds == -1) {
    // For -1 the slider position is read as a percentage of the duration: 1,800,000,000 units are
    // 180,000 ms, and at position 50 that gives 90,000 ms, shown as 00:01:30.
    double durationMs = static_cast<double>(m_llDuration / 10000);
    milliseconds = static_cast<LONGLONG>(durationMs * (m_sliderPosition.GetPos() * 0.01));
  }
  if (milliseconds < 0) milliseconds = 0;  // any other negative time shows as zero
  WCHAR text[32];
  FormatPlayerTime(static_cast<ULONGLONG>(milliseconds) / 1000, text, 32);
  if (m_lblTime.GetSafeHwnd()) m_lblTime.SetText(text);
}

void CPlayerDlg::ShowSystemTime() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  WCHAR text[16];
  // The clock is shown as 24-hour HH:MM from local time.
  wsprintfW(text, u"%02d:%02d", static_cast<int>(now.wHour), static_cast<int>(now.wMinute));
  if (m_lblClock.GetSafeHwnd()) m_lblClock.SetText(text);
}

BOOL CPlayerDlg::ClickItem(UINT controlId) {
  HWND item = ::GetDlgItem(m_hWnd, static_cast<int>(controlId));
  // Hidden or disabled items are refused, so a hidden Pause button cannot be triggered. The
  // WM_COMMAND is sent synchronously with notification code 0.
  if (!item || !::IsWindowVisible(item) || !::IsWindowEnabled(item)) return FALSE;
  SendMessage(WM_COMMAND, controlId, 0);
  return TRUE;
}

BOOL CPlayerDlg::PressButton(LPCWSTR skinId) {
  CSkinButton* button = ButtonFromSkinId(skinId);
  if (!button || !IsLive(*button)) return FALSE;
  // A button already in state 2 is left as it is, and still counts as success. ReleaseButton acts
  // only in that state, so the two calls pair up.
  if (button->m_nState == 2) return TRUE;
  // A synthetic mouse press with wParam -1 and point 0,0 goes through the button's own handling.
  button->SendMessage(WM_LBUTTONDOWN, static_cast<WPARAM>(-1), 0);
  return TRUE;
}

BOOL CPlayerDlg::ReleaseButton(LPCWSTR skinId) {
  CSkinButton* button = ButtonFromSkinId(skinId);
  if (!button || !IsLive(*button)) return FALSE;
  if (button->m_nState != 2) return TRUE;
  button->SendMessage(WM_LBUTTONUP, static_cast<WPARAM>(-1), 0);
  return TRUE;
}

BOOL CPlayerDlg::StepVolume(int delta, BOOL onlyWhenFocused) {
  // With `onlyWhenFocused` set, the step is taken only when the slider has keyboard focus, so
  // other controls keep their keys.
  if (onlyWhenFocused && ::GetFocus() != m_sliderVolume.GetSafeHwnd()) return FALSE;
  if (!IsLive(m_sliderVolume)) return FALSE;
  m_sliderVolume.SetPos(m_sliderVolume.GetPos() + delta);
  return TRUE;
}

BOOL CPlayerDlg::StepPosition(int delta, BOOL onlyWhenFocused) {
  if (onlyWhenFocused && ::GetFocus() != m_sliderPosition.GetSafeHwnd()) return FALSE;
  if (!IsLive(m_sliderPosition)) return FALSE;
  int wanted = m_sliderPosition.GetPos() + delta;
  m_sliderPosition.SetPos(wanted);
  // The seek is posted, not sent, so it runs after this returns. It carries the requested
  // position, not one read back from the slider.
  PostMessage(WM_SKIN_SLIDER_MOVING, IDC_POSITION, wanted);
  return TRUE;
}

BOOL CPlayerDlg::GetRepeatShuffle(UINT* repeatMode, UINT* shuffle) {
  // Null outputs are skipped, and the call reports success in every case. Shuffle is reduced to 0
  // or 1.
  if (repeatMode) *repeatMode = m_dlgBrowser.GetRepeatMode();
  if (shuffle) *shuffle = m_dlgBrowser.IsShuffleOn() ? 1 : 0;
  return TRUE;
}

void CPlayerDlg::SetCoverPicture(const CDibImage* picture) {
  // The flag is updated even when the cover window does not exist yet; a null picture clears it.
  m_cover.m_bSongPicture = picture != nullptr;
  if (m_cover.GetSafeHwnd()) m_cover.SetPicture(picture);
}

void CPlayerDlg::RedrawCover() {
  m_cover.m_bSongPicture = TRUE;
  if (m_cover.GetSafeHwnd()) m_cover.Invalidate(TRUE);
}

void CPlayerDlg::OnStorageChanged(int action, UINT storage) {
  if (m_dlgBrowser.GetSafeHwnd()) m_dlgBrowser.OnStorageChanged(action, storage);
}

void CPlayerDlg::SetTitleText(LPCWSTR text) {
  if (m_lblTitle.GetSafeHwnd()) m_lblTitle.SetText(text ? text : u"");
}

void CPlayerDlg::UpdateBattery() {
  SYSTEM_POWER_STATUS_EX status{};
  // A failed query or an unknown battery flag leaves the gauge unchanged.
  if (!::GetSystemPowerStatusEx(&status, TRUE)) return;
  if (status.BatteryFlag == BATTERY_FLAG_UNKNOWN) return;
  // The charging picture on mains or while charging. A flag of 0 is a battery between
  // low and high, not a charger: it shows its level like any other reading.
  int value = (status.ACLineStatus == AC_LINE_ONLINE || (status.BatteryFlag & BATTERY_FLAG_CHARGING))
                  ? 255
                  : static_cast<int>(status.BatteryLifePercent);
  if (m_battery.GetSafeHwnd()) m_battery.SetValue(value);
}

void CPlayerDlg::ResetSongInfo() {
  const CDibImage& skin = m_cover.m_dibSkin;
  m_cover.m_dibPicture.Destroy();
  // The placeholder is the left half of the cover skin. The height is made positive because a DIB
  // height may be negative. A skin narrower than 2 pixels leaves the picture empty.
  if (skin.m_hBitmap && skin.GetWidth() >= 2) {
    int height = skin.GetHeight() < 0 ? -skin.GetHeight() : skin.GetHeight();
    RECT left{0, 0, skin.GetWidth() / 2, height};
    m_cover.m_dibPicture.CopyFrom(skin, &left);
  }
  if (m_cover.GetSafeHwnd()) m_cover.Invalidate(TRUE);
  // The song texts are cleared through the controller, not by setting the labels directly.
  if (m_pController) m_pController->ShowSongTexts(u"", u"", u"");
}

BOOL CPlayerDlg::IsMtpScreenVisible() { return m_dlgMtp.GetSafeHwnd() && m_dlgMtp.IsWindowVisible(); }
