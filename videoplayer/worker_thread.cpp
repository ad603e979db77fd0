/*
 * Start creates the thread, suspended when a device priority must be set before Run executes. Wait
 * pairs the exit event with one handle, Raise and Clear forward to the sink when one is set, and
 * StopThread waits briefly before terminating the thread.
 */
#include "worker_thread.h"

namespace {
const DWORD kStopGraceMs = 200;
}  // namespace

CWorkerThread::~CWorkerThread() { StopThread(); }

BOOL CWorkerThread::Start(int priority) {
  if (m_hThread) return FALSE;
  // The thread is created suspended only for a non-zero priority, so the body never runs at the
  // default priority first.
  DWORD flags = priority == 0 ? 0 : CREATE_SUSPENDED;
  m_hThread = ::CreateThread(nullptr, 0, ThreadProc, this, flags, nullptr);
  if (m_hThread && priority != 0) {
    ::CeSetThreadPriority(m_hThread, priority);
    ::ResumeThread(m_hThread);
  }
  return m_hThread != nullptr;
}

DWORD CWorkerThread::ThreadProc(LPVOID self) {
  return self ? static_cast<CWorkerThread*>(self)->Run() : 0;
}

BOOL CWorkerThread::Wait(HANDLE handle) {
  if (!handle) return m_hExit && ::WaitForSingleObject(m_hExit, 0) == WAIT_TIMEOUT;
  HANDLE both[2] = {m_hExit, handle};
  // The exit event is index 0, so when both are signalled the exit wins and Wait returns FALSE.
  return ::WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
}

void CWorkerThread::Raise(DWORD code) {
  if (m_pSink) m_pSink->OnRaise(code);
}

void CWorkerThread::Clear(DWORD code) {
  if (m_pSink) m_pSink->OnClear(code);
}

void CWorkerThread::StopThread() {
  if (!m_hThread) return;
  if (::WaitForSingleObject(m_hThread, kStopGraceMs) == WAIT_TIMEOUT) {
    ::TerminateThread(m_hThread, 0);
    ::WaitForSingleObject(m_hThread, INFINITE);
  }
  ::CloseHandle(m_hThread);
  m_hThread = nullptr;
}
