// Runs sorell_navigation under the runner on a fresh device folder (virtual time, a
// registry seed, a script) and gives back its journal and screenshots.
#pragma once

#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/journal.h"

namespace settingstest {

namespace fs = std::filesystem;

struct Rgb {
  int r = 0, g = 0, b = 0;
  int Brightness() const { return (r + g + b) / 3; }
};

struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  bool ok() const { return width > 0; }
  Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // The pixels of a rectangle, for comparing two screenshots there.
  std::vector<int> Region(int l, int t, int r, int b) const {
    std::vector<int> out;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) out.push_back(At(x, y).r << 16 | At(x, y).g << 8 | At(x, y).b);
    return out;
  }
};

inline Picture ReadPng(const std::string& path) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> buf(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) return p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  for (size_t i = 0; i + 2 < buf.size(); i += 3) p.pixels.push_back({buf[i], buf[i + 1], buf[i + 2]});
  return p;
}

struct SettingsRun {
  int status = -1;
  std::string dir;
  std::vector<plat::JournalEntry> journal;
  Picture Shot(const std::string& name) const { return ReadPng(dir + "/shots/" + name + ".png"); }
  std::vector<plat::JournalEntry> Kind(const std::string& kind) const {
    std::vector<plat::JournalEntry> out;
    for (const auto& e : journal)
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  // Messages of one name, as the journal names them.
  std::vector<plat::JournalEntry> Messages(const std::string& name) const {
    std::vector<plat::JournalEntry> out;
    for (const auto& e : Kind("msg"))
      if (e.Str("msg") == name) out.push_back(e);
    return out;
  }
  int Windows(const std::string& op, const std::string& title) const {
    int n = 0;
    for (const auto& e : Kind("window"))
      if (e.Str("op") == op && e.Str("title") == title) ++n;
    return n;
  }
};

// The settings key with every value the menu reads; `extra` lines override or add.
inline std::string Seed(const std::string& extra = "") {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\SORELL]\n"
         "ColorMode = dword:1\nLanguage = dword:0\nCurrentColor = dword:0\nUSBFN = dword:0\n"
         "ORBVol = dword:4\nNAVVol = dword:4\nZone = dword:2\nTimefmt = dword:0\nDaylight = dword:0\n"
         "SorellVersion = sz:\"1.0.0\"\n" +
         extra;
}

inline SettingsRun RunSettings(const std::string& dir, const std::string& seed, const std::string& script) {
  SettingsRun run;
  run.dir = dir;
  fs::create_directories(dir + "/device/DataStorage");
  fs::copy(SETTINGS_WINDOWS_DIR, dir + "/device/Windows",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::ofstream(dir + "/seed.txt") << seed;
  std::ofstream(dir + "/script.txt") << script;
  std::string cmd = std::string(SETTINGS_PROGRAM) + " --device " + dir + "/device --virtual-time --seed " + dir +
                    "/seed.txt --journal " + dir + "/journal.jsonl --script " + dir + "/script.txt --shots " + dir +
                    "/shots 2>" + dir + "/stderr.txt";
  int status = std::system(cmd.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (fs::exists(dir + "/journal.jsonl")) run.journal = plat::Journal::ParseFile(dir + "/journal.jsonl");
  return run;
}

}  // namespace settingstest
