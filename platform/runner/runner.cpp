#include "runner/runner.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "gdi/screen.h"
#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/journal.h"
#include "kernel/power.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "kernel/time.h"
#include "registry/registry.h"
#include "runner/desktop_keys.h"
#include "runner/script.h"
#include "device/gps.h"
#include "device/notify.h"
#include "device/shell.h"
#include "user/input.h"
#include "user/user.h"
// The settings programs' drivers and zone database, present on every device.
#include "device/backlight.h"
#include "device/time_zones.h"
#include "device/usb_otg.h"

namespace fs = std::filesystem;

namespace plat::runner {
namespace {

EntryFn gEntry = nullptr;
HANDLE gProgram = nullptr;  // the program's user-interface thread
DWORD gProgramThreadId = 0;
// A program of the computer's own screen size; 0: the device's screen.
int gScreenWidth = 0, gScreenHeight = 0;
std::deque<Control> gControls;  // from the desktop window, under the kernel lock

struct Options {
  std::string device = "device";
  bool virtualTime = false;
  std::string journal;
  std::string script;
  std::string shots = "shots";
  std::string seed;
  bool window = false;
  bool trace = false;
  std::string localTime;  // "YYYY-MM-DD HH:MM:SS" at start; empty: the device's default
};

const char kUsage[] =
    "usage: %s [--device DIR] [--virtual-time] [--journal FILE] [--script FILE] [--shots DIR] [--window]"
    " [--seed FILE] [--trace] [--local-time \"YYYY-MM-DD HH:MM:SS\"]\n";

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (a == "--device") {
      if (!value(o.device)) return false;
    } else if (a == "--journal") {
      if (!value(o.journal)) return false;
    } else if (a == "--script") {
      if (!value(o.script)) return false;
    } else if (a == "--shots") {
      if (!value(o.shots)) return false;
    } else if (a == "--seed") {
      if (!value(o.seed)) return false;
    } else if (a == "--virtual-time") {
      o.virtualTime = true;
    } else if (a == "--window") {
      o.window = true;
    } else if (a == "--trace") {
      o.trace = true;
    } else if (a == "--local-time") {
      if (!value(o.localTime)) return false;
    } else {
      std::cerr << "unknown option " << a << "\n";
      return false;
    }
  }
  return true;
}

