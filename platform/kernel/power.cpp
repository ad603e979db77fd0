// Message queues, power notifications, power status and the power fake.
#include "kernel/power.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>

#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/handles.h"
#include "kernel/journal.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/text.h"

namespace plat {
namespace {

// The queue itself; every handle (read or write end) shares it. Under the kernel lock.
class QueueCore : public KObject {
 public:
  const char* KindName() const override { return "msgqueue"; }
  // maxMessages 0 means no limit, so Full() is then never true. With maxMessages 3 the queue is
  // full at three messages; that blocks WriteMsgQueue and makes Broadcast drop records.
  bool Full() const { return maxMessages && messages.size() >= maxMessages; }

  // One queued message: the bytes copied at write time and the writer's flags (such as
  // MSGQUEUE_MSGALERT), which ReadMsgQueue hands back.
  struct Message {
    std::vector<BYTE> data;
    DWORD flags;
  };
  // Set once, from the options of the call that created the queue; a later CreateMsgQueue of the
  // same name or an OpenMsgQueue only picks a direction and keeps these.
  DWORD flags = 0, maxMessages = 0, maxSize = 0;
  std::deque<Message> messages;
  // Highest messages.size() seen, raised after each push in WriteMsgQueue and Broadcast and never
  // lowered; GetMsgQueueInfo reports it as dwMaxQueueMessages.
  size_t mostHeld = 0;
  std::atomic<int> readers{0}, writers{0};  // also dropped outside the lock, by handle closing
};

// One handle's end of a queue. Several ends can share one core, but closed and forced belong to
// this end alone, so EVENT_SET on one read handle does not signal another.
class QueueEnd : public KObject {
 public:
  // The constructor and destructor keep the core's reader and writer counts equal to the number of
  // live ends of each direction.
  QueueEnd(std::shared_ptr<QueueCore> core, bool read) : core(std::move(core)), read(read) {
    (read ? this->core->readers : this->core->writers)++;
  }
  ~QueueEnd() override { (read ? core->readers : core->writers)--; }
  const char* KindName() const override { return "msgqueue"; }
  bool Waitable() const override { return true; }
  // A read end is signalled while a message is queued, a write end while the queue has room;
  // forced overrides both.
  bool IsSignaled(DWORD) const override {
    return forced || (read ? !core->messages.empty() : !core->Full());
  }
  // The handle is the queue's event: EventModify signals it without a message.
  bool Modify(DWORD func) override {
    if (func == EVENT_SET) forced = true;
    if (func == EVENT_RESET) forced = false;
    Notify();
    return true;
  }

