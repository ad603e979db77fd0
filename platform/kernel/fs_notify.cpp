// Change notifications over inotify.
//
// One reader thread per device (not counted: it never runs device code) drains the
// inotify descriptor and signals the matching notification objects under the kernel
// lock. The device's own file calls drain it too, right after their change, so a
// notification is signalled before the caller goes on and virtual time cannot run
// past it.
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <map>
#include <thread>

#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/fs_internal.h"
#include "kernel/sync.h"

namespace plat::fs {
namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

class ChangeObject : public KObject {
 public:
  ChangeObject(std::string root, bool subtree, DWORD filter)
      : root(std::move(root)), subtree(subtree), filter(filter) {}
  const char* KindName() const override { return "change"; }
  bool Waitable() const override { return true; }
  bool IsSignaled(DWORD) const override { return signaled; }
  void Acquire(DWORD) override { reported = true; }

  bool Covers(const std::string& dir) const {
    return dir == root || (subtree && dir.size() > root.size() && dir.compare(0, root.size(), root) == 0 &&
                           dir[root.size()] == '/');
  }
  // Kernel lock held. A change after a wait saw the signal is kept for the re-arm.
  void Signal() {
    if (signaled && reported)
      pending = true;
    else
      signaled = true;
  }
  void Rearm() {
    signaled = pending;
    pending = reported = false;
  }

  const std::string root;
  const bool subtree;
  const DWORD filter;
  bool signaled = false, reported = false, pending = false;
};

DWORD FilterOf(uint32_t mask) {
  DWORD f = 0;
  if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
    f |= (mask & IN_ISDIR) ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME;
  // The watched folder itself went away (a card folder removed while watched).
  if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) f |= FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_FILE_NAME;
  if (mask & IN_ATTRIB) f |= FILE_NOTIFY_CHANGE_ATTRIBUTES;
  if (mask & IN_MODIFY) f |= FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
  if (mask & IN_CLOSE_WRITE) f |= FILE_NOTIFY_CHANGE_LAST_WRITE;
  return f;
}

class Notifier {
 public:
  explicit Notifier(Device& device) {
    if (char* real = realpath(device.root().c_str(), nullptr)) {
      private_ = std::string(real) + "/" + kPrivateFolder;
      free(real);
    }
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (fd_ >= 0 && stop_ >= 0) thread_ = std::thread([this] { Run(); });
    device.AtShutdown([this] { Stop(); });
  }
  ~Notifier() {
    Stop();
    if (fd_ >= 0) ::close(fd_);
    if (stop_ >= 0) ::close(stop_);
  }

  bool ok() const { return fd_ >= 0 && stop_ >= 0; }
  bool active() const { return active_; }

  // Watches the folder (and below it, for a subtree watch). Returns 0 or an error.
  DWORD Add(const std::shared_ptr<ChangeObject>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    int wd = inotify_add_watch(fd_, change->root.c_str(), kWatchMask);
    if (wd < 0) return FromErrno(errno);
    dirs_[wd] = change->root;
    if (change->subtree) AddTreeLocked(change->root);
    watchers_.push_back(change);
    active_ = true;
    return 0;
  }

