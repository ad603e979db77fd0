// The channel between the processes of one device.
//
// Every process that has something to be reached by (a top-level window, a named event)
// listens on <root>/.device/proc/<pid>.sock, a Unix-domain socket of fixed-size
// records. Only processes of the same user may connect (checked both ways with
// SO_PEERCRED). A record carries numbers and short texts, never anything the receiver
// would follow as a pointer, and every read takes exactly one record or drops the
// connection.
//
// One listener thread per process (not counted: it never takes part in virtual time)
// accepts connections, reads requests and replies, and hands requests to the handler
// registered for their kind. Handlers run on that thread: they may take the kernel lock
// briefly and Notify(), but must never wait.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/types.h"

namespace plat::channel {

constexpr std::uint32_t kMagic = 0x4E415642;  // "NAVB"
constexpr std::size_t kTextMax = 260;

enum Kind : std::uint32_t {
  kEvent = 1,    // text0: event name; msg: EVENT_SET/RESET/PULSE
  kReply,        // seq: the request answered
  kPost,         // target: window id (0 with kBroadcast: every top-level window)
  kSend,         // as kPost; answered with kReply unless kNoReply
  kFind,         // text0: class, text1: title (flags say which); answered with kReply
  kQuery,        // target: window id; answered with kReply
  kForeground,   // target: window id
  kKindEnd
};

// Flags.
constexpr std::uint32_t kBroadcast = 1;
constexpr std::uint32_t kNoReply = 2;
constexpr std::uint32_t kHasClass = 4;
constexpr std::uint32_t kHasTitle = 8;

// One record, in this machine's byte order (both ends are on the same host).
struct Record {
  std::uint32_t magic = kMagic;
  std::uint32_t kind = 0;
  std::uint64_t seq = 0;
  std::uint64_t target = 0;  // a window id of the receiving process
  std::uint64_t window = 0;  // a window id of the answering process (kFind, kQuery)
  std::uint64_t msg = 0;
  std::uint64_t wparam = 0;
  std::uint64_t lparam = 0;
  std::int64_t result = 0;
  std::uint32_t flags = 0;
  std::uint32_t status = 0;  // replies: 0 done, else an error code
  std::uint32_t tid = 0;
  std::uint32_t len[2] = {0, 0};
  std::uint32_t reserved = 0;
  char16_t text[2][kTextMax] = {};
};

void SetText(Record& r, int i, const std::u16string& s);  // cut at kTextMax
std::u16string Text(const Record& r, int i);

using ConnId = std::uint64_t;
using Handler = std::function<void(const Record& request, ConnId from, int peerPid)>;

// Starts this process's listener for the current device; true when it listens.
bool EnsureListening();
// The handler for requests of one kind (replacing any earlier one).
void SetHandler(std::uint32_t kind, Handler handler);

// Process ids of the other processes of the device that listen; sockets left by
// processes that ended are removed on the way.
std::vector<int> Peers();

// A one-way record to a peer, written before this returns. Never call it holding the
// kernel lock. False when the peer is gone.
bool Send(int pid, const Record& record);

// A request that expects a reply. `done` turns true under the kernel lock (with
// Notify()) when the reply came or the peer went away (`failed`).
struct Pending {
  int pid = 0;
  std::uint64_t seq = 0;
  bool done = false;
  bool failed = false;
  Record reply;
};
// Starts a call; nullptr when the peer cannot be reached. Not under the kernel lock.
std::shared_ptr<Pending> Call(int pid, Record record);
// Forgets a call nobody waits for any more (a time-out).
void Cancel(const std::shared_ptr<Pending>& pending);
// Waits (a platform wait) until a call is done; false when it failed.
bool WaitFor(const std::shared_ptr<Pending>& pending);

// Answers a request; callable from any thread, with or without the kernel lock.
void Reply(ConnId to, Record reply);

// Tells every peer that this process set, reset or pulsed a named event.
void ForwardEvent(const std::u16string& name, DWORD func);

}  // namespace plat::channel
