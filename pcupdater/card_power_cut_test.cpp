// The copy to the card cut short by a power cut before each change it makes to the
// card in turn, then run again on a full card and once more as usual: after the failed
// run the card holds exactly the old software or exactly the new, with nothing beside
// it, and its box says which; after the good one, exactly the new. The same with a
// second cut while the next run repairs the card. Each run is a process of its own
// (pcupdater_cardcopy) that the cut ends as a power failure would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "program_test_support.h"
#include "testing/device_test.h"
#include "unzip_fixtures.h"

namespace {

namespace fs = std::filesystem;
using updater_test::ReadBytes;

const std::string kApp = "{BDB23F4C-AF46-4148-8BEA-39989953A2FE}";

// Every entry below a host folder, relative and sorted: a file with its bytes, a folder.
std::vector<std::string> Files(const std::string& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string() +
                  (e.is_directory() ? "/" : "=" + ReadBytes(e.path().string())));
  std::sort(out.begin(), out.end());
  return out;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

void PutFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Outcome {
  int status = -1;
  std::string output;
};

// How far the update that was cut got, by its record on the card.
enum class Phase { kNoRecord, kPlanning, kStaging, kSwapping, kCommitted };

class CardPowerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = plat::testing::ScratchDir("/cut");
    temp_ = dir_ + "/temp";
    card_ = dir_ + "/card";
    fs::create_directories(temp_);
    fs::copy_file(UNZIP_DLL_FILE, temp_ + "/UNZIP.dll");
    // A new root file, a replaced one, one in a folder the card lacks, and the application.
    unzipfx::WriteFile(temp_ + "/GPS.zip", unzipfx::Zip({{"NK.bin", "new image"},
                                                         {"Boot.bin", "boot"},
                                                         {"Data/Road.dat", "roads"},
                                                         {kApp + "/Nav.exe", "new program"},
                                                         {kApp + "/Skins/ErrorIcon.bmp", "BM"}}));
  }

  // The card before the update: an earlier install, with a folder marked system deep in
  // it that the update keeps, and the user's own file.
  void OldCard() {
    fs::remove_all(card_);
    PutFile(card_ + "/" + kApp + "/Old.exe", "old");
    PutFile(card_ + "/" + kApp + "/Maps/Old.dat", "old map");
    PutFile(card_ + "/" + kApp + "/Maps/Cache/Tile.dat", "mine");
    const char kSystem[] = "4";  // how the desktop keeps the mark off a FAT card
    ASSERT_EQ(::setxattr((card_ + "/" + kApp + "/Maps/Cache").c_str(), "user.nav.attributes", kSystem, 1, 0), 0);
    PutFile(card_ + "/NK.bin", "old image");
    PutFile(card_ + "/Keep.txt", "mine");
  }
  static std::vector<std::string> Old() {
    return {"Keep.txt=mine", "NK.bin=old image", kApp + "/", kApp + "/Maps/", kApp + "/Maps/Cache/",
            kApp + "/Maps/Cache/Tile.dat=mine", kApp + "/Maps/Old.dat=old map", kApp + "/Old.exe=old"};
  }
  static std::vector<std::string> New() {
    std::vector<std::string> files = {"Boot.bin=boot", "Data/", "Data/Road.dat=roads", "Keep.txt=mine",
                                      "NK.bin=new image", kApp + "/", kApp + "/Maps/", kApp + "/Maps/Cache/",
                                      kApp + "/Maps/Cache/Tile.dat=mine", kApp + "/Nav.exe=new program",
                                      kApp + "/Skins/", kApp + "/Skins/ErrorIcon.bmp=BM"};
    std::sort(files.begin(), files.end());
    return files;
  }

  // One run of the copy; `env` adds "NAME=value " words to its environment.
  Outcome Copy(const std::string& env, const std::string& args = "") {
    std::string out = dir_ + "/out.txt";
    std::string command = "env " + env + PCUPDATER_CARDCOPY_PROGRAM + std::string(" ") + temp_ + " " + card_ + args +
                          " >" + out + " 2>" + dir_ + "/err.txt";
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(out)};
  }
  static std::string CutAt(int change) { return "DESKTOP_POWER_CUT=E:=" + std::to_string(change) + " "; }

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
  void RetryFullThenGood(bool expectNew) {
    Outcome full = Copy("DESKTOP_WRITE_LIMIT=E:=0 ");
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_EQ(Lines(Files(card_)), Lines(expectNew ? New() : Old()));
    EXPECT_NE(full.output.find("There is not enough room on the SD card"), std::string::npos) << full.output;
    if (expectNew) {
      EXPECT_NE(full.output.find("it was completed: the card has the new software. Nothing else on the SD card was "
                                 "changed."),
                std::string::npos)
          << full.output;
    } else {
      bool undone = full.output.find("it was undone: the card has the software it had before that copy. Nothing "
                                     "else on the SD card was changed.") != std::string::npos;
      bool untouched = full.output.find("\n\nNothing on the SD card was changed.") != std::string::npos;
      EXPECT_TRUE(undone || untouched) << full.output;
    }
    Outcome good = Copy("");
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_EQ(Lines(Files(card_)), Lines(New()));
  }

  std::string dir_, temp_, card_;
};