  // Reads what inotify has and signals the objects it concerns.
  void Drain() {
    // Held until the changes read are signalled: a caller that returns from Drain while
    // the reader thread is between reading and signalling would otherwise see nothing.
    std::lock_guard<std::mutex> draining(drain_);
    std::vector<std::shared_ptr<ChangeObject>> hit;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ReadInotifyEvents(fd_, [&](const inotify_event& ev) { Dispatch(ev, hit); });
    }
    if (hit.empty()) return;
    auto lock = LockKernel();
    for (auto& c : hit) c->Signal();
    Notify();
  }

  void Stop() {
    if (!thread_.joinable()) return;
    uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
  }

 private:
  void Run() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents) Drain();
    }
  }

  bool IsPrivate(const std::string& path) const {
    return !private_.empty() && path.compare(0, private_.size(), private_) == 0 &&
           (path.size() == private_.size() || path[private_.size()] == '/');
  }

  void AddWatchLocked(const std::string& dir) {
    if (IsPrivate(dir)) return;
    int wd = inotify_add_watch(fd_, dir.c_str(), kWatchMask);
    if (wd >= 0) dirs_[wd] = dir;
  }

  void AddTreeLocked(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> subdirs;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      struct stat st;
      std::string path = dir + "/" + n;
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) subdirs.push_back(path);  // never through links
    }
    closedir(d);
    for (auto& s : subdirs) {
      AddWatchLocked(s);
      AddTreeLocked(s);
    }
  }

  void Dispatch(const inotify_event& ev, std::vector<std::shared_ptr<ChangeObject>>& hit) {
    if (ev.mask & IN_Q_OVERFLOW) {  // events were lost: everyone looks again
      for (auto& w : watchers_)
        if (auto c = w.lock()) hit.push_back(c);
      return;
    }
    auto it = dirs_.find(ev.wd);
    if (it == dirs_.end()) return;
    std::string dir = it->second;
    if (ev.mask & IN_IGNORED) {
      dirs_.erase(it);
      return;
    }
    if (IsPrivate(dir) || (ev.len && IsPrivate(dir + "/" + ev.name))) return;
    DWORD filter = FilterOf(ev.mask);
    bool newDir = (ev.mask & IN_ISDIR) && (ev.mask & (IN_CREATE | IN_MOVED_TO)) && ev.len;
    bool wanted = false;
    for (auto w = watchers_.begin(); w != watchers_.end();) {
      auto c = w->lock();
      if (!c) {
        w = watchers_.erase(w);
        continue;
      }
      ++w;
      if (!c->Covers(dir)) continue;
      wanted = true;
      if (newDir && c->subtree) {
        std::string path = dir + "/" + ev.name;
        AddWatchLocked(path);
        AddTreeLocked(path);
      }
      if (c->filter & filter) hit.push_back(c);
    }
    if (!wanted) {  // nobody watches here any more
      inotify_rm_watch(fd_, ev.wd);
      dirs_.erase(ev.wd);
    }
    active_ = !watchers_.empty();
  }

  int fd_ = -1;
  int stop_ = -1;
  std::mutex drain_;  // taken before mutex_ and the kernel lock
  std::mutex mutex_;  // dirs_, watchers_ and reading fd_; never held with the kernel lock
  std::map<int, std::string> dirs_;
  std::vector<std::weak_ptr<ChangeObject>> watchers_;
  std::atomic<bool> active_{false};
  std::string private_;  // the platform's own folder: its changes are not the device's
  std::thread thread_;
};

}  // namespace

void DeliverChanges() {
  auto* n = CurrentDevice().Find<Notifier>();
  if (n && n->active()) n->Drain();
}

}  // namespace plat::fs

using namespace plat::fs;

HANDLE FindFirstChangeNotificationW(LPCWSTR path, BOOL watchSubtree, DWORD filter) {
  if (!path || !(filter & 0x1FF)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto r = Resolve(path, false);
  if (!r) return INVALID_HANDLE_VALUE;
  if (DWORD e = InjectedError(r->device)) {
    SetLastError(e);
    return INVALID_HANDLE_VALUE;
  }
  if (!S_ISDIR(r->st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  auto& notifier = plat::CurrentDevice().Get<Notifier>();
  if (!notifier.ok()) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  auto change = std::make_shared<ChangeObject>(r->host, watchSubtree != FALSE, filter);
  if (DWORD e = notifier.Add(change)) {
    SetLastError(e);
    return INVALID_HANDLE_VALUE;
  }
  return plat::NewHandle(change);
}

BOOL FindNextChangeNotification(HANDLE h) {
  auto change = plat::HandleAs<ChangeObject>(h);
  if (!change) return Fail(ERROR_INVALID_HANDLE);
  DeliverChanges();
  auto lock = plat::LockKernel();
  change->Rearm();
  return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE h) {
  if (!plat::HandleAs<ChangeObject>(h)) return Fail(ERROR_INVALID_HANDLE);
  return plat::CloseHandleEntry(h) ? TRUE : FALSE;
}

namespace plat {
void SyncFileChanges() { fs::DeliverChanges(); }
}  // namespace plat
