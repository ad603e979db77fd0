// The audio player started in its window on an empty folder, as a person might first
// try it: the device is made, the journal written, and the failure to load its skin
// shown in a box that stays until the person answers it or closes the window; then the
// program ends as one that failed (status 1).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kernel/journal.h"
#include "testing/device_test.h"
#include "testing/virtual_display.h"
// Last: Xlib's names would clash with the headers above.
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using plat::testing::Eventually;

class OrbWindow : public plat::testing::VirtualDisplayTest {};

TEST_F(OrbWindow, OnAnEmptyFolderTheFailureBoxWaitsForThePerson) {
  enum How { ClickOk, Enter, CloseWindow };
  const struct {
    const char* name;
    How how;
  } cases[] = {{"click-ok", ClickOk}, {"enter", Enter}, {"close-window", CloseWindow}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = plat::testing::ScratchDir(std::string("/") + c.name);
    std::string empty = dir + "/EMPTY";
    fs::create_directories(empty);
    pid_t orb = plat::testing::Spawn("exec env " + display_.Env() + " " + ORB_PATH + " --device " + empty +
                                     " --window 2>" + dir + "/stderr.txt");
    Window w = display_.FindWindow("ORB (" + empty + ")");
    ASSERT_NE(w, 0u);
    const std::string journal = empty + "/.device/journal.jsonl";
    auto boxes = [&] {
      std::vector<plat::JournalEntry> out;
      if (fs::exists(journal))
        for (auto& e : plat::Journal::ParseFile(journal))
          if (e.kind == "msgbox") out.push_back(e);
      return out;
    };
    std::vector<std::pair<int, int>> buttons;
    Eventually([&] { return (buttons = plat::testing::MessageBoxButtons(display_.Grab(w))).size() == 1; });
    ASSERT_EQ(buttons.size(), 1u) << "the box and its OK button in the window";
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_TRUE(boxes().empty()) << "the player waits for the person";

    if (c.how == ClickOk) display_.Click(w, buttons[0].first, buttons[0].second);
    if (c.how == Enter) display_.Key(w, XK_Return);
    if (c.how == CloseWindow) display_.Close(w);
    EXPECT_EQ(plat::testing::ExitStatus(orb), 1) << "a program that failed to start";
    auto answered = boxes();
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].Str("text"), "LoadMainSkinPackage Failed");
    EXPECT_EQ(answered[0].Str("caption"), "ORB");
    EXPECT_EQ(answered[0].Int("answer"), 1 /*IDOK*/);
    std::vector<std::string> kinds;  // the box, then the end
    for (const auto& e : plat::Journal::ParseFile(journal)) {
      if (e.kind == "msgbox") kinds.push_back("msgbox");
      if (e.kind == "exit") kinds.push_back("exit " + std::to_string(e.Int("code")));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"msgbox", "exit 1"}));
  }
}

}  // namespace
