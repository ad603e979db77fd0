// The copy to the card cut short by a power cut before each change it makes to the
// card in turn, then run again on a full card and once more as usual: after the failed
// run the card holds exactly the old software or exactly the new, with nothing beside
// it, and its box says which; after the good one, exactly the new. The same with a
// second cut while the next run repairs the card. Each run is a process of its own
// (pcupdater_cardcopy, the card's part of the copy of an unpacked update) that the cut
// ends as a power failure would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "card_test_support.h"
#include "desktop/desktop.h"
#include "kernel/journal.h"
#include "program_test_support.h"
#include "testing/device_test.h"
#include "unzip_fixtures.h"

namespace {

using namespace card_test;

// The update cut before each change it makes to the card in turn, on cards with the old
// software, each card taking the next change until a run makes no more; `afterCut` is
// given each card cut short and how far its record says the update got. Returns how many
// changes the whole update makes.
int CutBeforeEveryChange(const std::function<void(Card&, Phase)>& afterCut) {
  std::atomic<int> next{1}, end{1 << 30};
  std::mutex mutex;
  std::map<Phase, int> cuts;
  OnCards(kCards, [&](Card& card, int) {
    for (int at = next++; at < end; at = next++) {
      SCOPED_TRACE("cut before change " + std::to_string(at));
      card.PutOld();
      Outcome cut = card.Copy(Card::CutAt(at));
      if (cut.status == 0) {  // the copy made fewer changes: it ran to its end
        EXPECT_EQ(card.Listing(), Lines(Card::New()));
        for (int known = end; at < known && !end.compare_exchange_weak(known, at);) {
        }
        continue;
      }
      ASSERT_EQ(cut.status, plat::desktop::kPowerCutExitStatus) << cut.output;
      Phase phase = card.RecordPhase();
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++cuts[phase];
      }
      afterCut(card, phase);
    }
  });
  // Cuts in every part: writing the record, staging, swapping, removing the old copy.
  for (Phase phase : {Phase::kPlanning, Phase::kStaging, Phase::kSwapping, Phase::kCommitted})
    EXPECT_GT(cuts[phase], 0) << static_cast<int>(phase);
  return end.load() - 1;
}

TEST(CardPowerCut, ACutBeforeAnyChangeLeavesTheCardOldOrNewAfterTheNextRun) {
  int changes =
      CutBeforeEveryChange([](Card& card, Phase phase) { card.RetryFullThenGood(phase == Phase::kCommitted); });
  EXPECT_GT(changes, 25);
}

// A second cut during the repair that the next run starts with, at each of its changes
// in turn, after a first cut while staging, while swapping and after the commit.
TEST(CardPowerCut, ACutWhileTheNextRunRepairsTheCardIsRepairedInTurn) {
  // The first cuts, from a run that numbers its changes: the second change after the
  // record's plan, after its swap mark and after its commit mark.
  std::vector<std::pair<Phase, int>> firstCuts;
  OnCards(1, [&](Card& card, int) {
    card.PutOld();
    std::string journal = card.Dir() + "/count.jsonl";
    ASSERT_EQ(card.Copy(Card::CutAt(0), "--journal " + journal + " --unpacked " + card.Update()).status, 0);
    const Phase kAfterMark[] = {Phase::kStaging, Phase::kSwapping, Phase::kCommitted};
    size_t marks = 0;
    for (auto& e : plat::Journal::ParseFile(journal))
      if (e.kind == "card" && e.Str("op") == "WriteFile" && e.Str("path") == "\\E:\\.pcupdater-swap" && marks < 3)
        firstCuts.emplace_back(kAfterMark[marks++], static_cast<int>(e.Int("change")) + 2);
    ASSERT_EQ(marks, 3u);
  });
  ASSERT_EQ(firstCuts.size(), 3u);
  OnCards(3, [&](Card& card, int worker) {
    auto [phase, first] = firstCuts[worker];
    card.PutOld();
    ASSERT_EQ(card.Copy(Card::CutAt(first)).status, plat::desktop::kPowerCutExitStatus);
    ASSERT_EQ(card.RecordPhase(), phase);
    card.Save();
    for (int repairAt = 1;; ++repairAt) {
      SCOPED_TRACE("cut before change " + std::to_string(first) + ", then before change " + std::to_string(repairAt) +
                   " of the repair");
      card.Restore();
      Outcome repair = card.Copy(Card::CutAt(repairAt), "--repair " + card.Update());
      if (repair.status != plat::desktop::kPowerCutExitStatus) {
        EXPECT_EQ(repair.status, 0) << repair.output;
        EXPECT_EQ(card.Listing(), Lines(phase == Phase::kCommitted ? Card::New() : Card::Old()));
        EXPECT_GT(repairAt, 2);  // the repair made changes to cut before
        break;
      }
      card.RetryFullThenGood(phase == Phase::kCommitted);
    }
  });
}

