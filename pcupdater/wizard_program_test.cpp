// The update wizard as a person walks it, through the runner, with a plain folder as the
// device's card E: and the storage it sits on described by fixture trees: the steps and
// their looks, the search for the card and its room, the copy and its failures.
#include <sys/xattr.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <tuple>

#include "desktop/desktop.h"
#include "program_test_support.h"
#include "testing/held_key.h"
// Last: Xlib's names would clash with the headers above.
#include <X11/keysym.h>

namespace {

using namespace updater_test;

const std::string kApp = "{BDB23F4C-AF46-4148-8BEA-39989953A2FE}";
const char kCaption[] = "RVN 750 Firmware Updater, North America release - V01.10U";
const char kNext[] = "tap 523 410\n";
const char kBack[] = "tap 432 410\n";
const char kWalkToSearch[] = "answer IDYES\nidle\ntap 523 410\ntap 523 410\ntap 523 410\ntap 523 410\nidle\n";

// ---- Reading the screen --------------------------------------------------------------------
struct Box {
  int x, y, w, h;
};
// Dialog units of the wizard's template in pixels: x * 25 / 16, y * 16 / 11.
Box StepLabel(int step) { return {11, (24 + 16 * step) * 16 / 11, 184, 14}; }
const Box kBackButton{391, 401, 84, 20};
const Box kNextButton{482, 401, 84, 20};
const Box kCancelButton{575, 401, 84, 20};
const Box kPicture{197, 138, 460, 260};

// Pixels of black text; disabled text is grey and has none.
int Ink(const Shot& s, Box b) {
  int n = 0;
  for (int y = b.y; y < b.y + b.h; ++y)
    for (int x = b.x; x < b.x + b.w; ++x) {
      Rgb p = s.At(x, y);
      n += p.r + p.g + p.b < 150;
    }
  return n;
}
// The dialog's face, from its bottom-left corner where nothing is drawn.
Rgb Face(const Shot& s) { return s.At(2, s.height - 2); }
// Pixels that are not the dialog's face.
int Marks(const Shot& s, Box b) {
  Rgb face = Face(s);
  int n = 0;
  for (int y = b.y; y < b.y + b.h; ++y)
    for (int x = b.x; x < b.x + b.w; ++x) {
      Rgb p = s.At(x, y);
      n += std::abs(p.r - face.r) + std::abs(p.g - face.g) + std::abs(p.b - face.b) > 30;
    }
  return n;
}
std::vector<unsigned char> Pixels(const Shot& s, Box b) {
  std::vector<unsigned char> out;
  for (int y = b.y; y < b.y + b.h; ++y)
    for (int x = b.x; x < b.x + b.w; ++x) {
      Rgb p = s.At(x, y);
      out.insert(out.end(), {static_cast<unsigned char>(p.r), static_cast<unsigned char>(p.g),
                             static_cast<unsigned char>(p.b)});
    }
  return out;
}
// A button's caption, inside its frame, is black when it is enabled.
bool Enabled(const Shot& s, Box button) {
  return Ink(s, {button.x + 4, button.y + 4, button.w - 8, button.h - 8}) > 0;
}
// Everything above the buttons (whose focus marks follow the clicks).
const Box kAboveButtons{0, 0, 670, 398};
// The step picture's light backdrop fills the control's top left.
bool ShowsPicture(const Shot& s) {
  Rgb p = s.At(kPicture.x + 3, kPicture.y + 3);
  return p.r > 200 && p.g > 200 && p.b > 200;
}

// ---- The card ------------------------------------------------------------------------------
// "path size" lines of every file below a folder, sorted: the listings a person reads.
std::string Listing(const std::string& root) {
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      lines.push_back(fs::relative(e.path(), root).string() + " " + std::to_string(e.file_size()));
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

class WizardProgram : public UpdaterProgram {
 protected:
  void SetUp() override {
    UpdaterProgram::SetUp();
    // The card's earlier install: a read-only and a hidden file, a subfolder; besides it
    // files of the user's own.
    std::string app = dir_ + "/card/" + kApp;
    fs::create_directories(app + "/Maps");
    std::ofstream(app + "/Old.dll") << "old library";
    fs::permissions(app + "/Old.dll", fs::perms::owner_read | fs::perms::group_read);
    std::ofstream(app + "/.Cache.dat") << "hidden";
    std::ofstream(app + "/Maps/Old.dat") << "old map";
    fs::create_directories(dir_ + "/card/Music");
    std::ofstream(dir_ + "/card/Music/song.mp3") << "la la";
    std::ofstream(dir_ + "/card/Keep.txt") << "mine";
    // The card is the device's first partition (8:17 of the fixture's USB disk).
    std::ofstream(dir_ + "/mountinfo") << "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                       << "30 22 8:2 / /home rw - ext4 /dev/sda2 rw\n"
                                       << "40 22 8:17 / " << dir_ << "/card rw - vfat /dev/sdb1 rw\n";
    Storage(PCUPDATER_STORAGE_SYS, 128000000);
  }

  void Storage(const std::string& sys, unsigned long long freeBytes) {
    env_ = "DESKTOP_SYS=" + sys + " DESKTOP_MOUNTINFO=" + dir_ + "/mountinfo DESKTOP_FREE_SPACE=E:=" +
           std::to_string(freeBytes) + " ";
  }

  // The wizard's traces of the steps it showed: "step N: title\ninstruction".
  std::vector<std::string> Traces(const std::string& name, const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& e : Entries(name, "trace"))
      if (e.Str("text").rfind(prefix, 0) == 0) out.push_back(e.Str("text").substr(prefix.size()));
    return out;
  }
  std::vector<std::string> Steps(const std::string& name) const { return Traces(name, "UpdateWizard: step "); }
  std::string LastStep(const std::string& name) const {
    auto steps = Steps(name);
    return steps.empty() ? std::string() : steps.back();
  }
  int Count(const std::string& name, const std::string& text) const {
    auto all = Traces(name, "CopyWorker: ");
    return static_cast<int>(std::count(all.begin(), all.end(), text));
  }
  std::vector<std::string> Boxes(const std::string& name) const {
    std::vector<std::string> out;
    for (auto& e : Entries(name, "msgbox")) out.push_back(e.Str("text"));
    return out;
  }
  Shot ShotOf(const std::string& name) const { return ReadShot(dir_ + "/shots/" + name + ".png"); }
  void Keep(const std::string& shot, const std::string& as) const {
    fs::copy_file(dir_ + "/shots/" + shot + ".png", plat::testing::OutputDir() + "/" + as + ".png",
                  fs::copy_options::overwrite_existing);
  }
  void RunOk(const std::string& name, const std::string& script, const std::string& program = PCUPDATER_PROGRAM) {
    ASSERT_EQ(Run(name, script, program), 0) << ReadBytes(dir_ + "/" + name + ".err");
  }
};

TEST_F(WizardProgram, TheFirstScreenWelcomesWithItsPictureAndOnlyNextAndCancel) {
  RunOk("first", "answer IDYES\nidle\nshot first\nquit\n");
  auto windows = Entries("first", "window");
  ASSERT_TRUE(std::any_of(windows.begin(), windows.end(), [](auto& e) { return e.Str("title") == kCaption; }));
  EXPECT_EQ(LastStep("first"),
            "0: Welcome to the RVN 750 firmware update application!\nBefore you begin updating, please gather the "
            "following items:\n\n1. RVN 750 device\n2. SD memory card with at least 128 MB\n3. USB cable (included in "
            "product packaging)\n\nWhen you're ready to continue, click Next\n");
  Shot s = ShotOf("first");
  EXPECT_GT(Ink(s, StepLabel(0)), 0);
  for (int step = 1; step < 11; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(Ink(s, StepLabel(step)), 0);  // disabled: grey
    EXPECT_GT(Marks(s, StepLabel(step)), 0);
  }
  EXPECT_FALSE(Enabled(s, kBackButton));
  EXPECT_TRUE(Enabled(s, kNextButton));
  EXPECT_TRUE(Enabled(s, kCancelButton));
  // The 413 x 245 picture at the control's top left; the rest of the control is the
  // dialog's face.
  EXPECT_TRUE(ShowsPicture(s));
  Rgb margin = s.At(kPicture.x + 440, kPicture.y + 130), face = Face(s);
  EXPECT_EQ(std::tie(margin.r, margin.g, margin.b), std::tie(face.r, face.g, face.b));
}

// Every step in turn, with the copy at step 5 and Back from the last: one picture per step.
TEST_F(WizardProgram, WalkingEveryStepMarksTheLabelsAndEndsWithFinish) {
  std::string script = "answer IDYES\nidle\nshot step0\n";
  for (int step = 1; step <= 10; ++step) script += std::string(kNext) + "idle\nshot step" + std::to_string(step) + "\n";
  script += std::string(kBack) + "idle\nshot back9\nquit\n";
  RunOk("walk", script, PCUPDATER_PROGRESS_PROGRAM);
  std::vector<Shot> shots;
  for (int step = 0; step <= 10; ++step) {
    shots.push_back(ShotOf("step" + std::to_string(step)));
    Keep("step" + std::to_string(step), "pcupdater_step" + std::string(step < 10 ? "0" : "") + std::to_string(step));
  }
  // A label is grey ahead of its step, bold at it and italic once passed: three looks,
  // the bold one the heaviest, and the passed one the same wherever the walk is.
  for (int label = 0; label < 11; ++label) {
    SCOPED_TRACE("label " + std::to_string(label));
    Box box = StepLabel(label);
    const Shot& current = shots[label];
    EXPECT_GT(Ink(current, box), 0);
    if (label > 0) {
      EXPECT_EQ(Ink(shots[label - 1], box), 0);
    }
    if (label < 10) {
      const Shot& passed = shots[label + 1];
      EXPECT_GT(Ink(passed, box), 0);
      EXPECT_GT(Ink(current, box), Ink(passed, box));
      EXPECT_NE(Pixels(current, box), Pixels(passed, box));
      EXPECT_EQ(Pixels(passed, box), Pixels(shots[10], box));
    }
  }
  // Pictures on every step but the copy and the end; Back everywhere but the start.
  for (int step = 0; step <= 10; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    EXPECT_EQ(ShowsPicture(shots[step]), step != 5 && step != 10);
    EXPECT_EQ(Enabled(shots[step], kBackButton), step != 0);
    EXPECT_EQ(Enabled(shots[step], kNextButton), step != 10);
  }
  // The last step: Cancel has become Finish; Back gives Cancel back and the step as it was.
  EXPECT_NE(Pixels(shots[9], kCancelButton), Pixels(shots[10], kCancelButton));
  Shot back = ShotOf("back9");
  EXPECT_EQ(Pixels(back, kAboveButtons), Pixels(shots[9], kAboveButtons));
  EXPECT_EQ(Pixels(back, kCancelButton), Pixels(shots[9], kCancelButton));
  auto steps = Steps("walk");
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[steps.size() - 2], "10: Software update complete!\nEnjoy your GPS device\n\nClick Finish to close the application\n");
  EXPECT_EQ(steps.back().substr(0, 51), "9: While still in service mode, restart the device\n");
}

