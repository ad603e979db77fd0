// Running DUX under the runner on virtual time, and reading its journal.
#pragma once

#include <cstdint>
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
  // Index of the first entry of that kind with that field, or -1.
  long IndexOf(const std::string& kind, const std::string& field, const std::string& value) const {
    for (size_t i = 0; i < journal.size(); ++i)
      if (journal[i].kind == kind && journal[i].Str(field) == value) return static_cast<long>(i);
    return -1;
  }
};

inline DuxRun RunDux(const std::string& dir, const std::string& seed, const std::string& script) {
  return {plat::testing::RunProgram(DUX_PATH, dir, seed, script)};
}

// Ends DUX as its shell would; the runner waits for the whole exit path.
inline const char kQuit[] = "quit\n";

}  // namespace duxtest
