/*
 * Runs named events through the delegates bound to them. Each dispatcher's table owns its
 * delegates in a multimap. The synchronous dispatcher runs them on the posting thread. Each
 * asynchronous dispatcher queues records for its own worker, which either runs them itself or
 * hands each one to the user-interface window with WM_FIRE_EVENT and waits for it. In each
 * dispatcher, one critical section guards the queue, the hand-off slot and the reset of the wake
 * event; a worker is shut down before its table is cleared.
 */
#include "event_router.h"

CEventRouter* g_pEventRouter = nullptr;

namespace {

// Scoped lock, so every return path, such as Enqueue's coalescing return, releases the section;
// copying is deleted so no copy can unlock twice.
class QueueLock {
 public:
  explicit QueueLock(CCriticalSection& cs) : m_cs(cs) { m_cs.Lock(); }
  ~QueueLock() { m_cs.Unlock(); }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

 private:
  CCriticalSection& m_cs;
};

}  // namespace

// ---- Handler table --------------------------------------------------------------------

void CEventHandlerTable::Insert(const std::u16string& name, DWORD flags, CEventDelegate* delegate) {
  m_entries.emplace(name, Entry{flags, std::unique_ptr<CEventDelegate>(delegate)});
}

// FALSE only when no binding exists; otherwise every delegate of the name runs in binding order,
// null ones skipped, and the result is TRUE.
BOOL CEventHandlerTable::Dispatch(const std::u16string& name, DWORD repeat, EventArg argument) const {
  auto range = m_entries.equal_range(name);
  if (range.first == range.second) return FALSE;
  for (auto it = range.first; it != range.second; ++it)
    if (it->second.delegate) it->second.delegate->Invoke(repeat, argument);
  return TRUE;
}

// Only the first binding's flags count, so later bindings of the same name cannot change
// coalescing, front queueing or the hand-off.
DWORD CEventHandlerTable::Flags(const std::u16string& name) const {
  auto it = m_entries.find(name);
  return it == m_entries.end() ? 0 : it->second.flags;
}

// ---- Synchronous dispatcher -----------------------------------------------------------

void CSyncEventDispatcher::Register(const std::u16string& name, DWORD flags, CEventDelegate* delegate) {
  m_table.Insert(name, flags, delegate);
}

BOOL CSyncEventDispatcher::Dispatch(const std::u16string& name, EventArg argument) {
  // A synchronous event always runs with a repeat count of 1.
  return m_table.Dispatch(name, 1, argument);
}

// ---- Asynchronous dispatcher ----------------------------------------------------------

CAsyncEventDispatcher::CAsyncEventDispatcher() {
  // Both events are manual-reset: the stop event stays set once set, and the wake event stays set
  // until the queue is found empty.
  m_stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_hExit = m_stop;
  Start(0);
}

CAsyncEventDispatcher::~CAsyncEventDispatcher() {
  Shutdown();
  m_table.Clear();
  ::CloseHandle(m_wake);
  ::CloseHandle(m_stop);
}

void CAsyncEventDispatcher::Register(const std::u16string& name, DWORD flags, CEventDelegate* delegate) {
  m_table.Insert(name, flags, delegate);
}

void CAsyncEventDispatcher::Enqueue(const std::u16string& name, EventArg argument) {
  DWORD flags = m_table.Flags(name);
  QueueLock lock(m_lock);
  // Only the last record is checked: posting "timer" three times in a row yields one record with
  // repeat 3, but another name in between starts a new record.
  if ((flags & EVENT_COALESCE) && !m_queue.empty() && m_queue.back().name == name) {
    ++m_queue.back().repeat;  // the first post's argument stands
    return;
  }
  // Each front post goes ahead of everything already queued, so two front posts run in reverse
  // order.
  if (flags & EVENT_FRONT)
    m_queue.push_front(Record{name, argument, 1});
  else
    m_queue.push_back(Record{name, argument, 1});
  ::SetEvent(m_wake);
}

