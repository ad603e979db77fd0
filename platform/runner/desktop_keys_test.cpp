// The desktop window's keyboard, driven without a display: the desktop keys the window
// receives, a held key's events as the X server repeats them, the device keys a program
// then gets, and the script commands the controls stand for in the device's current state.
#include "runner/desktop_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>

#include "kernel/power.h"
#include "testing/device_test.h"
#include "testing/held_key.h"
#include "user/user.h"

namespace {

using plat::runner::Command;
using plat::runner::Control;
using plat::runner::ControlCommand;
using plat::runner::DesktopKeys;
using plat::runner::FindDesktopKey;
using plat::runner::HandleDesktopKey;
using plat::runner::HeldKeys;
using plat::runner::KeyGesture;
using plat::runner::WindowKeyEvent;

// Spot-checks the table by keysym: each listed keysym must be found with the expected virtual-key
// number and control, a device key carrying a nonzero vk and a control 0.
TEST(DesktopKeys, MapDesktopKeysOntoTheDeviceKeysAndControls) {
  const struct {
    unsigned long keysym;
    UINT vk;
    Control control;
  } cases[] = {
      {XK_Up, 38, Control::DeviceKey},
      {XK_KP_Down, 40, Control::DeviceKey},
      {XK_Left, 37, Control::DeviceKey},
      {XK_Right, 39, Control::DeviceKey},
      {XK_Return, 13, Control::DeviceKey},
      {XK_KP_Enter, 13, Control::DeviceKey},
      {XK_Escape, 27, Control::DeviceKey},
      {XK_BackSpace, 27, Control::DeviceKey},
      {XK_Prior, 33, Control::DeviceKey},
      {XK_Next, 34, Control::DeviceKey},
      {XF86XK_AudioNext, 176, Control::DeviceKey},
      {XK_period, 176, Control::DeviceKey},
      {XF86XK_AudioPrev, 177, Control::DeviceKey},
      {XK_comma, 177, Control::DeviceKey},
      {XF86XK_AudioStop, 178, Control::DeviceKey},
      {XK_s, 178, Control::DeviceKey},
      {XF86XK_AudioPlay, 179, Control::DeviceKey},
      {XK_space, 179, Control::DeviceKey},
      {XK_F1, 0, Control::KeyMap},
      {XK_F2, 0, Control::Card},
      {XK_F3, 0, Control::Ac},
      {XK_F4, 0, Control::BatteryDown},
      {XK_F5, 0, Control::BatteryUp},
      {XK_F6, 0, Control::PowerResume},
      {XK_F7, 0, Control::MtpStart},
      {XK_F8, 0, Control::MtpEnd},
      {XK_F9, 0, Control::ShellPlay},
      {XK_F10, 0, Control::ShellStop},
  };
  // ASSERT ends the test at the first missing key, since the two checks after it would dereference
  // nullptr.
  for (const auto& c : cases) {
    const auto* key = FindDesktopKey(c.keysym);
    ASSERT_NE(key, nullptr) << std::hex << c.keysym;
    EXPECT_EQ(key->vk, c.vk) << key->name;
    EXPECT_EQ(key->control, c.control) << key->name;
  }
  // Keys the device does not have reach nothing.
  for (int none : {XK_a, XK_Tab, XK_Home, XK_F12, XK_Shift_L, 0})
    EXPECT_EQ(FindDesktopKey(static_cast<unsigned long>(none)), nullptr);
}

// Checks the whole table rather than samples. No keysym may appear twice, and each entry must be
// exactly one of device key or control. The device keys together must equal the twelve virtual
// keys listed.
TEST(DesktopKeys, ReachEveryHardwareKeyOfTheDeviceAndNoOther) {
  std::set<UINT> reached;
  std::set<unsigned long> seen;
  for (const auto& k : DesktopKeys()) {
    EXPECT_TRUE(seen.insert(k.keysym).second) << k.name << " is listed twice";
    // The two conditions must differ: a device key has a nonzero vk and control DeviceKey, while a
    // control has vk 0 and any other control.
    EXPECT_NE(k.vk == 0, k.control == Control::DeviceKey) << k.name << " is a device key or a control, not both";
    if (k.vk) reached.insert(k.vk);
  }
  EXPECT_EQ(reached, (std::set<UINT>{13, 27, 33, 34, 37, 38, 39, 40, 176, 177, 178, 179}));
  // Only checks that the key map mentions a control's key name, not its layout.
  EXPECT_NE(plat::runner::KeyMapText().find("F2"), std::string::npos);
}

// What the window makes of the X server's key events, each seeing the event queued
// behind it (or, where told, nothing queued yet).
TEST(HeldKeys, MakeAHeldKeyOnePressRepeatsAndOneRelease) {
  using G = KeyGesture;
  const unsigned long kLeft = XK_Left, kRight = XK_Right;
  // Left gets key code 113 and Right 114, so the keys are told apart by code, as HeldKeys tells
  // them.
  auto event = [](unsigned long keysym, bool press, unsigned long time, bool sent) {
    return WindowKeyEvent{keysym == XK_Left ? 113u : 114u, keysym, press, time, sent};
  };
  auto press = [&](unsigned long keysym, unsigned long time, bool sent = false) {
    return event(keysym, true, time, sent);
  };
  auto release = [&](unsigned long keysym, unsigned long time, bool sent = false) {
    return event(keysym, false, time, sent);
  };
  // Traced, the second case runs as follows. The release at 660 sees a server press at 660 and is
  // Nothing, so Left stays held and that press is Repeat. The release at 2000 has no successor and
  // is Release. In the sent case the equal times still give Release, because sent events never
  // pair as a repeat. In the quick-presses case the times 100 and 101 differ, so both releases
  // count.
  const struct {
    const char* name;
    std::vector<WindowKeyEvent> events;
    bool queued;  // each event's successor already read from the server
    std::vector<G> gestures;
  } cases[] = {
      {"repeats as presses",
       {press(kLeft, 0), press(kLeft, 660), press(kLeft, 700), release(kLeft, 2000)},
       true,
       {G::Press, G::Repeat, G::Repeat, G::Release}},
      {"repeats as release and press at one time",
       {press(kLeft, 0), release(kLeft, 660), press(kLeft, 660), release(kLeft, 700), press(kLeft, 700),
        release(kLeft, 2000)},
       true,
       {G::Press, G::Nothing, G::Repeat, G::Nothing, G::Repeat, G::Release}},
      {"two quick presses",
       {press(kLeft, 0), release(kLeft, 100), press(kLeft, 101), release(kLeft, 200)},
       true,
       {G::Press, G::Release, G::Press, G::Release}},
      {"two presses another client sent at one time",
       {press(kLeft, 0, true), release(kLeft, 0, true), press(kLeft, 0, true), release(kLeft, 0, true)},
       true,
       {G::Press, G::Release, G::Press, G::Release}},
      {"a repeat's press not yet read",
       {press(kLeft, 0), release(kLeft, 660), press(kLeft, 660), release(kLeft, 700)},
       false,
       {G::Press, G::Release, G::Press, G::Release}},
      {"another key pressed as one is released",
       {press(kLeft, 0), release(kLeft, 500), press(kRight, 500), release(kRight, 600)},
       true,
       {G::Press, G::Release, G::Press, G::Release}},
      {"two keys held together",
       {press(kLeft, 0), press(kRight, 100), release(kLeft, 200), release(kRight, 300)},
       true,
       {G::Press, G::Press, G::Release, G::Release}},
      {"a release of a key pressed elsewhere",
       {release(kLeft, 5), press(kLeft, 9), release(kLeft, 20)},
       true,
       {G::Nothing, G::Press, G::Release}},
  };
  // Each case starts from a fresh HeldKeys, so no key is held over from the case before.
  for (const auto& c : cases) {
    HeldKeys keys;
    std::vector<G> got;
    // The last event, or every event when queued is false, sees nullptr as its successor.
    for (size_t i = 0; i < c.events.size(); ++i)
      got.push_back(keys.Take(c.events[i], c.queued && i + 1 < c.events.size() ? &c.events[i + 1] : nullptr));
    EXPECT_EQ(got, c.gestures) << c.name;
  }
}

// A program's window with the focus, recording the keys it gets.
class DesktopKeyDelivery : public plat::testing::DeviceTest {
 protected:
  // A window procedure cannot reach the test object, so it writes to static members; SetUp clears
  // them for each test.
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_KEYDOWN || msg == WM_KEYUP) {
      got.push_back({msg, static_cast<UINT>(wParam)});
      flags.push_back(static_cast<std::uint32_t>(lParam));
    }
    // Every message, key or not, still goes on to the default handling.
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  void SetUp() override {
    DeviceTest::SetUp();
    got.clear();
    flags.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"KeyTarget";
    RegisterClassW(&wc);
    // This title is what ControlCommand's shell commands read back, checked at the end of the
    // controls test.
    window = CreateWindowExW(0, u"KeyTarget", u"Velmar_Cfg", WS_POPUP | WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr,
                             nullptr, nullptr);
    // With the focus on this window, its Proc records the keys the device gets.
    SetFocus(window);
  }
  static inline std::vector<std::pair<UINT, UINT>> got;
  static inline std::vector<std::uint32_t> flags;  // each key message's lParam
  HWND window = nullptr;
};