  const std::shared_ptr<QueueCore> core;
  const bool read;
  // Set by CloseMsgQueue under the kernel lock; the wait predicates in ReadMsgQueue and
  // WriteMsgQueue test it, so a blocked call on this end fails with ERROR_INVALID_HANDLE.
  bool closed = false;
  // The EVENT_SET signal. ReadMsgQueue's wait ignores it, so it ends waits on the handle but never
  // a read.
  bool forced = false;
};

BOOL Fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

// The caller holds the kernel lock, because the new end bumps the core's reader or writer count.
HANDLE NewEnd(const std::shared_ptr<QueueCore>& core, bool read) {
  return NewHandle(std::make_shared<QueueEnd>(core, read));
}

// Check order settles overlaps: an unknown reading wins, then charging at any level, then the
// bands. Examples: 70 gives HIGH, 50 and 66 give 0, 32 gives LOW, 4 gives CRITICAL, 5 gives LOW.
BYTE BatteryFlag(bool known, bool charging, int percent) {
  if (!known || percent < 0) return BATTERY_FLAG_UNKNOWN;
  if (charging) return BATTERY_FLAG_CHARGING;
  if (percent > 66) return BATTERY_FLAG_HIGH;
  if (percent < 5) return BATTERY_FLAG_CRITICAL;
  if (percent < 33) return BATTERY_FLAG_LOW;
  return 0;
}

}  // namespace

// Shares the queue's core with its handles, so the core outlives whichever of them goes first;
// flags is the PBT_ mask passed to RequestPowerNotifications.
struct PowerFake::Registration : KObject {
  const char* KindName() const override { return "powernotify"; }
  std::shared_ptr<QueueCore> queue;
  DWORD flags = 0;
};

PowerFake::PowerFake(Device&) {}

// Builds a fresh record on each call. Lifetimes and the backup battery are always unknown, and the
// chemistry is Li-ion even when no reading is known.
SYSTEM_POWER_STATUS_EX2 PowerFake::Status() const {
  auto lock = LockKernel();
  SYSTEM_POWER_STATUS_EX2 s;
  std::memset(&s, 0, sizeof s);
  s.ACLineStatus = known_ ? (ac_ ? AC_LINE_ONLINE : AC_LINE_OFFLINE) : AC_LINE_UNKNOWN;
  s.BatteryFlag = BatteryFlag(known_, charging_, percent_);
  s.BatteryLifePercent = known_ && percent_ >= 0 ? static_cast<BYTE>(percent_) : BATTERY_PERCENTAGE_UNKNOWN;
  s.BatteryLifeTime = BATTERY_LIFE_UNKNOWN;
  s.BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
  s.BackupBatteryFlag = BATTERY_FLAG_UNKNOWN;
  s.BackupBatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
  s.BackupBatteryLifeTime = BATTERY_LIFE_UNKNOWN;
  s.BackupBatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
  if (known_ && percent_ >= 0) {
    // Example: 80 % gives 3500 + 560 = 4060 mV.
    s.BatteryVoltage = 3500 + static_cast<DWORD>(percent_) * 7;  // a Li-ion cell, 3.5 to 4.2 V
    // -150 converts to DWORD by wrapping, so a caller that reads the field as signed sees -150.
    s.BatteryCurrent = static_cast<DWORD>(charging_ ? 500 : -150);
    s.BatteryAverageCurrent = s.BatteryCurrent;
    s.BatteryTemperature = 250;
  }
  s.BatteryChemistry = BATTERY_CHEMISTRY_LION;
  return s;
}

void PowerFake::Broadcast(DWORD message) {
  // The Status() call below takes the kernel lock a second time on this thread while this lock is
  // still held.
  auto lock = LockKernel();
  // A plain message is the zeroed 16-byte header with Length 0, including the unused
  // SystemPowerState slot.
  std::vector<BYTE> record(sizeof(POWER_BROADCAST), 0);
  POWER_BROADCAST header{message, 0, 0, {0}};
  // The record becomes 12 + 28 = 40 bytes: the three header DWORDs, then the info in place of
  // SystemPowerState. bACLineStatus ends up at 12 + 20 = 32.
  if (message == PBT_POWERINFOCHANGE) {
    SYSTEM_POWER_STATUS_EX2 s = Status();
    POWER_BROADCAST_POWER_INFO info;
    std::memset(&info, 0, sizeof info);
    info.dwNumLevels = 0;
    info.dwBatteryLifeTime = s.BatteryLifeTime;
    info.dwBatteryFullLifeTime = s.BatteryFullLifeTime;
    info.dwBackupBatteryLifeTime = s.BackupBatteryLifeTime;
    info.dwBackupBatteryFullLifeTime = s.BackupBatteryFullLifeTime;
    info.bACLineStatus = s.ACLineStatus;
    info.bBatteryFlag = s.BatteryFlag;
    info.bBatteryLifePercent = s.BatteryLifePercent;
    info.bBackupBatteryFlag = s.BackupBatteryFlag;
    info.bBackupBatteryLifePercent = s.BackupBatteryLifePercent;
    header.Length = sizeof info;
    record.resize(offsetof(POWER_BROADCAST, SystemPowerState) + sizeof info);
    std::memcpy(record.data() + offsetof(POWER_BROADCAST, SystemPowerState), &info, sizeof info);
  }
  // Only the 12 header bytes are copied, so the payload already written at offset 12 is not
  // overwritten.
  std::memcpy(record.data(), &header, offsetof(POWER_BROADCAST, SystemPowerState));
  // Each registration whose mask has this message's bit gets its own copy. A full queue, or one
  // whose cbMaxMessage is smaller than the record, is skipped without any error.
  for (auto& r : registrations_) {
    if (!(r->flags & message)) continue;
    QueueCore& q = *r->queue;
    if (q.Full() || record.size() > q.maxSize) continue;  // the power manager never waits
    q.messages.push_back({record, 0});
    q.mostHeld = std::max(q.mostHeld, q.messages.size());
  }
  // A single notify after all pushes wakes blocked readers and waits on read handles.
  Notify();
}

// Each setter changes state in its own lock scope, journals the change, then broadcasts, so the
// PBT_POWERINFOCHANGE payload already shows the new value.
void PowerFake::SetAcLine(bool online) {
  {
    auto lock = LockKernel();
    ac_ = online;
  }
  Log("power", {{"op", "ac"}, {"value", online ? 1 : 0}});
  Broadcast(PBT_POWERSTATUSCHANGE);
  Broadcast(PBT_POWERINFOCHANGE);
}

void PowerFake::SetBatteryPercent(int percent) {
  {
    auto lock = LockKernel();
    // Out-of-range input such as 101 or -5 becomes -1, which Status reports as unknown; the
    // journal still records the value as passed.
    percent_ = percent >= 0 && percent <= 100 ? percent : -1;
  }
  Log("power", {{"op", "battery"}, {"value", percent}});
  Broadcast(PBT_POWERINFOCHANGE);
}

void PowerFake::SetCharging(bool charging) {
  {
    auto lock = LockKernel();
    charging_ = charging;
  }
  Log("power", {{"op", "charging"}, {"value", charging ? 1 : 0}});
  Broadcast(PBT_POWERINFOCHANGE);
}

void PowerFake::SetStatusKnown(bool known) {
  {
    auto lock = LockKernel();
    known_ = known;
  }
  Log("power", {{"op", "known"}, {"value", known ? 1 : 0}});
  Broadcast(PBT_POWERINFOCHANGE);
}

void PowerFake::Resume() {
  Log("power", {{"op", "resume"}, {"value", 1}});
  Broadcast(PBT_RESUME);
}

void PowerFake::Add(std::shared_ptr<Registration> r) {
  auto lock = LockKernel();
  registrations_.push_back(std::move(r));
}

// Matches by address and erases only the first match; returns false if the registration is not in
// the list.
bool PowerFake::Remove(const Registration* r) {
  auto lock = LockKernel();
  auto it = std::find_if(registrations_.begin(), registrations_.end(), [&](auto& p) { return p.get() == r; });
  if (it == registrations_.end()) return false;
  registrations_.erase(it);
  return true;
}

}  // namespace plat

