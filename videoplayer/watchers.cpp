/*
 * Three worker threads turn system signals into sink reports. A directory-change notification on
 * the root re-checks each added path and reports it appearing or vanishing under a per-index code.
 * A pair of named events brackets MTP mode with a Raise and then a Clear. A power-notification
 * message queue drives the AC and power-status reports. Each constructor sets the sink before
 * starting its thread, and starts it only when what the thread waits on was created. Each
 * destructor stops the thread before closing the handles that Run waits on.
 */
#include "watchers.h"

namespace {

const int kPowerThreadPriority = 248;
const DWORD kPowerQueueMessages = 3;
const DWORD kPowerMessageMax = 216;
const DWORD kPowerReadBytes = 648;
const size_t kAcLineOffset = 32;  // in the power-information record

}  // namespace

// ---- Storage -------------------------------------------------------------------------------------

CStorageWatcher::CStorageWatcher(HANDLE stopEvent, CWatcherSink* sink) : CWorkerThread(stopEvent) {
  SetSink(sink);
  // Any directory-name change under the root wakes the thread, which then re-checks every added
  // path.
  m_hChange = ::FindFirstChangeNotificationW(u"\\", FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);
  // A failure is kept as null, so the start check and the destructor test a single value.
  if (m_hChange == INVALID_HANDLE_VALUE) m_hChange = nullptr;
  if (m_hChange) Start();
}

CStorageWatcher::~CStorageWatcher() {
  StopThread();
  if (m_hChange) ::FindCloseChangeNotification(m_hChange);
}

bool CStorageWatcher::Exists(LPCWSTR path, WIN32_FIND_DATAW& data) {
  HANDLE find = ::FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  return true;
}

BOOL CStorageWatcher::AddPath(LPCWSTR path) {
  std::lock_guard<std::mutex> hold(m_lock);
  // The lookup writes the shared m_findData, which is why the lock is taken first. The flag
  // recorded here is the baseline that CheckPaths compares against, so a path present when added
  // is reported only on a later change.
  const bool present = Exists(path, m_findData);
  m_saPaths.Add(path);
  m_present.push_back(present);
  return present;
}

int CStorageWatcher::GetPathCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return static_cast<int>(m_saPaths.GetSize());
}

CString CStorageWatcher::GetPath(int index) const {
  std::lock_guard<std::mutex> hold(m_lock);
  return index >= 0 && index < m_saPaths.GetSize() ? m_saPaths[index] : CString();
}

DWORD CStorageWatcher::Run() {
  while (Wait(m_hChange)) {
    // The notification must be re-armed, or later changes would not signal the handle again; a
    // failed re-arm ends the thread.
    if (!::FindNextChangeNotification(m_hChange)) break;
    CheckPaths();
  }
  return 0;
}

// The sink is called without the lock held: it asks for the path again.
void CStorageWatcher::CheckPaths() {
  // The count is read afresh on each pass, so a path added during the loop is checked too. The
  // lock is released before Raise or Clear.
  for (int i = 0; i < GetPathCount(); ++i) {
    bool changed = false, present = false;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      present = Exists(m_saPaths[i], m_findData);
      // Example: index 2 was absent and now exists, so changed is true and the sink gets
      // Raise(WATCH_VOLUME_FIRST + 2), which is 10.
      changed = present != (m_present[i] != FALSE);
      m_present[i] = present;
    }
    if (!changed) continue;
    if (present)
      Raise(WATCH_VOLUME_FIRST + i);
    else
      Clear(WATCH_VOLUME_FIRST + i);
  }
}

// ---- MTP -----------------------------------------------------------------------------------------

CMtpWatcher::CMtpWatcher(HANDLE stopEvent, CWatcherSink* sink) : CWorkerThread(stopEvent) {
  SetSink(sink);
  // Auto-reset named event; if it cannot be created the watcher has no thread.
  m_hDeactivated = ::CreateEventW(nullptr, FALSE, FALSE, u"MTP_DEACTIVATED");
  if (m_hDeactivated) Start();
}

CMtpWatcher::~CMtpWatcher() {
  StopThread();
  if (m_hActivated) ::CloseHandle(m_hActivated);
  if (m_hDeactivated) ::CloseHandle(m_hDeactivated);
}

