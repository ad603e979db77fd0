/*
 * Connects the processes of one device through Unix-domain record sockets, using the current
 * device's Channel. EnsureListening binds this process's <pid>.sock and starts a listener thread
 * that polls a wake eventfd, the listening socket, accepted incoming connections and outgoing
 * connections to peers. Requests on incoming connections go to the handler for their kind. Replies
 * on outgoing connections complete the matching Pending in `pending`, and a peer that fails fails
 * its calls. Senders write directly under io_, but replies are queued in outbox_ and written by
 * the listener after each poll round. io_ guards descriptors, handlers and the outbox, the kernel
 * lock guards `pending`, and io_ is released before the kernel lock is taken.
 */
#include "kernel/named_channel.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "kernel/device.h"
#include "kernel/named_objects.h"
#include "kernel/sched.h"

namespace plat::channel {
namespace {

// Sequence numbers for Call start at 1 and are shared by every channel in the process. A reply is
// matched to its call by this number together with the peer's pid.
std::atomic<std::uint64_t> gSeq{1};

// Socket paths go through /proc/self/fd/<folder> so that a deep device folder never
// exceeds the 108 bytes a socket address holds.
bool Address(int dirFd, int pid, sockaddr_un& addr, socklen_t& len) {
  // Zeroing leaves a NUL after the path, and len counts it: with dirFd 7 and pid 1234 the path
  // "/proc/self/fd/7/1234.sock" has 25 characters, so len is offsetof(sun_path) + 26.
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  int n = std::snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%d.sock", dirFd, pid);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof addr.sun_path) return false;
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(n) + 1);
  return true;
}

// Signal 0 only probes. Any error but ESRCH, EPERM included, counts the pid as alive, so a socket
// is removed only when no process has that pid.
bool Alive(int pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// One record, or nothing yet (0), or a broken or misbehaving connection (-1).
int ReadRecord(int fd, Record& r) {
  // The buffer is one byte longer than a record, so a longer packet reads as sizeof(Record) + 1
  // bytes and is refused instead of being cut to fit.
  alignas(Record) unsigned char buf[sizeof(Record) + 1];
  ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  // Only a would-block or an interrupted read keeps the connection; an end of stream (n == 0) or a
  // short packet counts as broken.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  if (n != static_cast<ssize_t>(sizeof(Record))) return -1;
  std::memcpy(static_cast<void*>(&r), buf, sizeof r);
  // The kind and both lengths are range-checked, so handlers and Text() never see an unknown kind
  // or a length past the arrays.
  if (r.magic != kMagic || r.kind == 0 || r.kind >= kKindEnd || r.len[0] > kTextMax || r.len[1] > kTextMax)
    return -1;
  return 1;
}

bool WriteRecord(int fd, const Record& r) {
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. A partial count
  // is a failure too.
  return ::send(fd, &r, sizeof r, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof r);
}

class Channel {
 public:
  explicit Channel(Device& d) : device_(d) {}
  ~Channel() { Stop(); }

  // Start is tried once per channel: after a failure every later call returns false without
  // retrying. Start runs under io_, so the listener thread it launches waits for io_ until this
  // returns.
  bool Ensure() {
    std::lock_guard<std::mutex> g(io_);
    if (!tried_) {
      tried_ = true;
      listening_ = Start();
    }
    return listening_;
  }

  void SetHandler(std::uint32_t kind, Handler h) {
    std::lock_guard<std::mutex> g(io_);
    handlers_[kind] = std::move(h);
  }

  // dirFd_ is an O_PATH descriptor, which cannot be read, so the folder is reopened through it,
  // and closedir closes that second descriptor. Only names of the form <pid>.sock count:
  // "1234.sock" gives 1234, while "1234.sock.old" or "x.sock" are skipped. It takes no lock of its
  // own.
  std::vector<int> Peers() {
    std::vector<int> out;
    if (dirFd_ < 0) return out;
    int fd = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      return out;
    }
    const int me = static_cast<int>(::getpid());
    while (dirent* e = ::readdir(d)) {
      char* end = nullptr;
      long pid = std::strtol(e->d_name, &end, 10);
      if (end == e->d_name || std::strcmp(end, ".sock") != 0 || pid <= 0 || pid > 0x3FFFFFFF) continue;
      if (pid == me) continue;
      if (!Alive(static_cast<int>(pid))) {
        ::unlinkat(dirFd_, e->d_name, 0);  // left by a process that ended
        continue;
      }
      out.push_back(static_cast<int>(pid));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
  }

  // The connection is found or made, and written to, under io_. Records from two threads therefore
  // never interleave on one socket, and the listener cannot close it mid-write. A peer that stops
  // reading can hold io_ up to the two-second send timeout.
  bool SendTo(int pid, const Record& r) {
    std::lock_guard<std::mutex> g(io_);
    int fd = ConnectLocked(pid);
    return fd >= 0 && WriteRecord(fd, r);
  }

  // Replies are never written here. They wait in outbox_ for the listener, which writes them at
  // the end of its round, and Wake makes a blocked poll return so that round happens.
  void QueueReply(ConnId to, const Record& r) {
    {
      std::lock_guard<std::mutex> g(io_);
      outbox_.emplace_back(to, r);
    }
    Wake();
  }

  // Under the kernel lock.
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending;

 private:
  // Creates <root>/.device/proc (an existing folder is fine), removes a socket that an earlier
  // process with this pid left, then binds and listens. The thread starts only once every
  // descriptor it polls exists.
  bool Start() {
    std::string dev = device_.root() + "/.device";
    ::mkdir(dev.c_str(), 0700);
    std::string dir = dev + "/proc";
    ::mkdir(dir.c_str(), 0700);
    dirFd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) return false;
    const int me = static_cast<int>(::getpid());
    std::string name = std::to_string(me) + ".sock";
    ::unlinkat(dirFd_, name.c_str(), 0);
    sockaddr_un addr;
    socklen_t len;
    if (!Address(dirFd_, me, addr, len)) return false;
    // SOCK_SEQPACKET keeps record boundaries, so one recv yields at most one record.
    listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listenFd_, 64) != 0) return false;
    ownName_ = name;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return false;
    Peers();  // clears what ended processes left
    thread_ = std::thread([this] { Loop(); });
    device_.AtShutdown([this] { Stop(); });
    return true;
  }

  // The thread is joined before anything is closed, so no descriptor it polls goes away under it.
  // Descriptors are gathered under io_ and closed after it is released, then every waiting call is
  // failed so its WaitFor returns false. A second run, at shutdown and then in the destructor,
  // finds no thread to join and every descriptor at -1.
  void Stop() {
    if (thread_.joinable()) {
      // Set before Wake so that the loop, woken from poll, sees it and leaves.
      stopping_ = true;
      Wake();
      thread_.join();
    }
    std::vector<int> fds;
    {
      std::lock_guard<std::mutex> g(io_);
      for (auto& [id, c] : incoming_) fds.push_back(c.fd);
      for (auto& [pid, fd] : outgoing_) fds.push_back(fd);
      incoming_.clear();
      outgoing_.clear();
      outbox_.clear();
      handlers_.clear();
    }
    for (int fd : fds) ::close(fd);
    if (listenFd_ >= 0) ::close(listenFd_);
    if (!ownName_.empty() && dirFd_ >= 0) ::unlinkat(dirFd_, ownName_.c_str(), 0);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (dirFd_ >= 0) ::close(dirFd_);
    listenFd_ = wakeFd_ = dirFd_ = -1;
    ownName_.clear();
    auto lock = LockKernel();
    for (auto& [seq, p] : pending) {
      p->failed = true;
      p->done = true;
    }
    pending.clear();
    Notify();
  }

  void Wake() {
    // Before Start or after Stop there is no eventfd, and waking does nothing. A failed write is
    // ignored: the counter is then already nonzero, so poll reports it readable anyway.
    if (wakeFd_ < 0) return;
    std::uint64_t one = 1;
    ssize_t n = ::write(wakeFd_, &one, sizeof one);
    (void)n;
  }

  // Under io_. Only the listener thread closes descriptors, so one found here stays
  // open while io_ is held.
  int ConnectLocked(int pid) {
    auto it = outgoing_.find(pid);
    if (it != outgoing_.end()) return it->second;
    if (dirFd_ < 0) return -1;
    sockaddr_un addr;
    socklen_t len;
    if (!Address(dirFd_, pid, addr, len)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
      // A refused connect to a pid that no longer exists means its socket file is stale. The file
      // is removed so Peers stops listing it.
      if (errno == ECONNREFUSED && !Alive(pid)) ::unlinkat(dirFd_, (std::to_string(pid) + ".sock").c_str(), 0);
      ::close(fd);
      return -1;
    }
    ucred cred{};
    socklen_t cl = sizeof cred;
    // The listening end must run as this user and be the very process its file names; otherwise
    // the connection is dropped.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cl) != 0 || cred.uid != ::geteuid() || cred.pid != pid) {
      ::close(fd);
      return -1;
    }
    SetSendTimeout(fd);
    outgoing_[pid] = fd;
    Wake();  // the listener now also reads this connection's replies
    return fd;
  }

  // A peer that stops reading must not hold a writer forever.
  static void SetSendTimeout(int fd) {
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }

  // Each round rebuilds the poll set under io_, with `who` saying what each index watches, so
  // connections added or closed since the last round are picked up. poll waits with no time-out:
  // only Wake or socket activity ends a round.
  void Loop() {
    enum Role { kWake, kListen, kIn, kOut };
    while (!stopping_) {
      std::vector<pollfd> fds;
      std::vector<std::pair<Role, std::uint64_t>> who;
      {
        std::lock_guard<std::mutex> g(io_);
        fds.push_back({wakeFd_, POLLIN, 0});
        who.emplace_back(kWake, 0);
        fds.push_back({listenFd_, POLLIN, 0});
        who.emplace_back(kListen, 0);
        for (auto& [id, c] : incoming_) {
          fds.push_back({c.fd, POLLIN, 0});
          who.emplace_back(kIn, id);
        }
        for (auto& [pid, fd] : outgoing_) {
          fds.push_back({fd, POLLIN, 0});
          who.emplace_back(kOut, static_cast<std::uint64_t>(pid));
        }
      }
      int n = ::poll(fds.data(), fds.size(), -1);
      if (n < 0 && errno != EINTR) break;
      if (stopping_) break;
      // After an EINTR n is -1, so nothing is scanned and the set is rebuilt.
      for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        switch (who[i].first) {
          case kWake: {
            std::uint64_t v;
            // A plain eventfd read returns the whole count and resets it. The next read then fails
            // with EAGAIN and ends the loop.
            while (::read(wakeFd_, &v, sizeof v) > 0) {
            }
            break;
          }
          case kListen: Accept(); break;
          case kIn: ReadIncoming(who[i].second, fds[i].fd, fds[i].revents); break;
          case kOut: ReadOutgoing(static_cast<int>(who[i].second), fds[i].fd, fds[i].revents); break;
        }
      }
      FlushOutbox();
    }
  }

  // Each accepted connection gets a new ConnId. Ids only grow and are never reused, so a reply
  // queued for a closed connection cannot reach a later one. The peer's pid comes from its
  // credentials and is passed to handlers.
  void Accept() {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred cred{};
    socklen_t cl = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cl) != 0 || cred.uid != ::geteuid()) {
      ::close(fd);  // only processes of the device's own user
      return;
    }
    SetSendTimeout(fd);
    std::lock_guard<std::mutex> g(io_);
    incoming_[nextConn_++] = Conn{fd, static_cast<int>(cred.pid)};
  }

  void CloseIncoming(ConnId id) {
    std::lock_guard<std::mutex> g(io_);
    auto it = incoming_.find(id);
    if (it == incoming_.end()) return;
    ::close(it->second.fd);
    incoming_.erase(it);
  }

  // POLLHUP or POLLERR without POLLIN counts as broken and closes the connection. The handler is
  // copied under io_ and called after io_ is released, because handlers may take the kernel lock
  // or call Reply, which takes io_ again.
  void ReadIncoming(ConnId id, int fd, short revents) {
    Record r;
    int got = (revents & POLLIN) ? ReadRecord(fd, r) : -1;
    if (got == 0) return;
    if (got < 0) {
      CloseIncoming(id);
      return;
    }
    int pid = 0;
    Handler h;
    {
      std::lock_guard<std::mutex> g(io_);
      auto c = incoming_.find(id);
      if (c != incoming_.end()) pid = c->second.pid;
      auto it = handlers_.find(r.kind);
      if (it != handlers_.end()) h = it->second;
    }
    // Named-event records are applied here whatever handlers exist, and they get no answer.
    if (r.kind == kEvent) {
      ApplyEventFromPeer(Text(r, 0), static_cast<DWORD>(r.msg));
    } else if (h) {
      h(r, id, pid);
    } else if ((r.kind == kSend && !(r.flags & kNoReply)) || r.kind == kFind || r.kind == kQuery) {
      Record reply;  // nobody here to answer: say so rather than leave the caller waiting
      reply.kind = kReply;
      reply.seq = r.seq;
      reply.status = 1;
      QueueReply(id, reply);
    }
  }

  // A reply completes a call only if its seq is pending and it came from the pid the call went to;
  // a reply for a cancelled call is dropped. Any other record, a bad read or a hang-up ends the
  // connection and fails every pending call to that pid.
  void ReadOutgoing(int pid, int fd, short revents) {
    Record r;
    int got = (revents & POLLIN) ? ReadRecord(fd, r) : -1;
    if (got == 0) return;
    if (got > 0 && r.kind == kReply) {
      auto lock = LockKernel();
      auto it = pending.find(r.seq);
      if (it != pending.end() && it->second->pid == pid) {
        it->second->reply = r;
        it->second->done = true;
        pending.erase(it);
        Notify();
      }
      return;
    }
    // The peer went away (or spoke out of turn): its calls end without an answer.
    {
      std::lock_guard<std::mutex> g(io_);
      auto it = outgoing_.find(pid);
      if (it != outgoing_.end() && it->second == fd) {
        ::close(fd);
        outgoing_.erase(it);
      }
    }
    auto lock = LockKernel();
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->second->pid == pid) {
        it->second->failed = true;
        it->second->done = true;
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    Notify();
  }

  // Replies go out in queue order. A reply for a connection no longer in incoming_ is dropped, and
  // a failed write is ignored.
  void FlushOutbox() {
    std::lock_guard<std::mutex> g(io_);
    while (!outbox_.empty()) {
      auto [to, r] = outbox_.front();
      outbox_.pop_front();
      auto it = incoming_.find(to);
      if (it != incoming_.end()) WriteRecord(it->second.fd, r);  // a caller that left is no loss
    }
  }

  struct Conn {
    int fd;
    int pid;
  };

  Device& device_;
  std::mutex io_;  // descriptors, handlers, outbox; never held while taking the kernel lock
  bool tried_ = false;
  bool listening_ = false;
  int dirFd_ = -1, listenFd_ = -1, wakeFd_ = -1;
  std::string ownName_;
  std::thread thread_;
  // Atomic because Stop sets it from another thread while Loop reads it.
  std::atomic<bool> stopping_{false};
  std::map<ConnId, Conn> incoming_;
  std::map<int, int> outgoing_;  // peer pid -> descriptor
  std::map<std::uint32_t, Handler> handlers_;
  std::deque<std::pair<ConnId, Record>> outbox_;
  ConnId nextConn_ = 1;
};