// An update of files deep in folders of long names beside the application folder, as map
// data has, writes a record of more than a megabyte. Cut just after the application folder was set aside,
// the card has no application; the next run reads that record whole, undoes the cut copy
// and updates the card.
TEST(CardPowerCut, ALargeRecordIsReadBackAfterACut) {
  OnCards(1, [&](Card& card, int) {
    std::vector<std::string> expected = Card::New();
    std::string folder = "Maps";  // 12 levels of 200 characters
    expected.push_back(folder + "/");
    for (char level = 'a'; level < 'a' + 12; ++level) {
      folder += "/" + std::string(200, level);
      expected.push_back(folder + "/");
    }
    for (int i = 0; i < 440; ++i) {
      std::string name = folder + "/" + std::to_string(1000 + i) + ".dat";
      card.AddToUpdate(name, std::to_string(i));
      expected.push_back(name + "=" + std::to_string(i));
    }
    std::sort(expected.begin(), expected.end());
    card.PutOld();
    int aside = card.ChangeOf("MoveFile", kApp);
    ASSERT_GT(aside, 0);

    card.PutOld();
    ASSERT_EQ(card.Copy(Card::CutAt(aside + 1)).status, plat::desktop::kPowerCutExitStatus);
    EXPECT_FALSE(fs::exists(card.Root() + "/" + kApp));
    EXPECT_GT(fs::file_size(card.Root() + "/.pcupdater-swap"), 1u << 20);

    std::string journal = card.Dir() + "/next.jsonl";
    Outcome next = card.Copy("", "--journal " + journal + " --unpacked " + card.Update());
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(card.Listing(), Lines(expected));
    std::string traced = Card::Traced(journal);
    EXPECT_NE(traced.find("copied; an interrupted update was undone first"), std::string::npos) << traced;
  });
}

