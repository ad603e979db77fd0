/*
 * Reads pictures into top-down RGB Pictures: PNGs through libpng's simplified API, and
 * uncompressed 24-bit BMPs by hand. Also filters a run's journal and manages background programs.
 * Spawn forks a shell in a group of its own and records the pid, with the signal that ends it, in
 * a process-wide map. WaitFor, Ended and End reap a pid and drop it from that map, and EndAll ends
 * whatever is left. RunProgram writes the seed and script into the run folder, runs the program
 * through Spawn and WaitFor, then parses the journal it left.
 */
#include "testing/program_run.h"

#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <thread>

namespace plat::testing {

std::vector<int> Picture::Region(int l, int t, int r, int b) const {
  std::vector<int> out;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) out.push_back(At(x, y).r << 16 | At(x, y).g << 8 | At(x, y).b);
  return out;
}

Picture ReadPng(const std::string& path) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGB;
  // With a row stride of 0 the buffer is tightly packed: width*height*3 bytes for RGB.
  std::vector<unsigned char> buf(PNG_IMAGE_SIZE(image));
  // On any failure p keeps width 0, so ok() is false.
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) return p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  for (size_t i = 0; i + 2 < buf.size(); i += 3) p.pixels.push_back({buf[i], buf[i + 1], buf[i + 2]});
  return p;
}

Picture ReadBmp(const std::string& path) {
  Picture p;
  std::ifstream f(path, std::ios::binary);
  std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), {});
  // 54 bytes are the 14-byte file header plus the 40-byte info header, which hold every offset
  // read below.
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return p;
  auto u32 = [&](size_t o) {
    return d[o] | d[o + 1] << 8 | d[o + 2] << 16 | static_cast<std::uint32_t>(d[o + 3]) << 24;
  };
  // Offset 10 holds the pixel data start, 18 and 22 the size, and 28 the bits per pixel. A
  // negative (top-down) height is refused below as h <= 0.
  std::uint32_t off = u32(10);
  int w = static_cast<int>(u32(18)), h = static_cast<int>(u32(22));
  if (d[28] != 24 || w <= 0 || h <= 0) return p;
  // Rows are padded to a multiple of 4 bytes; w=5 gives 15 bytes, rounded up to 16.
  size_t row = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
  // The whole pixel area must lie inside the file before any pixel is read.
  if (off + row * h > d.size()) return p;
  p.width = w;
  p.height = h;
  p.pixels.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are stored bottom-up, so picture row y comes from file row h-1-y, and each pixel's
      // bytes are in B, G, R order.
      size_t i = off + row * (h - 1 - y) + static_cast<size_t>(x) * 3;
      p.pixels[static_cast<size_t>(y) * w + x] = {d[i + 2], d[i + 1], d[i]};
    }
  return p;
}

std::vector<JournalEntry> ProgramRun::Where(const std::string& kind, const std::string& field,
                                            const std::string& value) const {
  std::vector<JournalEntry> out;
  for (const auto& e : journal)
    if (e.kind == kind && (field.empty() || e.Str(field) == value)) out.push_back(e);
  return out;
}

namespace {

// The programs started and not yet waited for, with the signal that ends each.
std::map<pid_t, int>& Started() {
  static std::map<pid_t, int> started;
  return started;
}

int CodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// True once pid is reaped with status set, or when waitpid fails for another reason than EINTR,
// with status -1. False only while a WNOHANG wait finds it still running.
bool Reap(pid_t pid, int options, int& status) {
  for (;;) {
    pid_t r = waitpid(pid, &status, options);
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) status = -1;  // not ours (already reaped): nothing to wait for
    return r < 0;
  }
}

}  // namespace

pid_t Spawn(const std::string& command, int endSignal) {
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls here: the test may have threads.
    setpgid(0, 0);
    // The kernel sends endSignal to the child once its parent goes.
    prctl(PR_SET_PDEATHSIG, endSignal);
    if (getppid() != parent) _exit(127);  // the test died before the line above
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit skips the atexit handlers of the forked copy.
    _exit(127);
  }
  if (pid > 0) {
    setpgid(pid, pid);  // also here, so that a kill right away reaches the group
    // A failed fork returns -1 and records nothing.
    Started()[pid] = endSignal;
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = -1;
  Reap(pid, 0, status);
  Started().erase(pid);
  return status < 0 ? -1 : CodeOf(status);
}

bool Ended(pid_t pid, int& code) {
  int status = -1;
  // Reap returns false only while the program still runs.
  if (!Reap(pid, WNOHANG, status)) return false;
  Started().erase(pid);
  code = status < 0 ? -1 : CodeOf(status);
  return true;
}

void End(pid_t pid) {
  auto it = Started().find(pid);
  if (it == Started().end()) return;
  const int signal = it->second;
  kill(-pid, signal);
  kill(pid, signal);
  int status = 0;
  // A server given the time to clean up; then no more.
  for (int i = 0; i < 200; ++i) {
    // 200 tries of 50 ms give a server up to 10 s before SIGKILL.
    if (Reap(pid, WNOHANG, status)) {
      Started().erase(pid);
      kill(-pid, SIGKILL);  // anything it started and left
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  // After SIGKILL the blocking reap cannot hang for long, and it removes the zombie.
  Reap(pid, 0, status);
  Started().erase(pid);
}

void EndAll() {
  // Programs first, servers (ended by SIGTERM) last: a program may still use its display.
  std::vector<pid_t> programs, servers;
  // Pids are copied out first because End erases from the map.
  for (const auto& [pid, signal] : Started()) (signal == SIGKILL ? programs : servers).push_back(pid);
  for (pid_t pid : programs) End(pid);
  for (pid_t pid : servers) End(pid);
}

bool Eventually(const std::function<bool()>& condition) {
  // 1200 polls of 50 ms make the one-minute limit; the condition is checked once more after it.
  for (int i = 0; i < 1200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

ProgramRun RunProgram(const std::string& program, const std::string& dir, const std::string& seed,
                      const std::string& script, const std::string& options, Clock clock) {
  ProgramRun run;
  run.dir = dir;
  std::filesystem::create_directories(dir + "/device/DataStorage");
  std::ofstream(dir + "/seed.txt") << seed;
  std::ofstream(dir + "/script.txt") << script;
  const std::string time = clock == Clock::Virtual ? " --virtual-time" : "";
  // For example: exec prog --device D/device --virtual-time --seed D/seed.txt ... 2>D/stderr.txt.
  // With exec, the spawned pid is the program's own.
  std::string cmd = "exec " + program + " --device " + dir + "/device" + time + " --seed " + dir +
                    "/seed.txt --journal " + dir + "/journal.jsonl --script " + dir + "/script.txt --shots " + dir +
                    "/shots" + (options.empty() ? "" : " " + options) + " 2>" + dir + "/stderr.txt";
  run.status = WaitFor(Spawn(cmd));
  // A program that wrote no journal leaves run.journal empty.
  if (std::filesystem::exists(dir + "/journal.jsonl")) run.journal = Journal::ParseFile(dir + "/journal.jsonl");
  return run;
}

}  // namespace plat::testing