Channel& Ch() { return CurrentDevice().Get<Channel>(); }

}  // namespace

// Copies at most kTextMax UTF-16 units with no terminator: a 300-unit name keeps its first 260
// units and len becomes 260.
void SetText(Record& r, int i, const std::u16string& s) {
  size_t n = std::min(s.size(), kTextMax);
  std::memcpy(r.text[i], s.data(), n * sizeof(char16_t));
  r.len[i] = static_cast<std::uint32_t>(n);
}

// The length is clamped again, so a record filled by hand cannot make this read past its array.
std::u16string Text(const Record& r, int i) { return std::u16string(r.text[i], std::min<size_t>(r.len[i], kTextMax)); }

bool EnsureListening() { return Ch().Ensure(); }

void SetHandler(std::uint32_t kind, Handler handler) { Ch().SetHandler(kind, std::move(handler)); }

std::vector<int> Peers() {
  if (!EnsureListening()) return {};
  return Ch().Peers();
}

// The listener is started first, since connections are made through the socket folder that Start
// opens.
bool Send(int pid, const Record& record) {
  if (!EnsureListening()) return false;
  return Ch().SendTo(pid, record);
}

// The call is registered under the kernel lock before the record is sent, so a reply that arrives
// at once finds it. The lock is released for SendTo, which takes io_ and may block. Any seq
// already in the record is replaced with a fresh one.
std::shared_ptr<Pending> Call(int pid, Record record) {
  if (!EnsureListening()) return nullptr;
  Channel& ch = Ch();
  auto p = std::make_shared<Pending>();
  p->pid = pid;
  p->seq = record.seq = gSeq.fetch_add(1);
  {
    auto lock = LockKernel();
    ch.pending[p->seq] = p;
  }
  if (!ch.SendTo(pid, record)) {
    auto lock = LockKernel();
    ch.pending.erase(p->seq);
    return nullptr;
  }
  return p;
}

// Only unregisters the call: a later reply with that seq is dropped, and done stays as it was.
void Cancel(const std::shared_ptr<Pending>& p) {
  if (!p) return;
  auto lock = LockKernel();
  Ch().pending.erase(p->seq);
}

// Returns once a reply or a failure has set done; ReadOutgoing and Stop set it under the kernel
// lock and then call Notify().
bool WaitFor(const std::shared_ptr<Pending>& p) {
  auto lock = LockKernel();
  Wait(lock, [&] { return p->done; }, nullptr);
  return !p->failed;
}

// Magic and kind are set here but seq is not: the handler must copy the request's seq, because the
// caller matches replies by it.
void Reply(ConnId to, Record reply) {
  reply.magic = kMagic;
  reply.kind = kReply;
  Ch().QueueReply(to, reply);
}

void ForwardEvent(const std::u16string& name, DWORD func) {
  Record r;
  r.kind = kEvent;
  r.msg = func;
  SetText(r, 0, name);
  // Each peer is sent to in turn. A peer that fails is skipped, and no reply is waited for.
  for (int pid : Peers()) Send(pid, r);
}

}  // namespace plat::channel
