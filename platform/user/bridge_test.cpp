// Messages and named objects between the processes of one device. The second process
// is this test program run again as a "peer" (NAV_BRIDGE_PEER names its part), on the
// same device folder, in real time; it reports what it saw on its descriptor 3.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/named_channel.h"
#include "testing/device_test.h"
#include "user/wm_internal.h"
#include "win32.h"

// The test process's environment; each peer gets a copy of it with the NAV_BRIDGE_ variables
// replaced by its own four.
extern char** environ;

namespace {

// ---- The peer process -------------------------------------------------------------------
void Say(const std::string& line) {
  // The newline is appended first so each report goes out in a single write call, and the test
  // side's Line reads up to exactly that newline.
  std::string l = line + "\n";
  ssize_t n = ::write(3, l.data(), l.size());  // standard output is the test framework's
  (void)n;
}

// An unset variable reads as the empty string, which is how a run that is not a peer is
// recognised.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Filled by registering the same names in both processes; the tests rely on each name giving the
// same number on either side, since one process sends a number that the other compares with its
// own.
UINT gAsk, gNested, gPing, gQuit;
// Set only for the "doomed" role.
bool gDieOnAsk = false;

void RegisterMessages() {
  gAsk = RegisterWindowMessageW(u"WM_BRIDGE_ASK");
  gNested = RegisterWindowMessageW(u"WM_BRIDGE_NESTED");
  gPing = RegisterWindowMessageW(u"WM_BRIDGE_PING");
  gQuit = RegisterWindowMessageW(u"WM_BRIDGE_QUIT");
}

// Registered messages (0xC000 and above) are reported on descriptor 3 before handling.
// WM_BRIDGE_QUIT ends the peer's loop. WM_BRIDGE_ASK answers with one more than what "First"
// returns for the nested send. Everything else goes to the default procedure.
LRESULT CALLBACK PeerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= 0xC000) {
    Say("got " + plat::user::MessageName(m) + " " + std::to_string(w) + " " + std::to_string(l));
    if (m == gQuit) PostQuitMessage(0);
    if (m == gAsk) {
      // The sender is blocked in SendMessageW at this point; the test expects that call to return
      // 0 with ERROR_INVALID_WINDOW_HANDLE rather than wait forever.
      if (gDieOnAsk) ::raise(SIGKILL);  // ends in the middle of the sender's SendMessage
      // Asks the sender back while it waits for this answer.
      HWND first = FindWindowW(nullptr, u"First");
      // "First" returns w*l for the nested message, so an ask with 5 and 6 comes back as 30 + 1 =
      // 31.
      return SendMessageW(first, gNested, w, l) + 1;
    }
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// Opens the test's device folder as program "second", optionally journaling to the given file,
// then plays one role. The return value becomes the exit status the test checks: 0 on success, 2
// for an unknown role, 3 when the window could not be made, 4 when "First" was not found.
int RunPeer(const std::string& role) {
  plat::DeviceOptions o;
  o.root = Env("NAV_BRIDGE_ROOT");
  o.program = "second";
  o.journalFile = Env("NAV_BRIDGE_JOURNAL");
  plat::DeviceScope scope(o);
  RegisterMessages();
  const std::string arg = Env("NAV_BRIDGE_ARG");
  // Each byte becomes one UTF-16 unit, which reproduces the ASCII titles and object names the
  // tests pass.
  const std::u16string arg16(arg.begin(), arg.end());
  // Creates a window titled by the argument and says "ready" only after it exists, so the test can
  // find it. It then pumps messages until WM_BRIDGE_QUIT posts the quit.
  if (role == "window" || role == "doomed") {
    gDieOnAsk = role == "doomed";
    WNDCLASSW wc{};
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = u"PeerWnd";
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(0, u"PeerWnd", arg16.c_str(), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!h) return 3;
    Say("ready");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    DestroyWindow(h);
    return 0;
  }
  // Finds the test's window by title and reports its text and process id through the proxy
  // functions; the test compares that id with its own getpid.
  if (role == "post" || role == "send") {
    HWND first = FindWindowW(nullptr, u"First");
    if (!first) return 4;
    WCHAR text[32];
    int n = GetWindowTextW(first, text, 32);
    DWORD pid = 0;
    GetWindowThreadProcessId(first, &pid);
    Say("found " + plat::user::Utf8(std::u16string(text, static_cast<size_t>(n))) + " " + std::to_string(pid));
    if (role == "post") {
      // PostMessageW's BOOL is printed as a number, so success reads "posted 1".
      Say("posted " + std::to_string(PostMessageW(first, gPing, 7, -3)));
    } else {
      // Blocks until the test's thread dispatches the ask; FirstProc answers 20 + 22*100 = 2220.
      Say("result " + std::to_string(SendMessageW(first, gAsk, 20, 22)));
    }
    return 0;
  }
  // Reports GetLastError after creating "ORB": 0 when this call made it, 183
  // (ERROR_ALREADY_EXISTS) when it already existed, or 0xFFFFFFFF when creation failed. It then
  // holds the handle until its standard input reaches end of file, which happens when the test
  // calls Wait.
  if (role == "orb") {
    HANDLE s = CreateSemaphoreW(nullptr, 1, 1, u"ORB");
    Say("orb " + std::to_string(s ? GetLastError() : 0xFFFFFFFFu));
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    CloseHandle(s);
    return 0;
  }
  // Opens the test's auto-reset event by name (so it reports 183), sets it once and exits.
  if (role == "event-set") {
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, arg16.c_str());
    Say("created " + std::to_string(GetLastError()));
    SetEvent(e);
    CloseHandle(e);
    return 0;
  }
  // Reports before waiting, so the test sets the event only after this side has opened it.
  if (role == "event-wait") {
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, arg16.c_str());
    Say("ready " + std::to_string(GetLastError()));
    Say(WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0 ? "released" : "failed");
    CloseHandle(e);
    return 0;
  }
  return 2;
}