// Rows [first, last] of the lowest line of text between the title and the picture.
std::pair<int, int> LastTextLine(const Shot& s) {
  auto inked = [&](int y) { return Ink(s, {kPicture.x, y, kPicture.w, 1}) > 0; };
  int last = kPicture.y - 1;
  while (last > 24 && !inked(last)) --last;
  int first = last;
  while (first > 24 && inked(first - 1)) --first;
  return {first, last};
}

// Every step's whole instruction shows above its picture: each ends with the same line,
// "When you're ready to continue, click Next", and none is cut short by its box.
TEST_F(WizardProgram, EveryInstructionIsWholeAboveItsPicture) {
  std::string script = "answer IDYES\nidle\nshot step0\n";
  for (int step = 1; step <= 9; ++step) script += std::string(kNext) + "idle\nshot step" + std::to_string(step) + "\n";
  RunOk("read", script + "quit\n", PCUPDATER_PROGRESS_PROGRAM);
  auto steps = Steps("read");
  Shot first = ShotOf("step0");
  auto [top, bottom] = LastTextLine(first);
  ASSERT_GT(bottom - top, 5);
  Box line{kPicture.x, top, kPicture.w, bottom - top + 1};
  for (int step = 0; step <= 9; ++step) {
    if (step == 5) continue;  // the copy step: two short lines, no picture
    SCOPED_TRACE("step " + std::to_string(step));
    Shot s = ShotOf("step" + std::to_string(step));
    ASSERT_TRUE(ShowsPicture(s));
    auto [from, to] = LastTextLine(s);
    EXPECT_LT(to, kPicture.y - 2);
    line.y = from;
    EXPECT_EQ(Pixels(s, line), Pixels(first, {kPicture.x, top, kPicture.w, bottom - top + 1}));
  }
  for (const auto& step : steps)
    if (step.rfind("5: ", 0) != 0) {
      EXPECT_NE(step.find("When you're ready to continue, click Next"), std::string::npos) << step;
    }
}