TEST_F(CardPowerCut, ACutBeforeAnyChangeLeavesTheCardOldOrNewAfterTheNextRun) {
  std::map<Phase, std::vector<int>> cuts;
  int at = 1;
  for (;; ++at) {
    SCOPED_TRACE("cut before change " + std::to_string(at));
    OldCard();
    Outcome cut = Copy(CutAt(at));
    if (cut.status == 0) break;  // the copy made fewer changes: it ran to its end
    ASSERT_EQ(cut.status, plat::desktop::kPowerCutExitStatus) << cut.output << ReadBytes(dir_ + "/err.txt");
    Phase phase = RecordPhase();
    cuts[phase].push_back(at);
    RetryFullThenGood(phase == Phase::kCommitted);
  }
  EXPECT_EQ(Lines(Files(card_)), Lines(New()));
  // Cuts in every part: writing the record, staging, swapping, removing the old copy.
  for (Phase phase : {Phase::kPlanning, Phase::kStaging, Phase::kSwapping, Phase::kCommitted})
    EXPECT_FALSE(cuts[phase].empty()) << static_cast<int>(phase);
  EXPECT_GT(at, 25);
}

// A second cut during the repair that the next run starts with, at each of its changes
// in turn, after a first cut while staging, while swapping and after the commit.
TEST_F(CardPowerCut, ACutWhileTheNextRunRepairsTheCardIsRepairedInTurn) {
  // The first cuts: found as the test above finds them, from the record they leave.
  std::map<Phase, int> first, seen;
  for (int at = 1; first.size() < 3; ++at) {
    OldCard();
    Outcome cut = Copy(CutAt(at));
    ASSERT_EQ(cut.status, plat::desktop::kPowerCutExitStatus) << "the copy ended before every phase was cut";
    Phase phase = RecordPhase();
    // Within each phase: the second change cut in it.
    if (phase == Phase::kStaging || phase == Phase::kSwapping || phase == Phase::kCommitted)
      if (++seen[phase] == 2) first[phase] = at;
  }
  for (auto [phase, at] : first) {
    for (int repairAt = 1;; ++repairAt) {
      SCOPED_TRACE("cut before change " + std::to_string(at) + ", then before change " + std::to_string(repairAt) +
                   " of the repair");
      OldCard();
      ASSERT_EQ(Copy(CutAt(at)).status, plat::desktop::kPowerCutExitStatus);
      Outcome repair = Copy(CutAt(repairAt), " --repair");
      if (repair.status != plat::desktop::kPowerCutExitStatus) {
        EXPECT_EQ(repair.status, 0) << repair.output;
        EXPECT_EQ(Lines(Files(card_)), Lines(phase == Phase::kCommitted ? New() : Old()));
        EXPECT_GT(repairAt, 2);  // the repair made changes to cut before
        break;
      }
      RetryFullThenGood(phase == Phase::kCommitted);
    }
  }
}

}  // namespace