// Runs the peer's part instead of the tests when this program was started as one.
class PeerEnvironment : public ::testing::Environment {
 public:
  // Global environments are set up before any test runs. A peer plays its role there and leaves
  // with _Exit, so no test and no normal teardown runs in it. _Exit does not flush stdio, hence
  // the explicit flush.
  void SetUp() override {
    std::string role = Env("NAV_BRIDGE_PEER");
    if (role.empty()) return;
    int code = RunPeer(role);
    std::fflush(nullptr);
    std::_Exit(code);
  }
};
// Registered during static initialisation, so the environment exists before the test framework
// starts running tests.
[[maybe_unused]] auto* const gPeerEnvironment = ::testing::AddGlobalTestEnvironment(new PeerEnvironment);

// ---- The test's side ------------------------------------------------------------------
struct Peer {
  // The forked child's process id; Wait reaps it and tests compare it with
  // GetWindowThreadProcessId.
  pid_t pid = -1;
  int in = -1;   // its standard input
  int out = -1;  // what it reports (its descriptor 3)

  // Reads one byte at a time, so nothing of the next line is consumed. Returns what it has at end
  // of file or on error, so a peer that died before reporting yields "" and fails the expectation
  // instead of hanging.
  std::string Line() {
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Exit status as waitpid gives it.
  int Wait() {
    if (in >= 0) ::close(in);
    in = -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out);
    return status;
  }
};

