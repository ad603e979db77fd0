// Faults of a drive that count its changes, for runs that show what a pulled cable, a
// crash or a bad sector leaves behind. Every change the process's file calls make to the
// drive is numbered and journaled ("card": its number, the call and the path), so that a
// run without a fault tells the numbers a later run may name; both faults count the same
// changes, so one number names one change for both.
// DESKTOP_POWER_CUT ("E:=N") ends the process just before the Nth change. What was
// written to the drive's files and not flushed since is lost, as a card's unwritten cache
// would be: such files are left empty.
// DESKTOP_FAIL_AT ("E:=N") makes the Nth change fail once with an I/O error; the run goes
// on, and the next change is N+1.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "desktop/desktop.h"
#include "desktop/storage_internal.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/journal.h"
#include "kernel/text.h"

namespace plat::desktop {
namespace {

struct Counted {
  ULONGLONG cutAt = 0;
  ULONGLONG failAt = 0;
  ULONGLONG changes = 0;
};

struct Faults {
  std::mutex mutex;
  std::map<char, Counted> drives;
  std::set<std::pair<std::uint64_t, std::uint64_t>> unflushed;  // files by identity
};

Faults& State() {
  static Faults* faults = new Faults;  // lives until the process ends, as the hooks may
  return *faults;
}

// "\E:\a\b" -> 'E'.
char LetterOf(std::u16string_view device) {
  if (device.size() < 3 || device[0] != u'\\' || device[2] != u':') return 0;
  auto letter = DriveLetterOf(device.substr(1));
  return letter ? *letter : 0;
}

// The drive's files with unflushed bytes lose them; then the process ends at once.
[[noreturn]] void Cut(Faults& faults, char letter, ULONGLONG change, const char* op, std::u16string_view device) {
  if (auto folder = DriveFolder(letter)) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st;
      if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          faults.unflushed.count({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}))
        std::filesystem::resize_file(it->path(), 0, ec);
    }
  }
  std::fprintf(stderr, "power cut before change %llu of %c: (%s %s)\n", static_cast<unsigned long long>(change), letter,
               op, ToUtf8(device).c_str());
  std::fflush(stderr);
  ::_exit(kPowerCutExitStatus);
}

DWORD CountChange(const char* op, std::u16string_view device) {
  Faults& faults = State();
  const char letter = LetterOf(device);
  ULONGLONG change = 0;
  bool fails = false;
  {
    std::lock_guard<std::mutex> lock(faults.mutex);
    auto drive = faults.drives.find(letter);
    if (drive == faults.drives.end()) return 0;
    change = ++drive->second.changes;
    if (change == drive->second.cutAt) Cut(faults, letter, change, op, device);
    fails = change == drive->second.failAt;
  }
  if (fails)
    Log("card", {{"change", change}, {"op", op}, {"path", std::u16string(device)}, {"failed", true}});
  else
    Log("card", {{"change", change}, {"op", op}, {"path", std::u16string(device)}});
  return fails ? static_cast<DWORD>(ERROR_IO_DEVICE) : 0;
}

void Observe(FileEvent event, const char*, std::u16string_view device, std::uint64_t dev, std::uint64_t ino) {
  if (event == FileEvent::kChange) return;  // counted as it was asked for
  Faults& faults = State();
  std::lock_guard<std::mutex> lock(faults.mutex);
  if (!faults.drives.count(LetterOf(device))) return;
  if (event == FileEvent::kWritten)
    faults.unflushed.insert({dev, ino});
  else
    faults.unflushed.erase({dev, ino});
}

// Sets one drive's point (or, for an empty root, forgets every drive) and starts its
// count again.
void CountFrom(const std::u16string& driveRoot, ULONGLONG change, ULONGLONG Counted::*point) {
  Faults& faults = State();
  bool counting = false;
  {
    std::lock_guard<std::mutex> lock(faults.mutex);
    if (auto letter = DriveLetterOf(driveRoot)) {
      Counted& drive = faults.drives[*letter];
      drive.*point = change;
      drive.changes = 0;
    } else {
      faults.drives.clear();
    }
    faults.unflushed.clear();
    counting = !faults.drives.empty();
  }
  SetFileChangeGate(counting ? FileChangeGate(CountChange) : FileChangeGate());
  SetFileEventObserver(counting ? FileEventObserver(Observe) : FileEventObserver());
}

}  // namespace

void CutPowerBeforeChange(const std::u16string& driveRoot, ULONGLONG change) {
  CountFrom(driveRoot, change, &Counted::cutAt);
}

void FailChangeOnce(const std::u16string& driveRoot, ULONGLONG change) {
  CountFrom(driveRoot, change, &Counted::failAt);
}

}  // namespace plat::desktop