using plat::QueueCore;
using plat::QueueEnd;

// A name of MAX_PATH or more UTF-16 units fails before the lock is taken. An empty name counts as
// no name.
HANDLE CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options) {
  if (!options || options->dwSize < sizeof(MSGQUEUEOPTIONS) || options->cbMaxMessage == 0 ||
      (name && std::u16string_view(name).size() >= MAX_PATH)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool read = options->bReadAccess != FALSE;
  auto lock = plat::LockKernel();
  if (name && *name) {
    // A named object of another kind fails; an existing queue gets a new end in this call's
    // direction, and this call's limits are ignored.
    if (auto existing = plat::FindNamedObject(name)) {
      auto core = std::dynamic_pointer_cast<QueueCore>(existing);
      if (!core) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      HANDLE h = plat::NewEnd(core, read);
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
  }
  auto core = std::make_shared<QueueCore>();
  core->flags = options->dwFlags;
  core->maxMessages = options->dwMaxMessages;
  core->maxSize = options->cbMaxMessage;
  if (name && *name) {
    core->setName(name);
    plat::AddNamedObject(core);
  }
  HANDLE h = plat::NewEnd(core, read);
  // Clearing the error lets a caller tell a new queue from an opened one by GetLastError.
  SetLastError(0);
  return h;
}

// The source process is ignored. Only bReadAccess is taken from the options.
HANDLE OpenMsgQueue(HANDLE, HANDLE queue, LPMSGQUEUEOPTIONS options) {
  auto end = plat::HandleAs<QueueEnd>(queue);
  if (!end || !options || options->dwSize < sizeof(MSGQUEUEOPTIONS)) {
    SetLastError(end ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto lock = plat::LockKernel();
  return plat::NewEnd(end->core, options->bReadAccess != FALSE);
}

BOOL ReadMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead, DWORD timeoutMs,
                  DWORD* flags) {
  // Cleared first, so every failure path reports zero bytes read.
  if (bytesRead) *bytesRead = 0;
  auto end = plat::HandleAs<QueueEnd>(queue);
  if (!end) return plat::Fail(ERROR_INVALID_HANDLE);
  if (!end->read) return plat::Fail(ERROR_ACCESS_DENIED);
  if (!buffer || !bytesRead) return plat::Fail(ERROR_INVALID_PARAMETER);
  auto lock = plat::LockKernel();
  QueueCore& q = *end->core;
  // Ends on a message, on closure of this end, or at the deadline.
  auto result = plat::WaitUntil(lock, [&] { return !q.messages.empty() || end->closed; },
                                plat::DeadlineAfter(timeoutMs));
  // Closure is checked first, so a closed end fails even when messages are queued.
  if (end->closed) return plat::Fail(ERROR_INVALID_HANDLE);
  // The queue is rechecked, so a message that arrived as the deadline passed is still delivered.
  if (result == plat::WaitResult::Timeout && q.messages.empty()) return plat::Fail(ERROR_TIMEOUT);
  auto& m = q.messages.front();
  // The message stays at the front; for example, an 8-byte message and a 4-byte buffer fail
  // without popping, and a retry with 8 bytes succeeds.
  if (m.data.size() > bufferSize) return plat::Fail(ERROR_INSUFFICIENT_BUFFER);
  if (!m.data.empty()) std::memcpy(buffer, m.data.data(), m.data.size());
  *bytesRead = static_cast<DWORD>(m.data.size());
  if (flags) *flags = m.flags;
  q.messages.pop_front();
  // Clears only this end's forced signal, and only once the queue is empty.
  if (q.messages.empty()) end->forced = false;
  plat::Notify();  // writers waiting for room
  return TRUE;
}

BOOL WriteMsgQueue(HANDLE queue, LPVOID buffer, DWORD size, DWORD timeoutMs, DWORD flags) {
  auto end = plat::HandleAs<QueueEnd>(queue);
  if (!end) return plat::Fail(ERROR_INVALID_HANDLE);
  if (end->read) return plat::Fail(ERROR_ACCESS_DENIED);
  // A null buffer is allowed with size 0; that queues an empty message.
  if (!buffer && size) return plat::Fail(ERROR_INVALID_PARAMETER);
  auto lock = plat::LockKernel();
  QueueCore& q = *end->core;
  // Checked before waiting, so an oversized message fails at once instead of timing out.
  if (size > q.maxSize) return plat::Fail(ERROR_INSUFFICIENT_BUFFER);
  auto result = plat::WaitUntil(lock, [&] { return !q.Full() || end->closed; }, plat::DeadlineAfter(timeoutMs));
  if (end->closed) return plat::Fail(ERROR_INVALID_HANDLE);
  if (result == plat::WaitResult::Timeout && q.Full()) return plat::Fail(ERROR_TIMEOUT);
  const auto* p = static_cast<const BYTE*>(buffer);
  q.messages.push_back({std::vector<BYTE>(p, p + size), flags});
  q.mostHeld = std::max(q.mostHeld, q.messages.size());
  plat::Notify();
  return TRUE;
}

BOOL GetMsgQueueInfo(HANDLE queue, LPMSGQUEUEINFO info) {
  auto end = plat::HandleAs<QueueEnd>(queue);
  if (!end) return plat::Fail(ERROR_INVALID_HANDLE);
  if (!info || info->dwSize < sizeof(MSGQUEUEINFO)) return plat::Fail(ERROR_INVALID_PARAMETER);
  auto lock = plat::LockKernel();
  const QueueCore& q = *end->core;
  info->dwFlags = q.flags;
  info->dwMaxMessages = q.maxMessages;
  info->cbMaxMessage = q.maxSize;
  info->dwCurrentMessages = static_cast<DWORD>(q.messages.size());
  info->dwMaxQueueMessages = static_cast<DWORD>(q.mostHeld);
  // The atomic counts are narrowed to WORD.
  info->wNumReaders = static_cast<WORD>(q.readers);
  info->wNumWriters = static_cast<WORD>(q.writers);
  return TRUE;
}

BOOL CloseMsgQueue(HANDLE queue) {
  auto end = plat::HandleAs<QueueEnd>(queue);
  if (!end) return plat::Fail(ERROR_INVALID_HANDLE);
  {
    auto lock = plat::LockKernel();
    // Order matters: this is set and waiters are woken before the handle entry is removed below.
    end->closed = true;  // a read or write waiting on this handle gives up
    plat::Notify();
  }
  end.reset();
  return plat::CloseHandleEntry(queue) ? TRUE : FALSE;
}

// Either end, read or write, can register. The registration lives both in the fake's list and
// behind the returned handle.
HANDLE RequestPowerNotifications(HANDLE queue, DWORD flags) {
  auto end = plat::HandleAs<QueueEnd>(queue);
  if (!end) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!flags) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto r = std::make_shared<plat::PowerFake::Registration>();
  r->queue = end->core;
  r->flags = flags;
  plat::CurrentDevice().Get<plat::PowerFake>().Add(r);
  return plat::NewHandle(r);
}

// Returns the error code rather than setting the last error. Once the entry is closed, a second
// call on the same handle gets ERROR_INVALID_HANDLE.
DWORD StopPowerNotifications(HANDLE notification) {
  auto r = plat::HandleAs<plat::PowerFake::Registration>(notification);
  if (!r) return ERROR_INVALID_HANDLE;
  plat::CurrentDevice().Get<plat::PowerFake>().Remove(r.get());
  r.reset();
  plat::CloseHandleEntry(notification);
  return ERROR_SUCCESS;
}

BOOL GetSystemPowerStatusEx(PSYSTEM_POWER_STATUS_EX status, BOOL) {
  if (!status) return plat::Fail(ERROR_INVALID_PARAMETER);
  SYSTEM_POWER_STATUS_EX2 s = plat::CurrentDevice().Get<plat::PowerFake>().Status();
  // Copies the first 24 bytes of the 56-byte record.
  std::memcpy(status, &s, sizeof *status);  // the first record is the head of the second
  return TRUE;
}

DWORD GetSystemPowerStatusEx2(PSYSTEM_POWER_STATUS_EX2 status, DWORD length, BOOL) {
  if (!status || length == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SYSTEM_POWER_STATUS_EX2 s = plat::CurrentDevice().Get<plat::PowerFake>().Status();
  // Example: length 4 copies ACLineStatus through Reserved1 and returns 4; length 100 copies 56.
  DWORD n = std::min<DWORD>(length, sizeof s);
  std::memcpy(status, &s, n);
  return n;
}