// Back from "No GPS device detected" finds the step as it was, and Next searches again.
TEST_F(WizardProgram, NoDeviceKeepsNextOffUntilBackAndAnotherSearch) {
  fs::create_directories(dir_ + "/nodisks/block");
  Storage(dir_ + "/nodisks", 128000000);
  RunOk("none", std::string(kWalkToSearch) + "shot step4\n" + kNext + "idle\nshot none\n" + kBack +
                    "idle\nshot back\n" + kNext + "idle\nquit\n");
  auto steps = Steps("none");
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps[steps.size() - 3], "5: No GPS device detected\nClick Back to repeat the previous step\n");
  EXPECT_EQ(steps.back(), steps[steps.size() - 3]);  // the second search
  Shot none = ShotOf("none"), before = ShotOf("step4"), back = ShotOf("back");
  EXPECT_FALSE(Enabled(none, kNextButton));
  EXPECT_TRUE(Enabled(none, kBackButton));
  EXPECT_FALSE(ShowsPicture(none));
  EXPECT_GT(Ink(none, StepLabel(5)), Ink(none, StepLabel(4)));  // 5 bold, 4 italic
  EXPECT_EQ(Ink(none, StepLabel(6)), 0);
  // Back: label 5 grey and plain again, label 4 bold, Next on, the picture back.
  EXPECT_EQ(Pixels(back, kAboveButtons), Pixels(before, kAboveButtons));
  EXPECT_TRUE(Enabled(back, kNextButton));
}

