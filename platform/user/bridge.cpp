// Windows of the other processes of the device, over the device's channel.
#include "user/bridge.h"

#include <unistd.h>

#include <atomic>
#include <map>
#include <unordered_map>

#include "kernel/errors.h"
#include "kernel/named_channel.h"
#include "kernel/sync.h"
#include "user/wm_internal.h"

namespace plat::user::bridge {
namespace {

using channel::Record;

// Stands in for a top-level window of a peer process: the process, its handle there, its thread,
// and the class and title last reported.
struct Proxy {
  int pid = 0;
  std::uint64_t id = 0;  // the window's handle value in its own process, as a number
  DWORD tid = 0;
  std::u16string title;
  std::u16string cls;
};

struct BridgeState {
  explicit BridgeState(Device&) {}
  std::unordered_map<HWND, Proxy> proxies;
  std::map<std::pair<int, std::uint64_t>, HWND> byRemote;
  bool attached = false;
};

BridgeState& B() { return CurrentDevice().Get<BridgeState>(); }

// Handles travel in records as 64-bit numbers.
HWND AsHwnd(std::uint64_t id) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id)); }
std::uint64_t AsId(HWND h) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h)); }

// A top-level window of this process named by a peer, looked up, never followed.
Wnd* TargetLocked(std::uint64_t id) {
  Wnd* w = WM().Find(AsHwnd(id));
  // Child windows and windows being destroyed are refused, so a peer reaches only live top-level
  // windows.
  return w && !w->parent && !w->destroying ? w : nullptr;
}

bool GetProxy(HWND h, Proxy& out) {
  auto lock = LockKernel();
  auto& p = B().proxies;
  auto it = p.find(h);
  if (it == p.end()) return false;
  // A copy, so callers can use it after the lock is released.
  out = it->second;
  return true;
}

// Who is sending, for the receiver's journal: as the local journal names a sender.
std::u16string SenderTitle() {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  // A window with a journal is preferred, then any titled one; the program's name is the fallback.
  DWORD me = GetCurrentThreadId();
  for (Wnd* t : wm.topLevel)
    if (t->tid == me && t->journal) return t->title;
  for (Wnd* t : wm.topLevel)
    if (t->tid == me && !t->title.empty()) return t->title;
  return std::u16string(wm.device.program().begin(), wm.device.program().end());
}

HWND ProxyFor(int pid, const Record& found) {
  auto lock = LockKernel();
  BridgeState& b = B();
  // The same (pid, window) pair gets back the handle it had; either way, the fields are refreshed
  // from this record.
  auto key = std::make_pair(pid, found.window);
  HWND h;
  auto it = b.byRemote.find(key);
  if (it != b.byRemote.end()) {
    h = it->second;
  } else {
    WindowManager& wm = WM();
    h = reinterpret_cast<HWND>(wm.nextHandle);  // from the window handles: never a local window's
    // Advancing nextHandle keeps later local windows from receiving this value.
    wm.nextHandle += 4;
    b.byRemote[key] = h;
  }
  Proxy& p = b.proxies[h];
  p.pid = pid;
  p.id = found.window;
  p.tid = found.tid;
  // Slot 0 carries the class and slot 1 the title, as Describe writes them.
  p.cls = channel::Text(found, 0);
  p.title = channel::Text(found, 1);
  return h;
}

void Answer(channel::ConnId to, std::uint64_t seq, LRESULT result, std::uint32_t status) {
  Record r;
  r.seq = seq;
  r.result = static_cast<std::int64_t>(result);
  r.status = status;
  channel::Reply(to, r);
}

// What another process asks of this one (on the listener thread).
void OnPost(const Record& r, channel::ConnId, int) {
  UINT msg = static_cast<UINT>(r.msg);
  // Posts get no reply, so a message that may not cross is dropped silently.
  if (r.msg > 0xFFFF || !CrossesProcesses(msg)) return;
  WPARAM wp = static_cast<WPARAM>(r.wparam);
  LPARAM lp = static_cast<LPARAM>(r.lparam);
  auto lock = LockKernel();
  WindowManager& wm = WM();
  DWORD now = static_cast<DWORD>(NowMs());
  if (r.flags & channel::kBroadcast) {
    // A broadcast reaches every live top-level window unjournaled, stamped with the time and
    // cursor of now.
    for (Wnd* w : wm.topLevel)
      if (!w->destroying) wm.Queue(w->tid).posted.push_back(MSG{w->h, msg, wp, lp, now, wm.cursor});
  } else {
    Wnd* w = TargetLocked(r.target);
    if (!w) return;
    // Journaled before the window's thread can see it, so nothing it does comes first.
    if (w->journal) JournalMessageFrom("post", Utf8(channel::Text(r, 1)), w->h, msg, wp, lp);
    wm.Queue(w->tid).posted.push_back(MSG{w->h, msg, wp, lp, now, wm.cursor});
  }
  // Wakes the threads waiting on their queues.
  Notify();
}

