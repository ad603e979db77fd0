// Message queues: sending, posting, retrieval in the Win32 order, timers, registered
// messages and the journal of messages between programs.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/errors.h"
#include "kernel/journal.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "user/bridge.h"
#include "user/wm_internal.h"

namespace plat::user {

// A null filter matches everything; the value -1 matches only thread messages (null hwnd); any
// other filter matches its own window and every window IsDescendant places under it.
bool MatchesFilter(WindowManager& wm, HWND msgHwnd, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return msgHwnd == nullptr;
  if (msgHwnd == filter) return true;
  Wnd* f = wm.Find(filter);
  Wnd* w = wm.Find(msgHwnd);
  return f && w && wm.IsDescendant(f, w);
}

namespace {
// Both bounds zero means no range; otherwise inclusive at both ends, e.g. lo=hi=WM_TIMER accepts
// WM_TIMER alone.
bool InRange(UINT m, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); }

// Of this thread's timers already due, the earliest wins; on equal due times the lower serial (set
// earlier) wins, so two timers both due at 1000 fire in the order they were first set.
Timer* DueTimer(WindowManager& wm, DWORD tid, HWND filter, std::uint64_t now) {
  Timer* best = nullptr;
  for (Timer& t : wm.timers) {
    if (t.tid != tid || t.due > now) continue;
    if (filter && !MatchesFilter(wm, t.hwnd, filter)) continue;
    if (!best || t.due < best->due || (t.due == best->due && t.serial < best->serial)) best = &t;
  }
  return best;
}

// The next timer to come due; one already due either wakes the waiter through ready() or
// is filtered out, and must not make the wait spin.
std::uint64_t NextTimerDeadline(WindowManager& wm, DWORD tid) {
  // kNever when no timer of this thread lies in the future, so the wait has no deadline from
  // timers.
  std::uint64_t d = kNever, now = NowMs();
  for (const Timer& t : wm.timers)
    if (t.tid == tid && t.due > now) d = std::min(d, t.due);
  return d;
}

// Input waiting for this thread: resolves the head of the device's input queue,
// dropping events nobody may receive.
bool InputFor(WindowManager& wm, DWORD tid, HWND filter, UINT lo, UINT hi, MSG* out) {
  // The input queue is one ordered stream for every thread, and only its head is ever looked at.
  while (!wm.input.empty()) {
    MSG m{};
    DWORD owner = 0;
    // An event that makes no message still updates the input state before it is dropped, and
    // waiters are woken since the head has changed.
    if (!BuildInputMessage(wm, wm.input.front(), m, owner)) {
      ApplyInputState(wm, wm.input.front());
      wm.input.pop_front();
      Notify();
      continue;
    }
    // The head belongs to another thread or is filtered out: nothing later is examined, so input
    // stays in order even if that blocks this thread.
    if (owner != tid || !InRange(m.message, lo, hi) || !MatchesFilter(wm, m.hwnd, filter)) return false;
    if (out) *out = m;
    return true;
  }
  return false;
}

// `press`: set when the message removed is a touch going down, which may activate its
// window's top-level window before it is handled.
bool PeekCore(KernelLock& lock, MSG* msg, HWND filter, UINT lo, UINT hi, bool remove, bool* press = nullptr) {
  WindowManager& wm = WM();
  DWORD me = GetCurrentThreadId();
  // Sent messages are dispatched first and never returned; the lock is released while each one
  // runs.
  ProcessSentMessages(lock);
  ThreadQueue& q = wm.Queue(me);
  std::uint64_t now = NowMs();
  MSG m{};
  bool found = false;
  // Posted messages are scanned oldest first, and the first that passes both range and window
  // filter is taken.
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (InRange(it->message, lo, hi) && MatchesFilter(wm, it->hwnd, filter)) {
      m = *it;
      if (remove) q.posted.erase(it);
      found = true;
      break;
    }
  }
  // Quit is a flag rather than a queued message, so it comes only after every matching posted
  // message has been taken.
  if (!found && q.quit) {
    m = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, static_cast<DWORD>(now), wm.cursor};
    if (remove) q.quit = false;
    found = true;
  }
  // Input is popped only once InputFor confirms the head is this thread's, so a peek without
  // remove leaves it queued.
  if (!found && InputFor(wm, me, filter, lo, hi, &m)) {
    if (remove) {
      ApplyInputState(wm, wm.input.front());
      wm.input.pop_front();
      Notify();  // the next event may be another thread's
      if (press) *press = m.message == WM_LBUTTONDOWN;
    }
    found = true;
  }
  // WM_PAINT is never removed: it keeps being produced while FindPaintWindow finds a window
  // needing paint.
  if (!found && InRange(WM_PAINT, lo, hi)) {
    if (Wnd* w = wm.FindPaintWindow(me, filter)) {
      m = MSG{w->h, WM_PAINT, 0, 0, static_cast<DWORD>(now), wm.cursor};
      found = true;
    }
  }
  if (!found && InRange(WM_TIMER, lo, hi)) {
    if (Timer* t = DueTimer(wm, me, filter, now)) {
      m = MSG{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), static_cast<DWORD>(now), wm.cursor};
      // Example: interval 100, due at 1000, taken at 1350 gives next due 1450; the three intervals
      // missed produce one WM_TIMER.
      if (remove) t->due = now + t->interval;  // due again one interval later; missed ones are not queued
      found = true;
    }
  }
  if (!found) return false;
  if (m.time == 0) m.time = static_cast<DWORD>(now);
  // Kept per thread for GetMessageTime and GetMessagePos, even when the message is only peeked.
  q.lastMessageTime = m.time;
  q.lastMessagePos = m.pt;
  if (msg) *msg = m;
  return true;
}