TEST_F(WizardProgram, TheCardNeedsAHundredMillionBytesFree) {
  const struct {
    unsigned long long freeBytes;
    const char* step;
    bool next;
  } cases[] = {
      {100000000, "5: GPS Device found!\nClick Next to begin copying the new software to the GPS device\n", true},
      {99999999,
       "5: Not enough free space on SD card!\nPlease check that there is a SD memory card inserted into the RVN 750 "
       "and that the card has at least 128 MB of free space.\n\nClick Back to check free space again\n",
       false},
  };
  for (const auto& c : cases) {
    std::string name = "free" + std::to_string(c.freeBytes);
    SCOPED_TRACE(name);
    Storage(PCUPDATER_STORAGE_SYS, c.freeBytes);
    RunOk(name, std::string(kWalkToSearch) + kNext + "idle\nshot " + name + "\nquit\n");
    EXPECT_EQ(LastStep(name), c.step);
    Shot s = ShotOf(name);
    EXPECT_EQ(Enabled(s, kNextButton), c.next);
    EXPECT_TRUE(Enabled(s, kBackButton));
    Keep(name, "pcupdater_" + name);
  }
}

TEST_F(WizardProgram, ACopyReplacesTheApplicationFolderAndLeavesTheRestOfTheCard) {
  std::string before = Listing(dir_ + "/card");
  RunOk("copy", std::string(kWalkToSearch) + kNext + "idle\n" + kNext + "idle\nshot copied\nquit\n",
        PCUPDATER_PROGRESS_PROGRAM);
  std::string after = Listing(dir_ + "/card");
  std::ofstream(plat::testing::OutputDir() + "/pcupdater_card_before.txt") << before;
  std::ofstream(plat::testing::OutputDir() + "/pcupdater_card_after.txt") << after;

  EXPECT_EQ(Count("copy", "Please be patient.  This may take a while.\nUnzipping file:  [3 of 120] 17.25 KB\n"), 1);
  EXPECT_EQ(Count("copy", "copied\n"), 1);
  EXPECT_EQ(Boxes("copy").size(), 1u);  // the confirmation only
  EXPECT_EQ(LastStep("copy").substr(0, 47), "6: Safely Remove the RVN 750 from your computer");
  Shot s = ShotOf("copied");
  EXPECT_TRUE(ShowsPicture(s));
  EXPECT_TRUE(Enabled(s, kNextButton));
  EXPECT_TRUE(Enabled(s, kBackButton));

  // The archive's root files, the old image replaced; the user's files as they were.
  std::string card = dir_ + "/card/";
  EXPECT_EQ(fs::file_size(card + "NK.bin"), 20000u);
  EXPECT_EQ(fs::file_size(card + "Boot.bin"), 4096u);
  EXPECT_EQ(ReadBytes(card + "Version.txt"), "RVN-750 North America V01.10U\r\n");
  EXPECT_EQ(ReadBytes(card + "Keep.txt"), "mine");
  EXPECT_EQ(ReadBytes(card + "Music/song.mp3"), "la la");
  // The application folder holds exactly the archive's files.
  std::set<std::string> app;
  for (const auto& e : fs::recursive_directory_iterator(card + kApp))
    if (e.is_regular_file()) app.insert(fs::relative(e.path(), card + kApp).string());
  EXPECT_EQ(app.size(), 117u);
  EXPECT_TRUE(app.count("Navigation.exe"));
  EXPECT_TRUE(app.count("Maps/Tile116.dat"));
  EXPECT_FALSE(app.count("Old.dll") || app.count(".Cache.dat") || app.count("Maps/Old.dat"));
  EXPECT_EQ(fs::file_size(card + kApp + "/Navigation.exe"), 17664u);
  // Nothing is left in the extraction folder.
  EXPECT_TRUE(fs::is_directory(temp_ + "/PND_firmware"));
  EXPECT_EQ(Listing(temp_ + "/PND_firmware"), "");
}