void OnSend(const Record& r, channel::ConnId from, int) {
  // kNoReply arrives as a send but is answered with nothing; it is journaled as a post below.
  const bool reply = !(r.flags & channel::kNoReply);
  const bool broadcast = (r.flags & channel::kBroadcast) != 0;
  UINT msg = static_cast<UINT>(r.msg);
  if (r.msg > 0xFFFF || !CrossesProcesses(msg)) {
    if (reply) Answer(from, r.seq, 0, ERROR_INVALID_PARAMETER);
    return;
  }
  WPARAM wp = static_cast<WPARAM>(r.wparam);
  LPARAM lp = static_cast<LPARAM>(r.lparam);
  {
    auto lock = LockKernel();
    WindowManager& wm = WM();
    std::vector<Wnd*> targets;
    if (broadcast) {
      for (Wnd* w : wm.topLevel)
        if (!w->destroying) targets.push_back(w);
    } else if (Wnd* w = TargetLocked(r.target)) {
      targets.push_back(w);
      if (w->journal) JournalMessageFrom(reply ? "send" : "post", Utf8(channel::Text(r, 1)), w->h, msg, wp, lp);
    }
    if (targets.empty()) {
      // The kernel lock is released before the answer goes out.
      lock.unlock();
      // A broadcast to no windows counts as success, while a missing target is an invalid handle.
      if (reply) Answer(from, r.seq, 0, broadcast ? 0 : ERROR_INVALID_WINDOW_HANDLE);
      return;
    }
    // The sender hears back once every window answered (one window unless broadcast).
    auto remaining = std::make_shared<std::atomic<int>>(static_cast<int>(targets.size()));
    const std::uint64_t seq = r.seq;
    for (Wnd* w : targets) {
      auto sm = std::make_shared<SentMessage>();
      *sm = SentMessage{w->h, msg, wp, lp};
      sm->wantsReply = reply;
      // All targets share one counter. With 3 windows it starts at 3, and only the third answer
      // sends the single reply, which is 0 for a broadcast.
      sm->answered = [remaining, reply, broadcast, from, seq](LRESULT result) {
        if (--*remaining == 0 && reply) Answer(from, seq, broadcast ? 0 : result, 0);
      };
      // Each window's own thread handles the message when it processes sent messages, and its
      // answered callback then fires.
      wm.Queue(w->tid).sent.push_back(sm);
    }
    Notify();
  }
}

void Describe(Record& out, Wnd* w) {
  out.window = AsId(w->h);
  out.tid = w->tid;
  channel::SetText(out, 0, w->cls ? w->cls->name : std::u16string());
  channel::SetText(out, 1, w->title);
}

void OnFind(const Record& r, channel::ConnId from, int) {
  Record out;
  out.seq = r.seq;
  // Status 1 means not found; 0 comes with the window's description.
  out.status = 1;
  {
    auto lock = LockKernel();
    // Class and title compare case-insensitively. With neither flag set, the first live top-level
    // window matches.
    std::u16string cls = Lower(channel::Text(r, 0)), title = channel::Text(r, 1);
    for (Wnd* w : WM().topLevel) {
      if (w->destroying) continue;
      if ((r.flags & channel::kHasClass) && (!w->cls || Lower(w->cls->name) != cls)) continue;
      if ((r.flags & channel::kHasTitle) && Lower(w->title) != Lower(title)) continue;
      Describe(out, w);
      out.status = 0;
      break;
    }
  }
  channel::Reply(from, out);
}

void OnQuery(const Record& r, channel::ConnId from, int) {
  Record out;
  out.seq = r.seq;
  out.status = 1;
  {
    auto lock = LockKernel();
    if (Wnd* w = TargetLocked(r.target)) {
      Describe(out, w);
      out.status = 0;
    }
  }
  channel::Reply(from, out);
}

