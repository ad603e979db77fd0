/*
 * Keeps each device's table of open handles and named objects, fetched from the current device,
 * and each function other than Table() takes the kernel lock before touching it. NewHandle stores
 * a strong reference under a fresh value, lookup and close find it by value, and the named map
 * holds only weak references, so a name never keeps its object alive.
 */
#include "kernel/handles.h"

#include <map>
#include <unordered_map>

#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/sync.h"

namespace plat {
namespace {

// The device's open handles and named objects. Handle values are small multiples of
// four, never reused while the device lives, so a stale handle stays invalid.
struct HandleTable {
  explicit HandleTable(Device&) {}
  std::unordered_map<std::uintptr_t, std::shared_ptr<KObject>> open;
  std::map<std::u16string, std::weak_ptr<KObject>> named;
  // Values start at 0x1000 and only grow by four, so a closed value is never handed out again.
  std::uintptr_t next = 0x1000;
};

HandleTable& Table() { return CurrentDevice().Get<HandleTable>(); }

}  // namespace

HANDLE NewHandle(std::shared_ptr<KObject> object) {
  auto lock = LockKernel();
  HandleTable& t = Table();
  std::uintptr_t value = t.next;
  t.next += 4;
  t.open.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KObject> ObjectFromHandle(HANDLE h) {
  auto lock = LockKernel();
  HandleTable& t = Table();
  auto it = t.open.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == t.open.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

bool CloseHandleEntry(HANDLE h) {
  std::shared_ptr<KObject> last;  // destroyed after the lock is released
  auto lock = LockKernel();
  HandleTable& t = Table();
  auto it = t.open.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == t.open.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  last = std::move(it->second);
  t.open.erase(it);
  // Runs while the kernel lock is still held, before any waiter can look again.
  last->OnHandleClosed();
  lock.unlock();
  last.reset();
  return true;
}

std::shared_ptr<KObject> FindNamedObject(const std::u16string& name) {
  auto lock = LockKernel();
  HandleTable& t = Table();
  auto it = t.named.find(name);
  if (it == t.named.end()) return nullptr;
  auto object = it->second.lock();
  // An expired entry is removed lazily here, the only place named entries leave the map.
  if (!object) t.named.erase(it);
  return object;
}

void AddNamedObject(const std::shared_ptr<KObject>& object) {
  auto lock = LockKernel();
  // A second object under the same name overwrites the entry.
  Table().named[object->name()] = object;
}

}  // namespace plat