// A failed copy says what happened and that the card is as it was, and stays at the copy
// step, ready to try again; the card's listing and bytes are those of before.
TEST_F(WizardProgram, AFailedCopyLeavesTheCardAsItWasAndSaysWhy) {
  std::string card = dir_ + "/card", elsewhere = dir_ + "/elsewhere";
  const char kUnchanged[] = "\n\nNothing on the SD card was changed. Click Next to copy again.";
  const struct {
    const char* what;
    const char* program;
    std::function<void()> before;
    std::string env;
    std::string message;
  } cases[] = {
      // The search sees room enough; the card fills up all the same.
      {"no_room", PCUPDATER_PROGRESS_PROGRAM, [] {}, "DESKTOP_WRITE_LIMIT=E:=12288 ",
       std::string("There is not enough room on the SD card for the new software: it needs 0.1 MB free.") +
           kUnchanged},
      {"read_only", PCUPDATER_PROGRESS_PROGRAM, [&] { Writable(card, false); }, "",
       std::string("The SD card is write-protected: the new software cannot be copied to it.") + kUnchanged},
      {"in_the_way", PCUPDATER_PROGRESS_PROGRAM,
       [&] {
         fs::create_directories(card + "/Version.txt");
         std::ofstream(card + "/Version.txt/inside.txt") << "in the way";
       },
       "",
       std::string("\"Version.txt\" on the SD card is in the way of the new software: a folder stands where a "
                   "file goes, or a file where a folder goes.") +
           kUnchanged},
      {"link", PCUPDATER_PROGRESS_PROGRAM,
       [&] {
         fs::create_directories(elsewhere);
         std::ofstream(elsewhere + "/Mine.txt") << "not the card's";
         fs::remove_all(card + "/" + kApp);
         fs::create_directory_symlink(elsewhere, card + "/" + kApp);
       },
       "",
       "\"" + kApp + "\" on the SD card cannot be opened; it may be a link to a place outside the card." +
           kUnchanged},
      {"empty", PCUPDATER_EMPTY_PROGRAM, [] {}, "", "Error extracting files to the PND"},
      {"bad_crc", PCUPDATER_BAD_CRC_PROGRAM, [] {}, "", "Error extracting files to the PND"},
  };
  std::string storage = env_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    auto before = Tree(card);
    auto outside = fs::exists(elsewhere) ? Tree(elsewhere) : decltype(before){};
    env_ = storage + c.env;
    RunOk(c.what, std::string(kWalkToSearch) + kNext + "idle\n" + kNext + "idle\nshot " + c.what + "\nquit\n",
          c.program);
    Writable(card, true);
    EXPECT_EQ(Tree(card), before);
    if (fs::exists(elsewhere)) {
      EXPECT_EQ(Tree(elsewhere), outside);
    }
    auto boxes = Boxes(c.what);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], c.message);
    EXPECT_EQ(LastStep(c.what),
              "5: GPS Device found!\nClick Next to begin copying the new software to the GPS device\n");
    Shot s = ShotOf(c.what);
    EXPECT_TRUE(Enabled(s, kNextButton));
    EXPECT_TRUE(Enabled(s, kBackButton));
    EXPECT_EQ(Ink(s, StepLabel(6)), 0);  // never reached
    Keep(c.what, std::string("pcupdater_failed_") + c.what);
  }
}

// The updater cut short by a power cut just after it set the old application folder
// aside: the card has no application. The next run, on a card that has filled up since,
// first puts the old software back and its box says so; the one after updates the card.
TEST_F(WizardProgram, ACopyCutShortIsUndoneByTheNextRunAndItsBoxSaysSo) {
  std::string card = dir_ + "/card", saved = dir_ + "/saved";
  fs::copy(card, saved, fs::copy_options::recursive);
  auto before = Tree(card);
  std::string storage = env_;
  std::string copy = std::string(kWalkToSearch) + kNext + "idle\n";
  // A run that numbers its changes to the card: which one sets the application aside.
  env_ = storage + "DESKTOP_POWER_CUT=E:=0 ";
  RunOk("count", copy + kNext + "idle\nquit\n", PCUPDATER_PROGRESS_PROGRAM);
  int aside = 0;
  for (auto& e : Entries("count", "card"))
    if (e.Str("op") == "MoveFile" && e.Str("path") == "\\E:\\" + kApp) aside = static_cast<int>(e.Int("change"));
  ASSERT_GT(aside, 0);
  fs::remove_all(card);
  fs::copy(saved, card, fs::copy_options::recursive);

  env_ = storage + "DESKTOP_POWER_CUT=E:=" + std::to_string(aside + 1) + " ";
  EXPECT_EQ(Run("cut", copy + kNext + "idle\nquit\n", PCUPDATER_PROGRESS_PROGRAM), plat::desktop::kPowerCutExitStatus);
  EXPECT_FALSE(fs::exists(card + "/" + kApp));
  EXPECT_TRUE(fs::exists(card + "/" + kApp + ".pcupdater-old"));

  env_ = storage + "DESKTOP_WRITE_LIMIT=E:=0 ";
  RunOk("full", copy + "answer hold\n" + kNext + "idle\nshot full\nanswer IDOK\nidle\nquit\n",
        PCUPDATER_PROGRESS_PROGRAM);
  EXPECT_EQ(Tree(card), before);
  auto boxes = Boxes("full");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1],
            "There is not enough room on the SD card for the new software: it needs 0.1 MB free.\n\nAn earlier copy "
            "to the SD card had been cut short; it was undone: the card has the software it had before that copy. "
            "Nothing else on the SD card was changed. Click Next to copy again.");
  Keep("full", "pcupdater_failed_after_cut");

  env_ = storage;
  RunOk("again", copy + kNext + "idle\nquit\n", PCUPDATER_PROGRESS_PROGRAM);
  EXPECT_EQ(Count("again", "copied\n"), 1);
  EXPECT_EQ(ReadBytes(card + "/" + kApp + "/Navigation.exe").size(), 17664u);
  EXPECT_FALSE(fs::exists(card + "/" + kApp + "/Old.dll"));
  for (const auto& e : fs::directory_iterator(card))
    EXPECT_EQ(e.path().filename().string().find(".pcupdater"), std::string::npos) << e.path();
}