// Named after the first top-level window of this thread that is journaled, else the device's
// program name.
std::string SenderName() {
  WindowManager& wm = WM();
  DWORD me = GetCurrentThreadId();
  for (Wnd* t : wm.topLevel)
    if (t->tid == me && t->journal) return Utf8(t->title);
  return wm.device.program();
}

// Broadcast is "*"; a local window gives its title, a window of another process the title its
// proxy reports; failing those, the handle in hex.
std::string TargetName(HWND h) {
  if (h == HWND_BROADCAST) return "*";
  Wnd* w = WM().Find(h);
  if (w && !w->title.empty()) return Utf8(w->title);
  if (!w) {
    std::string remote = bridge::ProxyTitleLocked(h);
    if (!remote.empty()) return remote;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(h)));
  return buf;
}

std::vector<HWND> TopLevelSnapshot() {
  std::vector<HWND> out;
  for (Wnd* w : WM().topLevel) out.push_back(w->h);
  return out;
}
}  // namespace

// The second HWND is not used; the sender is resolved under the lock, which is released before the
// journal is written.
void JournalMessage(const char* how, HWND, HWND to, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::string from;
  {
    auto lock = LockKernel();
    from = SenderName();
  }
  JournalMessageFrom(how, from, to, msg, wParam, lParam);
}

void JournalMessageFrom(const char* how, const std::string& from, HWND to, UINT msg, WPARAM wParam,
                        LPARAM lParam) {
  std::string target, name;
  {
    auto lock = LockKernel();
    target = TargetName(to);
  }
  name = MessageName(msg);
  // MessageName falls back to decimal digits for an unknown message, so a leading digit means
  // unnamed and the number itself is journaled.
  bool numeric = !name.empty() && name[0] >= '0' && name[0] <= '9';
  JValue msgValue = numeric ? JValue(static_cast<long long>(msg)) : JValue(name);
  CurrentDevice().journal().Write("msg", {{"how", how},
                                          {"from", from},
                                          {"to", target},
                                          {"msg", msgValue},
                                          {"wparam", static_cast<unsigned long long>(wParam)},
                                          {"lparam", static_cast<long long>(lParam)}});
}

// Mirrors PeekCore's sources; pending sent messages and quit count whatever the filter, as
// PeekCore handles or returns them first.
bool HasMessageLocked(WindowManager& wm, ThreadQueue& q, HWND filter, UINT lo, UINT hi) {
  if (!q.sent.empty() || q.quit) return true;
  for (const MSG& m : q.posted)
    if (InRange(m.message, lo, hi) && MatchesFilter(wm, m.hwnd, filter)) return true;
  if (InputFor(wm, q.tid, filter, lo, hi, nullptr)) return true;
  if (InRange(WM_PAINT, lo, hi) && wm.ThreadNeedsPaint(q.tid, filter)) return true;
  if (InRange(WM_TIMER, lo, hi) && DueTimer(wm, q.tid, filter, NowMs())) return true;
  return false;
}