// An update cut before each change it makes to the card in turn, then a different update
// copied as usual, one that ships only a version text and the application: every entry
// of the cut one ends as before it or as it made it, whether the record was undone or
// finished. No copy beside an entry, no empty folder made for it and no record remain,
// NK.bin is always there, the user's files are intact, and the trace names how each
// entry ended.
TEST(CardPowerCut, ACutUpdateIsSettledEntryByEntryByADifferentUpdate) {
  CutBeforeEveryChange([](Card& card, Phase phase) {
    std::string other = card.OtherUpdate({{"Version.txt", "v2"}, {kApp + "/Nav.exe", "v2 program"}});
    std::string journal = card.Dir() + "/other.jsonl";
    fs::remove(journal);
    Outcome copied = card.Copy("", "--journal " + journal + " --unpacked " + other);
    EXPECT_EQ(copied.status, 0) << copied.output;

    std::string root = card.Root();
    ASSERT_TRUE(fs::exists(root + "/NK.bin"));
    std::string image = ReadBytes(root + "/NK.bin");
    EXPECT_TRUE(image == "old image" || image == "new image") << image;
    bool boot = fs::exists(root + "/Boot.bin"), road = fs::exists(root + "/Data/Road.dat");
    std::vector<std::string> expected = {"Keep.txt=mine",
                                         "NK.bin=" + image,
                                         "Version.txt=v2",
                                         kApp + "/",
                                         kApp + "/Maps/",
                                         kApp + "/Maps/Cache/",
                                         kApp + "/Maps/Cache/Tile.dat=mine",
                                         kApp + "/Nav.exe=v2 program"};
    if (boot) expected.push_back("Boot.bin=boot");
    if (road) expected.insert(expected.end(), {"Data/", "Data/Road.dat=roads"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(card.Listing(), Lines(expected));

    if (phase < Phase::kStaging) return;  // no plan on the card: nothing was staged
    std::string traced = Card::Traced(journal);
    for (auto [entry, made] :
         {std::pair<std::string, bool>{"NK.bin", image == "new image"}, {"Boot.bin", boot}, {"Data\\Road.dat", road}})
      EXPECT_NE(traced.find("the record names E:\\" + entry +
                            ", which this update does not ship: " + (made ? "finished" : "undone")),
                std::string::npos)
          << entry << "\n"
          << traced;
  });
}

// A first install cut just after its application folder took its name; the device then
// keeps data in a folder marked system there. The same update again undoes the cut one
// and installs anew, and the device's data stays where it keeps it.
TEST(CardPowerCut, AFolderMarkedSystemMadeAfterACutFirstInstallStays) {
  OnCards(1, [&](Card& card, int) {
    auto firstInstall = [&] {
      card.PutOld();
      fs::remove_all(card.Root() + "/" + kApp);
    };
    firstInstall();
    int named = card.ChangeOf("MoveFile", kApp + ".pcupdater-new");
    ASSERT_GT(named, 0);
    firstInstall();
    ASSERT_EQ(card.Copy(Card::CutAt(named + 1)).status, plat::desktop::kPowerCutExitStatus);
    ASSERT_EQ(card.RecordPhase(), Phase::kSwapping);
    PutFile(card.Root() + "/" + kApp + "/Maps/Cache/Tile.dat", "mine");
    card.MarkSystem(kApp + "/Maps/Cache");

    Outcome again = card.Copy("");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(card.Listing(), Lines(Card::New()));
  });
}

// The update cut at each change from its application folder taking its name to its
// commit mark; the device then keeps new data in the application's folder marked system.
// Whatever undoes the cut update (the same update, a different one, the same on a full
// card), the old application comes back with the device's data and the data it had
// before, and the box says what the card holds.
TEST(CardPowerCut, TheDevicesDataInItsSystemFolderStaysThroughAnUndo) {
  int first = 0, last = 0;
  OnCards(1, [&](Card& card, int) {
    card.PutOld();
    first = card.ChangeOf("MoveFile", kApp + ".pcupdater-new") + 1;
    card.PutOld();
    last = card.ChangeOf("WriteFile", ".pcupdater-swap");  // the commit mark's
  });
  ASSERT_GT(first, 1);
  ASSERT_GT(last, first);
  const std::string kDevice = kApp + "/Maps/Cache/Tile2.dat";
  auto withDevicesData = [&](std::vector<std::string> files) {
    files.push_back(kDevice + "=device");
    std::sort(files.begin(), files.end());
    return Lines(files);
  };
  std::atomic<int> next{first};
  OnCards(kCards, [&](Card& card, int) {
    for (int at = next++; at <= last; at = next++) {
      SCOPED_TRACE("cut before change " + std::to_string(at));
      card.PutOld();
      ASSERT_EQ(card.Copy(Card::CutAt(at)).status, plat::desktop::kPowerCutExitStatus);
      ASSERT_EQ(card.RecordPhase(), Phase::kSwapping);
      PutFile(card.Root() + "/" + kDevice, "device");
      fs::remove_all(card.Dir() + "/saved");
      card.Save();

      Outcome same = card.Copy("");
      EXPECT_EQ(same.status, 0) << same.output;
      EXPECT_EQ(card.Listing(), withDevicesData(Card::New()));

      card.Restore();
      std::string other = card.OtherUpdate({{"Version.txt", "v2"}, {kApp + "/Nav.exe", "v2 program"}});
      Outcome different = card.Copy("", "--unpacked " + other);
      EXPECT_EQ(different.status, 0) << different.output;
      std::string listing = card.Listing();
      for (const std::string& kept :
           {kApp + "/Maps/Cache/Tile.dat=mine\n", kDevice + "=device\n", kApp + "/Nav.exe=v2 program\n"})
        EXPECT_NE(listing.find(kept), std::string::npos) << kept << listing;

      card.Restore();
      Outcome full = card.Copy("DESKTOP_WRITE_LIMIT=E:=0 ");
      EXPECT_EQ(full.status, 1) << full.output;
      EXPECT_EQ(card.Listing(), withDevicesData(Card::Old()));
      EXPECT_NE(full.output.find("it was undone: the card has the software it had before that copy. Nothing else on "
                                 "the SD card was changed."),
                std::string::npos)
          << full.output;
      Outcome good = card.Copy("");
      EXPECT_EQ(good.status, 0) << good.output;
      EXPECT_EQ(card.Listing(), withDevicesData(Card::New()));
    }
  });
}

// An update cut just after its NK.bin took its new copy's name; a different update, which
// does not ship NK.bin, repairs the card and is cut before each of its changes in turn;
// then it runs again on a full card. Whichever way the repairs took each entry of the
// cut update, the trace and the box never call an entry undone that holds the cut
// update's file, nor finished one that does not.
TEST(CardPowerCut, ARepairCutShortClaimsOnlyWhatTheCardHolds) {
  const std::map<std::string, std::string> kOther = {{"Version.txt", "v2"}, {kApp + "/Nav.exe", "v2 program"}};
  int cut = 0, changes = 0;
  OnCards(1, [&](Card& card, int) {
    card.PutOld();
    cut = card.ChangeOf("MoveFile", "NK.bin.pcupdater-new") + 1;
    card.PutOld();
    ASSERT_EQ(card.Copy(Card::CutAt(cut)).status, plat::desktop::kPowerCutExitStatus);
    std::string journal = card.Dir() + "/count.jsonl";
    ASSERT_EQ(card.Copy(Card::CutAt(0), "--journal " + journal + " --unpacked " + card.OtherUpdate(kOther)).status, 0);
    for (auto& e : plat::Journal::ParseFile(journal))
      if (e.kind == "card") changes = static_cast<int>(e.Int("change"));
  });
  ASSERT_GT(cut, 1);
  ASSERT_GT(changes, 10);
  std::atomic<int> next{1};
  OnCards(kCards, [&](Card& card, int) {
    card.PutOld();
    ASSERT_EQ(card.Copy(Card::CutAt(cut)).status, plat::desktop::kPowerCutExitStatus);
    ASSERT_EQ(ReadBytes(card.Root() + "/NK.bin"), "new image");
    card.Save();
    const std::string other = "--unpacked " + card.OtherUpdate(kOther);
    for (int at = next++; at <= changes; at = next++) {
      SCOPED_TRACE("the repair cut before change " + std::to_string(at));
      card.Restore();
      ASSERT_EQ(card.Copy(Card::CutAt(at), other).status, plat::desktop::kPowerCutExitStatus);
      // Still the cut update's record, not one of the repairing update's own copy.
      const std::string record = card.Root() + "/.pcupdater-swap";
      const bool cutUpdatesRecord = fs::exists(record) && ReadBytes(record).find("NK.bin") != std::string::npos;
      std::string journal = card.Dir() + "/full.jsonl";
      fs::remove(journal);
      Outcome full = card.Copy("DESKTOP_WRITE_LIMIT=E:=0 ", "--journal " + journal + " " + other);
      EXPECT_EQ(full.status, 1) << full.output;
      std::string traced = Card::Traced(journal);
      bool anyOfTheCutCopy = false;
      for (auto [entry, file, cutCopys] :
           {std::tuple<std::string, std::string, std::string>{"NK.bin", "NK.bin", "new image"},
            {"Boot.bin", "Boot.bin", "boot"},
            {"Data\\Road.dat", "Data/Road.dat", "roads"}}) {
        std::string path = card.Root() + "/" + file;
        bool holds = fs::exists(path) && ReadBytes(path) == cutCopys;
        anyOfTheCutCopy = anyOfTheCutCopy || holds;
        std::string wrong =
            "the record names E:\\" + entry + ", which this update does not ship: " + (holds ? "undone" : "finished");
        EXPECT_EQ(traced.find(wrong), std::string::npos) << wrong << "\n" << traced;
      }
      if (cutUpdatesRecord && anyOfTheCutCopy)
        EXPECT_EQ(full.output.find("it was undone"), std::string::npos) << full.output;
    }
  });
}

// The whole copy alone, from the files the updater leaves in its temporary folder: its
// progress reads as the wizard shows it, in the words of the language library there.
TEST(CardPowerCut, TheWholeCopyAloneTracesItsProgressInTheUpdatersWords) {
  OnCards(1, [&](Card& card, int) {
    std::string temp = card.Dir() + "/temp";
    fs::create_directories(temp);
    fs::copy_file(UPDATE_ARCHIVE_FILE, temp + "/GPS.zip");
    fs::copy_file(UNZIP_DLL_FILE, temp + "/UNZIP.dll");
    fs::copy_file(LANGUAGE_LIBRARY_FILE, temp + "/Trelis.DLL");
    card.PutOld();
    std::string journal = card.Dir() + "/temp.jsonl";
    Outcome copied = card.Copy("", "--journal " + journal + " --temp " + temp);
    EXPECT_EQ(copied.status, 0) << copied.output;
    std::string traced = Card::Traced(journal);
    EXPECT_NE(traced.find("Please be patient.  This may take a while.\nUnzipping file:  [1 of "), std::string::npos)
        << traced;
  });
}

// ---- One failing call, the run going on ---------------------------------------------------

// Every entry below a host folder with its marks, as the card keeps them, beside its bytes.
std::vector<std::string> FilesWithMarks(const std::string& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string line =
        fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : "=" + ReadBytes(e.path().string()));
    char marks[16] = {};
    ssize_t got = ::getxattr(e.path().c_str(), "user.nav.attributes", marks, sizeof marks - 1);
    if (got > 0 && std::string(marks, got) != "0") line += " [" + std::string(marks, got) + "]";
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The whole copy as the wizard's worker runs it: the archive unpacked in the temporary
// folder, then put on the card. The old card has an application whose folder "Skins" is
// marked system, holding the old application's icon and the device's own picture; the
// update ships NK.bin, a file in a folder the card lacks, the application, and a new icon
// into "Skins". `prefix` is put before every name in the archive ("./" as some tools
// write them).
class WholeCopy {
 public:
  WholeCopy(const std::string& dir, const std::string& prefix) : card_(dir), temp_(dir + "/temp") {
    fs::create_directories(temp_);
    std::vector<unzipfx::Entry> update;
    for (const auto& [name, bytes] : Update()) update.push_back({prefix + name, bytes});
    unzipfx::WriteFile(temp_ + "/GPS.zip", unzipfx::Zip(update));
    fs::copy_file(UNZIP_DLL_FILE, temp_ + "/UNZIP.dll");
    fs::copy_file(LANGUAGE_LIBRARY_FILE, temp_ + "/Trelis.DLL");
  }
  static std::map<std::string, std::string> Update() {
    return {{"NK.bin", "new image"},
            {"Data/Road.dat", "roads"},
            {kApp + "/Nav.exe", "new program"},
            {kApp + "/Skins/ErrorIcon.bmp", "new icon"}};
  }
  void PutOld() const {
    card_.PutOld();
    fs::remove_all(card_.Root() + "/" + kApp);
    PutFile(card_.Root() + "/" + kApp + "/Old.exe", "old");
    PutFile(card_.Root() + "/" + kApp + "/Skins/ErrorIcon.bmp", "old icon");
    PutFile(card_.Root() + "/" + kApp + "/Skins/Mine.bmp", "mine");
    card_.MarkSystem(kApp + "/Skins");
  }
  static std::vector<std::string> Old() {
    return {"Keep.txt=mine",
            "NK.bin=old image",
            kApp + "/",
            kApp + "/Old.exe=old",
            kApp + "/Skins/ [4]",
            kApp + "/Skins/ErrorIcon.bmp=old icon",
            kApp + "/Skins/Mine.bmp=mine"};
  }
  static std::vector<std::string> New() {
    return {"Data/",
            "Data/Road.dat=roads",
            "Keep.txt=mine",
            "NK.bin=new image",
            kApp + "/",
            kApp + "/Nav.exe=new program",
            kApp + "/Skins/ [4]",
            kApp + "/Skins/ErrorIcon.bmp=new icon",
            kApp + "/Skins/Mine.bmp=mine"};
  }
  std::string Listing() const { return Lines(FilesWithMarks(card_.Root())); }
  Outcome Run(const std::string& env, const std::string& journal = "") const {
    return card_.Copy(env, (journal.empty() ? "" : "--journal " + journal + " ") + "--temp " + temp_);
  }
  // How many changes a whole copy makes to the old card.
  int Changes() const {
    PutOld();
    const std::string journal = card_.Dir() + "/count.jsonl";
    fs::remove(journal);
    EXPECT_EQ(Run(Card::CutAt(0), journal).status, 0);
    int changes = 0;
    for (auto& e : plat::Journal::ParseFile(journal))
      if (e.kind == "card") changes = static_cast<int>(e.Int("change"));
    return changes;
  }
  const Card& card() const { return card_; }

 private:
  Card card_;
  std::string temp_;
};

// One call of a whole copy fails with an I/O error, each change of it in turn, and the run
// goes on: its box says what the card holds, which is exactly the old card or exactly the
// new one, marks included. A clean copy after it ends exactly new, the device's file kept.
TEST(CardOneFailure, EachChangeFailingOnceLeavesTheCardAsItsBoxSays) {
  for (const std::string prefix : {"", "./"}) {
    SCOPED_TRACE("names written \"" + prefix + "\"");
    int changes = 0;
    OnCards(1, [&](Card& card, int) { changes = WholeCopy(card.Dir(), prefix).Changes(); });
    ASSERT_GT(changes, 20);
    std::atomic<int> next{1};
    std::atomic<int> copied{0}, untouched{0};
    OnCards(kCards, [&](Card& card, int) {
      WholeCopy copy(card.Dir(), prefix);
      for (int at = next++; at <= changes; at = next++) {
        SCOPED_TRACE("change " + std::to_string(at) + " fails");
        copy.PutOld();
        Outcome failed = copy.Run(FailAt(at));
        if (failed.status == 0) {
          ++copied;
          EXPECT_EQ(copy.Listing(), Lines(WholeCopy::New())) << failed.output;
        } else if (failed.output.find("\n\nNothing on the SD card was changed.") != std::string::npos) {
          ++untouched;
          EXPECT_EQ(copy.Listing(), Lines(WholeCopy::Old())) << failed.output;
        } else if (failed.output.find("\n\nThe new software is on the SD card, but the old software could not be "
                                      "removed from beside it; the next copy removes it.") != std::string::npos) {
          // Exactly the new card, beside it only the old copies and the record that names them.
          std::vector<std::string> besides;
          for (const std::string& line : FilesWithMarks(card.Root()))
            if (line.find(".pcupdater-old") == std::string::npos && line.rfind(".pcupdater-swap", 0) != 0)
              besides.push_back(line);
          EXPECT_EQ(Lines(besides), Lines(WholeCopy::New())) << failed.output;
          EXPECT_TRUE(fs::exists(card.Root() + "/.pcupdater-swap"));
        } else {
          ADD_FAILURE() << "a box that claims neither the old card nor the new one:\n"
                        << failed.output << copy.Listing();
        }
        Outcome clean = copy.Run("");
        EXPECT_EQ(clean.status, 0) << clean.output;
        EXPECT_EQ(copy.Listing(), Lines(WholeCopy::New()));
      }
    });
    EXPECT_GT(copied.load(), 0);
    EXPECT_GT(untouched.load(), changes / 2);
  }
}

// The folders marked system of the old application through an undo, as the device left
// them: the update's file in one goes back to the old application's copy, the device's
// own file stays, a file it added or changed since stays as it is, and a folder it
// removed stays removed. Each through the undo of the same run (its commit mark fails)
// and through the repair of the next run after a cut once the new application had its
// name, the device having used the card in between.
TEST(CardOneFailure, TheOldApplicationComesBackBesideTheDevicesDataAsTheDeviceLeftIt) {
  const std::string skins = kApp + "/Skins/", logs = kApp + "/Logs/";
  const struct {
    const char* what;
    std::function<void(const std::string& root)> device;  // after the cut, on the card
    std::vector<std::string> added, removed;              // to the old card's listing
  } cases[] = {
      {"the update's file in a kept folder", [](const std::string&) {}, {}, {}},
      {"the device's new file",
       [&](const std::string& root) { PutFile(root + "/" + skins + "New.bmp", "device"); },
       {skins + "New.bmp=device"},
       {}},
      {"the device's changed file",
       [&](const std::string& root) { PutFile(root + "/" + skins + "Mine.bmp", "changed"); },
       {skins + "Mine.bmp=changed"},
       {skins + "Mine.bmp=mine"}},
      {"a folder the device removed",
       [&](const std::string& root) { fs::remove_all(root + "/" + logs); },
       {},
       {logs + " [4]", logs + "log.txt=old log"}},
  };
  OnCards(1, [&](Card& card, int) {
    WholeCopy copy(card.Dir(), "");
    auto putOld = [&] {
      copy.PutOld();
      PutFile(card.Root() + "/" + logs + "log.txt", "old log");
      card.MarkSystem(logs);
    };
    auto expectedOld = [&](const std::vector<std::string>& added, const std::vector<std::string>& removed) {
      std::vector<std::string> files = WholeCopy::Old();
      files.push_back(logs + " [4]");
      files.push_back(logs + "log.txt=old log");
      for (const auto& r : removed) files.erase(std::remove(files.begin(), files.end(), r), files.end());
      files.insert(files.end(), added.begin(), added.end());
      std::sort(files.begin(), files.end());
      return Lines(files);
    };
    // The changes of a whole copy: the application folder's name, and the commit mark.
    putOld();
    const std::string journal = card.Dir() + "/count.jsonl";
    fs::remove(journal);
    ASSERT_EQ(copy.Run(Card::CutAt(0), journal).status, 0);
    int named = 0, commit = 0;
    for (auto& e : plat::Journal::ParseFile(journal)) {
      if (e.kind != "card") continue;
      if (e.Str("op") == "MoveFile" && e.Str("path") == "\\E:\\" + kApp + ".pcupdater-new")
        named = static_cast<int>(e.Int("change"));
      if (e.Str("op") == "WriteFile" && e.Str("path") == "\\E:\\.pcupdater-swap")
        commit = static_cast<int>(e.Int("change"));
    }
    ASSERT_GT(named, 0);
    ASSERT_GT(commit, named);

    putOld();
    Outcome same = copy.Run(FailAt(commit));
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.output.find("\n\nNothing on the SD card was changed."), std::string::npos) << same.output;
    EXPECT_EQ(copy.Listing(), expectedOld({}, {}));

    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      putOld();
      ASSERT_EQ(copy.Run(Card::CutAt(named + 1)).status, plat::desktop::kPowerCutExitStatus);
      c.device(card.Root());
      Outcome repair = copy.Run("DESKTOP_WRITE_LIMIT=E:=0 ");
      EXPECT_EQ(repair.status, 1) << repair.output;
      EXPECT_NE(repair.output.find("it was undone: the card has the software it had before that copy."),
                std::string::npos)
          << repair.output;
      EXPECT_EQ(copy.Listing(), expectedOld(c.added, c.removed));
    }
  });
}

