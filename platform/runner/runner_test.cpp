// The runner as its users drive it: a program, a script, a journal and screenshots.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include "kernel/journal.h"
#include "runner/runner.h"
#include "runner/script.h"
#include "testing/device_test.h"
#include "testing/program_run.h"
#include "testing/virtual_display.h"

namespace fs = std::filesystem;
using plat::runner::Command;
using plat::runner::ParseError;
using plat::runner::ParseScript;

namespace {

TEST(ScriptTest, AcceptsEveryCommandOfTheLanguage) {
  const char* text =
      "# a comment line\n"
      "tap 10 20\n"
      "down 0x10 5   # trailing comment\n"
      "move 11 6\nup 12 7\n"
      "key VK_UP\nkey 0x26 down\nkey VK_UP up\n"
      "wait 1500\nidle\nshot main\n"
      "post \"ORB\" WM_TESSEL_SET_SKIN 0 0\nsend ORB 0x60B 50 0\n"
      "event MTP_ACTIVATED set\n"
      "power ac on\npower battery 40\npower charging off\npower resume\n"
      "card insert\ncard remove\n"
      "reg set HKEY_CURRENT_USER\\Software\\ORB CurrentSkinID dword 1\n"
      "reg set \"HKEY_LOCAL_MACHINE\\SOFTWARE\\SORELL\" \"Name\" sz \"two words\"\n"
      "reg delete HKEY_CURRENT_USER\\Software\\ORB\n"
      "notify 4 3\ngps hold on\ngps status 0x3\n"
      "answer IDYES\nquit\n";
  std::vector<Command> commands;
  ParseError error;
  ASSERT_TRUE(ParseScript(text, commands, error)) << error.line << ": " << error.message;
  ASSERT_EQ(commands.size(), 27u);
  EXPECT_EQ(commands[0].line, 2);
  EXPECT_EQ(commands[10].args[0], "ORB");
  EXPECT_EQ(commands[20].args[1], "HKEY_LOCAL_MACHINE\\SOFTWARE\\SORELL");
  EXPECT_EQ(commands[20].args[4], "two words");
}

// Decimal numbers must fit in 64 signed bits; hexadecimal ones name any bit pattern.
TEST(ScriptTest, NumbersAtAndPastTheEdgesOfSixtyFourBits) {
  const struct {
    const char* word;
    bool ok;
    std::int64_t value;
  } cases[] = {
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"18446744073709551615", false, 0},
      {"0xFFFFFFFFFFFFFFFF", true, -1},
      {"-0x8000000000000000", true, INT64_MIN},
      {"0x10000000000000000", false, 0},
  };
  for (const auto& c : cases) {
    std::int64_t value = 0;
    EXPECT_EQ(plat::runner::ParseNumber(c.word, value), c.ok) << c.word;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.word;
    }
  }
  // Found by the script fuzzer: the most negative number negated overflowed.
  std::vector<Command> commands;
  ParseError error;
  EXPECT_FALSE(ParseScript("\nwait \"-9223372036854775808\"#", commands, error));
  EXPECT_EQ(error.line, 2);
}

