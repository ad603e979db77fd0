// Running DUX under the runner on virtual time, and reading its journal.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/journal.h"

namespace duxtest {

struct DuxRun {
  int status = -1;
  std::string dir;
  std::vector<plat::JournalEntry> journal;

  std::string Shot(const std::string& name) const { return dir + "/shots/" + name + ".png"; }
  std::vector<plat::JournalEntry> Where(const std::string& kind, const std::string& field,
                                        const std::string& value) const {
    std::vector<plat::JournalEntry> out;
    for (const auto& e : journal)
      if (e.kind == kind && (field.empty() || e.Str(field) == value)) out.push_back(e);
    return out;
  }
  // Messages the shell received from DUX, by registered name.
  std::vector<plat::JournalEntry> ToShell(const std::string& message) const {
    std::vector<plat::JournalEntry> out;
    for (const auto& e : Where("msg", "msg", message))
      if (e.Str("from") == "DUX" && e.Str("to") == "Tessel") out.push_back(e);
    return out;
  }
  std::vector<plat::JournalEntry> Ioctls(std::int64_t code) const {
    std::vector<plat::JournalEntry> out;
    for (const auto& e : Where("ioctl", "", ""))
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
  DuxRun run;
  run.dir = dir;
  std::filesystem::create_directories(dir + "/device/DataStorage");
  std::ofstream(dir + "/seed.txt") << seed;
  std::ofstream(dir + "/script.txt") << script;
  std::string cmd = std::string(DUX_PATH) + " --device " + dir + "/device --virtual-time --seed " + dir +
                    "/seed.txt --journal " + dir + "/journal.jsonl --script " + dir + "/script.txt --shots " + dir +
                    "/shots 2>" + dir + "/stderr.txt";
  int status = std::system(cmd.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (std::filesystem::exists(dir + "/journal.jsonl"))
    run.journal = plat::Journal::ParseFile(dir + "/journal.jsonl");
  return run;
}

// Ends DUX as its shell would; the runner waits for the whole exit path.
inline const char kQuit[] = "quit\n";

}  // namespace duxtest