// Each sent message runs with the lock released, so the queue is re-read every turn and messages
// sent meanwhile are handled too; the result and done flag are set under the lock, then Notify
// wakes the waiting sender.
bool ProcessSentMessages(KernelLock& lock) {
  WindowManager& wm = WM();
  ThreadQueue& q = wm.Queue(GetCurrentThreadId());
  bool any = false;
  while (!q.sent.empty()) {
    std::shared_ptr<SentMessage> sm = q.sent.front();
    q.sent.pop_front();
    lock.unlock();
    q.inSend++;
    LRESULT r = CallProc(sm->hwnd, sm->msg, sm->wParam, sm->lParam);
    q.inSend--;
    if (sm->answered) sm->answered(r);
    lock.lock();
    sm->result = r;
    sm->done = true;
    Notify();
    any = true;
  }
  return any;
}

// The proc is read under the lock and called without it, so it can call back into the window
// manager; a window without a proc answers 0.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    auto lock = LockKernel();
    Wnd* w = WM().Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    proc = w->proc;
  }
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Returns the previous filter so the caller can put it back when its loop ends.
ModalFilter SetModalFilter(ModalFilter filter) {
  auto lock = LockKernel();
  ThreadQueue& q = WM().Queue(GetCurrentThreadId());
  ModalFilter old = std::move(q.filter);
  q.filter = std::move(filter);
  return old;
}

// Drains without blocking and returns how many messages were dispatched; WM_QUIT is posted again
// so an outer GetMessage loop still ends.
int PumpMessages() {
  int n = 0;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
    ++n;
  }
  return n;
}

// Registered messages: one table per device, in a file shared by its programs.
namespace {
// The directory is made on each use; mkdir failing because it exists is ignored.
struct MessageTable {
  std::string path;
  explicit MessageTable(const std::string& root) : path(root + "/.device/messages") {
    ::mkdir((root + "/.device").c_str(), 0700);
  }
};

// Reads "0xC000 NAME" lines; damaged lines are skipped.
std::vector<std::pair<UINT, std::string>> ReadTable(int fd) {
  std::vector<std::pair<UINT, std::string>> out;
  std::string text;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  // The whole file is read from the start, whatever the descriptor's position.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) break;  // an unfinished last line is not trusted
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    size_t sp = line.find(' ');
    if (sp == std::string::npos || sp + 1 >= line.size()) continue;
    char* end = nullptr;
    unsigned long v = std::strtoul(line.c_str(), &end, 16);
    // The hex number must end exactly at the first space and lie in 0xC000–0xFFFF; strtoul accepts
    // the 0x prefix, so "0xC001 Foo" gives (0xC001, "Foo") and "C001x Foo" is skipped.
    if (end != line.c_str() + sp || v < 0xC000 || v > 0xFFFF) continue;
    out.emplace_back(static_cast<UINT>(v), line.substr(sp + 1));
  }
  return out;
}
}  // namespace