// Each device key is pressed and released through HandleDesktopKey, and messages are pumped before
// checking. The program must get exactly one key down and one key up with the table's vk.
TEST_F(DesktopKeyDelivery, TheProgramGetsTheDeviceKeyPressedAndReleased) {
  const struct {
    unsigned long keysym;
    UINT vk;
  } cases[] = {{XK_space, 179}, {XK_BackSpace, 27}, {XK_KP_Enter, 13}, {XF86XK_AudioPrev, 177}, {XK_Next, 34}};
  for (const auto& c : cases) {
    got.clear();
    HandleDesktopKey(c.keysym, KeyGesture::Press);
    HandleDesktopKey(c.keysym, KeyGesture::Release);
    plat::user::PumpMessages();
    std::vector<std::pair<UINT, UINT>> want{{WM_KEYDOWN, c.vk}, {WM_KEYUP, c.vk}};
    EXPECT_EQ(got, want) << std::hex << c.keysym;
  }
  got.clear();
  // Neither an unknown keysym nor a control's press may reach the program as a key message.
  HandleDesktopKey(XK_a, KeyGesture::Press);   // not a device key
  HandleDesktopKey(XK_F1, KeyGesture::Press);  // a control: the key map, nothing for the program
  plat::user::PumpMessages();
  EXPECT_TRUE(got.empty());
}