// Activation sends messages to the window's own thread, so it runs there: a WM_NULL
// sent to the window, and the activation once it was handled.
void OnForeground(const Record& r, channel::ConnId, int) {
  auto lock = LockKernel();
  Wnd* w = TargetLocked(r.target);
  if (!w) return;
  auto sm = std::make_shared<SentMessage>();
  *sm = SentMessage{w->h, WM_NULL, 0, 0};
  sm->wantsReply = false;
  HWND h = w->h;
  sm->answered = [h](LRESULT) { SetForegroundWindow(h); };
  WM().Queue(w->tid).sent.push_back(sm);
  Notify();
}

// Waits for a peer's answer like a send within the process: still answering what is
// sent to this thread.
LRESULT WaitAnswer(const std::shared_ptr<channel::Pending>& p, std::uint64_t deadline, bool* timedOut) {
  WindowManager& wm = WM();
  auto lock = LockKernel();
  ThreadQueue& mine = wm.Queue(GetCurrentThreadId());
  for (;;) {
    // Wakes on the peer's reply or on a message sent to this thread. Handling the latter keeps two
    // threads that send to each other from both waiting.
    WaitResult res = WaitUntil(lock, [&] { return p->done || !mine.sent.empty(); }, deadline);
    if (p->done) {
      if (p->failed || p->reply.status) {
        // A failed call or an invalid-handle status reports an invalid handle; any other status is
        // passed through, and the result is 0.
        SetLastError(p->failed || p->reply.status == ERROR_INVALID_WINDOW_HANDLE ? ERROR_INVALID_WINDOW_HANDLE
                                                                                 : p->reply.status);
        return 0;
      }
      return static_cast<LRESULT>(p->reply.result);
    }
    if (!mine.sent.empty()) {
      ProcessSentMessages(lock);
      continue;
    }
    // The timeout counts only when neither a reply nor a sent message is there.
    if (res == WaitResult::Timeout) {
      channel::Cancel(p);
      if (timedOut) *timedOut = true;
      SetLastError(ERROR_TIMEOUT);
      return 0;
    }
  }
}

Record MessageRecord(std::uint32_t kind, std::uint64_t target, UINT msg, WPARAM wp, LPARAM lp) {
  Record r;
  r.kind = kind;
  r.target = target;
  r.msg = msg;
  r.wparam = static_cast<std::uint64_t>(wp);
  r.lparam = static_cast<std::uint64_t>(lp);
  // Slot 1 names the sender for the receiver's journal.
  channel::SetText(r, 1, SenderTitle());
  return r;
}

}  // namespace

bool CrossesProcesses(UINT msg) {
  switch (msg) {
    case WM_NULL: case WM_CLOSE: case WM_COMMAND: case WM_SYSCOMMAND: case WM_KEYDOWN: case WM_KEYUP:
    case WM_CHAR: case WM_HOTKEY:
      return true;
  }
  // Also every message from WM_USER up to 0xFFFF; e.g. WM_USER+1 crosses, WM_PAINT does not.
  return msg >= WM_USER && msg <= 0xFFFF;
}

void Attach() {
  {
    auto lock = LockKernel();
    BridgeState& b = B();
    if (b.attached) return;
    // Set before listening starts, so later calls return here even when listening fails below.
    b.attached = true;
  }
  if (!channel::EnsureListening()) return;
  channel::SetHandler(channel::kPost, OnPost);
  channel::SetHandler(channel::kSend, OnSend);
  channel::SetHandler(channel::kFind, OnFind);
  channel::SetHandler(channel::kQuery, OnQuery);
  channel::SetHandler(channel::kForeground, OnForeground);
}

bool IsProxyLocked(HWND h) {
  // The caller holds the kernel lock. A device without bridge state has no proxies.
  BridgeState* b = CurrentDevice().Find<BridgeState>();
  return b && b->proxies.count(h) != 0;
}

std::string ProxyTitleLocked(HWND h) {
  BridgeState* b = CurrentDevice().Find<BridgeState>();
  if (!b) return std::string();
  auto it = b->proxies.find(h);
  return it == b->proxies.end() ? std::string() : Utf8(it->second.title);
}

HWND FindRemote(LPCWSTR className, LPCWSTR windowName) {
  // A class given as an atom (value below 0x10000) is not asked of peers.
  if (className && (reinterpret_cast<ULONG_PTR>(className) >> 16) == 0) return nullptr;  // atoms are per process
  Attach();
  Record r;
  r.kind = channel::kFind;
  if (className) {
    r.flags |= channel::kHasClass;
    channel::SetText(r, 0, className);
  }
  if (windowName) {
    r.flags |= channel::kHasTitle;
    channel::SetText(r, 1, windowName);
  }
  // Peers are asked in turn. A failed call or a miss moves on, and the first match gets a proxy.
  for (int pid : channel::Peers()) {
    auto p = channel::Call(pid, r);
    if (!p || !channel::WaitFor(p) || p->reply.status != 0) continue;
    return ProxyFor(pid, p->reply);
  }
  return nullptr;
}

