// The card the copy tests run on: a host folder as drive E:, an unpacked update beside
// it, and each run of the copy (pcupdater_cardcopy) a process of its own that a power cut
// or a failing call can stop.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop.h"
#include "kernel/journal.h"
#include "program_test_support.h"
#include "testing/device_test.h"

namespace card_test {

namespace fs = std::filesystem;
using updater_test::ReadBytes;

inline const std::string kApp = "{BDB23F4C-AF46-4148-8BEA-39989953A2FE}";

// Every entry below a host folder, relative and sorted: a file with its bytes, a folder.
inline std::vector<std::string> Files(const std::string& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out.push_back(e.path().lexically_relative(root).string() +
                  (e.is_directory() ? "/" : "=" + ReadBytes(e.path().string())));
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

inline void PutFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Outcome {
  int status = -1;
  std::string output;
};

// How far the update that was cut got, by its record on the card.
enum class Phase { kNoRecord, kPlanning, kStaging, kSwapping, kCommitted };

// One card with its temporary folder: the runs on it follow each other.
class Card {
 public:
  explicit Card(const std::string& dir) : dir_(dir), update_(dir + "/update"), card_(dir + "/card") {
    // The update as the copy unpacks it: a new root file, a replaced one, one in a folder
    // the card lacks, and the application.
    for (auto [name, bytes] : std::map<std::string, std::string>{{"NK.bin", "new image"},
                                                                 {"Boot.bin", "boot"},
                                                                 {"Data/Road.dat", "roads"},
                                                                 {kApp + "/Nav.exe", "new program"},
                                                                 {kApp + "/Skins/ErrorIcon.bmp", "BM"}})
      PutFile(update_ + "/" + name, bytes);
  }

  // The card before the update: an earlier install, with a folder marked system deep in
  // it that the update keeps, and the user's own file.
  void PutOld() const {
    fs::remove_all(card_);
    PutFile(card_ + "/" + kApp + "/Old.exe", "old");
    PutFile(card_ + "/" + kApp + "/Maps/Old.dat", "old map");
    PutFile(card_ + "/" + kApp + "/Maps/Cache/Tile.dat", "mine");
    MarkSystem(kApp + "/Maps/Cache");
    PutFile(card_ + "/NK.bin", "old image");
    PutFile(card_ + "/Keep.txt", "mine");
  }
  // A folder of the card marked system, as the device marks the folders it keeps data in.
  void MarkSystem(const std::string& folder) const {
    const char kSystem[] = "4";  // how the desktop keeps the mark off a FAT card
    ASSERT_EQ(::setxattr((card_ + "/" + folder).c_str(), "user.nav.attributes", kSystem, 1, 0), 0);
  }
  static std::vector<std::string> Old() {
    return {"Keep.txt=mine",
            "NK.bin=old image",
            kApp + "/",
            kApp + "/Maps/",
            kApp + "/Maps/Cache/",
            kApp + "/Maps/Cache/Tile.dat=mine",
            kApp + "/Maps/Old.dat=old map",
            kApp + "/Old.exe=old"};
  }
  static std::vector<std::string> New() {
    std::vector<std::string> files = {"Boot.bin=boot",
                                      "Data/",
                                      "Data/Road.dat=roads",
                                      "Keep.txt=mine",
                                      "NK.bin=new image",
                                      kApp + "/",
                                      kApp + "/Maps/",
                                      kApp + "/Maps/Cache/",
                                      kApp + "/Maps/Cache/Tile.dat=mine",
                                      kApp + "/Nav.exe=new program",
                                      kApp + "/Skins/",
                                      kApp + "/Skins/ErrorIcon.bmp=BM"};
    std::sort(files.begin(), files.end());
    return files;
  }
  std::string Listing() const { return Lines(Files(card_)); }
  const std::string& Dir() const { return dir_; }
  const std::string& Update() const { return update_; }
  const std::string& Root() const { return card_; }
  void AddToUpdate(const std::string& name, const std::string& bytes) const { PutFile(update_ + "/" + name, bytes); }
  // Another update, unpacked beside the first; its folder.
  std::string OtherUpdate(const std::map<std::string, std::string>& files) const {
    std::string folder = dir_ + "/other";
    fs::remove_all(folder);
    for (const auto& [name, bytes] : files) PutFile(folder + "/" + name, bytes);
    return folder;
  }
  // The card as it is, kept aside with its marks, and put back.
  void Save() const { ASSERT_EQ(std::system(("cp -a " + card_ + " " + dir_ + "/saved").c_str()), 0); }
  void Restore() const {
    fs::remove_all(card_);
    ASSERT_EQ(std::system(("cp -a " + dir_ + "/saved " + card_).c_str()), 0);
  }

  // One run of the copy (or, with "--repair FOLDER", of the repair alone); `env` adds
  // "NAME=value " words to its environment.
  Outcome Copy(const std::string& env, std::string args = "") const {
    if (args.empty()) args = "--unpacked " + update_;
    std::string out = dir_ + "/out.txt";
    std::string command = "env " + env + PCUPDATER_CARDCOPY_PROGRAM + std::string(" ") + args + " " + card_ + " >" +
                          out + " 2>" + dir_ + "/err.txt";
    int status = std::system(command.c_str());
    std::string errors = ReadBytes(dir_ + "/err.txt");
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(out) + errors};
  }
  static std::string CutAt(int change) { return "DESKTOP_POWER_CUT=E:=" + std::to_string(change) + " "; }
  // The number of the card change a run of the update makes with `op` on `path` (below
  // the card's root), the last such; 0 when it makes none.
  int ChangeOf(const std::string& op, const std::string& path) const {
    std::string journal = dir_ + "/count.jsonl";
    fs::remove(journal);
    EXPECT_EQ(Copy(CutAt(0), "--journal " + journal + " --unpacked " + update_).status, 0);
    int change = 0;
    for (auto& e : plat::Journal::ParseFile(journal))
      if (e.kind == "card" && e.Str("op") == op && e.Str("path") == "\\E:\\" + path)
        change = static_cast<int>(e.Int("change"));
    return change;
  }
  // The trace of a run with `--journal FILE`, its lines one after another.
  static std::string Traced(const std::string& journal) {
    std::string traced;
    for (auto& e : plat::Journal::ParseFile(journal))
      if (e.kind == "trace") traced += e.Str("text");
    return traced;
  }

  Phase RecordPhase() const {
    std::string path = card_ + "/.pcupdater-swap";
    if (!fs::exists(path)) return Phase::kNoRecord;
    std::string text = ReadBytes(path);
    if (text.find("\ncommit\n") != std::string::npos) return Phase::kCommitted;
    if (text.find("\nswap\n") != std::string::npos) return Phase::kSwapping;
    if (text.find("\nplan end\n") != std::string::npos) return Phase::kStaging;
    return Phase::kPlanning;
  }

  // The run after a cut on a full card, then a good one. `expectNew`: the cut came after
  // the update's commit, so the card must end with the new software; else the old.
  void RetryFullThenGood(bool expectNew) const {
    Outcome full = Copy("DESKTOP_WRITE_LIMIT=E:=0 ");
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_EQ(Listing(), Lines(expectNew ? New() : Old()));
    EXPECT_NE(full.output.find("There is not enough room on the SD card"), std::string::npos) << full.output;
    if (expectNew) {
      EXPECT_NE(full.output.find("it was completed: the card has the new software. Nothing else on the SD card was "
                                 "changed."),
                std::string::npos)
          << full.output;
    } else {
      bool undone = full.output.find(
                        "it was undone: the card has the software it had before that copy. Nothing "
                        "else on the SD card was changed.") != std::string::npos;
      bool untouched = full.output.find("\n\nNothing on the SD card was changed.") != std::string::npos;
      EXPECT_TRUE(undone || untouched) << full.output;
    }
    Outcome good = Copy("");
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_EQ(Listing(), Lines(New()));
  }

 private:
  std::string dir_, update_, card_;
};

// Runs `work` on `count` cards at once, each with a folder of its own.
inline void OnCards(int count, const std::function<void(Card&, int worker)>& work) {
  std::string scratch = plat::testing::ScratchDir();
  std::vector<std::thread> workers;
  for (int i = 0; i < count; ++i)
    workers.emplace_back([&, i] {
      Card card(scratch + "/card" + std::to_string(i));
      work(card, i);
    });
  for (auto& w : workers) w.join();
}

inline constexpr int kCards = 4;
inline std::string FailAt(int change) { return "DESKTOP_FAIL_AT=E:=" + std::to_string(change) + " "; }

}  // namespace card_test
