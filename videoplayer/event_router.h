// The event router: components post named events; the router runs the actions bound to
// a name at once on the posting thread, or queues them for the user-interface thread
// (dispatcher A, through WM_FIRE_EVENT) or for a worker thread of its own (dispatcher B).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "mfc.h"
#include "worker_thread.h"

// Sent by dispatcher A's worker to its user-interface window; wParam identifies the
// hand-off (the address of the queued name), lParam 0.
#define WM_FIRE_EVENT 0x8718

// Binding flags.
#define EVENT_ASYNC_WORKER 0x1  // dispatcher B
#define EVENT_ASYNC_UI 0x2      // dispatcher A (tested first, so 3 means A)
#define EVENT_FRONT 0x4         // queued at the front
#define EVENT_COALESCE 0x8      // a repeat of the last queued name counts instead of queueing

using EventArg = ULONG_PTR;  // a key code, a slider position, a path's address, or 0

// One action: an operation of a target called with (repeat count, argument).
class CEventDelegate {
 public:
  virtual ~CEventDelegate() = default;
  virtual void Invoke(DWORD repeat, EventArg argument) = 0;
};

// An operation of T; a null target (a control the skin lacks) does nothing.
template <class T, class R>
class CMemberDelegate : public CEventDelegate {
 public:
  using Action = R (T::*)(DWORD, EventArg);
  CMemberDelegate(T* target, Action action) : m_target(target), m_action(action) {}
  void Invoke(DWORD repeat, EventArg argument) override {
    if (m_target) (m_target->*m_action)(repeat, argument);
  }

 private:
  T* m_target;
  Action m_action;
};

template <class T, class R>
CEventDelegate* MakeDelegate(T* target, R (T::*action)(DWORD, EventArg)) {
  return new CMemberDelegate<T, R>(target, action);
}

// A free-standing action.
class CFunctionDelegate : public CEventDelegate {
 public:
  explicit CFunctionDelegate(std::function<void(DWORD, EventArg)> fn) : m_fn(std::move(fn)) {}
  void Invoke(DWORD repeat, EventArg argument) override {
    if (m_fn) m_fn(repeat, argument);
  }

 private:
  std::function<void(DWORD, EventArg)> m_fn;
};

// Event name to actions, in the order they were bound; owns the delegates.
class CEventHandlerTable {
 public:
  void Insert(const std::u16string& name, DWORD flags, CEventDelegate* delegate);
  BOOL Dispatch(const std::u16string& name, DWORD repeat, EventArg argument) const;
  DWORD Flags(const std::u16string& name) const;
  BOOL Contains(const std::u16string& name) const { return m_entries.count(name) != 0; }
  void Clear() { m_entries.clear(); }

 private:
  struct Entry {
    DWORD flags;
    std::unique_ptr<CEventDelegate> delegate;
  };
  std::multimap<std::u16string, Entry> m_entries;  // equal names keep insertion order
};

class CSyncEventDispatcher {
 public:
  virtual ~CSyncEventDispatcher() = default;
  virtual void Register(const std::u16string& name, DWORD flags, CEventDelegate* delegate);
  virtual BOOL Dispatch(const std::u16string& name, EventArg argument);
  CEventHandlerTable& Table() { return m_table; }

 private:
  CEventHandlerTable m_table;
};

// A queue of events run one after the other by a worker thread, or (flag 2) handed to
// the user-interface thread one at a time. Name, argument and repeat count travel as
// one record, so they cannot fall out of step.
class CAsyncEventDispatcher : public CWorkerThread {
 public:
  CAsyncEventDispatcher();
  ~CAsyncEventDispatcher() override;

  virtual void Register(const std::u16string& name, DWORD flags, CEventDelegate* delegate);
  virtual void Enqueue(const std::u16string& name, EventArg argument);
  void SetUiWindow(HWND window) { m_uiWindow = window; }
  CEventHandlerTable& Table() { return m_table; }
  // On the user-interface thread, for WM_FIRE_EVENT: runs the event handed off under
  // that wParam. Anything else (no hand-off pending, a foreign or late message) runs
  // nothing; wParam is compared, never read through.
  BOOL RunHandOff(WPARAM handOff);
  // Ends the worker and drops what is still queued; later posts are queued and never run.
  void Shutdown();

 protected:
  DWORD Run() override;

 private:
  struct Record {
    std::u16string name;
    EventArg argument = 0;
    DWORD repeat = 1;
  };
  bool TakeNext(std::unique_ptr<Record>& out);
  void HandOffToUi(std::unique_ptr<Record> record);
  void ResetWakeWhenIdle();

  HANDLE m_stop = nullptr;  // the worker's exit event
  HANDLE m_wake = nullptr;  // signalled while the queue holds work
  HWND m_uiWindow = nullptr;
  CEventHandlerTable m_table;
  std::deque<Record> m_queue;
  std::unique_ptr<Record> m_handOff;  // the event the user-interface thread may run now
  CCriticalSection m_lock;            // the queue, the hand-off and the wake event's reset
};

class CEventRouter {
 public:
  CEventRouter();
  virtual ~CEventRouter();
  CEventRouter(const CEventRouter&) = delete;
  CEventRouter& operator=(const CEventRouter&) = delete;

  // Binds one action; the router owns the delegate.
  virtual void Register(const std::u16string& name, DWORD flags, CEventDelegate* delegate);
  // 1 when the event ran (synchronous) or was queued, 0 when nothing is bound to it.
  virtual BOOL Post(const std::u16string& name, EventArg argument);
  void SetUiWindow(HWND window) { m_uiDispatcher.SetUiWindow(window); }
  BOOL RunQueuedOnUiThread(WPARAM handOff) { return m_uiDispatcher.RunHandOff(handOff); }
  // Ends both workers: nothing queued runs any more. The destructor does it too.
  void StopWorkers();

 private:
  CAsyncEventDispatcher m_uiDispatcher;      // A
  CAsyncEventDispatcher m_workerDispatcher;  // B
  CSyncEventDispatcher m_syncDispatcher;
};

// The one router; null before the wiring creates it and after shutdown. Posters test it.
extern CEventRouter* g_pEventRouter;

// Posts through g_pEventRouter with argument 0, skipped while there is no router.
void PostEvent(const std::u16string& name, EventArg argument = 0);