DWORD CMtpWatcher::Run() {
  m_hActivated = ::CreateEventW(nullptr, FALSE, FALSE, u"MTP_ACTIVATED");
  if (!m_hActivated) return 0;
  // If the activated event already existed it may have been set before this thread opened it, so
  // it is polled once without waiting. If the stop comes during that MTP mode, the thread ends.
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  if (existed && ::WaitForSingleObject(m_hActivated, 0) == WAIT_OBJECT_0 && !HandleMtpMode()) return 0;
  while (Wait(m_hActivated))
    if (!HandleMtpMode()) break;
  return 0;
}

BOOL CMtpWatcher::HandleMtpMode() {
  // The auto-reset wait has already consumed the activated signal. Raise comes first, and then the
  // thread blocks until deactivation or the stop.
  Raise(WATCH_MTP);
  if (Wait(m_hDeactivated)) {
    Clear(WATCH_MTP);
    return TRUE;
  }
  // MTP mode is still on for whoever waits next.
  ::SetEvent(m_hActivated);
  return FALSE;
}

// ---- Power ---------------------------------------------------------------------------------------

CPowerWatcher::CPowerWatcher(HANDLE stopEvent, CWatcherSink* sink) : CWorkerThread(stopEvent) {
  SetSink(sink);
  // No report comes at registration: the first one is compared with the state now, so
  // that unplugging a charger that was in at start counts as a change.
  SYSTEM_POWER_STATUS_EX status{};
  // If the query fails, m_acLine keeps 0.
  if (::GetSystemPowerStatusEx(&status, TRUE)) m_acLine = status.ACLineStatus;
  MSGQUEUEOPTIONS options{};
  options.dwSize = sizeof options;
  options.dwMaxMessages = kPowerQueueMessages;
  options.cbMaxMessage = kPowerMessageMax;
  options.bReadAccess = TRUE;
  m_hQueue = ::CreateMsgQueue(nullptr, &options);
  if (m_hQueue) m_hNotify = ::RequestPowerNotifications(m_hQueue, POWER_NOTIFY_ALL);
  // Without a registration or a thread, the queue and registration are released at once.
  // IsWatching then reports false, and the destructor's Release finds nothing left.
  if (!m_hNotify || !Start(kPowerThreadPriority)) Release();
}

CPowerWatcher::~CPowerWatcher() {
  StopThread();
  Release();
}

void CPowerWatcher::Release() {
  if (m_hNotify) ::StopPowerNotifications(m_hNotify);
  if (m_hQueue) ::CloseMsgQueue(m_hQueue);
  // Nulled so that a second Release, from the destructor after a failed constructor, does nothing.
  m_hNotify = nullptr;
  m_hQueue = nullptr;
}

DWORD CPowerWatcher::Run() {
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
  while (Wait(m_hQueue)) ReadOne();
  return 0;
}

// Only read after the queue reported a message, so the read never waits: a stop can
// always end the thread at its next Wait.
void CPowerWatcher::ReadOne() {
  alignas(DWORD) BYTE buffer[kPowerReadBytes] = {};
  DWORD read = 0, flags = 0;
  if (!::ReadMsgQueue(m_hQueue, buffer, sizeof buffer, &read, 0, &flags)) return;
  // A read shorter than the broadcast header cannot name its message, so it is dropped.
  if (read < sizeof(POWER_BROADCAST)) return;
  switch (reinterpret_cast<const POWER_BROADCAST*>(buffer)->Message) {
    case PBT_POWERINFOCHANGE: {
      // A record too short to hold the AC state says nothing about it.
      if (read <= kAcLineOffset) return;
      const BYTE ac = buffer[kAcLineOffset];
      // Only a step from 1 to 0 or from 0 to 1 reports AC power; other values just update
      // m_acLine. Example: stored 1 and read 0 gives Clear(WATCH_AC_POWER), then
      // Raise(WATCH_POWER_STATUS).
      if (m_acLine == 1 && ac == 0) Clear(WATCH_AC_POWER);
      if (m_acLine == 0 && ac == 1) Raise(WATCH_AC_POWER);
      m_acLine = ac;
      if (ac == 0) Raise(WATCH_POWER_STATUS);
      break;
    }
    case PBT_RESUME:
    case PBT_POWERSTATUSCHANGE:
      Raise(WATCH_POWER_STATUS);
      break;
    default:
      break;
  }
}