// The updater cut short once the new application had its name; the next run's undo cut
// short in turn; then the device made its own folder where the old application has a
// file. The run after that cannot finish the update any more: it undoes it to its end,
// keeps the device's folder beside the old file, and updates the card; a box tells where
// the device's data went, as nothing else on screen would.
TEST_F(WizardProgram, ACopyThatKeptTheDevicesDataApartSaysWhereInABox) {
  const std::string card = dir_ + "/card", saved = dir_ + "/saved", cut = dir_ + "/cut";
  fs::copy(card, saved, fs::copy_options::recursive);
  auto restore = [&](const std::string& from) {
    fs::remove_all(card);
    fs::copy(from, card, fs::copy_options::recursive);
  };
  const std::string storage = env_;
  const std::string copy = std::string(kWalkToSearch) + kNext + "idle\n";
  // Which change of a whole copy gives the new application its name, then which one of the
  // repair after a cut just past it removes the first entry.
  auto change = [&](const std::string& name, const std::string& op, const std::string& path) {
    for (auto& e : Entries(name, "card"))
      if (e.Str("op") == op && (path.empty() || e.Str("path") == path)) return static_cast<int>(e.Int("change"));
    return 0;
  };
  env_ = storage + "DESKTOP_POWER_CUT=E:=0 ";
  RunOk("count", copy + kNext + "idle\nquit\n", PCUPDATER_PROGRESS_PROGRAM);
  const int named = change("count", "MoveFile", "\\E:\\" + kApp + ".pcupdater-new");
  ASSERT_GT(named, 0);
  restore(saved);
  env_ = storage + "DESKTOP_POWER_CUT=E:=" + std::to_string(named + 1) + " ";
  EXPECT_EQ(Run("cut", copy + kNext + "idle\nquit\n", PCUPDATER_PROGRESS_PROGRAM), plat::desktop::kPowerCutExitStatus);
  fs::copy(card, cut, fs::copy_options::recursive);
  env_ = storage + "DESKTOP_POWER_CUT=E:=0 ";
  RunOk("count2", copy + kNext + "idle\nquit\n", PCUPDATER_PROGRESS_PROGRAM);
  const int dropped = change("count2", "DeleteFile", "");
  ASSERT_GT(dropped, 0);
  restore(cut);
  env_ = storage + "DESKTOP_POWER_CUT=E:=" + std::to_string(dropped + 1) + " ";
  EXPECT_EQ(Run("cut2", copy + kNext + "idle\nquit\n", PCUPDATER_PROGRESS_PROGRAM),
            plat::desktop::kPowerCutExitStatus);
  // The device's folder, marked system as it keeps its data, where the old one has Old.dll.
  const std::string mine = card + "/" + kApp + "/Old.dll";
  fs::remove(mine);
  fs::create_directories(mine);
  std::ofstream(mine + "/Mine.dat") << "my data";
  ASSERT_EQ(::setxattr(mine.c_str(), "user.nav.attributes", "4", 1, 0), 0);

  env_ = storage;
  RunOk("apart", copy + "answer hold\n" + kNext + "idle\nshot apart\nanswer IDOK\nidle\nshot after\nquit\n",
        PCUPDATER_PROGRESS_PROGRAM);
  auto boxes = Boxes("apart");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1],
            "The new software was copied to the SD card of the GPS device.\n\nAn earlier copy to the SD card had "
            "been cut short; it was undone: the card has the software it had before that copy. The device's data "
            "that could not go back in its place is kept under another name: \"" +
                kApp + "\\Old.dll.pcupdater-device\".");
  Keep("apart", "pcupdater_device_data_apart");
  EXPECT_EQ(Count("apart", "copied; an interrupted update was undone first; the device's data is kept as E:\\" + kApp +
                               "\\Old.dll.pcupdater-device\n"),
            1);
  EXPECT_EQ(ReadBytes(card + "/" + kApp + "/Old.dll.pcupdater-device/Mine.dat"), "my data");
  EXPECT_EQ(ReadBytes(card + "/" + kApp + "/Navigation.exe").size(), 17664u);
  EXPECT_FALSE(fs::exists(card + "/" + kApp + "/Old.dll"));
  EXPECT_EQ(LastStep("apart").rfind("6: ", 0), 0u) << LastStep("apart");
}