// A registered number is looked up in this process's cache, then in the shared table under a
// shared lock, as another program may have registered it; anything else is named in decimal.
std::string MessageName(UINT msg) {
  if (msg >= 0xC000 && msg <= 0xFFFF) {
    {
      auto lock = LockKernel();
      WindowManager& wm = WM();
      auto it = wm.registeredNames.find(msg);
      if (it != wm.registeredNames.end()) return it->second;
    }
    MessageTable table(CurrentDevice().root());
    int fd = ::open(table.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::flock(fd, LOCK_SH);
      auto entries = ReadTable(fd);
      ::flock(fd, LOCK_UN);
      ::close(fd);
      for (auto& [n, name] : entries)
        if (n == msg) return name;
    }
  }
  return std::to_string(msg);
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

// Names are compared without case; a name holding a line break is refused because each table entry
// is one line.
UINT RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string key = Lower(name);
  std::string utf8 = ToUtf8(name);
  if (utf8.find('\n') != std::string::npos || utf8.find('\r') != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WindowManager& wm = WM();
  {
    auto lock = LockKernel();
    auto it = wm.registeredByName.find(key);
    if (it != wm.registeredByName.end()) return it->second;
  }
  MessageTable table(CurrentDevice().root());
  // The exclusive lock keeps two programs from handing out the same number or both adding one
  // name.
  int fd = ::open(table.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  ::flock(fd, LOCK_EX);
  auto entries = ReadTable(fd);
  // Starting at 0xBFFF makes the first number on an empty table 0xC000; with 0xC000 and 0xC003
  // present, a new name gets 0xC004.
  UINT found = 0, highest = 0xBFFF;
  for (auto& [n, nm] : entries) {
    highest = std::max(highest, n);
    if (!found && Lower(FromUtf8(nm)) == key) found = n;
  }
  // At 0xFFFF the range is spent and registration fails, as it does on a short write.
  if (!found && highest < 0xFFFF) {
    found = highest + 1;
    char num[16];
    std::snprintf(num, sizeof num, "0x%04X ", found);
    std::string line = num + utf8 + "\n";
    ::lseek(fd, 0, SEEK_END);
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) found = 0;
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  if (!found) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // Both directions are cached so later lookups of this name or number skip the file.
  auto lock = LockKernel();
  wm.registeredByName[key] = found;
  wm.registeredNames[found] = utf8;
  return found;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

namespace {
// What the window manager itself sends while managing windows (activation, focus,
// placement, creation): not traffic between programs, so not journaled.
bool ManagementMessage(UINT m) {
  switch (m) {
    case WM_NCCREATE: case WM_CREATE: case WM_DESTROY: case WM_NCDESTROY: case WM_MOVE: case WM_SIZE:
    case WM_ACTIVATE: case WM_SETFOCUS: case WM_KILLFOCUS: case WM_ENABLE: case WM_GETTEXT:
    case WM_GETTEXTLENGTH: case WM_PAINT: case WM_ERASEBKGND: case WM_SHOWWINDOW: case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED: case WM_NCACTIVATE: case WM_CAPTURECHANGED: case WM_PARENTNOTIFY:
    case WM_GETDLGCODE: case WM_SETFONT: case WM_GETFONT: case WM_INITDIALOG:
      return true;
  }
  return m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC;
}

// A handle not known here may be another process's window, sent through the bridge with the lock
// released; a window on this thread is called directly; otherwise the message is queued on its
// thread, and without a reply the call returns TRUE at once.
LRESULT SendInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::uint64_t deadline, bool* timedOut,
                     bool reply) {
  WindowManager& wm = WM();
  auto lock = LockKernel();
  Wnd* w = wm.Find(hwnd);
  if (!w) {
    if (bridge::IsProxyLocked(hwnd)) {  // a window of another process
      lock.unlock();
      return bridge::Send(hwnd, msg, wParam, lParam, deadline, timedOut, reply);
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  bool journal = w->journal && !ManagementMessage(msg);
  DWORD me = GetCurrentThreadId();
  if (w->tid == me) {
    lock.unlock();
    if (journal) JournalMessage("send", nullptr, hwnd, msg, wParam, lParam);
    return CallProc(hwnd, msg, wParam, lParam);
  }
  auto sm = std::make_shared<SentMessage>();
  *sm = SentMessage{hwnd, msg, wParam, lParam};
  sm->wantsReply = reply;
  ThreadQueue& target = wm.Queue(w->tid);
  ThreadQueue& mine = wm.Queue(me);
  // Journaled before the window's thread can see it, so nothing it does comes first.
  if (journal) JournalMessage(reply ? "send" : "post", nullptr, hwnd, msg, wParam, lParam);
  target.sent.push_back(sm);
  Notify();
  if (!reply) return TRUE;
  for (;;) {
    // While waiting, this thread still answers messages sent to it.
    WaitResult r = WaitUntil(lock, [&] { return sm->done || !mine.sent.empty(); }, deadline);
    if (sm->done) return sm->result;
    if (!mine.sent.empty()) {
      ProcessSentMessages(lock);
      continue;
    }
    if (r == WaitResult::Timeout) {
      auto& s = target.sent;
      // Removed only if still queued; if the target has already taken it, it still runs and its
      // result is stored but not returned.
      s.erase(std::remove(s.begin(), s.end(), sm), s.end());
      if (timedOut) *timedOut = true;
      SetLastError(ERROR_TIMEOUT);
      return 0;
    }
  }
}
}  // namespace

// The broadcast is journaled once; the top-level list is copied under the lock and sent to without
// it, so a window destroyed meanwhile just fails its own send.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    JournalMessage("broadcast", nullptr, hwnd, msg, wParam, lParam);
    std::vector<HWND> list;
    {
      auto lock = LockKernel();
      list = TopLevelSnapshot();
    }
    for (HWND h : list) SendInternal(h, msg, wParam, lParam, kNever, nullptr, true);
    bridge::Broadcast(true, msg, wParam, lParam);
    return 0;
  }
  return SendInternal(hwnd, msg, wParam, lParam, kNever, nullptr, true);
}

// The flags argument is not used; returns 0 when the wait timed out or the window is no longer
// valid afterwards.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                            DWORD_PTR* result) {
  bool timedOut = false;
  LRESULT r = SendInternal(hwnd, msg, wParam, lParam, DeadlineAfter(timeoutMs), &timedOut, true);
  if (result) *result = static_cast<DWORD_PTR>(r);
  return timedOut || !IsWindow(hwnd) ? 0 : 1;
}

// Like SendMessageW but never waits: other threads' windows get the message queued, this thread's
// are called at once.
BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(hwnd) && hwnd != HWND_BROADCAST) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (hwnd == HWND_BROADCAST) {
    JournalMessage("broadcast", nullptr, hwnd, msg, wParam, lParam);
    std::vector<HWND> list;
    {
      auto lock = LockKernel();
      list = TopLevelSnapshot();
    }
    for (HWND h : list) SendInternal(h, msg, wParam, lParam, kNever, nullptr, false);
    bridge::Broadcast(false, msg, wParam, lParam);
    return TRUE;
  }
  SendInternal(hwnd, msg, wParam, lParam, kNever, nullptr, false);
  return TRUE;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A null window posts to the calling thread's own queue.
  if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), msg, wParam, lParam);
  WindowManager& wm = WM();
  if (hwnd == HWND_BROADCAST) {
    JournalMessage("broadcast", nullptr, hwnd, msg, wParam, lParam);
    {
      auto lock = LockKernel();
      // Every top-level window of this process is posted to under one lock, before other processes
      // get it through the bridge.
      for (Wnd* w : wm.topLevel)
        wm.Queue(w->tid).posted.push_back(MSG{w->h, msg, wParam, lParam, static_cast<DWORD>(NowMs()), wm.cursor});
      Notify();
    }
    bridge::Broadcast(false, msg, wParam, lParam);
    return TRUE;
  }
  auto lock = LockKernel();
  Wnd* w = wm.Find(hwnd);
  if (!w) {
    if (bridge::IsProxyLocked(hwnd)) {  // a window of another process
      lock.unlock();
      return bridge::Post(hwnd, msg, wParam, lParam);
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Journaled before the window's thread can see it, so nothing it does comes first.
  if (w->journal) JournalMessage("post", nullptr, hwnd, msg, wParam, lParam);
  wm.Queue(w->tid).posted.push_back(MSG{hwnd, msg, wParam, lParam, static_cast<DWORD>(NowMs()), wm.cursor});
  Notify();
  return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Thread id 0 is refused; any other id is accepted.
  if (!threadId) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  auto lock = LockKernel();
  WindowManager& wm = WM();
  wm.Queue(threadId).posted.push_back(MSG{nullptr, msg, wParam, lParam, static_cast<DWORD>(NowMs()), wm.cursor});
  Notify();
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  auto lock = LockKernel();
  ThreadQueue& q = WM().Queue(GetCurrentThreadId());
  q.quit = true;
  // A later call before the quit is taken replaces the exit code.
  q.quitCode = exitCode;
  Notify();
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  auto lock = LockKernel();
  MSG local;
  if (!msg) msg = &local;
  bool press = false;
  if (!PeekCore(lock, msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, &press)) return FALSE;
  lock.unlock();
  // Activation waits until the lock is released, as it runs outside the message queue's lock.
  if (press) ActivateOnPress(msg->hwnd);
  return TRUE;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  WindowManager& wm = WM();
  DWORD me = GetCurrentThreadId();
  auto lock = LockKernel();
  MSG local;
  if (!msg) msg = &local;
  for (;;) {
    bool press = false;
    if (PeekCore(lock, msg, hwnd, filterMin, filterMax, true, &press)) {
      lock.unlock();
      if (press) ActivateOnPress(msg->hwnd);
      // FALSE only for WM_QUIT, which has been removed, so the caller's loop ends once.
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    ThreadQueue& q = wm.Queue(me);
    // The next timer's deadline lets virtual time jump straight to it.
    Wait(lock, [&] { return HasMessageLocked(wm, q, hwnd, filterMin, filterMax); },
         [&] { return NextTimerDeadline(wm, me); });
  }
}

BOOL WaitMessage() {
  WindowManager& wm = WM();
  DWORD me = GetCurrentThreadId();
  auto lock = LockKernel();
  for (;;) {
    ProcessSentMessages(lock);
    ThreadQueue& q = wm.Queue(me);
    // Checks before waiting, since a sent message handled just above may have posted something.
    if (HasMessageLocked(wm, q, nullptr, 0, 0)) return TRUE;
    Wait(lock, [&] { return HasMessageLocked(wm, q, nullptr, 0, 0); }, [&] { return NextTimerDeadline(wm, me); });
  }
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_KEYUP)) return FALSE;
  // A release is counted as translated but makes no character.
  if (msg->message != WM_KEYDOWN) return TRUE;
  UINT vk = static_cast<UINT>(msg->wParam);
  WCHAR ch = 0;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  // Letters are lowercase unless Shift is down: 'A' (65) becomes 'a' (97).
  if (vk >= 'A' && vk <= 'Z')
    ch = static_cast<WCHAR>(shift ? vk : vk + 32);
  else if (vk >= '0' && vk <= '9')
    ch = static_cast<WCHAR>(vk);
  else if (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB || vk == VK_SPACE)
    ch = static_cast<WCHAR>(vk);
  if (ch) {
    auto lock = LockKernel();
    WindowManager& wm = WM();
    // Pushed to the front so the character is the next message retrieved, ahead of older posted
    // ones.
    wm.Queue(GetCurrentThreadId()).posted.push_front(MSG{msg->hwnd, WM_CHAR, ch, msg->lParam, msg->time, msg->pt});
    Notify();
  }
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  // A timer with a proc calls the proc with the current time instead of the window procedure.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(NowMs()));
    return 0;
  }
  if (!msg->hwnd) return 0;
  WindowManager& wm = WM();
  if (msg->message == WM_PAINT) {
    {
      auto lock = LockKernel();
      Wnd* w = wm.Find(msg->hwnd);
      if (!w) return 0;
      // Cleared so that afterwards it shows whether the handler validated anything.
      w->paintedSinceDispatch = false;
    }
    LRESULT r = CallProc(msg->hwnd, WM_PAINT, msg->wParam, msg->lParam);
    auto lock = LockKernel();
    if (Wnd* w = wm.Find(msg->hwnd); w && !w->paintedSinceDispatch) {
      // A WM_PAINT handler that never validates would be sent WM_PAINT forever.
      w->update.Clear();
      w->erase = false;
      w->internalPaint = false;
    }
    return r;
  }
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL InSendMessage() {
  auto lock = LockKernel();
  return WM().Queue(GetCurrentThreadId()).inSend > 0;
}

