// The updater as a person meets it: its window on a 1280x800 display, the edition's
// confirmation waiting there for Yes or No; and the demo's picture of that confirmation.
#include <string>
#include <utility>
#include <vector>

#include "program_test_support.h"
#include "testing/program_run.h"
#include "testing/virtual_display.h"
// Last: Xlib's names would clash with the headers above.
#include <X11/keysym.h>

namespace updater_test {
namespace {

using plat::testing::Eventually;
using plat::testing::MessageBoxButtons;

class UpdaterWindow : public UpdaterProgram {
 protected:
  void SetUp() override {
    UpdaterProgram::SetUp();
    if (!plat::testing::VirtualDisplay::Available()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(display_.Start(1280, 800));
  }
  // The updater in its window, titled with the program's name.
  plat::testing::VirtualDisplay::Window Open(const std::string& name) {
    runner_ = plat::testing::Spawn("exec env " + display_.Env() + " " + Command(name, "") + " --window");
    return display_.FindWindow("pcupdater");
  }
  bool Answered(const std::string& name, int answer) {
    for (const auto& e : Entries(name, "msgbox"))
      if (e.Int("answer") == answer) return true;
    return false;
  }
  bool WizardShown(const std::string& name) {
    for (const auto& e : Entries(name, "window"))
      if (e.Str("op") == "show" && e.Str("title").find("Firmware Updater") != std::string::npos) return true;
    return false;
  }

  plat::testing::VirtualDisplay display_;
  pid_t runner_ = 0;
};

// The confirmation is on screen and the updater waits; Enter answers Yes and the wizard
// appears; Escape or a click on No ends the program.
TEST_F(UpdaterWindow, TheConfirmationWaitsForYesOrNo) {
  enum How { Enter, Escape, ClickNo };
  const struct {
    const char* name;
    How how;
  } cases[] = {{"enter", Enter}, {"escape", Escape}, {"click-no", ClickNo}};
  // The updater's own screen, as a headless run pictures it.
  ASSERT_EQ(Run("natural", "answer hold\nidle\nshot natural\nanswer IDNO\n"), 0);
  plat::testing::Picture natural = plat::testing::ReadPng(dir_ + "/shots/natural.png");
  ASSERT_TRUE(natural.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Open(c.name);
    ASSERT_NE(w, 0u);
    auto [width, height] = display_.Size(w);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(natural.width, natural.height)) << "its own size";
    EXPECT_TRUE(width <= 1280 && height <= 800) << width << "x" << height;
    std::vector<std::pair<int, int>> buttons;
    Eventually([&] { return (buttons = MessageBoxButtons(display_.Grab(w))).size() == 2; });
    ASSERT_EQ(buttons.size(), 2u) << "Yes and No on screen";
    EXPECT_TRUE(Entries(c.name, "msgbox").empty()) << "the updater waits";
    EXPECT_FALSE(WizardShown(c.name));

    if (c.how == Enter) display_.Key(w, XK_Return);
    if (c.how == Escape) display_.Key(w, XK_Escape);
    if (c.how == ClickNo) display_.Click(w, buttons[1].first, buttons[1].second);
    if (c.how == Enter) {
      EXPECT_TRUE(Eventually([&] { return WizardShown(c.name); }));
      EXPECT_TRUE(Answered(c.name, 6 /*IDYES*/));
      display_.Close(w);
    } else {
      EXPECT_TRUE(Eventually([&] { return Answered(c.name, 7 /*IDNO*/); }));
    }
    EXPECT_EQ(plat::testing::ExitStatus(runner_), 0);
    EXPECT_EQ(WizardShown(c.name), c.how == Enter);
    EXPECT_EQ(Entries(c.name, "exit").size(), 1u);
  }
}

// The demo holds the confirmation open for its first picture, then answers Yes.
TEST_F(UpdaterProgram, TheDemoPicturesTheConfirmationBeforeTheWizard) {
  ASSERT_EQ(Run("demo", ReadBytes(PCUPDATER_DEMO_DIR "/pcupdater.script")), 0);
  plat::testing::Picture confirm = plat::testing::ReadPng(dir_ + "/shots/confirm-edition.png");
  plat::testing::Picture welcome = plat::testing::ReadPng(dir_ + "/shots/step00-welcome.png");
  ASSERT_TRUE(confirm.ok() && welcome.ok());
  EXPECT_EQ(MessageBoxButtons(confirm).size(), 2u) << "Yes and No";
  EXPECT_TRUE(MessageBoxButtons(welcome).empty());
  auto boxes = Entries("demo", "msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Int("answer"), 6);
  EXPECT_NE(boxes[0].Str("text").find("Click Yes to Continue or No to exit"), std::string::npos);
}

}  // namespace
}  // namespace updater_test