// An undo that stops midway: its box names what the card holds and that the next copy
// undoes it first, and the card holds that. First the undo of the application folder stops
// once the folder at the name holds nothing but the device's data folder (its file will
// not go back into the old application); then a write-protected card, cut after the old application was
// set aside and before the new one took its name: no name holds anything of the new copy.
TEST(CardOneFailure, AnUndoThatStopsNamesWhatTheCardHolds) {
  OnCards(1, [&](Card& card, int) {
    WholeCopy copy(card.Dir(), "");
    copy.PutOld();
    const std::string journal = card.Dir() + "/count.jsonl";
    fs::remove(journal);
    ASSERT_EQ(copy.Run(Card::CutAt(0), journal).status, 0);
    int aside = 0, named = 0;
    for (auto& e : plat::Journal::ParseFile(journal)) {
      if (e.kind != "card" || e.Str("op") != "MoveFile") continue;
      if (e.Str("path") == "\\E:\\" + kApp) aside = static_cast<int>(e.Int("change"));
      if (e.Str("path") == "\\E:\\" + kApp + ".pcupdater-new") named = static_cast<int>(e.Int("change"));
    }
    ASSERT_GT(aside, 0);
    ASSERT_EQ(named, aside + 1);
    const std::string stays =
        " The record of that copy stays on the card, so that the next copy undoes it first. Click Next to copy again.";

    // The repair after a cut once the new application had its name, its note in the record
    // that the device's data may now go back into the old application failing (the second
    // write of the record: the first notes that the update is undone to its end).
    copy.PutOld();
    ASSERT_EQ(copy.Run(Card::CutAt(named + 1)).status, plat::desktop::kPowerCutExitStatus);
    fs::remove_all(card.Dir() + "/saved");
    card.Save();
    const std::string repairJournal = card.Dir() + "/repair.jsonl";
    fs::remove(repairJournal);
    ASSERT_EQ(copy.Run(Card::CutAt(0), repairJournal).status, 0);
    int carried = 0, writes = 0;
    for (auto& e : plat::Journal::ParseFile(repairJournal))
      if (e.kind == "card" && e.Str("op") == "WriteFile" && e.Str("path") == "\\E:\\.pcupdater-swap" && ++writes == 2)
        carried = static_cast<int>(e.Int("change"));
    ASSERT_GT(carried, 0);
    card.Restore();
    Outcome stopped = copy.Run(FailAt(carried));
    EXPECT_EQ(stopped.status, 1);
    EXPECT_NE(
        stopped.output.find("could not be undone: the card has the software it had before that copy, but \"" + kApp +
                            "\" holds neither that copy's new software nor the software it had before, only the "
                            "folders the device keeps its data in; what it had there before is set aside beside "
                            "it; the empty folder \"Data\" that copy made stays." +
                            stays),
        std::string::npos)
        << stopped.output;
    std::string listing = copy.Listing();
    for (const std::string& held :
         {std::string("NK.bin=old image\n"), kApp + "/Skins/Mine.bmp=mine\n",
          kApp + ".pcupdater-old/Skins/ErrorIcon.bmp=old icon\n", kApp + ".pcupdater-old/Old.exe=old\n"})
      EXPECT_NE(listing.find(held), std::string::npos) << held << listing;
    EXPECT_EQ(listing.find(kApp + "/Nav.exe"), std::string::npos) << listing;
    Outcome after = copy.Run("");
    EXPECT_EQ(after.status, 0) << after.output;
    EXPECT_EQ(copy.Listing(), Lines(WholeCopy::New()));

    // Write-protected after a cut between the two names.
    copy.PutOld();
    ASSERT_EQ(copy.Run(Card::CutAt(named)).status, plat::desktop::kPowerCutExitStatus);
    updater_test::Writable(card.Root(), false);
    const std::string before = copy.Listing();
    Outcome locked = copy.Run("");
    updater_test::Writable(card.Root(), true);
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(copy.Listing(), before);
    EXPECT_FALSE(fs::exists(card.Root() + "/" + kApp));
    EXPECT_NE(
        locked.output.find("could not be undone: the card has the software it had before that copy, but \"" + kApp +
                           "\" holds neither that copy's new software nor the software it had before; what it "
                           "had there before is set aside beside it, and parts of that copy beside it." +
                           stays),
        std::string::npos)
        << locked.output;
    EXPECT_EQ(locked.output.find("parts of that copy's new software"), std::string::npos) << locked.output;
  });
}


