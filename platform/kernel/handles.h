// Kernel objects and the handle table.
//
// A HANDLE names a KObject through the device's handle table, so a stale or doubly
// closed handle is reported (ERROR_INVALID_HANDLE) instead of touching freed memory.
// An object lives while a handle or a reference (a waiting thread) holds it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kernel/sched.h"
#include "kernel/types.h"

namespace plat {

class KObject {
 public:
  virtual ~KObject() = default;
  virtual const char* KindName() const = 0;

  // Waiting, under the kernel lock. A waitable object says whether a wait on it by
  // thread `tid` is satisfied, and Acquire() takes what the wait consumes (an
  // auto-reset event resets, a semaphore count drops, a mutex gets its owner).
  virtual bool Waitable() const { return false; }
  virtual bool IsSignaled(DWORD tid) const { return false; }
  virtual void Acquire(DWORD tid) {}
  // EventModify() on this object: events, and message-queue handles (which it signals).
  virtual bool Modify(DWORD func) { return false; }
  // A handle to the object was closed (the object may live on through others).
  virtual void OnHandleClosed() {}
  // Thread ids waiting on the object right now (PulseEvent releases exactly these).
  std::vector<DWORD> waiting;

  // Named objects (events, semaphores, mutexes, message queues) share one namespace.
  const std::u16string& name() const { return name_; }
  void setName(std::u16string n) { name_ = std::move(n); }
  // Holds the name claimed device-wide for as long as the object lives.
  std::shared_ptr<void> deviceClaim;

 private:
  std::u16string name_;
};

HANDLE NewHandle(std::shared_ptr<KObject> object);
// nullptr (and ERROR_INVALID_HANDLE) for a handle that is not open.
std::shared_ptr<KObject> ObjectFromHandle(HANDLE h);
template <class T>
std::shared_ptr<T> HandleAs(HANDLE h) {
  return std::dynamic_pointer_cast<T>(ObjectFromHandle(h));
}
bool CloseHandleEntry(HANDLE h);

// Named objects of the device. Find returns the live object of that name, if any.
std::shared_ptr<KObject> FindNamedObject(const std::u16string& name);
void AddNamedObject(const std::shared_ptr<KObject>& object);

}  // namespace plat