namespace {
// Asks the window's process about it; refreshes the proxy.
bool Query(HWND h, Proxy* out) {
  Proxy p;
  // The proxy is copied out so the lock is not held while waiting on the peer.
  if (!GetProxy(h, p)) return false;
  Record r;
  r.kind = channel::kQuery;
  r.target = p.id;
  auto pending = channel::Call(p.pid, r);
  if (!pending || !channel::WaitFor(pending) || pending->reply.status != 0) return false;
  auto lock = LockKernel();
  auto it = B().proxies.find(h);
  // The proxy may have gone during the wait, so it is looked up again under the lock.
  if (it == B().proxies.end()) return false;
  // Only the title and thread are refreshed; the class stays as first found.
  it->second.title = channel::Text(pending->reply, 1);
  it->second.tid = pending->reply.tid;
  if (out) *out = it->second;
  return true;
}
}  // namespace

bool IsRemoteWindow(HWND h) {
  {
    auto lock = LockKernel();
    // A cheap local check first; the peer then confirms the window still exists.
    if (!IsProxyLocked(h)) return false;
  }
  return Query(h, nullptr);
}

BOOL Post(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  Proxy p;
  if (!GetProxy(h, p)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!CrossesProcesses(msg)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Attach();
  if (!channel::Send(p.pid, MessageRecord(channel::kPost, p.id, msg, wParam, lParam))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Journaled locally only once the channel took the record.
  JournalMessage("post", nullptr, h, msg, wParam, lParam);
  return TRUE;
}

LRESULT Send(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, std::uint64_t deadline, bool* timedOut, bool reply) {
  Proxy p;
  if (!GetProxy(h, p)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!CrossesProcesses(msg)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Attach();
  Record r = MessageRecord(channel::kSend, p.id, msg, wParam, lParam);
  if (!reply) {
    // Without a reply the call returns TRUE as soon as the record is sent, and it is journaled as
    // a post.
    r.flags |= channel::kNoReply;
    if (!channel::Send(p.pid, r)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    JournalMessage("post", nullptr, h, msg, wParam, lParam);
    return TRUE;
  }
  auto pending = channel::Call(p.pid, r);
  if (!pending) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  JournalMessage("send", nullptr, h, msg, wParam, lParam);
  // Blocks until the answer or the deadline, still handling messages sent to this thread.
  return WaitAnswer(pending, deadline, timedOut);
}

BOOL SetForeground(HWND h) {
  Proxy p;
  if (!GetProxy(h, p)) return FALSE;
  Attach();
  Record r;
  r.kind = channel::kForeground;
  r.target = p.id;
  return channel::Send(p.pid, r) ? TRUE : FALSE;
}

int GetText(HWND h, LPWSTR buffer, int count) {
  Proxy p;
  if (!Query(h, &p)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A null buffer or a count of 0 or less returns the title's length.
  if (!buffer || count <= 0) return static_cast<int>(p.title.size());
  // Leaves room for the terminator: title "Player" with count 4 copies 3 characters and returns 3.
  int n = std::min<int>(static_cast<int>(p.title.size()), count - 1);
  std::copy(p.title.begin(), p.title.begin() + n, buffer);
  buffer[n] = 0;
  return n;
}

DWORD ThreadProcessId(HWND h, LPDWORD processId) {
  Proxy p;
  if (!Query(h, &p)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId) *processId = static_cast<DWORD>(p.pid);
  return p.tid;
}

void Broadcast(bool send, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Messages that may not cross are ignored without an error.
  if (!CrossesProcesses(msg)) return;
  Attach();
  Record r = MessageRecord(send ? channel::kSend : channel::kPost, 0, msg, wParam, lParam);
  // Target 0 together with kBroadcast reaches every live top-level window of each peer.
  r.flags |= channel::kBroadcast;
  for (int pid : channel::Peers()) {
    if (!send) {
      channel::Send(pid, r);
      continue;
    }
    // A sent broadcast waits with no deadline on each peer in turn. A peer answers once all its
    // windows have answered.
    if (auto p = channel::Call(pid, r)) WaitAnswer(p, kNever, nullptr);
  }
}

}  // namespace plat::user::bridge