// ---- The undo by what the update ships and what the device did ----------------------------

// An old card of files ("/" between names, a name ending with "/" a folder) and the
// folders marked system on it, the application's names below kApp.
struct OldCard {
  std::map<std::string, std::string> files;
  std::vector<std::string> marked;
  void Put(const Card& card) const {
    fs::remove_all(card.Root());
    fs::create_directories(card.Root());
    for (const auto& [name, bytes] : files)
      if (name.back() == '/')
        fs::create_directories(card.Root() + "/" + name);
      else
        PutFile(card.Root() + "/" + name, bytes);
    for (const std::string& folder : marked) card.MarkSystem(folder);
  }
};

// The changes of a whole copy of `update` at which the application folder takes its name,
// and at which the commit mark is written.
std::pair<int, int> NamedAndCommit(const Card& card, const OldCard& old, const std::string& update) {
  old.Put(card);
  const std::string journal = card.Dir() + "/count.jsonl";
  fs::remove(journal);
  EXPECT_EQ(card.Copy(Card::CutAt(0), "--journal " + journal + " --unpacked " + update).status, 0);
  int named = 0, commit = 0, records = 0;
  for (auto& e : plat::Journal::ParseFile(journal)) {
    if (e.kind != "card") continue;
    if (e.Str("op") == "MoveFile" && e.Str("path") == "\\E:\\" + kApp + ".pcupdater-new")
      named = static_cast<int>(e.Int("change"));
    if (e.Str("op") == "WriteFile" && e.Str("path") == "\\E:\\.pcupdater-swap" && ++records == 3)
      commit = static_cast<int>(e.Int("change"));
  }
  return {named, commit};
}