// Ends the whole run at once: the program may still have threads running, and the
// device's state on disk (registry, journal) is already committed.
[[noreturn]] void Finish(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

// The run's status for the program's exit code: a program that ends with any code but 0
// failed.
int StatusOf(std::int64_t exitCode) { return exitCode == 0 ? 0 : 1; }

// However the program ends (by itself, after `quit`, or after its window was closed),
// its exit is journaled here.
DWORD ProgramThread(LPVOID) {
  int code = gEntry();
  Log("exit", {{"code", code}});
  Finish(StatusOf(code));
}

// Asks the program to end as its shell would and waits, on the device clock, for the
// program thread to end the run. A main window that stays open on WM_CLOSE (the audio
// player's does) is followed by telling the thread to quit.
[[noreturn]] void Quit() {
  Log("quit", {});
  if (HWND main = ProgramMainWindow()) PostMessageW(main, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(gProgram, kCloseGraceMs) == WAIT_TIMEOUT) {
    PostThreadMessageW(gProgramThreadId, WM_QUIT, 0, 0);
    WaitForSingleObject(gProgram, kQuitBoundMs - kCloseGraceMs);
  }
  std::cerr << "the program did not end within " << kQuitBoundMs / 1000 << " s of being asked to quit\n";
  Log("quit.timeout", {});
  Finish(1);
}

UINT MessageNumber(const std::string& name) {
  std::int64_t n;
  if (ParseNumber(name, n)) return static_cast<UINT>(n);
  static const struct {
    const char* name;
    UINT value;
  } kFixed[] = {{"WM_CLOSE", WM_CLOSE}, {"WM_COMMAND", WM_COMMAND}, {"WM_KEYDOWN", WM_KEYDOWN},
                {"WM_KEYUP", WM_KEYUP}, {"WM_TIMER", WM_TIMER},     {"WM_ACTIVATE", WM_ACTIVATE}};
  for (const auto& f : kFixed)
    if (name == f.name) return f.value;
  return RegisterWindowMessageW(FromUtf8(name).c_str());
}

std::string Describe(const Command& c) {
  std::string s = c.op;
  for (const auto& a : c.args) s += " " + a;
  return s;
}

class Driver {
 public:
  explicit Driver(const Options& o) : options_(o) {}

  // Runs one command; false stops the script with an error (status 1).
  bool Run(const Command& c) {
    const auto& a = c.args;
    auto num = [](const std::string& w) {
      std::int64_t v = 0;
      ParseNumber(w, v);
      return v;
    };
    if (c.line > 0)
      Log("script", {{"line", c.line}, {"command", Describe(c)}});
    else
      Log("script", {{"from", "window"}, {"command", Describe(c)}});
    if (c.op == "tap") {
      user::InjectTouch(user::Touch::Down, static_cast<int>(num(a[0])), static_cast<int>(num(a[1])));
      user::InjectTouch(user::Touch::Up, static_cast<int>(num(a[0])), static_cast<int>(num(a[1])));
    } else if (c.op == "down" || c.op == "move" || c.op == "up") {
      auto kind = c.op == "down" ? user::Touch::Down : c.op == "move" ? user::Touch::Move : user::Touch::Up;
      user::InjectTouch(kind, static_cast<int>(num(a[0])), static_cast<int>(num(a[1])));
    } else if (c.op == "key") {
      int vk = user::VirtualKeyFromName(a[0]);
      if (vk < 0) return Fail(c, "unknown key " + a[0]);
      if (a.size() == 1 || a[1] == "down") user::InjectKey(static_cast<UINT>(vk), true);
      if (a.size() == 1 || a[1] == "up") user::InjectKey(static_cast<UINT>(vk), false);
    } else if (c.op == "wait") {
      Sleep(static_cast<DWORD>(num(a[0])));
    } else if (c.op == "idle") {
      WaitForIdle();
    } else if (c.op == "shot") {
      WaitForIdle();
      std::error_code ec;
      fs::create_directories(options_.shots, ec);
      std::string path = (fs::path(options_.shots) / (a[0] + ".png")).string();
      if (!gdi::Screen::Current().WritePng(path)) return Fail(c, "cannot write " + path);
      Log("shot", {{"name", a[0]}, {"path", path}});
    } else if (c.op == "post" || c.op == "send") {
      HWND target = FindWindowW(nullptr, FromUtf8(a[0]).c_str());
      if (!target) return Fail(c, "no window titled \"" + a[0] + "\"");
      UINT msg = MessageNumber(a[1]);
      auto w = static_cast<WPARAM>(num(a[2]));
      auto l = static_cast<LPARAM>(num(a[3]));
      Log("msg", {{"how", c.op}, {"from", "Tessel"}, {"to", a[0]}, {"msg", a[1]},
                  {"wparam", static_cast<long long>(w)}, {"lparam", static_cast<long long>(l)}});
      if (c.op == "post")
        PostMessageW(target, msg, w, l);
      else
        SendMessageW(target, msg, w, l);
    } else if (c.op == "event") {
      HANDLE e = CreateEventW(nullptr, FALSE, FALSE, FromUtf8(a[0]).c_str());
      if (!e) return Fail(c, "\"" + a[0] + "\" names another kind of object");
      EventModify(e, a[1] == "set" ? EVENT_SET : a[1] == "reset" ? EVENT_RESET : EVENT_PULSE);
      CloseHandle(e);
    } else if (c.op == "power") {
      PowerFake& power = CurrentDevice().Get<PowerFake>();
      if (a[0] == "ac") power.SetAcLine(a[1] == "on");
      if (a[0] == "charging") power.SetCharging(a[1] == "on");
      if (a[0] == "battery") power.SetBatteryPercent(static_cast<int>(num(a[1])));
      if (a[0] == "resume") power.Resume();
    } else if (c.op == "usb") {
      if (a[0] == "otg")
        device::SetUsbOtgPresent(a[1] == "on");
      else
        device::SetUsbClient(FromUtf8(a[1]));
    } else if (c.op == "card") {
      if (!Card(a[0] == "insert")) return Fail(c, "cannot move the card's folder");
    } else if (c.op == "reg") {
      LONG r;
      if (a[0] == "set" && a[3] == "dword")
        r = registry::SetDword(a[1], a[2], static_cast<DWORD>(num(a[4])));
      else if (a[0] == "set")
        r = registry::SetString(a[1], a[2], a[4]);
      else
        r = registry::Delete(a[1], a.size() > 2 ? a[2] : std::string());
      if (r != ERROR_SUCCESS) return Fail(c, "registry error " + std::to_string(r));
    } else if (c.op == "notify") {
      device::DeliverNotification(static_cast<WORD>(num(a[0])), static_cast<WORD>(a.size() > 1 ? num(a[1]) : 0));
    } else if (c.op == "gps") {
      DWORD status = device::GpsStatus();
      if (a[0] == "hold") status = a[1] == "on" ? (status | 1u) : (status & ~1u);
      if (a[0] == "status") status = static_cast<DWORD>(num(a[1]));
      device::SetGpsStatus(status);
    } else if (c.op == "answer") {
      if (a[0] == "hold") {
        user::HoldNextMessageBox();
      } else {
        int id = user::DialogAnswerFromName(a[0]);
        if (id < 0) return Fail(c, "unknown answer " + a[0]);
        // A box on screen (held, or waiting for the person at the window) takes it now.
        if (!user::AnswerShownMessageBox(id)) user::QueueMessageBoxAnswer(id);
      }
    } else if (c.op == "quit") {
      Quit();
    }
    return true;
  }

 private:
  // The card's folder moves aside while the card is out, so its files come back with it.
  bool Card(bool insert) {
    // Journaled first: the programs' answers to the change may come before this thread
    // would go on, and they follow it in the journal as they follow it on the device.
    Log("card", {{"op", insert ? "insert" : "remove"}});
    fs::path root = CurrentDevice().root();
    fs::path card = root / "SDMMC", aside = root / ".device" / "SDMMC.removed";
    std::error_code ec;
    if (insert && !fs::exists(card, ec)) {
      if (fs::exists(aside, ec))
        fs::rename(aside, card, ec);
      else
        fs::create_directories(card, ec);
    } else if (!insert && fs::exists(card, ec)) {
      fs::remove_all(aside, ec);
      fs::rename(card, aside, ec);
    }
    SyncFileChanges();  // watchers see the change before the script goes on
    return !ec;
  }

  bool Fail(const Command& c, const std::string& why) {
    if (c.line > 0)
      std::cerr << options_.script << ":" << c.line << ": " << why << "\n";
    else
      std::cerr << "window: " << Describe(c) << ": " << why << "\n";
    Log("script.error", {{"line", c.line}, {"error", why}});
    return false;
  }

  const Options& options_;
};

// Carries out the desktop window's controls, one at a time, as script commands. A
// command that fails is reported and the program goes on: a person tries again.
DWORD ControlThread(LPVOID param) {
  Driver& driver = *static_cast<Driver*>(param);
  for (;;) {
    Control control;
    {
      auto lock = LockKernel();
      Wait(lock, [] { return !gControls.empty(); }, [] { return kNever; });
      control = gControls.front();
      gControls.pop_front();
    }
    Command c = ControlCommand(control, ProgramMainWindow());
    if (c.op.empty())
      std::cerr << "window: the program shows no window to send the shell's message to\n";
    else
      driver.Run(c);
  }
}

}  // namespace

