// CPlayerController: the 100 ms tick, Next and Prev with their delayed start, seeking by
// the position slider and by holding Next or Prev, and hardware keys turned into presses
// of the main window's buttons.
#include "controller.h"

#include "orb_resource.h"
#include "skin_controls.h"
#include "skin_package.h"

namespace {

constexpr UINT kDeadlineJob = 5;

}  // namespace

void CPlayerController::SetTickPeriod(UINT job, UINT milliseconds) {
  if (job < kTickJobs) m_nTickTable[job] = milliseconds / 100;
}

void CPlayerController::SetTickDeadline(UINT job, UINT milliseconds) {
  if (job < kTickJobs) m_nTickTable[job] = m_nTick + milliseconds / 100;
}

void CPlayerController::OnTick() {
  ++m_nTick;
  if (!m_pDisplay) return;

  if (m_nTickTable[0] && m_nTick % m_nTickTable[0] == 0 && m_pGraph && GraphState() == 2) {
    LONGLONG duration = m_pGraph->GetDuration();
    LONGLONG position = m_pGraph->GetPosition();
    if (duration < 0 || position < 0) return;
    // A stream without length shows its slider at the start.
    int percent = duration > 0 ? static_cast<int>(static_cast<float>(position) / static_cast<float>(duration) * 100.0f)
                               : 0;
    if (m_pDisplay->SetPositionPos(percent)) m_pDisplay->SetTime(position / 10000);
  }
  if (m_nTickTable[1] && m_nTick % m_nTickTable[1] == 0) m_pDisplay->ShowSystemTime();
  if (m_nTickTable[kDeadlineJob] && m_nTick == m_nTickTable[kDeadlineJob]) m_nTickTable[kDeadlineJob] = 0;
}

// ---- Next and Prev ------------------------------------------------------------------------

void CPlayerController::Next(int) { SkipToNext(); }

void CPlayerController::Prev(int) {
  if (!m_pGraph) return;
  LONGLONG position = GraphState() == 2 ? m_pGraph->GetPosition() : -1;
  if (position >= 0 && position / 10000 / 1000 >= 2) {
    // Far enough into the track: Prev starts it again.
    m_pGraph->Stop();
    m_pGraph->Run();
    return;
  }
  SkipToPrevious();
}

void CPlayerController::SkipToNext() { SkipTo(true); }
void CPlayerController::SkipToPrevious() { SkipTo(false); }

// One step through the queue in the current repeat and shuffle modes: show the song at
// once and play it when the presses stop; at either end of the queue, rewind instead.
void CPlayerController::SkipTo(bool next) {
  if (!m_pQueue || !m_pDisplay) return;
  UINT repeat = 0, shuffle = 0;
  m_pDisplay->GetRepeatShuffle(&repeat, &shuffle);
  m_pQueue->SetModes(repeat, shuffle);
  if (next ? m_pQueue->NextPath() : m_pQueue->PrevPath()) {
    if (m_pGraph) m_pGraph->Stop();
    ShowCurrentSong();
    if (m_nState != 0) ArmDelayedPlay();
  } else {
    SeekPercent(0);
    if (m_pDisplay->SetPositionPos(0)) m_pDisplay->SetTime(0);
  }
}

// Every press re-arms the one timer, so a burst of presses plays only what the last one
// chose, a second after it; a press can never be missed and nothing polls.
void CPlayerController::ArmDelayedPlay() {
  if (m_hSink) ::SetTimer(m_hSink, kDelayedPlayTimer, kDebounceMs, nullptr);
}

void CPlayerController::CancelDelayedPlay() {
  if (m_hSink) ::KillTimer(m_hSink, kDelayedPlayTimer);
}

// ---- Seeking ------------------------------------------------------------------------------

void CPlayerController::BeginSeek(int) {
  PauseForSeek();
  if (m_pDisplay) m_pDisplay->SetTime(-1);
}

// A seek holds a running track paused while the place is chosen and remembers that it
// ran (state 2); a stopped track counts as paused by the user (state 1).
void CPlayerController::PauseForSeek() {
  if (m_nState == 0) m_nState = 1;
  if (m_pGraph && GraphState() == 2) {
    m_nState = 2;
    m_pGraph->TogglePause();
  }
}

