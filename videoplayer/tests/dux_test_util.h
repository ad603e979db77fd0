// Running DUX under the runner on virtual time, and reading its journal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/program_run.h"

namespace duxtest {

struct DuxRun : plat::testing::ProgramRun {
  // Messages the shell received from DUX, by registered name.
  std::vector<plat::JournalEntry> ToShell(const std::string& message) const {
    std::vector<plat::JournalEntry> out;
    for (const auto& e : Where("msg", "msg", message))
      if (e.Str("from") == "DUX" && e.Str("to") == "Tessel") out.push_back(e);
    return out;
  }
  std::vector<plat::JournalEntry> Ioctls(std::int64_t code) const {
    std::vector<plat::JournalEntry> out;
    for (const auto& e : Where("ioctl"))
      if (e.Int("code") == code) out.push_back(e);
    return out;
  }
  // Index of the first entry at or after `from` that `match` accepts, or -1.
  long Find(const std::function<bool(const plat::JournalEntry&)>& match, long from = 0) const {
    for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < journal.size(); ++i)
      if (match(journal[i])) return static_cast<long>(i);
    return -1;
  }
  // The same for an entry of that kind with that field.
  long Find(const std::string& kind, const std::string& field, const std::string& value, long from = 0) const {
    return Find([&](const plat::JournalEntry& e) { return e.kind == kind && e.Str(field) == value; }, from);
  }
  // A trace line beginning with `prefix`.
  long FindTrace(const std::string& prefix, long from = 0) const {
    return Find([&](const plat::JournalEntry& e) { return e.kind == "trace" && e.Str("text").rfind(prefix, 0) == 0; },
                from);
  }
  // WM_TESSEL_ACK_SOURCE (give, 2) to the shell.
  long FindAckSource(int give, long from = 0) const {
    return Find(
        [&](const plat::JournalEntry& e) {
          return e.kind == "msg" && e.Str("msg") == "WM_TESSEL_ACK_SOURCE" && e.Str("from") == "DUX" &&
                 e.Int("wparam") == give && e.Int("lparam") == 2;
        },
        from);
  }
  // Index of the first entry of that kind with that field, or -1.
  long IndexOf(const std::string& kind, const std::string& field, const std::string& value) const {
    for (size_t i = 0; i < journal.size(); ++i)
      if (journal[i].kind == kind && journal[i].Str(field) == value) return static_cast<long>(i);
    return -1;
  }
};

inline DuxRun RunDux(const std::string& dir, const std::string& seed, const std::string& script,
                     plat::testing::Clock clock = plat::testing::Clock::Virtual) {
  return {plat::testing::RunProgram(DUX_PATH, dir, seed, script, "", clock)};
}

// Ends DUX as its shell would; the runner waits for the whole exit path.
inline const char kQuit[] = "quit\n";

}  // namespace duxtest