TEST(ScriptTest, RefusesABadLineWithItsNumber) {
  const struct {
    const char* text;
    int line;
  } cases[] = {
      {"tap 1\n", 1},
      {"idle\ntap x 2\n", 2},
      {"wait -5\n", 1},
      {"\n\njump 1 2\n", 3},
      {"key VK_UP sideways\n", 1},
      {"post ORB WM_X 1\n", 1},
      {"event E blink\n", 1},
      {"power battery 140\n", 1},
      {"card eject\n", 1},
      {"usb otg maybe\n", 1},
      {"usb otg\n", 1},
      {"reg set K V qword 1\n", 1},
      {"reg set K V dword one\n", 1},
      {"shot \"unterminated\n", 1},
      {"shot ../escape\n", 1},
      {"notify\n", 1},
      {"notify 1 0x10000\n", 1},
      {"gps hold maybe\n", 1},
      {"gps status -1\n", 1},
  };
  for (const auto& c : cases) {
    std::vector<Command> commands;
    ParseError error;
    EXPECT_FALSE(ParseScript(c.text, commands, error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_FALSE(error.message.empty());
  }
}

// Runs the test program under the runner; returns its exit status. `env` is put before
// the command ("NAME=value ").
int RunProgram(const std::string& dir, const std::string& script, std::string* err = nullptr,
               const std::string& env = "") {
  fs::create_directories(dir + "/device");
  std::ofstream(dir + "/script.txt") << script;
  std::string cmd = "exec env " + env + std::string(TESTAPP_PATH) + " --device " + dir +
                    "/device --virtual-time --journal " + dir + "/journal.jsonl --script " + dir +
                    "/script.txt --shots " + dir + "/shots 2>" + dir + "/stderr.txt";
  const int status = plat::testing::WaitFor(plat::testing::Spawn(cmd));
  if (err) {
    std::ifstream in(dir + "/stderr.txt");
    err->assign(std::istreambuf_iterator<char>(in), {});
  }
  return status;
}

// Reads a PNG's pixel as 0xRRGGBB.
std::uint32_t PngPixel(const std::string& path, int x, int y, int* width = nullptr, int* height = nullptr) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return 0xFFFFFFFF;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> buf(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr);
  if (width) *width = static_cast<int>(image.width);
  if (height) *height = static_cast<int>(image.height);
  size_t i = (static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 3;
  return (buf[i] << 16) | (buf[i + 1] << 8) | buf[i + 2];
}

TEST(RunnerTest, PlaysAScriptAndWritesTheJournalAndAScreenshot) {
  std::string dir = plat::testing::ScratchDir();
  ASSERT_EQ(RunProgram(dir, "tap 100 50\nwait 250\nshot after-tap\n"), 0);
  int w = 0, h = 0;
  EXPECT_EQ(PngPixel(dir + "/shots/after-tap.png", 100, 50, &w, &h), 0xFF0000u);
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 272);
  EXPECT_EQ(PngPixel(dir + "/shots/after-tap.png", 300, 200), 0x0000FFu);

  auto entries = plat::Journal::ParseFile(dir + "/journal.jsonl");
  bool traced = false, shot = false;
  std::uint64_t shotTime = 0;
  for (const auto& e : entries) {
    if (e.kind == "trace" && e.Str("text") == "tap 100,50") traced = true;
    if (e.kind == "shot" && e.Str("name") == "after-tap") {
      shot = true;
      shotTime = e.t;
    }
  }
  EXPECT_TRUE(traced);
  EXPECT_TRUE(shot);
  EXPECT_EQ(shotTime, 250u);  // virtual time: exactly the script's wait
}

// A key pressed again before its release is held: the program gets the further presses
// as the held key's repeats, then one release; a press after the release is a press again.
TEST(RunnerTest, AKeyDownAgainBeforeItsReleaseIsAHeldKeysRepeat) {
  std::string dir = plat::testing::ScratchDir();
  ASSERT_EQ(RunProgram(dir,
                       "key VK_LEFT down\nwait 660\nkey VK_LEFT down\nwait 40\nkey VK_LEFT down\nwait 40\n"
                       "key VK_LEFT up\nkey VK_LEFT\nidle\n"),
            0);
  std::vector<std::string> keys;
  for (const auto& e : plat::Journal::ParseFile(dir + "/journal.jsonl"))
    if (e.kind == "trace" && e.Str("text").rfind("key", 0) == 0) keys.push_back(e.Str("text"));
  EXPECT_EQ(keys, (std::vector<std::string>{"key 37", "key 37 repeat 1", "key 37 repeat 1", "key 37 up", "key 37",
                                            "key 37 up"}));
}

TEST(RunnerTest, ABadScriptLineStopsTheRunWithItsNumber) {
  std::string dir = plat::testing::ScratchDir();
  std::string err;
  EXPECT_EQ(RunProgram(dir, "tap 1 1\nwait soon\n", &err), 2);
  EXPECT_NE(err.find("script.txt:2:"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir + "/journal.jsonl"));  // nothing ran
}

const plat::JournalEntry* Find(const std::vector<plat::JournalEntry>& entries, const std::string& kind) {
  for (const auto& e : entries)
    if (e.kind == kind) return &e;
  return nullptr;
}

// The test program's main window is neither titled as the program's file nor its only
// top-level window; it ends with its own exit code once that window is closed, and the
// run fails (status 1) when that code is not 0.
TEST(RunnerQuit, LetsTheProgramCloseItsMainWindowAndEndWithItsOwnCode) {
  const struct { int code, status; } cases[] = {{0, 0}, {3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::string dir = plat::testing::ScratchDir("/" + std::to_string(c.code));
    ASSERT_EQ(RunProgram(dir, "wait 100\nquit\nshot too-late\n", nullptr,
                         "RUNNER_TESTAPP_EXIT_CODE=" + std::to_string(c.code) + " "),
              c.status);
    auto entries = plat::Journal::ParseFile(dir + "/journal.jsonl");
    const auto* quit = Find(entries, "quit");
    const auto* exit = Find(entries, "exit");
    ASSERT_NE(quit, nullptr);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->Int("code"), c.code);
    EXPECT_EQ(exit->t, quit->t) << "closing took no device time";
    std::vector<std::string> traces;
    for (const auto& e : entries)
      if (e.kind == "trace") traces.push_back(e.Str("text"));
    EXPECT_EQ(traces, std::vector<std::string>{"close main"});
    EXPECT_EQ(Find(entries, "shot"), nullptr) << "the run ended with the program";
  }
}

TEST(RunnerQuit, AProgramThatDoesNotEndFailsTheRunAfterTenSecondsOfDeviceTime) {
  std::string dir = plat::testing::ScratchDir();
  std::string err;
  EXPECT_EQ(RunProgram(dir, "wait 100\nquit\n", &err, "RUNNER_TESTAPP_STUCK=1 "), 1);
  EXPECT_NE(err.find("did not end"), std::string::npos) << err;
  auto entries = plat::Journal::ParseFile(dir + "/journal.jsonl");
  const auto* quit = Find(entries, "quit");
  const auto* timeout = Find(entries, "quit.timeout");
  ASSERT_NE(quit, nullptr);
  ASSERT_NE(timeout, nullptr);
  EXPECT_EQ(timeout->t - quit->t, 10000u);  // virtual time: the bound, exactly
  EXPECT_EQ(Find(entries, "exit"), nullptr);
}

// The device folder and its private folder are made before the journal opens there; a
// folder that cannot be made fails clearly.
TEST(RunnerTest, MakesTheDeviceFolderBeforeItsJournal) {
  std::string dir = plat::testing::ScratchDir();
  std::ofstream(dir + "/script.txt") << "quit\n";
  auto run = [&](const std::string& device) {
    std::string cmd = "exec " + std::string(TESTAPP_PATH) + " --device " + device + " --virtual-time --script " + dir +
                      "/script.txt 2>" + dir + "/err.txt";
    return plat::testing::WaitFor(plat::testing::Spawn(cmd));
  };
  EXPECT_EQ(run(dir + "/new/device"), 0);
  auto entries = plat::Journal::ParseFile(dir + "/new/device/.device/journal.jsonl");
  const auto* exit = Find(entries, "exit");
  ASSERT_NE(exit, nullptr) << "the journal is written";
  EXPECT_EQ(exit->Int("code"), 0);

  std::ofstream(dir + "/file") << "not a folder";
  EXPECT_EQ(run(dir + "/file/device"), 1);
  std::ifstream in(dir + "/err.txt");
  std::string err((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(err.find("cannot make the device folder " + dir + "/file/device"), std::string::npos) << err;
}

// A script holds a message box open: a shot meanwhile shows it over the program's
// window, which takes no tap; then a later answer, Enter or Escape answers it as a
// person would, and the journal has the answer.
TEST(RunnerTest, AHeldMessageBoxShowsInTheShotsUntilItIsAnswered) {
  const struct {
    const char* name;
    const char* answer;  // the script's line
    int expected;
  } cases[] = {
      {"answer", "answer IDNO", 7},
      {"enter", "key VK_RETURN", 6},  // the default button: Yes
      {"escape", "key VK_ESCAPE", 2},  // Cancel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = plat::testing::ScratchDir(std::string("/") + c.name);
    ASSERT_EQ(RunProgram(dir, std::string("answer hold\nkey VK_NEXT\ntap 20 20\nshot held\n") + c.answer +
                                  "\nshot answered\n"),
              0);
    auto entries = plat::Journal::ParseFile(dir + "/journal.jsonl");
    std::vector<std::string> seen;  // in order: shots, taps, answers
    for (const auto& e : entries) {
      if (e.kind == "shot") seen.push_back("shot " + e.Str("name"));
      if (e.kind == "msgbox") seen.push_back("msgbox " + std::to_string(e.Int("answer")));
      if (e.kind == "trace" && e.Str("text").rfind("key", 0) != 0) seen.push_back(e.Str("text"));
    }
    std::string answer = std::to_string(c.expected);
    EXPECT_EQ(seen, (std::vector<std::string>{"shot held", "msgbox " + answer, "answer " + answer, "shot answered"}));

    // Held: the box covers the middle of the blue window (its white body, its text); the
    // window stays painted around it. Answered: the window alone again.
    plat::testing::Picture held = plat::testing::ReadPng(dir + "/shots/held.png");
    plat::testing::Picture answered = plat::testing::ReadPng(dir + "/shots/answered.png");
    ASSERT_TRUE(held.ok() && answered.ok());
    auto count = [](const plat::testing::Picture& p, auto test) {
      int n = 0;
      for (int y = 60; y < 212; ++y)
        for (int x = 60; x < 420; ++x) n += test(p.At(x, y)) ? 1 : 0;
      return n;
    };
    auto blue = [](const plat::testing::Rgb& p) { return p.r == 0 && p.g == 0 && p.b == 255; };
    auto white = [](const plat::testing::Rgb& p) { return p.Brightness() == 255; };
    auto dark = [](const plat::testing::Rgb& p) { return p.Brightness() < 80; };
    EXPECT_GT(count(held, white), 20000);
    EXPECT_GT(count(held, dark), 300) << "its text";
    EXPECT_EQ(plat::testing::MessageBoxButtons(held).size(), 3u) << "Yes, No and Cancel";
    for (auto [x, y] : {std::pair{5, 5}, {474, 5}, {5, 266}, {474, 266}}) EXPECT_TRUE(blue(held.At(x, y)));
    EXPECT_EQ(count(answered, blue), 360 * 152);
  }
}

// Told to quit while a box waits, the program ends: the box goes as Escape would take it.
TEST(RunnerTest, QuittingWhileABoxIsHeldEndsTheBoxAndTheProgram) {
  std::string dir = plat::testing::ScratchDir();
  ASSERT_EQ(RunProgram(dir, "answer hold\nkey VK_NEXT\nidle\nquit\n"), 0);
  auto entries = plat::Journal::ParseFile(dir + "/journal.jsonl");
  const auto* box = Find(entries, "msgbox");
  const auto* exit = Find(entries, "exit");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(box->Int("answer"), 2);  // Cancel
  EXPECT_EQ(exit->Int("code"), 0);
}

TEST(ViewerScale, TheDevicesScreenDoublesWhereItFitsAndAComputersProgramKeepsItsSize) {
  const struct {
    int screenWidth, screenHeight, displayWidth, displayHeight;
    bool magnify;
    int scale;
  } cases[] = {
      {480, 272, 1280, 800, true, 2},  {480, 272, 1024, 768, true, 2}, {480, 272, 800, 600, true, 1},
      {480, 272, 1366, 600, true, 1},  {670, 404, 1280, 800, false, 1}, {670, 404, 3840, 2160, false, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plat::runner::ViewerScale(c.screenWidth, c.screenHeight, c.displayWidth, c.displayHeight, c.magnify),
              c.scale)
        << c.screenWidth << "x" << c.screenHeight << " on " << c.displayWidth << "x" << c.displayHeight;
}

}  // namespace