// Each shape the undo once took apart by the shapes of what it found, cut at every change
// from the application folder's name to the commit mark and the device acting before the
// repair, and one failing call at the commit mark: every path the update ships is exactly
// old again, the device's files are kept, and nothing is followed through a link.
TEST(CardUndoShapes, EachEndsWithTheUpdatesPathsOldAndTheDevicesFilesKept) {
  const std::string maps = kApp + "/Maps/", data = kApp + "/Data/";
  const struct {
    const char* what;
    OldCard old;
    std::map<std::string, std::string> update;
    std::function<void(const Card&)> device;  // at the name after the cut
    std::vector<std::string> added;           // to the old card's listing after the repair
  } shapes[] = {
      {"a file of the update over the device's folder, and its folder over the device's file",
       {{{"NK.bin", "old image"},
         {kApp + "/Nav.exe", "old program"},
         {maps + "Saved/route.gpx", "my route"},
         {maps + "Saved/Deep/trip.gpx", "my trip"},
         {maps + "home.fav", "my home"}},
        {maps}},
       {{"NK.bin", "new image"},
        {kApp + "/Nav.exe", "new program"},
        {kApp + "/Maps/Saved", "new saved"},
        {kApp + "/Maps/home.fav/x.dat", "new x"}},
       [](const Card&) {},
       {}},
      {"a link at the name to a folder outside the application",
       {{{"NK.bin", "old image"}, {kApp + "/Nav.exe", "old program"}, {"Music/song.mp3", "song"}}, {}},
       {{"NK.bin", "new image"}, {kApp + "/Nav.exe", "new program"}},
       [](const Card& card) { fs::create_directory_symlink("../Music", card.Root() + "/" + kApp + "/Link"); },
       {}},
      {"a link among the device's files to a file outside the application",
       {{{"NK.bin", "old image"},
         {kApp + "/Nav.exe", "old program"},
         {maps + "route.gpx", "my route"},
         {"Music/song.mp3", "song"}},
        {maps}},
       {{"NK.bin", "new image"}, {kApp + "/Nav.exe", "new program"}},
       [](const Card& card) {
         fs::create_symlink("../../Music/song.mp3", card.Root() + "/" + kApp + "/Maps/song.lnk");
       },
       {}},
      {"a link at the name that points nowhere",
       {{{"NK.bin", "old image"}, {kApp + "/Nav.exe", "old program"}}, {}},
       {{"NK.bin", "new image"}, {kApp + "/Nav.exe", "new program"}},
       [](const Card& card) { fs::create_symlink("../Gone", card.Root() + "/" + kApp + "/Link"); },
       {}},
      {"the folder of the update's files marked by the device since",
       {{{"NK.bin", "old image"},
         {kApp + "/Nav.exe", "old program"},
         {data + "engine.bin", "old engine"},
         {data + "User/u.dat", "mine"}},
        {data + "User"}},
       {{"NK.bin", "new image"},
        {kApp + "/Nav.exe", "new program"},
        {kApp + "/Data/engine.bin", "new engine"},
        {kApp + "/Data/extra.bin", "new extra"}},
       [&](const Card& card) { card.MarkSystem(data); },
       {data + " [4]"}},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    OnCards(1, [&](Card& card, int) {
      const std::string update = card.OtherUpdate(shape.update);
      const auto [named, commit] = NamedAndCommit(card, shape.old, update);
      ASSERT_GT(named, 0);
      ASSERT_GT(commit, named);
      shape.old.Put(card);
      const std::string old = Lines(FilesWithMarks(card.Root()));

      shape.old.Put(card);
      Outcome failed = card.Copy(FailAt(commit), "--unpacked " + update);
      EXPECT_EQ(failed.status, 1);
      EXPECT_NE(failed.output.find("\n\nNothing on the SD card was changed."), std::string::npos) << failed.output;
      EXPECT_EQ(Lines(FilesWithMarks(card.Root())), old);

      std::vector<std::string> after = FilesWithMarks(card.Root());
      for (const std::string& line : shape.added) {
        after.erase(std::remove(after.begin(), after.end(), line.substr(0, line.find(' '))), after.end());
        after.push_back(line);
      }
      std::sort(after.begin(), after.end());
      for (int cut = named + 1; cut <= commit; ++cut) {
        SCOPED_TRACE("cut before change " + std::to_string(cut));
        shape.old.Put(card);
        ASSERT_EQ(card.Copy(Card::CutAt(cut), "--unpacked " + update).status, plat::desktop::kPowerCutExitStatus);
        shape.device(card);
        Outcome repair = card.Copy("DESKTOP_WRITE_LIMIT=E:=0 ", "--unpacked " + update);
        EXPECT_EQ(repair.status, 1);
        EXPECT_NE(repair.output.find("it was undone: the card has the software it had before that copy."),
                  std::string::npos)
            << repair.output;
        EXPECT_EQ(Lines(FilesWithMarks(card.Root())), Lines(after));
      }
    });
  }
}

