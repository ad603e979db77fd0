/*
 * Implements the MFC-style synchronisation objects, the locks that hold them, and the threads, all
 * on top of kernel handles. CEvent, CMutex and CSemaphore each create their kernel object in the
 * constructor and throw a resource exception if that fails. The CSyncObject destructor closes the
 * handle, and its Lock waits on it. CSingleLock and CMultiLock remember what they acquired and
 * release it in their destructors. CreateThread starts each thread suspended inside ThreadEntry,
 * which records the current CWinThread in a thread-local, runs either the procedure or
 * InitInstance/Run/ExitInstance, and deletes auto-deleting objects on the way out; AfxEndThread
 * returns control to ThreadEntry by throwing ThreadEnd.
 */
#include "mfc/afxmt.h"

#include <new>

IMPLEMENT_DYNAMIC(CSyncObject, CObject)
IMPLEMENT_DYNAMIC(CEvent, CSyncObject)
IMPLEMENT_DYNAMIC(CMutex, CSyncObject)
IMPLEMENT_DYNAMIC(CSemaphore, CSyncObject)
IMPLEMENT_DYNAMIC(CCriticalSection, CSyncObject)
IMPLEMENT_DYNAMIC(CWinThread, CObject)

CSyncObject::~CSyncObject() {
  // CCriticalSection never sets m_hObject, so its handle is null and nothing is closed.
  if (m_hObject) ::CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD timeoutMs) {
  DWORD r = ::WaitForSingleObject(m_hObject, timeoutMs);
  // WAIT_ABANDONED counts as acquired: a mutex whose owner ended without releasing it passes to
  // this caller. A timeout or a failed wait gives FALSE.
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

// MFC reports a failed creation by throwing a resource exception.
CEvent::CEvent(BOOL initiallyOwn, BOOL manualReset, LPCTSTR name, LPSECURITY_ATTRIBUTES sa)
    : CSyncObject(name) {
  // initiallyOwn is passed as the initial state, so TRUE creates the event already signalled.
  m_hObject = ::CreateEventW(sa, manualReset, initiallyOwn, name);
  if (!m_hObject) AfxThrowResourceException();
}

CMutex::CMutex(BOOL initiallyOwn, LPCTSTR name, LPSECURITY_ATTRIBUTES sa) : CSyncObject(name) {
  m_hObject = ::CreateMutexW(sa, initiallyOwn, name);
  if (!m_hObject) AfxThrowResourceException();
}

CSemaphore::CSemaphore(LONG initialCount, LONG maxCount, LPCTSTR name, LPSECURITY_ATTRIBUTES sa)
    : CSyncObject(name) {
  m_hObject = ::CreateSemaphoreW(sa, initialCount, maxCount, name);
  if (!m_hObject) AfxThrowResourceException();
}

CCriticalSection::CCriticalSection() : CSyncObject(nullptr) { ::InitializeCriticalSection(&m_sect); }
CCriticalSection::~CCriticalSection() { ::DeleteCriticalSection(&m_sect); }
BOOL CCriticalSection::Lock(DWORD timeoutMs) {
  // Only a timeout of 0 is honoured, as a single try. Any other value, such as 100, waits until
  // the section is entered.
  if (timeoutMs == 0) return ::TryEnterCriticalSection(&m_sect);
  ::EnterCriticalSection(&m_sect);
  return TRUE;
}

// ---- Locks ----------------------------------------------------------------------------------
CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock)
    : m_pObject(object), m_hObject(object ? object->m_hObject : nullptr) {
  if (initialLock) Lock();
}
CSingleLock::~CSingleLock() { Unlock(); }
BOOL CSingleLock::Lock(DWORD timeoutMs) {
  // With no object there is nothing to wait on, so the lock fails.
  if (!m_pObject) return FALSE;
  // A second Lock while held returns TRUE without waiting, so the object is taken only once for
  // each CSingleLock.
  if (m_bAcquired) return TRUE;
  m_bAcquired = m_pObject->Lock(timeoutMs);
  return m_bAcquired;
}
BOOL CSingleLock::Unlock() {
  // If the release fails, m_bAcquired stays TRUE and the result is FALSE. When nothing is held,
  // the result is TRUE.
  if (m_pObject && m_bAcquired) m_bAcquired = !m_pObject->Unlock();
  return !m_bAcquired;
}
BOOL CSingleLock::Unlock(LONG count, LPLONG previous) {
  if (m_pObject && m_bAcquired) m_bAcquired = !m_pObject->Unlock(count, previous);
  return !m_bAcquired;
}

CMultiLock::CMultiLock(CSyncObject* objects[], DWORD count, BOOL initialLock) {
  // A null array, or more than kMax objects, leaves count_ at 0, so every Lock returns WAIT_FAILED
  // and Unlock does nothing.
  count_ = (objects && count <= kMax) ? count : 0;
  for (DWORD i = 0; i < count_; ++i) {
    objects_[i] = objects[i];
    handles_[i] = objects[i] ? objects[i]->m_hObject : nullptr;
  }
  if (initialLock) Lock();
}
CMultiLock::~CMultiLock() { Unlock(); }
DWORD CMultiLock::Lock(DWORD timeoutMs, BOOL waitForAll, DWORD wakeMask) {
  (void)wakeMask;
  if (count_ == 0) return WAIT_FAILED;
  DWORD r = ::WaitForMultipleObjects(count_, handles_, waitForAll, timeoutMs);
  // Only results from WAIT_OBJECT_0 to WAIT_OBJECT_0+count_-1 mark locks. Timeouts, failures and
  // abandoned results mark nothing. For example, with two objects and waitForAll FALSE, r = 1
  // marks only locked_[1].
  if (r < WAIT_OBJECT_0 + count_) {
    if (waitForAll) {
      for (DWORD i = 0; i < count_; ++i) locked_[i] = TRUE;
    } else {
      locked_[r - WAIT_OBJECT_0] = TRUE;
    }
  }
  return r;
}
BOOL CMultiLock::Unlock() {
  for (DWORD i = 0; i < count_; ++i)
    if (locked_[i] && objects_[i]) locked_[i] = !objects_[i]->Unlock();
  return TRUE;
}
// An index at or past count_ gives FALSE.
BOOL CMultiLock::IsLocked(DWORD index) const { return index < count_ && locked_[index]; }