// Starts this same program again through /proc/self/exe. The filter names one small test, but
// PeerEnvironment exits before any test runs.
Peer StartPeer(const std::string& role, const std::string& root, const std::string& arg = "",
               const std::string& journal = "") {
  // Everything the child needs is made before fork: the test process has threads.
  std::vector<std::string> env{"NAV_BRIDGE_PEER=" + role, "NAV_BRIDGE_ROOT=" + root, "NAV_BRIDGE_ARG=" + arg,
                               "NAV_BRIDGE_JOURNAL=" + journal};
  // Drops inherited NAV_BRIDGE_ variables, so the four set above are the only ones the peer sees.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "NAV_BRIDGE_", 11) != 0) env.push_back(*e);
  // These pointers point into env's strings, which stay alive through execve since env is still in
  // scope.
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  // The argument strings are also built before fork, as the comment above requires.
  std::string self = "/proc/self/exe", filter = "--gtest_filter=Bridge.RecordsHaveOneFixedLayout";
  char* argv[] = {self.data(), filter.data(), nullptr};
  // toChild becomes the peer's standard input and fromChild its descriptor 3.
  int toChild[2], fromChild[2];
  // EXPECT rather than ASSERT, because the framework's ASSERT macros need a function returning
  // void and this one returns a Peer.
  EXPECT_EQ(::pipe(toChild), 0);
  EXPECT_EQ(::pipe(fromChild), 0);
  Peer p;
  p.pid = ::fork();
  if (p.pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that fails half-way leaves no peer behind
    int in = toChild[0], out = fromChild[1];  // either may already be descriptor 3
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::dup2(in, 0);
    ::dup2(out, 3);
    // dup2(in, 0) runs before dup2(out, 3), so an input pipe that was descriptor 3 is copied
    // before it is overwritten. An original is closed only when it is not one of the target
    // descriptors, since closing a target would undo the dup2.
    if (in != 0 && in != 3) ::close(in);
    if (out != 3) ::close(out);
    ::execve(argv[0], argv, envp.data());
    ::_exit(98);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // The parent closed its copies of the child's ends, so the child reads end of file when Wait
  // closes in, and Line sees end of file once the child exits.
  p.in = toChild[1];
  p.out = fromChild[0];
  return p;
}

// Cleared in each SetUp.
std::vector<std::string> gSeen;  // what the test's windows received, in order
// The test's copies of the registered numbers, set from RegisterMessages in SetUp.
UINT tAsk, tNested, tPing;

// Records each registered message. The nested message answers w*l. The ask answers w + l*100 (20
// and 22 give 2220) and posts a quit, so the test's message loop ends after the ask is served.
LRESULT CALLBACK FirstProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= 0xC000) {
    gSeen.push_back(plat::user::MessageName(m) + " " + std::to_string(w) + " " + std::to_string(l));
    if (m == tNested) return static_cast<LRESULT>(w * l);
    if (m == tAsk) {
      PostQuitMessage(0);
      return static_cast<LRESULT>(w + l * 100);
    }
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

class Bridge : public plat::testing::DeviceTest {
 protected:
  // Real time, because the peer process runs in real time on the same device folder.
  Bridge() : DeviceTest(/*virtualTime=*/false) {}
  void SetUp() override {
    DeviceTest::SetUp();
    gSeen.clear();
    // Registers the same message names the peer registers, so both sides hold equal numbers.
    RegisterMessages();
    tAsk = gAsk;
    tNested = gNested;
    tPing = gPing;
    WNDCLASSW wc{};
    wc.lpfnWndProc = FirstProc;
    wc.lpszClassName = u"FirstWnd";
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  HWND First() {
    // The title "First" is what the peer roles look up with FindWindowW.
    return CreateWindowExW(0, u"FirstWnd", u"First", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  // Handles messages until the window has seen `count` registered messages.
  void PumpUntilSeen(size_t count) {
    // Stops at the requested count, or earlier if GetMessageW returns 0 on a quit.
    MSG m;
    while (gSeen.size() < count && GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
  }
  // One level above the device folder, so the peer's journal file is kept apart from the test's
  // own journal.
  std::string JournalPath() const { return root() + "/../peer.journal"; }
};

// Also the test named in the peer's argv. A record holds 88 bytes plus two text fields of kTextMax
// UTF-16 units each, and a 400-unit text is cut to kTextMax.
TEST_F(Bridge, RecordsHaveOneFixedLayout) {
  plat::channel::Record r;
  EXPECT_EQ(sizeof r, 88u + 2 * plat::channel::kTextMax * 2);
  plat::channel::SetText(r, 0, std::u16string(400, u'x'));  // cut, never overrun
  EXPECT_EQ(plat::channel::Text(r, 0).size(), plat::channel::kTextMax);
}

TEST_F(Bridge, ASecondProcessFindsAWindowByTitleAndPostsItARegisteredMessage) {
  HWND first = First();
  ASSERT_TRUE(first);
  // Journals messages received by this window, which fills the test's own journal with a "msg"
  // entry.
  plat::user::SetJournalMessages(first, true);
  Peer peer = StartPeer("post", root(), "", JournalPath());
  // The peer reports this process's id, read back through the proxy's GetWindowThreadProcessId.
  EXPECT_EQ(peer.Line(), "found First " + std::to_string(::getpid()));
  EXPECT_EQ(peer.Line(), "posted 1");
  int status = peer.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The post was queued for this window, and it is still delivered after its sender has exited.
  PumpUntilSeen(1);
  EXPECT_EQ(gSeen, (std::vector<std::string>{"WM_BRIDGE_PING 7 -3"}));

  // The sender journals what it sent; the journaled window's process what it received.
  auto sent = plat::Journal::ParseFile(JournalPath());
  // Builds "how from->to name wparam lparam" lines from the peer's journal; -3 survives as a
  // signed number.
  std::vector<std::string> lines;
  for (auto& e : sent)
    if (e.kind == "msg")
      lines.push_back(e.Str("how") + " " + e.Str("from") + "->" + e.Str("to") + " " + e.Str("msg") + " " +
                      std::to_string(e.Int("wparam")) + " " + std::to_string(e.Int("lparam")));
  EXPECT_EQ(lines, (std::vector<std::string>{"post second->First WM_BRIDGE_PING 7 -3"}));
  // On this side, the one entry shows who sent the message and to which window.
  auto got = journal().Entries("msg");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Str("from"), "second");
  EXPECT_EQ(got[0].Str("to"), "First");
  EXPECT_EQ(got[0].Str("msg"), "WM_BRIDGE_PING");
}

TEST_F(Bridge, ACrossProcessSendReturnsTheOtherSidesAnswer) {
  ASSERT_TRUE(First());
  Peer peer = StartPeer("send", root());
  EXPECT_EQ(peer.Line(), "found First " + std::to_string(::getpid()));
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);  // until the send's handler quits
  // The peer prints the SendMessageW result only after this thread answered it.
  EXPECT_EQ(peer.Line(), "result 2220");
  peer.Wait();
  EXPECT_EQ(gSeen, (std::vector<std::string>{"WM_BRIDGE_ASK 20 22"}));
}

TEST_F(Bridge, ASenderBlockedOnAnotherProcessStillAnswersWhatThatProcessSendsIt) {
  ASSERT_TRUE(First());
  Peer peer = StartPeer("window", root(), "Second");
  ASSERT_EQ(peer.Line(), "ready");
  // A proxy handle in this process for the peer's window.
  HWND second = FindWindowW(nullptr, u"Second");
  ASSERT_TRUE(second);
  EXPECT_TRUE(IsWindow(second));
  // A second lookup, this time by class, returns the same handle rather than a new proxy.
  EXPECT_EQ(FindWindowW(u"PeerWnd", nullptr), second);  // the same proxy again
  WCHAR text[16];
  // 6 is the length of "Second", without its terminator.
  EXPECT_EQ(GetWindowTextW(second, text, 16), 6);
  EXPECT_EQ(std::u16string(text), u"Second");
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(second, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(peer.pid));

  // The peer's handler sends back to "First" (5*6) while this thread waits, then adds one.
  EXPECT_EQ(SendMessageW(second, gAsk, 5, 6), 31);
  // The nested send was handled on this thread while it was blocked in its own SendMessageW.
  EXPECT_EQ(gSeen, (std::vector<std::string>{"WM_BRIDGE_NESTED 5 6"}));
  EXPECT_EQ(peer.Line(), "got WM_BRIDGE_ASK 5 6");

  // Posting WM_BRIDGE_QUIT ends the peer's loop; it then destroys its window and exits 0.
  EXPECT_TRUE(PostMessageW(second, gQuit, 0, 0));
  EXPECT_EQ(peer.Line(), "got WM_BRIDGE_QUIT 0 0");
  int status = peer.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The proxy outlives the peer's process but no longer counts as a window.
  EXPECT_FALSE(IsWindow(second));  // its process ended
  EXPECT_FALSE(PostMessageW(second, gPing, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Bridge, BroadcastsReachTheTopLevelWindowsOfEveryProcess) {
  ASSERT_TRUE(First());
  Peer peer = StartPeer("window", root(), "Second");
  ASSERT_EQ(peer.Line(), "ready");
  // A posted broadcast reaches both this process's window and the peer's.
  EXPECT_TRUE(PostMessageW(HWND_BROADCAST, gPing, 1, 2));
  PumpUntilSeen(1);
  EXPECT_EQ(peer.Line(), "got WM_BRIDGE_PING 1 2");
  SendMessageW(HWND_BROADCAST, gPing, 3, 4);  // returns once both answered
  EXPECT_EQ(peer.Line(), "got WM_BRIDGE_PING 3 4");
  // Both broadcasts arrived here in the order they were made.
  EXPECT_EQ(gSeen, (std::vector<std::string>{"WM_BRIDGE_PING 1 2", "WM_BRIDGE_PING 3 4"}));
  auto lines = journal().Entries("msg");
  // Two entries, both marked as broadcasts.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Str("how"), "broadcast");
  EXPECT_EQ(lines[1].Str("how"), "broadcast");

  // Looks the proxy up again by title to end the peer.
  PostMessageW(FindWindowW(nullptr, u"Second"), gQuit, 0, 0);
  EXPECT_EQ(peer.Line(), "got WM_BRIDGE_QUIT 0 0");
  peer.Wait();
}

TEST_F(Bridge, TheOrbSemaphoreExistsForOtherProcessesWhileItsOwnerLives) {
  Peer owner = StartPeer("orb", root());
  // The owner peer made "ORB", so it reports 0.
  EXPECT_EQ(owner.Line(), "orb 0");
  HANDLE s = CreateSemaphoreW(nullptr, 1, 1, u"ORB");
  ASSERT_TRUE(s);
  // While the owner lives, creating "ORB" here opens the existing semaphore and reports
  // ERROR_ALREADY_EXISTS.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(s);
  // The name is taken by a semaphore, so an event of that name cannot be created.
  EXPECT_TRUE(CreateEventW(nullptr, FALSE, FALSE, u"ORB") == nullptr);  // another kind of object
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Closing the owner's standard input makes it close its handle and exit normally.
  owner.Wait();  // ends normally

  s = CreateSemaphoreW(nullptr, 1, 1, u"ORB");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  Peer second = StartPeer("orb", root());
  // This time this process holds "ORB", so the peer reports 183 (ERROR_ALREADY_EXISTS).
  EXPECT_EQ(second.Line(), "orb 183");
  second.Wait();
  CloseHandle(s);

  // A holder killed without closing its handle must release the name too; the creation after the
  // kill is new again.
  Peer killed = StartPeer("orb", root());
  EXPECT_EQ(killed.Line(), "orb 0");
  ::kill(killed.pid, SIGKILL);
  int status = killed.Wait();
  EXPECT_TRUE(WIFSIGNALED(status));
  s = CreateSemaphoreW(nullptr, 1, 1, u"ORB");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(s);
}

TEST_F(Bridge, ANamedEventSetInOneProcessReleasesAWaiterInAnother) {
  // Auto-reset and unset; made here first, so the peer's creation reports ERROR_ALREADY_EXISTS.
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, u"MTP_ACTIVATED");
  ASSERT_TRUE(e);
  Peer setter = StartPeer("event-set", root(), "MTP_ACTIVATED");
  EXPECT_EQ(setter.Line(), "created 183");
  setter.Wait();
  // Returns at once, because the setter set the event before it exited.
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);

  Peer waiter = StartPeer("event-wait", root(), "MTP_ACTIVATED");
  EXPECT_EQ(waiter.Line(), "ready 183");
  // Set only after "ready", so the peer is already waiting or about to wait on the same event.
  SetEvent(e);
  EXPECT_EQ(waiter.Line(), "released");
  waiter.Wait();
  CloseHandle(e);

  // Once every handle in both processes is closed, the name no longer exists.
  HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"MTP_ACTIVATED");  // nobody holds it now
  EXPECT_EQ(opened, nullptr);
}

TEST_F(Bridge, APeerKilledDuringASendDoesNotHangTheSender) {
  Peer peer = StartPeer("doomed", root(), "Doomed");
  ASSERT_EQ(peer.Line(), "ready");
  HWND doomed = FindWindowW(nullptr, u"Doomed");
  ASSERT_TRUE(doomed);
  // The peer kills itself while handling the ask. The send must come back with 0 and
  // ERROR_INVALID_WINDOW_HANDLE rather than block.
  EXPECT_EQ(SendMessageW(doomed, gAsk, 1, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  int status = peer.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_FALSE(IsWindow(doomed));
}

// A window of this process is found directly by title or by class, never through a proxy.
TEST_F(Bridge, WindowsOfTheSameProcessAreNeverProxies) {
  HWND first = First();
  EXPECT_EQ(FindWindowW(nullptr, u"First"), first);
  EXPECT_EQ(FindWindowW(u"FirstWnd", nullptr), first);
  EXPECT_EQ(FindWindowW(nullptr, u"Nobody"), nullptr);  // asks the device, finds none
}

}  // namespace
