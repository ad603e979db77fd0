// Folder listings kept for the case-insensitive path lookup.
//
// Mapping a device path to the host looks, in each folder on the way, for the entry
// equal to the next component without case. Asking the host each time costs a stat
// per component, and a whole listing when the case differs; here each folder's names
// are read once and kept, with an inotify watch on the folder.
//
// The kernel queues a folder's events inside the very call that changes it, so a
// lookup that first reads the queue sees every change completed before it began,
// whoever made it: the device's own calls, the platform's fakes moving folders, the
// runner taking the card out, a test editing the device folder from the host. The
// events are applied to the names in their order; a folder that goes, moves or
// changes its own attributes drops its listing and every listing below it; lost
// events (a full queue) drop them all. A listing is only trusted at the end of a walk
// down from the root through listed folders, each kept since the one below it was
// read (a folder listed anew drops every listing below it): so no folder on the way
// can have moved unseen. Where no watch can be had, the caller asks the host.
#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <unordered_map>

#include "kernel/device.h"
#include "kernel/fs_internal.h"
#include "kernel/text.h"

namespace plat::fs {
namespace {

// Only what changes a folder's names or the folder itself; writes to files raise nothing.
constexpr uint32_t kListingMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                  IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW;
// Bounds on what is kept (inotify watches are a shared, limited resource).
constexpr size_t kMaxFolders = 1024;
constexpr size_t kMaxNames = 200000;

std::u16string FoldedHostName(std::string_view name) { return Fold(FromUtf8(name)); }

bool UnderOrAt(const std::string& path, const std::string& folder) {
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

struct Listing {
  int wd = -1;
  // Host names by their folded device form; several when they differ only in case.
  std::unordered_map<std::u16string, std::vector<CachedEntry>> byFolded;
  size_t names = 0;
  uint64_t lastUse = 0;

  void Add(const std::string& name, unsigned char type) {
    auto& same = byFolded[FoldedHostName(name)];
    for (auto& e : same)
      if (e.name == name) {
        e.type = type;  // replaced by another entry of the same name
        return;
      }
    same.push_back(CachedEntry{name, type});
    ++names;
  }
  void Remove(const std::string& name) {
    auto it = byFolded.find(FoldedHostName(name));
    if (it == byFolded.end()) return;
    auto& same = it->second;
    auto e = std::find_if(same.begin(), same.end(), [&](const CachedEntry& c) { return c.name == name; });
    if (e == same.end()) return;
    same.erase(e);
    --names;
    if (same.empty()) byFolded.erase(it);
  }
  // An exact match first, else the first in byte order: the choice stays stable.
  const CachedEntry* Find(const std::string& exact, std::u16string_view name) const {
    auto it = byFolded.find(FoldedHostName(exact));
    if (it != byFolded.end())
      for (const auto& e : it->second)
        if (e.name == exact) return &e;
    it = byFolded.find(Fold(name));
    if (it == byFolded.end()) return nullptr;
    const CachedEntry* best = nullptr;
    for (const auto& e : it->second)
      if (!best || e.name < best->name) best = &e;
    return best;
  }
};

}  // namespace

class FolderListings {
 public:
  explicit FolderListings(Device&) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~FolderListings() {
    if (fd_ >= 0) ::close(fd_);
  }

  void Sync() {
    if (fd_ < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!listings_.empty()) ReadEventsLocked();
  }

  Lookup Find(const std::string& dir, std::u16string_view name, CachedEntry& out) {
    if (fd_ < 0) return Lookup::kUnknown;
    std::lock_guard<std::mutex> lock(mutex_);
    Listing* listing = ListingLocked(dir);
    if (!listing) return Lookup::kUnknown;
    listing->lastUse = ++uses_;
    const CachedEntry* e = listing->Find(ToUtf8(name), name);
    if (!e) return Lookup::kAbsent;
    out = *e;
    return Lookup::kFound;
  }

 private:
  Listing* ListingLocked(const std::string& dir) {
    auto it = listings_.find(dir);
    if (it != listings_.end()) return &it->second;
    return LoadLocked(dir);
  }