DWORD GetMessagePos() {
  auto lock = LockKernel();
  POINT p = WM().Queue(GetCurrentThreadId()).lastMessagePos;
  // Packs x into the low word and y into the high; a negative coordinate keeps its 16-bit form, so
  // (10, -1) gives 0xFFFF000A.
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

LONG GetMessageTime() {
  auto lock = LockKernel();
  return static_cast<LONG>(WM().Queue(GetCurrentThreadId()).lastMessageTime);
}

// ---- Timers ----------------------------------------------------------------------------
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  WindowManager& wm = WM();
  auto lock = LockKernel();
  DWORD tid = GetCurrentThreadId();
  if (hwnd) {
    Wnd* w = wm.Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // A window's timer belongs to the window's thread, which may not be the caller's.
    tid = w->tid;
  }
  // Example: 0 ms becomes 10 ms.
  elapseMs = std::max<UINT>(elapseMs, 10);  // USER_TIMER_MINIMUM
  std::uint64_t due = NowMs() + elapseMs;
  for (Timer& t : wm.timers) {
    // Setting an existing timer again resets it; thread timers (null hwnd) are matched only within
    // their own thread.
    if (t.hwnd == hwnd && t.id == id && (hwnd || t.tid == tid)) {
      t.interval = elapseMs;
      t.due = due;
      t.proc = proc;
      Notify();
      return hwnd ? (id ? id : 1) : id;
    }
  }
  // Thread timers get a fresh id from the counter, never the one passed, when no existing timer
  // matches it.
  if (!hwnd) id = wm.nextTimerId++;
  wm.timers.push_back(Timer{hwnd, id, elapseMs, due, proc, tid, wm.nextSerial++});
  Notify();
  // A window timer set with id 0 reports 1, though it is stored and matched as 0.
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  WindowManager& wm = WM();
  auto lock = LockKernel();
  DWORD me = GetCurrentThreadId();
  auto it = std::find_if(wm.timers.begin(), wm.timers.end(), [&](const Timer& t) {
    // A thread timer can be killed only from the thread that owns it.
    return t.hwnd == hwnd && t.id == id && (hwnd || t.tid == me);
  });
  if (it == wm.timers.end()) return FALSE;
  wm.timers.erase(it);
  Notify();
  return TRUE;
}
