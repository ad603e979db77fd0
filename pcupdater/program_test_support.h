// Running the updater through the runner, as a person starts it, and reading what it
// left: its journal, its screenshots and the files of the card.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kernel/journal.h"
#include "testing/device_test.h"
#include "testing/program_run.h"

namespace updater_test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below a folder with its bytes, to see that nothing changed there.
inline std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    files[fs::relative(e.path(), root).string()] = e.is_regular_file() ? ReadBytes(e.path().string()) : "<dir>";
  return files;
}

// Write permission off (on) for a folder and everything below it: a write-protected card.
inline void Writable(const std::string& root, bool on) {
  auto set = [on](const fs::path& p) {
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    on ? fs::perm_options::add : fs::perm_options::remove);
  };
  set(root);
  for (auto& e : fs::recursive_directory_iterator(root)) set(e.path());
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct Shot {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  Rgb At(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

inline Shot ReadShot(const std::string& path) {
  Shot s;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return s;
  image.format = PNG_FORMAT_RGB;
  s.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, s.rgb.data(), 0, nullptr)) return {};
  s.width = static_cast<int>(image.width);
  s.height = static_cast<int>(image.height);
  return s;
}

class UpdaterProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = plat::testing::ScratchDir("/updater");
    for (const char* sub : {"/device", "/card", "/run"}) fs::create_directories(dir_ + sub);
    ::chmod((dir_ + "/run").c_str(), 0700);
    temp_ = dir_ + "/run/pcdesktop-" + std::to_string(::geteuid());
    // The card holds an earlier install that nothing but the wizard may touch.
    fs::create_directories(dir_ + "/card/{BDB23F4C-AF46-4148-8BEA-39989953A2FE}");
    std::ofstream(dir_ + "/card/{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/Navigation.exe") << "older";
    std::ofstream(dir_ + "/card/NK.bin") << "older image";
  }

  // The command line of one run; `name` keeps the runs' journals and shots apart.
  std::string Command(const std::string& name, const std::string& script,
                      const std::string& program = PCUPDATER_PROGRAM) {
    std::string scriptArg;
    if (!script.empty()) {
      std::ofstream(dir_ + "/" + name + ".txt") << script;
      scriptArg = " --script " + dir_ + "/" + name + ".txt";
    }
    return "env XDG_RUNTIME_DIR=" + dir_ + "/run \"DESKTOP_DRIVES=E:=" + dir_ + "/card\" " + env_ + program + " --device " +
           dir_ + "/device --virtual-time --journal " + Journal(name) + " --shots " + dir_ + "/shots" + scriptArg +
           " 2>" + dir_ + "/" + name + ".err";
  }
  int Run(const std::string& name, const std::string& script, const std::string& program = PCUPDATER_PROGRAM) {
    return plat::testing::WaitFor(plat::testing::Spawn("exec " + Command(name, script, program)));
  }
  std::string Journal(const std::string& name) const { return dir_ + "/" + name + ".jsonl"; }
  std::vector<plat::JournalEntry> Entries(const std::string& name, const std::string& kind) const {
    std::vector<plat::JournalEntry> out;
    for (auto& e : plat::Journal::ParseFile(Journal(name)))
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  // Windows the program made, leaving out the device shell's.
  int ProgramWindows(const std::string& name) const {
    int n = 0;
    for (auto& e : Entries(name, "window"))
      if (e.Str("op") == "create" && e.Str("class") != "TesselShell") ++n;
    return n;
  }

  std::string dir_, temp_;
  std::string env_;  // more "NAME=value " words for the program's environment
};

}  // namespace updater_test
