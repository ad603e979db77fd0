// A power cut on a drive, for runs that show what a pulled cable or a crash leaves
// behind: DESKTOP_POWER_CUT ("E:=N") ends the process just before the Nth change its
// file calls would make to the drive. What was written to the drive's files and not
// flushed since is lost, as a card's unwritten cache would be: such files are left
// empty. Each change is journaled ("card": its number, the call and the path) so that a
// run without a cut tells the numbers of the changes a later run may cut before.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "desktop/desktop.h"
#include "desktop/storage_internal.h"
#include "kernel/files.h"
#include "kernel/journal.h"
#include "kernel/text.h"

namespace plat::desktop {
namespace {

struct PowerCut {
  std::mutex mutex;
  char letter = 0;
  ULONGLONG at = 0;
  ULONGLONG changes = 0;
  std::set<std::pair<std::uint64_t, std::uint64_t>> unflushed;  // files by identity
};

PowerCut& State() {
  static PowerCut* cut = new PowerCut;  // lives until the process ends, as the observer may
  return *cut;
}

// "\E:\a\b" -> 'E'.
char LetterOf(std::u16string_view device) {
  if (device.size() < 3 || device[0] != u'\\' || device[2] != u':') return 0;
  auto letter = DriveLetterOf(device.substr(1));
  return letter ? *letter : 0;
}

// The drive's files with unflushed bytes lose them; then the process ends at once.
[[noreturn]] void Cut(PowerCut& cut, const char* op, std::u16string_view device) {
  if (auto folder = DriveFolder(cut.letter)) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st;
      if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          cut.unflushed.count({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}))
        std::filesystem::resize_file(it->path(), 0, ec);
    }
  }
  std::fprintf(stderr, "power cut before change %llu of %c: (%s %s)\n", static_cast<unsigned long long>(cut.changes),
               cut.letter, op, ToUtf8(device).c_str());
  std::fflush(stderr);
  ::_exit(kPowerCutExitStatus);
}

void Observe(FileEvent event, const char* op, std::u16string_view device, std::uint64_t dev, std::uint64_t ino) {
  PowerCut& cut = State();
  if (LetterOf(device) != cut.letter) return;
  ULONGLONG change = 0;
  {
    std::lock_guard<std::mutex> lock(cut.mutex);
    switch (event) {
      case FileEvent::kWritten:
        cut.unflushed.insert({dev, ino});
        return;
      case FileEvent::kFlushed:
        cut.unflushed.erase({dev, ino});
        return;
      case FileEvent::kChange:
        change = ++cut.changes;
        if (change == cut.at) Cut(cut, op, device);
        break;
    }
  }
  Log("card", {{"change", change}, {"op", op}, {"path", std::u16string(device)}});
}

}  // namespace

void CutPowerBeforeChange(const std::u16string& driveRoot, ULONGLONG change) {
  PowerCut& cut = State();
  {
    std::lock_guard<std::mutex> lock(cut.mutex);
    auto letter = DriveLetterOf(driveRoot);
    cut.letter = letter ? *letter : 0;
    cut.at = change;
    cut.changes = 0;
    cut.unflushed.clear();
  }
  SetFileEventObserver(cut.letter ? FileEventObserver(Observe) : FileEventObserver());
}

}  // namespace plat::desktop
