// CWorkerThread: the small thread base of the watcher threads and of the event router's
// dispatchers. Threads stop cooperatively: the owner signals the exit event and the
// thread body returns at its next Wait.
#pragma once

#include "mfc.h"

// What a watcher thread reports to the application: a condition that appeared (Raise)
// or went away (Clear), named by a code.
class CWatcherSink {
 public:
  virtual void OnRaise(DWORD code) = 0;
  virtual void OnClear(DWORD code) = 0;

 protected:
  ~CWatcherSink() = default;
};

class CWorkerThread {
 public:
  // exitEvent: shared with the owner, who signals it to end the thread; not owned.
  explicit CWorkerThread(HANDLE exitEvent = nullptr) : m_hExit(exitEvent) {}
  virtual ~CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // 1 when a thread exists afterwards, 0 when one was already started. Priority 0 is
  // the default priority; any other value is a device thread priority.
  BOOL Start(int priority = 0);
  // With a handle: TRUE only when the handle, not the exit event, was signalled. Without
  // one: TRUE while the exit event is not signalled.
  BOOL Wait(HANDLE handle = nullptr);
  void Raise(DWORD code);
  void Clear(DWORD code);
  void SetSink(CWatcherSink* sink) { m_pSink = sink; }
  HANDLE ThreadHandle() const { return m_hThread; }

 protected:
  virtual DWORD Run() = 0;
  // Waits for the thread to end; a thread that does not end within 200 ms is asked to
  // (the platform unwinds it at its next wait) and then waited for, so that the object
  // is never freed under a running body. Derived classes call this in their own
  // destructor, while the members Run uses still exist; the owner has signalled the
  // exit event first.
  void StopThread();

  HANDLE m_hExit = nullptr;

 private:
  static DWORD ThreadProc(LPVOID self);

  HANDLE m_hThread = nullptr;
  CWatcherSink* m_pSink = nullptr;
};
