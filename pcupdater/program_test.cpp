// The updater as a person starts it, through the runner: one instance, its files in the
// private folder, the language library, the confirmation and the wizard's window.
#include "program_test_support.h"

namespace {

using namespace updater_test;

const char kEnglishConfirm[] =
    "This application will install firmware for the RVN-750, North America edition\n\nClick Yes to Continue or No "
    "to exit";

TEST_F(UpdaterProgram, AnsweringNoEndsWithTheFilesWrittenAndTheCardUntouched) {
  auto card = Tree(dir_ + "/card");
  ASSERT_EQ(Run("no", "answer IDNO\n"), 0) << ReadBytes(dir_ + "/no.err");
  auto boxes = Entries("no", "msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Str("text"), kEnglishConfirm);
  EXPECT_EQ(boxes[0].Str("caption"), "North America - V01.10U");
  EXPECT_EQ(ProgramWindows("no"), 0);
  // The three files are their resources, byte for byte, and stay after the end.
  EXPECT_EQ(ReadBytes(temp_ + "/GPS.zip"), ReadBytes(UPDATE_ARCHIVE_FILE));
  EXPECT_EQ(ReadBytes(temp_ + "/UNZIP.dll"), ReadBytes(UNZIP_DLL_FILE));
  EXPECT_EQ(ReadBytes(temp_ + "/Trelis.DLL"), ReadBytes(LANGUAGE_LIBRARY_FILE));
  EXPECT_EQ(Tree(dir_ + "/card"), card);
}

// A file that cannot be replaced must not leave an earlier run's archive to be
// installed: the updater says so and ends before asking anything, as a program that
// failed (status 1, exit code 1).
TEST_F(UpdaterProgram, AFileThatCannotBeWrittenEndsTheProgramWithAMessage) {
  fs::create_directories(temp_ + "/UNZIP.dll");  // a folder where the library goes
  ASSERT_EQ(Run("blocked", "answer IDYES\n"), 1) << ReadBytes(dir_ + "/blocked.err");
  auto boxes = Entries("blocked", "msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].Str("text").find("could not write its files"), std::string::npos) << boxes[0].Str("text");
  auto exits = Entries("blocked", "exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].Int("code"), 1);
  EXPECT_EQ(ProgramWindows("blocked"), 0);
  EXPECT_TRUE(Entries("blocked", "library").empty());
}

TEST_F(UpdaterProgram, ASecondStartWhileOneRunsShowsNothingAndEnds) {
  // The first answers Yes (the box's first button) and waits in its wizard.
  const pid_t first = plat::testing::Spawn("exec " + Command("first", ""));
  auto shown = [&] { return fs::exists(Journal("first")) && ProgramWindows("first") > 0; };
  ASSERT_TRUE(plat::testing::Eventually(shown)) << ReadBytes(dir_ + "/first.err");

  EXPECT_EQ(Run("second", "answer IDNO\n"), 0);
  EXPECT_TRUE(Entries("second", "msgbox").empty());
  EXPECT_EQ(ProgramWindows("second"), 0);
  EXPECT_TRUE(Entries("second", "library").empty());  // it ended before loading anything

  plat::testing::End(first);  // killed, as a crash would end it
  // Once the first has gone, a start runs again.
  EXPECT_EQ(Run("third", "answer IDNO\n"), 0);
  EXPECT_EQ(Entries("third", "msgbox").size(), 1u);
}

// A "dll" folder above the program's own folder may hold a translation; it is read as
// data, and a file there that is no library is passed over.
TEST_F(UpdaterProgram, TheLanguageLibraryBesideTheProgramIsPreferred) {
  const struct {
    const char* what;
    std::string library;  // bytes of <app>/dll/Trelis.dll; empty: none
    const char* text;
    const char* caption;
  } cases[] = {
      {"none: the copy in the private folder", "", kEnglishConfirm, "North America - V01.10U"},
      {"a translation", ReadBytes(TRANSLATED_LIBRARY_FILE),
       "Dieses Programm installiert die Firmware des RVN-750, Ausgabe Nordamerika\n\nJa zum Fortfahren, Nein zum "
       "Beenden",
       "Nordamerika - V01.10U"},
      {"not a library", "MZ but not really", kEnglishConfirm, "North America - V01.10U"},
      // A library without the texts: the Part's "no language library" outcome. Yes
      // finds no wizard dialog either, so the program ends after the box.
      {"a library without the texts", ReadBytes(TEXTLESS_LIBRARY_FILE), "Unknown String Resource", " - V01.10U"},
  };
  fs::create_directories(dir_ + "/app/bin");
  std::string program = dir_ + "/app/bin/pcupdater";
  fs::copy_file(PCUPDATER_PROGRAM, program);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ + "/app/dll");
    if (!c.library.empty()) {
      fs::create_directories(dir_ + "/app/dll");
      std::ofstream(dir_ + "/app/dll/Trelis.dll", std::ios::binary) << c.library;
    }
    std::string name = "run" + std::to_string(n++);
    ASSERT_EQ(Run(name, "answer IDYES\nidle\nquit\n", program), 0) << ReadBytes(dir_ + "/" + name + ".err");
    auto boxes = Entries(name, "msgbox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Str("text"), c.text);
    EXPECT_EQ(boxes[0].Str("caption"), c.caption);
  }
}

TEST_F(UpdaterProgram, YesShowsTheWizardWithTheStepPictureAtItsNaturalSize) {
  ASSERT_EQ(Run("yes", "answer IDYES\nidle\nshot wizard\nquit\n"), 0) << ReadBytes(dir_ + "/yes.err");
  ASSERT_EQ(ProgramWindows("yes"), 1);  // the wizard, its only top-level window
  Shot shot = ReadShot(dir_ + "/shots/wizard.png");
  ASSERT_EQ(shot.width, 670);  // the window is the dialog: 429 x 296 dialog units
  ASSERT_EQ(shot.height, 430);
  fs::copy_file(dir_ + "/shots/wizard.png", plat::testing::OutputDir() + "/pcupdater_wizard.png",
                fs::copy_options::overwrite_existing);
  // The picture control sits at the placeholder (126, 95 units: 197, 138 pixels); the
  // 413 x 245 picture fills its top left, and the control's own background is left
  // right of it and below it. The picture's backdrop is a light grey-blue.
  const int left = 197, top = 138;
  auto backdrop = [](Rgb p) { return p.r > 200 && p.g > 200 && p.b > 200; };
  EXPECT_TRUE(backdrop(shot.At(left + 2, top + 2)));
  EXPECT_TRUE(backdrop(shot.At(left + 410, top + 2)));
  EXPECT_TRUE(backdrop(shot.At(left + 2, top + 242)));
  Rgb margin = shot.At(left + 440, top + 130);
  Rgb below = shot.At(left + 200, top + 252);
  EXPECT_FALSE(backdrop(margin));
  EXPECT_FALSE(backdrop(below));
  // Left of the control is the dialog itself.
  Rgb dialog = shot.At(left - 3, top + 130);
  EXPECT_NE(dialog.r + dialog.g + dialog.b,
            shot.At(left + 2, top + 2).r + shot.At(left + 2, top + 2).g + shot.At(left + 2, top + 2).b);
}

}  // namespace