void CPlayerController::SeekPercent(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (!m_pGraph) return;
  m_pGraph->SeekFraction(static_cast<float>(percent) * 0.01f);
  if (m_nState == 2) m_pGraph->Run();
}

void CPlayerController::OnButtonRepeat(UINT controlId) {
  if (!m_pDisplay) return;
  if (m_pGraph && GraphState() == 0) return;
  int pos = m_pDisplay->GetPositionPos();
  PauseForSeek();
  if (controlId == IDC_NEXT) {
    ++pos;
    if (pos == 100) {
      OnButtonRepeatEnd(IDC_NEXT);
      SkipToNext();
      // The finger is still down; the button must take this release.
      g_bTouchButtonHeld = FALSE;
      m_pDisplay->ReleaseButton(u"Next");
      return;
    }
  } else if (controlId == IDC_PREV) {
    --pos;
    if (pos < 1) {
      g_bTouchButtonHeld = FALSE;
      m_pDisplay->ReleaseButton(u"Prev");
    }
  } else {
    return;
  }
  if (m_pDisplay->SetPositionPos(pos)) m_pDisplay->SetTime(-1);
}

void CPlayerController::OnButtonRepeatEnd(UINT) {
  if (m_pGraph && GraphState() == 1 && m_pDisplay) SeekPercent(m_pDisplay->GetPositionPos());
}

// ---- Hardware keys ------------------------------------------------------------------------

BOOL CPlayerController::OnKeyDown(UINT virtualKey) {
  if (!m_pDisplay || g_bTouchButtonHeld) return FALSE;
  switch (KeyCommandOf(virtualKey)) {
    case KEYCMD_ENTER:
      return TRUE;
    case KEYCMD_PLAY_PAUSE:
      if (!m_pDisplay->PressButton(u"Pause")) m_pDisplay->PressButton(u"Play");
      g_bHardKeyHeld = TRUE;
      return TRUE;
    case KEYCMD_STOP:
      m_pDisplay->PressButton(u"Stop");
      g_bHardKeyHeld = TRUE;
      return TRUE;
    case KEYCMD_NEXT_SONG:
      m_pDisplay->PressButton(u"Next");
      g_bHardKeyHeld = TRUE;
      return TRUE;
    case KEYCMD_PREV_SONG:
      m_pDisplay->PressButton(u"Prev");
      g_bHardKeyHeld = TRUE;
      return TRUE;
    case KEYCMD_FORWARD:
      m_pDisplay->StepPosition(2, FALSE);
      g_bHardKeyHeld = TRUE;
      return TRUE;
    case KEYCMD_BACKWARD:
      m_pDisplay->StepPosition(-2, FALSE);
      g_bHardKeyHeld = TRUE;
      return TRUE;
    case KEYCMD_BACK:
      g_bHardKeyHeld = TRUE;
      return TRUE;
    case KEYCMD_UP:
    case KEYCMD_DOWN: {
      if (g_bHardKeyHeld) return FALSE;
      int delta = KeyCommandOf(virtualKey) == KEYCMD_UP ? 4 : -4;
      if (m_pDisplay->StepVolume(delta, FALSE)) SetVolumePercent(m_pDisplay->GetVolumePos());
      return TRUE;
    }
    default:
      g_bHardKeyHeld = TRUE;
      return FALSE;
  }
}

BOOL CPlayerController::OnKeyUp(UINT virtualKey) {
  if (!g_bHardKeyHeld || !m_pDisplay) return FALSE;
  switch (KeyCommandOf(virtualKey)) {
    case KEYCMD_ENTER:
    case KEYCMD_UP:
    case KEYCMD_DOWN:
      return TRUE;
    case KEYCMD_PLAY_PAUSE:
      if (!m_pDisplay->ReleaseButton(u"Pause")) m_pDisplay->ReleaseButton(u"Play");
      break;
    case KEYCMD_STOP:
      m_pDisplay->ReleaseButton(u"Stop");
      break;
    case KEYCMD_NEXT_SONG:
      m_pDisplay->ReleaseButton(u"Next");
      break;
    case KEYCMD_PREV_SONG:
      m_pDisplay->ReleaseButton(u"Prev");
      break;
    case KEYCMD_BACK:
      break;
    default:
      g_bHardKeyHeld = FALSE;
      return FALSE;
  }
  g_bHardKeyHeld = FALSE;
  return TRUE;
}