DWORD CAsyncEventDispatcher::Run() {
  while (Wait(m_wake)) {
    std::unique_ptr<Record> next;
    if (TakeNext(next)) {
      if (m_table.Flags(next->name) & EVENT_ASYNC_UI)
        HandOffToUi(std::move(next));
      else
        m_table.Dispatch(next->name, next->repeat, next->argument);
    }
    // The reset happens under the lock, so a post made during dispatch leaves the event set and
    // the loop takes one more record.
    ResetWakeWhenIdle();
  }
  return 0;
}

bool CAsyncEventDispatcher::TakeNext(std::unique_ptr<Record>& out) {
  QueueLock lock(m_lock);
  if (m_queue.empty()) return false;
  out = std::make_unique<Record>(std::move(m_queue.front()));
  m_queue.pop_front();
  return true;
}

// The worker waits until the user-interface thread has run the event, so events of
// this dispatcher never overlap and keep their order.
void CAsyncEventDispatcher::HandOffToUi(std::unique_ptr<Record> record) {
  WPARAM token;
  {
    QueueLock lock(m_lock);
    m_handOff = std::move(record);
    // The name's address inside the heap record is unique while the record lives, so it identifies
    // this hand-off.
    token = reinterpret_cast<WPARAM>(&m_handOff->name);
  }
  ::SendMessageW(m_uiWindow, WM_FIRE_EVENT, token, 0);
  QueueLock lock(m_lock);
  m_handOff.reset();  // not taken (the window is gone): dropped with its argument
}

BOOL CAsyncEventDispatcher::RunHandOff(WPARAM handOff) {
  std::unique_ptr<Record> record;
  {
    QueueLock lock(m_lock);
    // A late or foreign WM_FIRE_EVENT matches no pending record and runs nothing.
    if (m_handOff && handOff == reinterpret_cast<WPARAM>(&m_handOff->name)) record = std::move(m_handOff);
  }
  if (!record) return FALSE;
  // Dispatch runs outside the lock, so a delegate may post into this same dispatcher.
  return m_table.Dispatch(record->name, record->repeat, record->argument);
}

void CAsyncEventDispatcher::ResetWakeWhenIdle() {
  QueueLock lock(m_lock);
  if (m_queue.empty()) ::ResetEvent(m_wake);
}

void CAsyncEventDispatcher::Shutdown() {
  ::SetEvent(m_stop);
  StopThread();
  QueueLock lock(m_lock);
  m_queue.clear();
  m_handOff.reset();
}

// ---- Router ---------------------------------------------------------------------------

CEventRouter::CEventRouter() = default;

CEventRouter::~CEventRouter() {
  // Each asynchronous dispatcher is shut down before its table is cleared, so its worker never
  // dispatches to freed delegates.
  m_syncDispatcher.Table().Clear();
  m_workerDispatcher.Shutdown();
  m_workerDispatcher.Table().Clear();
  m_uiDispatcher.Shutdown();
  m_uiDispatcher.Table().Clear();
}

void CEventRouter::Register(const std::u16string& name, DWORD flags, CEventDelegate* delegate) {
  if (flags & EVENT_ASYNC_UI)
    m_uiDispatcher.Register(name, flags, delegate);
  else if (flags & EVENT_ASYNC_WORKER)
    m_workerDispatcher.Register(name, flags, delegate);
  else
    m_syncDispatcher.Register(name, flags, delegate);
}

// A name bound synchronously is never queued, whatever else is bound to it.
BOOL CEventRouter::Post(const std::u16string& name, EventArg argument) {
  // The synchronous table wins, then dispatcher A, then B; only the first match receives the
  // event.
  if (m_syncDispatcher.Table().Contains(name)) return m_syncDispatcher.Dispatch(name, argument);
  for (CAsyncEventDispatcher* d : {&m_uiDispatcher, &m_workerDispatcher}) {
    if (d->Table().Contains(name)) {
      d->Enqueue(name, argument);
      return TRUE;
    }
  }
  return FALSE;
}

void CEventRouter::StopWorkers() {
  m_workerDispatcher.Shutdown();
  m_uiDispatcher.Shutdown();
}

void PostEvent(const std::u16string& name, EventArg argument) {
  // The router pointer is read once, so this call tests and uses the same value.
  if (CEventRouter* router = g_pEventRouter) router->Post(name, argument);
}