// Clicks queued behind the one that started the copy start nothing more.
TEST_F(WizardProgram, OneCopyAtATime) {
  std::string click = std::string("send \"") + kCaption + "\" WM_COMMAND 1000 0\n";
  RunOk("twice", std::string(kWalkToSearch) + kNext + "idle\n" + kNext + kNext + click + click + "idle\nquit\n",
        PCUPDATER_PROGRESS_PROGRAM);
  EXPECT_EQ(Count("twice", "copied\n"), 1);
  EXPECT_EQ(Traces("twice", "CopyWorker: unzip status").size(), 1u);
}

// Cancel and the close box during the copy stop it and leave the card as it was; the
// program ends once the worker has stopped, without a box.
TEST_F(WizardProgram, CancelOrCloseDuringTheCopyLeaveTheCardAsItWas) {
  std::string click = std::string("send \"") + kCaption + "\" WM_COMMAND 1000 0\n";
  for (auto [name, stop] : {std::pair<std::string, std::string>{"cancel", "WM_COMMAND 2 0"}, {"close", "WM_CLOSE 0 0"}}) {
    SCOPED_TRACE(name);
    auto before = Tree(dir_ + "/card");
    RunOk(name, std::string(kWalkToSearch) + kNext + "idle\n" + click + "send \"" + kCaption + "\" " + stop +
                    "\nidle\n",
          PCUPDATER_PROGRESS_PROGRAM);
    EXPECT_EQ(Tree(dir_ + "/card"), before);
    EXPECT_EQ(Count(name, "cancelled\n"), 1);
    EXPECT_EQ(Count(name, "copied\n"), 0);
    EXPECT_EQ(Boxes(name).size(), 1u);  // the confirmation only
    EXPECT_EQ(Entries(name, "exit").size(), 1u);
  }
}

// ---- Keys ----------------------------------------------------------------------------------
const char kEnter[] = "key VK_RETURN\n";

// The step numbers of the wizard's traces, in the order it showed them.
std::vector<int> StepNumbers(const std::vector<std::string>& steps) {
  std::vector<int> out;
  for (const auto& s : steps) out.push_back(std::stoi(s));
  return out;
}

// Enter alone walks the wizard: Next at every step, the copy at step 5 included, then
// Finish; after Back from the end Finish is Enter's again.
TEST_F(WizardProgram, EnterAloneWalksToTheEndAndFinishEndsTheUpdater) {
  std::string script = "answer IDYES\nidle\n";
  for (int step = 1; step <= 10; ++step)
    script += std::string(kEnter) + "idle\nshot enter" + std::to_string(step) + "\n";
  script += std::string(kBack) + "idle\n" + kEnter + "idle\nshot again10\n" + kEnter + "idle\n";
  RunOk("enter", script, PCUPDATER_PROGRESS_PROGRAM);
  EXPECT_EQ(StepNumbers(Steps("enter")), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 10}));
  EXPECT_EQ(Count("enter", "copied\n"), 1);
  EXPECT_EQ(fs::file_size(dir_ + "/card/NK.bin"), 20000u);
  EXPECT_EQ(fs::file_size(dir_ + "/card/" + kApp + "/Navigation.exe"), 17664u);
  // The last Enter, on Finish, ended the program before the script did.
  EXPECT_EQ(Entries("enter", "exit").size(), 1u);
  EXPECT_TRUE(Entries("enter", "script.end").empty());
  EXPECT_TRUE(Entries("enter", "quit").empty());
  Shot nine = ShotOf("enter9"), ten = ShotOf("enter10"), again = ShotOf("again10");
  EXPECT_NE(Pixels(nine, kCancelButton), Pixels(ten, kCancelButton));  // Finish
  EXPECT_FALSE(Enabled(ten, kNextButton));
  EXPECT_EQ(Pixels(again, kAboveButtons), Pixels(ten, kAboveButtons));
  EXPECT_EQ(Pixels(again, kCancelButton), Pixels(ten, kCancelButton));
  EXPECT_TRUE(ShowsPicture(ShotOf("enter6")));  // the copy's step reached by Enter
  Keep("enter6", "pcupdater_enter_step06");
  Keep("enter10", "pcupdater_enter_step10");
}

// A click on Back leaves the focus on Back (or, where Back turns off, nowhere); Enter
// still presses Next.
TEST_F(WizardProgram, EnterAfterBackPressesNext) {
  RunOk("back", std::string("answer IDYES\nidle\n") + kEnter + kEnter + "idle\nshot two\n" + kBack + "idle\n" + kEnter +
                    "idle\nshot twoAgain\n" + kBack + "idle\n" + kBack + "idle\n" + kEnter + "idle\nquit\n");
  EXPECT_EQ(StepNumbers(Steps("back")), (std::vector<int>{0, 1, 2, 1, 2, 1, 0, 1}));
  EXPECT_EQ(Entries("back", "quit").size(), 1u);  // the program ran until the script ended it
  EXPECT_EQ(Pixels(ShotOf("twoAgain"), kAboveButtons), Pixels(ShotOf("two"), kAboveButtons));
}

