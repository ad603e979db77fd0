// CPlayerController: the storage watch thread (first library builds, MTP mode, card
// insertion and removal) and the power thread (resume, battery and charger).
#include "controller.h"

#include <memory>
#include <new>

#include "kernel/power.h"
#include "media_database.h"
#include "orb_messages.h"

namespace {

constexpr DWORD kPowerMessageBytes = 648;

// Closes a kernel handle when the watch thread leaves, also when it is asked to end
// while it waits.
struct HandleGuard {
  HANDLE h = nullptr;
  ~HandleGuard() {
    if (h) ::CloseHandle(h);
  }
};

struct ChangeGuard {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~ChangeGuard() {
    if (h != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(h);
  }
};

}  // namespace

// Entry of the watch thread that Init starts; the controller passed in must outlive it, which is
// why Shutdown waits for this thread before anything else is torn down.
DWORD StorageWatchThreadProc(LPVOID param) { return static_cast<CPlayerController*>(param)->WatchStorage(); }

// Tests only whether the card root m_szRoots[1] exists as a file-system entry; the find handle is
// closed at once because nothing else about the entry is used.
BOOL CPlayerController::CardPresent() {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(m_szRoots[1], &data);
  if (find == INVALID_HANDLE_VALUE) return FALSE;
  ::FindClose(find);
  return TRUE;
}

// TRUE as soon as one entry matches the pattern built from the card root; for the root \SDMMC the
// pattern is \SDMMC\*.*, so an empty card gives FALSE.
BOOL CPlayerController::CardHasEntries() {
  WCHAR pattern[MAX_PATH];
  wsprintfW(pattern, u"%s\\*.*", m_szRoots[1]);
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return FALSE;
  ::FindClose(find);
  return TRUE;
}

// An action of 0 skips the scan and only tells the display, leaving m_pPrepared null; any other
// action releases the queue, scans on this thread, then publishes.
void CPlayerController::RebuildStorage(int action, UINT storage) {
  if (action != 0) {
    // Playback from the old library ends before the scan, as it would if the library
    // were deleted first; the old library stays readable until it is replaced.
    CallOnUiThread(CALL_RELEASE_STORAGE, storage);
    // If allocation fails the slot stays null and CreateDatabase builds its own library on the
    // user-interface thread instead.
    m_pPrepared[storage] = new (std::nothrow) CMediaDatabase(m_szRoots[storage]);
    WCHAR trace[96];
    wsprintfW(trace, u"ORB: library %s scanned, %u songs\r\n", m_szRoots[storage],
              m_pPrepared[storage] ? static_cast<unsigned>(m_pPrepared[storage]->GetSongCount()) : 0u);
    ::OutputDebugStringW(trace);
  }
  // Sent, not posted: the user-interface thread takes or deletes m_pPrepared while handling this,
  // so the slot is empty again when the call returns; RebuildStorage(1, 1) packs 0x00010001,
  // action low and storage high.
  CallOnUiThread(CALL_STORAGE_CHANGED, MAKELPARAM(action, storage));
}

DWORD CPlayerController::WatchStorage() {
  HandleGuard deactivated, activated;
  deactivated.h = ::CreateEventW(nullptr, FALSE, FALSE, u"MTP_DEACTIVATED");
  activated.h = ::CreateEventW(nullptr, FALSE, FALSE, u"MTP_ACTIVATED");
  // Reflects only the second CreateEventW: the activation event already existed, so it may hold a
  // signal set before this thread started.
  const BOOL existed = ::GetLastError() == ERROR_ALREADY_EXISTS;

  // A zero timeout only polls; the auto-reset event loses that signal here, so the loop below
  // waits only for a later activation.
  if (existed && activated.h && ::WaitForSingleObject(activated.h, 0) == WAIT_OBJECT_0) {
    // MTP mode is on already: nothing is built until it ends.
    ::PostMessageW(m_hMain, WM_MTP_STARTED, 0, 0);
    HANDLE waits[2] = {m_hStopEvent, deactivated.h};
    // Returns on the stop event or a failed wait; the guards close both events on the way out.
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
    ::PostMessageW(m_hMain, WM_MTP_ENDED, 0, 0);
    RebuildStorage(2, 0);
  } else if (m_pDisplay) {
    ::SendMessageW(m_hMain, WM_STORAGE_UPDATING, 0, 0);
    RebuildStorage(2, 0);
  }

  ChangeGuard change;
  // Only directory names directly under the root are watched; each signal is checked again with
  // CardPresent, so unrelated changes cause no rebuild.
  change.h = ::FindFirstChangeNotificationW(u"\\", FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);
  if (change.h == INVALID_HANDLE_VALUE) {
    ::TerminateProcess(::GetCurrentProcess(), ::GetLastError());
    return 0;
  }

  // Holds the card state last seen, so the loop reacts only to a change from absent to present or
  // back.
  BOOL cardPresent = CardPresent();
  if (cardPresent && m_pDisplay) {
    ::SendMessageW(m_hMain, WM_STORAGE_UPDATING, 0, 0);
    CallOnUiThread(CALL_MTP_STARTED, 0);
    RebuildStorage(2, 1);
  }
  ::SendMessageW(m_hMain, WM_STORAGE_UPDATED, 0, 0);
  ::SendMessageW(m_hMain, WM_SHOW_BROWSER, 0, 0);
  ::SendMessageW(m_hMain, WM_ACK_SOURCE, 1, 1);

  for (;;) {
    HANDLE waits[3] = {m_hStopEvent, activated.h, change.h};
    // When several handles are signalled the lowest index is reported, so the stop event wins over
    // activation and file changes.
    DWORD which = ::WaitForMultipleObjects(3, waits, FALSE, INFINITE);
    if (which == WAIT_OBJECT_0 + 1) {
      ::PostMessageW(m_hMain, WM_MTP_STARTED, 0, 0);
      HANDLE endWaits[2] = {m_hStopEvent, deactivated.h};
      // Waits out the whole MTP session; a stop during it ends the thread without rebuilding.
      if (::WaitForMultipleObjects(2, endWaits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
      ::SendMessageW(m_hMain, WM_MTP_ENDED, 0, 0);
      // Files may have come or gone on both stores while the computer had them: the
      // internal store is read again, and the card when it holds anything.
      RebuildStorage(1, 0);
      if (CardHasEntries()) RebuildStorage(1, 1);
      ::SendMessageW(m_hMain, WM_STORAGE_UPDATED, 0, 0);
      ::SendMessageW(m_hMain, WM_SHOW_BROWSER, 0, 0);
      ::SendMessageW(m_hMain, WM_ACK_SOURCE, 1, 1);
    } else if (which == WAIT_OBJECT_0 + 2) {
      // Re-armed before the card is checked, so a change made while this pass runs signals again
      // instead of being lost; failure ends the thread.
      if (!::FindNextChangeNotification(change.h)) break;
      BOOL present = CardPresent();
      if (present && !cardPresent) {
        ::SendMessageW(m_hMain, WM_ACK_SOURCE, 0, 1);
        ::SendMessageW(m_hMain, WM_STORAGE_UPDATING, 0, 0);
        if (m_pDisplay) {
          // m_nState is atomic for this read; 2 is the state Play sets once the graph runs.
          if (m_nState == 2) ::SendMessageW(m_hMain, WM_SET_CAPTION, 0, 0);
          // Playback stops and the queue is cleared before the scan, so nothing plays from a
          // library about to be replaced.
          CallOnUiThread(CALL_STOP, 0);
          CallOnUiThread(CALL_MTP_STARTED, 0);
          RebuildStorage(1, 1);
        }
        ::SendMessageW(m_hMain, WM_STORAGE_UPDATED, 0, 0);
        ::SendMessageW(m_hMain, WM_SHOW_BROWSER, 0, 0);
        ::SendMessageW(m_hMain, WM_ACK_SOURCE, 1, 1);
      } else if (!present && cardPresent) {
        if (m_pDisplay) {
          if (m_nState == 2) ::SendMessageW(m_hMain, WM_SET_CAPTION, 0, 0);
          // Card removal: the card gets action 0 (no scan) and the internal store is scanned again
          // with action 1.
          RebuildStorage(0, 1);
          RebuildStorage(1, 0);
        }
      }
      cardPresent = present;
    } else {
      break;  // the stop event, or a wait that failed
    }
  }
  return 0;
}

// ---- Power ----------------------------------------------------------------------------------

DWORD PowerThreadProc(LPVOID param) {
  auto* controller = static_cast<CPlayerController*>(param);
  ::SetThreadPriority(::GetCurrentThread(), 2);
  // Created once and reused; StopThreads closes it.
  if (!controller->m_hBatteryPrompt)
    controller->m_hBatteryPrompt = ::CreateEventW(nullptr, FALSE, FALSE, u"PWR_BATTERY_PROMPT_EVENT");
  for (;;) {
    if (::WaitForSingleObject(controller->m_hPowerQueue, INFINITE) != WAIT_OBJECT_0) break;
    // The stop signal carries no message: look at the flag before reading.
    if (controller->m_bStopPower) break;
    controller->ReadPowerMessage(controller->m_hPowerQueue);
  }
  return 0;
}

// Builds the notification queue, the notification request, a second queue and the thread in that
// order; any failure undoes the earlier steps in reverse and returns FALSE, which makes Init fail.
BOOL CPlayerController::StartPowerWatch() {
  MSGQUEUEOPTIONS options{};
  options.dwSize = sizeof(options);
  options.dwFlags = 0;
  options.dwMaxMessages = 3;
  options.cbMaxMessage = 216;
  options.bReadAccess = TRUE;
  m_hPowerQueue = ::CreateMsgQueue(nullptr, &options);
  if (m_hPowerQueue) m_hPowerNotify = ::RequestPowerNotifications(m_hPowerQueue, POWER_NOTIFY_ALL);
  if (m_hPowerNotify) {
    MSGQUEUEOPTIONS second{};
    second.dwSize = sizeof(second);
    second.dwMaxMessages = 0;
    second.cbMaxMessage = 864;
    second.bReadAccess = TRUE;
    m_hSecondQueue = ::CreateMsgQueue(nullptr, &second);
  }
  // Cleared before the thread starts so a flag left TRUE by an earlier StopThreads does not end
  // the new thread at once.
  m_bStopPower = FALSE;
  if (m_hSecondQueue) m_hPowerThread = ::CreateThread(nullptr, 0, PowerThreadProc, this, 0, nullptr);
  if (m_hPowerThread) return TRUE;
  if (m_hPowerNotify) ::StopPowerNotifications(m_hPowerNotify);
  m_hPowerNotify = nullptr;
  if (m_hSecondQueue) ::CloseMsgQueue(m_hSecondQueue);
  m_hSecondQueue = nullptr;
  if (m_hPowerQueue) ::CloseMsgQueue(m_hPowerQueue);
  m_hPowerQueue = nullptr;
  return FALSE;
}

void CPlayerController::ReadPowerMessage(HANDLE queue) {
  alignas(DWORD) BYTE buffer[kPowerMessageBytes] = {};
  DWORD read = 0, flags = 0;
  if (!::ReadMsgQueue(queue, buffer, kPowerMessageBytes, &read, INFINITE, &flags)) {
    ::MessageBoxW(nullptr, u"ooo", u"", MB_OK);
    return;
  }
  // Short reads are dropped before the buffer is read as a POWER_BROADCAST.
  if (read < sizeof(POWER_BROADCAST)) return;
  const auto* record = reinterpret_cast<const POWER_BROADCAST*>(buffer);
  switch (record->Message) {
    case PBT_RESUME:
    case PBT_POWERSTATUSCHANGE:
      // Posted, not sent: this thread never blocks on the user-interface thread, and without the
      // sink window the message is dropped.
      PostToUiThread(CALL_POWER, record->Message);
      break;
    case PBT_POWERINFOCHANGE:
      // From information changes only the AC-offline case is passed on.
      if (buffer[32] == AC_LINE_OFFLINE) PostToUiThread(CALL_POWER, record->Message);
      break;
    default:
      break;
  }
}

// On the user-interface thread: the stop and the battery gauge are window work.
void CPlayerController::HandlePowerMessage(DWORD message) {
  // Only a resume stops playback; every forwarded message refreshes the battery gauge.
  if (message == PBT_RESUME) Stop(FALSE);
  if (m_pDisplay) m_pDisplay->UpdateBattery();
}

void CPlayerController::StopThreads() {
  // The watch thread is not waited for here: Shutdown has already done that, and on Init's failure
  // path it never started.
  if (m_hStopEvent) ::CloseHandle(m_hStopEvent);
  m_hStopEvent = nullptr;
  if (m_hWatchThread) ::CloseHandle(m_hWatchThread);
  m_hWatchThread = nullptr;

  m_bStopPower = TRUE;
  if (m_hPowerQueue) ::EventModify(m_hPowerQueue, EVENT_SET);
  if (m_hPowerThread) {
    // The queues go only after the thread that reads them has ended.
    if (::WaitForSingleObject(m_hPowerThread, 1000) != WAIT_OBJECT_0) {
      ::TerminateThread(m_hPowerThread, 0);
      ::WaitForSingleObject(m_hPowerThread, INFINITE);
    }
    ::CloseHandle(m_hPowerThread);
    m_hPowerThread = nullptr;
  }
  // Notifications stop before the queue they write into is closed.
  if (m_hPowerNotify) ::StopPowerNotifications(m_hPowerNotify);
  m_hPowerNotify = nullptr;
  if (m_hPowerQueue) ::CloseMsgQueue(m_hPowerQueue);
  m_hPowerQueue = nullptr;
  if (m_hSecondQueue) ::CloseMsgQueue(m_hSecondQueue);
  m_hSecondQueue = nullptr;
  if (m_hBatteryPrompt) ::CloseHandle(m_hBatteryPrompt);
  m_hBatteryPrompt = nullptr;
}