  // The watch comes first: a change made while the folder is read then shows as an
  // event, applied on the next lookup.
  Listing* LoadLocked(const std::string& dir) {
    int wd = inotify_add_watch(fd_, dir.c_str(), kListingMask);
    if (wd < 0) return nullptr;
    auto seen = folderOf_.find(wd);
    if (seen != folderOf_.end()) DropLocked(std::string(seen->second));  // the same folder by another path
    // Listings below were read while this one was not kept: changes to this folder's
    // names since then went unseen, so their paths may name other folders now.
    DropLocked(dir);
    Listing listing;
    listing.wd = wd;
    if (!ReadNames(dir, listing) || listing.names > kMaxNames) {
      inotify_rm_watch(fd_, wd);
      return nullptr;
    }
    EvictLocked(listing.names);
    names_ += listing.names;
    folderOf_[wd] = dir;
    return &listings_.emplace(dir, std::move(listing)).first->second;
  }

  static bool ReadNames(const std::string& dir, Listing& listing) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      listing.Add(std::string(n), e->d_type);
      if (listing.names > kMaxNames) break;
    }
    closedir(d);
    return true;
  }

  // Past a bound, the least used quarter goes at once: one pass over them all.
  void EvictLocked(size_t incoming) {
    if (listings_.size() < kMaxFolders && names_ + incoming <= kMaxNames) return;
    std::vector<std::pair<uint64_t, std::string>> byUse;
    for (const auto& [dir, listing] : listings_) byUse.emplace_back(listing.lastUse, dir);
    auto cut = byUse.begin() + static_cast<std::ptrdiff_t>(byUse.size() / 4);
    std::nth_element(byUse.begin(), cut, byUse.end());
    for (auto it = byUse.begin(); it != cut || (it != byUse.end() && names_ + incoming > kMaxNames); ++it)
      DropOneLocked(listings_.find(it->second));
  }

  void DropOneLocked(std::map<std::string, Listing>::iterator it) {
    inotify_rm_watch(fd_, it->second.wd);
    folderOf_.erase(it->second.wd);
    names_ -= it->second.names;
    listings_.erase(it);
  }

  // The folder's listing and every one below it: their paths no longer name them.
  void DropLocked(const std::string& folder) {
    auto it = listings_.find(folder);
    if (it != listings_.end()) DropOneLocked(it);
    const std::string below = folder + "/";
    for (it = listings_.lower_bound(below); it != listings_.end() && UnderOrAt(it->first, folder);)
      DropOneLocked(it++);
  }

  void DropAllLocked() {
    while (!listings_.empty()) DropOneLocked(listings_.begin());
  }

  void ReadEventsLocked() {
    ReadInotifyEvents(fd_, [this](const inotify_event& ev) { ApplyLocked(ev); });
  }

  void ApplyLocked(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) return DropAllLocked();
    auto folder = folderOf_.find(ev.wd);
    if (folder == folderOf_.end()) return;  // a watch already given up
    const std::string dir = folder->second;
    if (!ev.len || (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)))
      return DropLocked(dir);  // the folder itself went, moved or changed
    const std::string name = ev.name;  // terminated within ev.len
    DropLocked(dir + "/" + name);      // whatever stood at that name before
    Listing& listing = listings_.at(dir);
    const size_t before = listing.names;
    if (ev.mask & (IN_CREATE | IN_MOVED_TO))
      listing.Add(name, (ev.mask & IN_ISDIR) ? DT_DIR : DT_UNKNOWN);
    else if (ev.mask & (IN_DELETE | IN_MOVED_FROM))
      listing.Remove(name);
    names_ = names_ - before + listing.names;
  }

  int fd_;
  std::mutex mutex_;  // everything below; held only across host calls that cannot wait
  std::map<std::string, Listing> listings_;  // by host folder path, ordered for dropping subtrees
  std::unordered_map<int, std::string> folderOf_;  // watch to folder
  size_t names_ = 0;
  uint64_t uses_ = 0;
};

FolderListings& SyncedListings() {
  auto& listings = CurrentDevice().Get<FolderListings>();
  listings.Sync();
  return listings;
}

Lookup FindListed(FolderListings& listings, const std::string& dir, std::u16string_view name, CachedEntry& out) {
  return listings.Find(dir, name, out);
}

}  // namespace plat::fs