// An Enter held to answer the box that asks whether to go on, as a script's lines and as
// the desktop window gives it: its press answers the box, and its repeats and release
// press nothing in the wizard beneath, which stays at its first step with the card as it
// was (they used to walk it through the copy to its end). Held on the wizard, Enter
// presses Next once. Then the next Next goes one step, and so does the next Enter.
TEST_F(WizardProgram, AnEnterHeldOverTheOpeningBoxLeavesTheWizardAtItsFirstStep) {
  std::string scriptHeld = "key VK_RETURN down\nwait 700\n";
  for (int i = 0; i < 20; ++i) scriptHeld += "key VK_RETURN down\nwait 40\n";
  scriptHeld += "key VK_RETURN up\n";
  const std::string windowHeld =
      plat::testing::WindowKeyScript(plat::testing::HeldKeyEvents(36, XK_Return, 0, 1500, false));
  const struct {
    const char* name;
    const char* box;  // how the box is answered
    std::string held;
    std::vector<int> steps;
  } cases[] = {
      {"held_over_box", "answer hold\n", scriptHeld, {0, 1, 2}},
      {"held_over_box_window", "answer hold\n", windowHeld, {0, 1, 2}},
      {"held_on_wizard", "answer IDYES\n", scriptHeld, {0, 1, 2, 3}},
  };
  RunOk("reference", "answer IDYES\nidle\nshot first\nquit\n");
  const Shot first = ShotOf("first");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = Tree(dir_ + "/card");
    RunOk(c.name, std::string(c.box) + "idle\n" + c.held + "idle\nshot held\n" + kNext + "idle\n" + kEnter +
                      "idle\nquit\n");
    const auto boxes = Entries(c.name, "msgbox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Int("answer"), 6);  // IDYES
    EXPECT_EQ(StepNumbers(Steps(c.name)), c.steps);
    EXPECT_EQ(Count(c.name, "copied\n"), 0);
    EXPECT_EQ(Tree(dir_ + "/card"), before);
    EXPECT_EQ(Entries(c.name, "quit").size(), 1u);  // the program ran until the script ended it
    const Shot held = ShotOf("held");
    if (c.steps.size() == 3) EXPECT_EQ(held.rgb, first.rgb) << "the first step, as the box left it";
    Keep("held", std::string("pcupdater_enter_") + c.name);
  }
}

// Where the search leaves Next off, Enter does nothing; Escape is Cancel and ends the
// updater with the card untouched.
TEST_F(WizardProgram, EnterAtADisabledNextDoesNothingAndEscapeCancels) {
  fs::create_directories(dir_ + "/nodisks/block");
  const struct {
    const char* name;
    std::string sys;
    unsigned long long freeBytes;
    const char* title;
  } cases[] = {
      {"no_device", dir_ + "/nodisks", 128000000, "5: No GPS device detected\n"},
      {"no_room", PCUPDATER_STORAGE_SYS, 99999999, "5: Not enough free space on SD card!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Storage(c.sys, c.freeBytes);
    auto before = Tree(dir_ + "/card");
    RunOk(c.name, std::string("answer IDYES\nidle\n") + kEnter + kEnter + kEnter + kEnter + kEnter +
                      "idle\nshot off\n" + kEnter + kEnter + "idle\nshot still\nkey VK_ESCAPE\nidle\n");
    auto steps = Steps(c.name);
    EXPECT_EQ(StepNumbers(steps), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().substr(0, std::string(c.title).size()), c.title);
    Shot off = ShotOf("off");
    EXPECT_FALSE(Enabled(off, kNextButton));
    EXPECT_EQ(ShotOf("still").rgb, off.rgb);
    EXPECT_EQ(Entries(c.name, "exit").size(), 1u);
    EXPECT_TRUE(Entries(c.name, "script.end").empty());
    EXPECT_EQ(Tree(dir_ + "/card"), before);
  }
}

// A translation whose dialog lacks the step labels and the picture's place is shown
// without them; the steps go on as ever.
TEST_F(WizardProgram, ADialogWithoutStepLabelsStillLeadsThroughTheSteps) {
  fs::create_directories(dir_ + "/app/bin");
  fs::create_directories(dir_ + "/app/dll");
  fs::copy_file(PCUPDATER_PROGRAM, dir_ + "/app/bin/pcupdater");
  fs::copy_file(BARE_DIALOG_LIBRARY_FILE, dir_ + "/app/dll/Trelis.dll");
  RunOk("bare", std::string(kWalkToSearch) + kNext + "idle\nshot bare\n" + kBack + "idle\nquit\n",
        dir_ + "/app/bin/pcupdater");
  auto steps = Steps("bare");
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[steps.size() - 2].substr(0, 3), "5: ");
  EXPECT_EQ(steps.back().substr(0, 3), "4: ");
  EXPECT_TRUE(Enabled(ShotOf("bare"), kNextButton));  // the card was found
}

}  // namespace