// A folder of the device's below a path the update ships as a file is not carried: the
// copy succeeds, every time, and the file stands in its place.
TEST(CardUndoShapes, TheDevicesFolderBelowAFileOfTheUpdateIsNotCarried) {
  OnCards(1, [&](Card& card, int) {
    const OldCard old{{{kApp + "/Nav.exe", "old program"}, {kApp + "/Skins/Saved/r.gpx", "my route"}},
                      {kApp + "/Skins/Saved"}};
    const std::string update = card.OtherUpdate({{kApp + "/Nav.exe", "new program"}, {kApp + "/Skins", "new skin"}});
    for (int run = 0; run < 2; ++run) {
      old.Put(card);
      Outcome copied = card.Copy("", "--unpacked " + update);
      EXPECT_EQ(copied.status, 0) << copied.output;
      EXPECT_EQ(card.Listing(), Lines({kApp + "/", kApp + "/Nav.exe=new program", kApp + "/Skins=new skin"}));
    }
  });
}

// A repair that undoes the update is cut just after it removed NK.bin's new copy; then the
// device makes its folder where the old application has a file. The next repair cannot
// finish the update any more: it undoes it to its end, NK.bin old again, and keeps the
// device's folder beside the old file, its box saying where.
TEST(CardUndoShapes, AnUndoBegunGoesToItsEndAndKeepsTheDevicesDataApart) {
  OnCards(1, [&](Card& card, int) {
    const OldCard old{{{"NK.bin", "old image"}, {kApp + "/Nav.exe", "old program"}, {kApp + "/Voices", "old voices"}}, {}};
    const std::string update = card.OtherUpdate({{"NK.bin", "new image"}, {kApp + "/Nav.exe", "new program"}});
    const auto [named, commit] = NamedAndCommit(card, old, update);
    ASSERT_GT(commit, named);
    old.Put(card);
    ASSERT_EQ(card.Copy(Card::CutAt(commit), "--unpacked " + update).status, plat::desktop::kPowerCutExitStatus);
    card.Save();
    const std::string journal = card.Dir() + "/repair.jsonl";
    fs::remove(journal);
    ASSERT_EQ(card.Copy(Card::CutAt(0), "--journal " + journal + " --repair " + update).status, 0);
    int dropped = 0;
    for (auto& e : plat::Journal::ParseFile(journal))
      if (e.kind == "card" && e.Str("op") == "DeleteFile" && e.Str("path") == "\\E:\\NK.bin")
        dropped = static_cast<int>(e.Int("change"));
    ASSERT_GT(dropped, 0);
    card.Restore();
    ASSERT_EQ(card.Copy(Card::CutAt(dropped + 1), "--repair " + update).status, plat::desktop::kPowerCutExitStatus);
    ASSERT_FALSE(fs::exists(card.Root() + "/NK.bin"));
    fs::remove(card.Root() + "/" + kApp + "/Voices");
    PutFile(card.Root() + "/" + kApp + "/Voices/Mine.dat", "my voice");
    card.MarkSystem(kApp + "/Voices");

    Outcome repair = card.Copy("DESKTOP_WRITE_LIMIT=E:=0 ", "--unpacked " + update);
    EXPECT_EQ(repair.status, 1);
    EXPECT_NE(repair.output.find("it was undone: the card has the software it had before that copy."),
              std::string::npos)
        << repair.output;
    EXPECT_NE(repair.output.find("The device's data that could not go back in its place is kept under another name: \"" +
                                 kApp + "\\Voices.pcupdater-device\"."),
              std::string::npos)
        << repair.output;
    std::vector<std::string> expected = {"NK.bin=old image",
                                         kApp + "/",
                                         kApp + "/Nav.exe=old program",
                                         kApp + "/Voices=old voices",
                                         kApp + "/Voices.pcupdater-device/ [4]",
                                         kApp + "/Voices.pcupdater-device/Mine.dat=my voice"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Lines(FilesWithMarks(card.Root())), Lines(expected));
    // The run after it copies the update, the device's folder kept apart carried with it
    // as the device's.
    Outcome copied = card.Copy("", "--unpacked " + update);
    EXPECT_EQ(copied.status, 0) << copied.output;
    EXPECT_EQ(Lines(FilesWithMarks(card.Root())),
              Lines({"NK.bin=new image", kApp + "/", kApp + "/Nav.exe=new program",
                     kApp + "/Voices.pcupdater-device/ [4]", kApp + "/Voices.pcupdater-device/Mine.dat=my voice"}));
  });
}

}  // namespace