// ---- Threads ---------------------------------------------------------------------------------
namespace {

// The CWinThread running on this thread, for AfxGetThread and AfxEndThread.
thread_local CWinThread* t_currentThread = nullptr;

// Carries AfxEndThread's code back to ThreadEntry as an exception, so destructors between the two
// run before the thread returns.
struct ThreadEnd {
  UINT code;
};

// Every thread that CreateThread starts begins here, with param being its CWinThread.
DWORD ThreadEntry(LPVOID param) {
  auto* thread = static_cast<CWinThread*>(param);
  // This is set before any user code runs, so AfxGetThread and AfxEndThread see this object.
  t_currentThread = thread;
  // Whatever way the thread ends, an auto-deleting object goes with it.
  struct Cleanup {
    CWinThread* t;
    ~Cleanup() {
      t_currentThread = nullptr;
      // m_bAutoDelete is read only at exit, so clearing it beforehand keeps the object alive for
      // its owner.
      if (t->m_bAutoDelete) t->Delete();
    }
  } cleanup{thread};
  UINT code = 0;
  try {
    // A worker runs its procedure. Otherwise this is the interface path, and when InitInstance
    // fails, ExitInstance's result becomes the exit code.
    if (thread->m_pfnThreadProc) {
      code = thread->m_pfnThreadProc(thread->m_pThreadParams);
    } else if (thread->InitInstance()) {
      code = static_cast<UINT>(thread->Run());
    } else {
      code = static_cast<UINT>(thread->ExitInstance());
    }
  } catch (const ThreadEnd& end) {
    // AfxEndThread's code becomes the thread's exit code.
    code = end.code;
  }
  return code;
}

}  // namespace

CWinThread::CWinThread() = default;
// A CWinThread made by the default constructor has no procedure, so ThreadEntry takes the
// InitInstance path.
CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) : m_pfnThreadProc(proc), m_pThreadParams(param) {}
CWinThread::~CWinThread() {
  if (m_hThread) ::CloseHandle(m_hThread);
}

void CWinThread::Delete() { delete this; }

BOOL CWinThread::CreateThread(DWORD flags, UINT stackSize, LPSECURITY_ATTRIBUTES sa) {
  DWORD id = 0;
  // The thread is always created suspended, so m_hThread, the id and the priority are stored
  // first. Otherwise a short auto-deleting thread could delete this object before they are
  // written.
  HANDLE h = ::CreateThread(sa, stackSize, &ThreadEntry, this, flags | CREATE_SUSPENDED, &id);
  if (!h) return FALSE;
  m_hThread = h;
  m_nThreadID = id;
  if (m_nThreadPriority != THREAD_PRIORITY_NORMAL) ::SetThreadPriority(h, m_nThreadPriority);
  // With CREATE_SUSPENDED the thread stays suspended once, so the caller's first ResumeThread
  // returns 1.
  if (!(flags & CREATE_SUSPENDED)) ::ResumeThread(h);
  return TRUE;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES sa) {
  // A null procedure gives null, and no object is created.
  if (!proc) return nullptr;
  auto* thread = new CWinThread(proc, param);
  thread->m_nThreadPriority = priority;
  if (!thread->CreateThread(flags, stackSize, sa)) {
    // No thread exists to delete the object, so it is deleted here.
    thread->Delete();
    return nullptr;
  }
  return thread;
}

CWinThread* AfxBeginThread(CRuntimeClass* threadClass, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES sa) {
  // Classes that do not derive from CWinThread are refused.
  if (!threadClass || !threadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) return nullptr;
  // CreateObject can give null, and that is passed on as a null result.
  auto* thread = static_cast<CWinThread*>(threadClass->CreateObject());
  if (!thread) return nullptr;
  thread->m_nThreadPriority = priority;
  if (!thread->CreateThread(flags, stackSize, sa)) {
    thread->Delete();
    return nullptr;
  }
  return thread;
}

void AfxEndThread(UINT exitCode, BOOL deleteThread) {
  if (t_currentThread) {
    // With deleteThread FALSE, the exit cleanup keeps the object.
    if (!deleteThread) t_currentThread->m_bAutoDelete = FALSE;
    // Unwinds the caller's stack back to ThreadEntry's catch.
    throw ThreadEnd{exitCode};
  }
  ::ExitThread(exitCode);
  throw ThreadEnd{exitCode};  // not reached: ExitThread does not return
}

namespace plat::mfc {
CWinThread* CurrentAppThread();  // the application object when this is its thread
}

// On threads not started here, this falls back to the application's object.
CWinThread* AfxGetThread() { return t_currentThread ? t_currentThread : plat::mfc::CurrentAppThread(); }