// The key message's lParam: a repeat count of 1; bit 30, the key was down before; bit 31,
// a release.
constexpr std::uint32_t kFirstPress = 1, kRepeat = 1 | 1u << 30, kRelease = 1 | 1u << 30 | 1u << 31;

// Held for two seconds, whichever way the server repeats it: one press, the repeats
// marked as such, one release.
TEST_F(DesktopKeyDelivery, AKeyHeldForTwoSecondsIsOnePressRepeatsAndOneRelease) {
  // Runs the same held key once per auto-repeat mode; the device must see identical messages
  // either way.
  for (bool detectable : {true, false}) {
    SCOPED_TRACE(detectable ? "repeats as presses" : "repeats as release and press");
    got.clear();
    flags.clear();
    // The server's events for key code 113 and symbol Left, repeated in the chosen mode.
    const auto events = plat::testing::HeldKeyEvents(113, XK_Left, 1000, 2000, detectable);
    HeldKeys keys;
    // Every event is taken with its successor in view, as if the whole hold were already queued,
    // so release-press pairs are recognised.
    for (size_t i = 0; i < events.size(); ++i)
      HandleDesktopKey(events[i].keysym, keys.Take(events[i], i + 1 < events.size() ? &events[i + 1] : nullptr));
    plat::user::PumpMessages();
    // The repeats falling after the first delay within the two-second hold, by ceiling division (a
    // + b - 1) / b, so a part interval counts as one repeat. For example, 1500 left over and an
    // interval of 100 give (1500 + 99) / 100 = 15.
    const size_t repeats = (2000 - plat::testing::kRepeatDelayMs + plat::testing::kRepeatIntervalMs - 1) /
                           plat::testing::kRepeatIntervalMs;
    // The first press plus one key down per repeat, then a single key up.
    std::vector<std::pair<UINT, UINT>> want(repeats + 1, {WM_KEYDOWN, VK_LEFT});
    want.push_back({WM_KEYUP, VK_LEFT});
    EXPECT_EQ(got, want);
    // Every key-down message carries the repeat bit except the first, and the key up carries the
    // release bits.
    std::vector<std::uint32_t> wantFlags(repeats + 1, kRepeat);
    wantFlags.front() = kFirstPress;
    wantFlags.push_back(kRelease);
    EXPECT_EQ(flags, wantFlags);
  }
}

