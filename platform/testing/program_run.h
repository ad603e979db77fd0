// Program tests: run a program under the runner on a device folder (virtual time, a
// registry seed, a script of taps and keys) and read back what it left — the exit
// status, the device journal and the screenshots — and the pixels of PNGs and BMPs.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kernel/journal.h"

namespace plat::testing {

struct Rgb {
  int r = 0, g = 0, b = 0;
  int Brightness() const { return (r + g + b) / 3; }
};

struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // top-down
  bool ok() const { return width > 0; }
  Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // The pixels of a rectangle as 0xRRGGBB, for comparing two pictures there.
  std::vector<int> Region(int l, int t, int r, int b) const;
};

// An empty picture when the file is missing or not a PNG.
Picture ReadPng(const std::string& path);
// The 24-bit bottom-up BMPs of the generated skins; an empty picture for anything else.
Picture ReadBmp(const std::string& path);

struct ProgramRun {
  int status = -1;  // the program's exit code; -1 when it did not exit normally
  std::string dir;
  std::vector<JournalEntry> journal;

  // Where the runner's "shot NAME" left its PNG.
  std::string Shot(const std::string& name) const { return dir + "/shots/" + name + ".png"; }
  // The journal entries of one kind, and with `field` equal to `value` when a field is given.
  std::vector<JournalEntry> Where(const std::string& kind, const std::string& field = "",
                                  const std::string& value = "") const;
  std::vector<JournalEntry> Kind(const std::string& kind) const { return Where(kind); }
};

// Programs a test starts in the background. Each runs `command` through the shell
// ("exec ..." makes the pid the program's) in a process group of its own and dies with
// the test process, so a test that fails, or is killed at its time-out, leaves nothing
// running; whatever a test leaves is ended when it ends (test_main's listener).
// `endSignal` is what ends it: SIGKILL, or SIGTERM for a server that must clean up
// after itself (an X server's lock files).
pid_t Spawn(const std::string& command, int endSignal = SIGKILL);
// Waits for a started program to end: its exit code, -1 when it did not exit normally.
int WaitFor(pid_t pid);
// The program's exit code once it has ended by itself; false while it still runs.
bool Ended(pid_t pid, int& status);
// Ends a started program (and what it started) if it still runs, and waits for it.
void End(pid_t pid);
// Ends every program the test started that still runs.
void EndAll();
// Polls `condition` until it holds, for what a test waits on in real time (a program's
// journal, a window); a safety net of a minute against a hang, not a measure of speed.
// Its last answer.
bool Eventually(const std::function<bool()>& condition);

// Virtual time runs every wait at once and in order; real time plays media as it comes.
enum class Clock { Virtual, Real };

// Runs `program` under the runner on the device folder `dir`/device (its DataStorage made
// if missing) on `clock` (virtual time unless told) with `seed` and `script`; `options`
// are further command-line words. The seed, script, journal, shots and stderr.txt stay
// in `dir` to look at.
ProgramRun RunProgram(const std::string& program, const std::string& dir, const std::string& seed,
                      const std::string& script, const std::string& options = "", Clock clock = Clock::Virtual);

}  // namespace plat::testing