HWND ProgramMainWindow() { return user::FirstVisibleTopLevelWindow(gProgramThreadId); }

void RequestControl(Control control) {
  auto lock = LockKernel();
  gControls.push_back(control);
  Notify();
}

void SetProgramEntry(EntryFn entry) { gEntry = entry; }
void SetProgramScreen(int width, int height) {
  gScreenWidth = width;
  gScreenHeight = height;
}

int Main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, kUsage, argc > 0 ? argv[0] : "program");
    return 2;
  }
  std::vector<Command> script;
  if (!o.script.empty()) {
    std::ifstream in(o.script);
    if (!in) {
      std::cerr << "cannot read script " << o.script << "\n";
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    ParseError error;
    if (!ParseScript(text.str(), script, error)) {
      std::cerr << o.script << ":" << error.line << ": " << error.message << "\n";
      return 2;
    }
  }
  // The device folder and its private folder are there before the journal opens in it.
  std::error_code ec;
  fs::create_directories(fs::path(o.device) / ".device", ec);
  if (!fs::is_directory(fs::path(o.device) / ".device", ec)) {
    std::cerr << "cannot make the device folder " << o.device << "\n";
    return 1;
  }
  if (!gEntry) {
    std::cerr << "this program has no entry\n";
    return 1;
  }

  DeviceOptions d;
  d.root = fs::absolute(o.device).string();
  d.program = fs::path(argc > 0 ? argv[0] : "program").filename().string();
  d.virtualTime = o.virtualTime;
  d.journalFile = o.journal.empty() ? (fs::path(d.root) / ".device" / "journal.jsonl").string() : o.journal;
  d.traceToStderr = o.trace;
  d.startLocalTime = o.localTime;
  static DeviceScope* scope = new DeviceScope(d);  // lives until the process ends
  (void)scope;
  if (gScreenWidth > 0 && gScreenHeight > 0) gdi::Screen::Current().Resize(gScreenWidth, gScreenHeight);
  device::InstallBacklightDriver();
  device::InstallUsbOtgDriver();
  device::SeedTimeZones();  // before the seed file, which may change them
  if (!o.seed.empty()) {
    std::string error;
    if (!registry::SeedFile(o.seed, &error)) {
      std::cerr << "cannot seed the registry from " << o.seed << ": " << error << "\n";
      return 1;
    }
  }
  SetTerminateProcessHook([](UINT code) {
    Log("exit", {{"code", code}, {"how", "TerminateProcess"}});
    Finish(StatusOf(code));
  });
  device::StartShell();
  device::InstallGpsDriver();

  // The state at power-on (the receiver, the battery) and the answers to boxes the
  // program shows while it starts: leading `gps`, `power` and `answer` lines run before
  // the program starts.
  Driver driver(o);
  size_t first = 0;
  auto atPowerOn = [](const Command& c) { return c.op == "gps" || c.op == "power" || c.op == "answer"; };
  for (; first < script.size() && atPowerOn(script[first]); ++first)
    if (!driver.Run(script[first])) Finish(1);

  // The window is up before the program starts, so that the boxes it shows while it
  // starts wait for the person.
  bool viewer = false;
  if (o.window) {
    const bool desktopProgram = gScreenWidth > 0;
    viewer = StartViewer(desktopProgram ? d.program : d.program + " (" + o.device + ")", !desktopProgram);
    if (viewer)
      user::SetMessageBoxesWait(true);
    else
      std::cerr << "no display: running without a window\n";
  }
  gProgram = CreateThread(nullptr, 0, ProgramThread, nullptr, 0, &gProgramThreadId);
  if (!gProgram) return 1;
  if (viewer) {
    // Main never returns from here on (every way out is Finish), so `o` outlives it.
    static Driver* controls = new Driver(o);
    CloseHandle(CreateThread(nullptr, 0, ControlThread, controls, 0, nullptr));
  }

  if (script.empty()) {
    WaitForSingleObject(gProgram, INFINITE);
    Finish(0);
  }
  // As a person would, let the program come up before the first command.
  WaitForIdle();
  for (size_t i = first; i < script.size(); ++i)
    if (!driver.Run(script[i])) Finish(1);
  Log("script.end", {});
  Finish(0);
}

}  // namespace plat::runner