// The window loses the keyboard with a key held: the key is released then, so the next
// press is a press again, not a repeat.
TEST_F(DesktopKeyDelivery, AKeyHeldAsTheWindowLosesTheKeyboardIsReleased) {
  // Key code 36 with Return; nothing is held yet, so Take gives Press.
  HeldKeys keys;
  const WindowKeyEvent down{36, XK_Return, true, 10, false};
  HandleDesktopKey(down.keysym, keys.Take(down, nullptr));
  // Its release goes to the window that took the keyboard.
  for (unsigned long keysym : keys.LetGo()) HandleDesktopKey(keysym, KeyGesture::Release);
  // The same key code again: because LetGo emptied the held list, this is a new Press and not a
  // Repeat, so its lParam is kFirstPress.
  const WindowKeyEvent again{36, XK_Return, true, 2000, false};
  HandleDesktopKey(again.keysym, keys.Take(again, nullptr));
  plat::user::PumpMessages();
  EXPECT_EQ(got, (std::vector<std::pair<UINT, UINT>>{
                     {WM_KEYDOWN, VK_RETURN}, {WM_KEYUP, VK_RETURN}, {WM_KEYDOWN, VK_RETURN}}));
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{kFirstPress, kRelease, kFirstPress}));
}

// Joins op and arguments with single spaces, so an empty Command comes out as an empty string.
std::string Words(const Command& c) {
  std::string s = c.op;
  for (const auto& a : c.args) s += " " + a;
  return s;
}

// Each control's command depends on the device state set just before it, so the order of these
// steps matters.
TEST_F(DesktopKeyDelivery, ControlsStandForTheScriptCommandThatChangesTheDeviceNow) {
  plat::PowerFake& power = device().Get<plat::PowerFake>();
  power.SetBatteryPercent(80);
  // No SDMMC entry exists at the start, so the card key inserts.
  EXPECT_EQ(Words(ControlCommand(Control::Card, window)), "card insert");
  // Creating the directory under the host path makes the card count as inserted.
  std::filesystem::create_directories(HostPath("SDMMC"));
  EXPECT_EQ(Words(ControlCommand(Control::Card, window)), "card remove");
  power.SetAcLine(false);
  EXPECT_EQ(Words(ControlCommand(Control::Ac, window)), "power ac on");
  power.SetAcLine(true);
  EXPECT_EQ(Words(ControlCommand(Control::Ac, window)), "power ac off");

  // The levels cover clamping at both ends and a missing reading. From 5, down gives 0 and not -5.
  // From 100, up stays 100. A percent of -1 reads as no reading, so both steps start from 50.
  const struct {
    int percent;
    const char* down;
    const char* up;
  } levels[] = {{80, "power battery 70", "power battery 90"},
                {5, "power battery 0", "power battery 15"},
                {100, "power battery 90", "power battery 100"},
                {-1, "power battery 40", "power battery 60"}};  // no reading
  for (const auto& l : levels) {
    power.SetBatteryPercent(l.percent);
    EXPECT_EQ(Words(ControlCommand(Control::BatteryDown, window)), l.down) << l.percent;
    EXPECT_EQ(Words(ControlCommand(Control::BatteryUp, window)), l.up) << l.percent;
  }

  EXPECT_EQ(Words(ControlCommand(Control::PowerResume, window)), "power resume");
  EXPECT_EQ(Words(ControlCommand(Control::MtpStart, window)), "event MTP_ACTIVATED set");
  EXPECT_EQ(Words(ControlCommand(Control::MtpEnd, window)), "event MTP_DEACTIVATED set");
  // The shell's commands go to the program's main window by its own title.
  EXPECT_EQ(Words(ControlCommand(Control::ShellPlay, window)), "post Velmar_Cfg WM_TESSEL_COMMAND_APP 1 0");
  EXPECT_EQ(Words(ControlCommand(Control::ShellStop, window)), "post Velmar_Cfg WM_TESSEL_COMMAND_APP 0 0");
  // Without a main window there is no title to address, so the shell command is empty.
  EXPECT_TRUE(ControlCommand(Control::ShellPlay, nullptr).op.empty());
  EXPECT_EQ(Words(ControlCommand(Control::Quit, window)), "quit");
  // The key map is no script command and gives an empty op.
  EXPECT_TRUE(ControlCommand(Control::KeyMap, window).op.empty());
}

}  // namespace
