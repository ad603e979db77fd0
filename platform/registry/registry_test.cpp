// The registry: Win32 results, persistence shared between the processes of a device,
// the text format, and clear failures on a bad database or device folder.
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/journal.h"
#include "kernel/text.h"
#include "registry/registry.h"
#include "testing/device_test.h"
#include "testing/program_run.h"

namespace fs = std::filesystem;

namespace {

// Copies n raw bytes into a string, so values holding NULs or UTF-16 text compare byte for byte;
// Bytes(u"abc", 6) is the three UTF-16 units without the terminator, Bytes(u"abc", 8) the same
// with it.
std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the database's bytes unchanged. A file that cannot be opened reads back as
  // an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A second process of the same device: the navreg tool on the device folder.
struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output and error, merged

  // Reads one byte at a time so nothing past the newline is consumed and later reads still see it.
  // The line comes back without its '\n', and end of stream ends it early.
  std::string ReadLine() {
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Start has already closed the parent's write end, so end of stream comes once the child, and
  // anything it passed the pipe to, has exited.
  std::string ReadAll() {
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(out, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    return text;
  }
  // Reaps the child before closing the read end. The result is the raw waitpid status, to be read
  // with WIFEXITED or WIFSIGNALED.
  int Wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out);
    return status;
  }
};

// Root passes over file modes by two capabilities alone. Without them, in this process
// and in what it runs, it is held to the modes like the owner it is, and it still reaches
// every folder the test can: the build tree may lie in a folder only its owner may enter.
bool DropModeOverride() {
  // CAP_DAC_OVERRIDE lets root write past file modes and CAP_DAC_READ_SEARCH lets it read and
  // search past them. Dropping both from the bounding set keeps exec from granting them back to
  // root.
  const int caps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
  for (int cap : caps)
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
  // Version 3 of capget and capset uses two 32-bit words, so capability cap sits at bit cap % 32
  // of word cap / 32.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : caps) {
    const __u32 bit = 1u << (cap % 32);
    data[cap / 32].effective &= ~bit;
    data[cap / 32].permitted &= ~bit;
    data[cap / 32].inheritable &= ~bit;
  }
  // Clearing the effective, permitted and inheritable bits removes the two capabilities from this
  // process now, on top of the bounding-set drop above.
  return ::syscall(SYS_capset, &header, data) == 0;
}

// obeyModes: the child may not write where the file modes forbid it, also when the tests
// run as root, so that a read-only folder is read-only for it.
Child Start(const std::vector<std::string>& args, bool obeyModes = false) {
  // argv[0] is the tool's own path, followed by the caller's arguments.
  std::vector<std::string> all{NAVREG_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  Child child;
  child.pid = ::fork();
  // In the child, both standard output and standard error go to the pipe. Both original pipe
  // descriptors are then closed, so only descriptors 1 and 2 hold the write end.
  if (child.pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    // Only root needs the drop, because other users are already held to file modes. Exit code 99
    // means the drop failed and 98 means execv failed, so an expected exit code of 0 or 1 then
    // fails visibly.
    if (obeyModes && ::geteuid() == 0 && !DropModeOverride()) ::_exit(99);
    ::execv(argv[0], argv.data());
    ::_exit(98);
  }
  ::close(fds[1]);
  // The parent keeps only the read end.
  child.out = fds[0];
  return child;
}

// Drains all output before waiting, so a child that writes more than the pipe holds cannot block
// forever. Returns the exit code, or -1 when the child ended by a signal.
int RunTool(const std::vector<std::string>& args, std::string* output = nullptr, bool obeyModes = false) {
  Child c = Start(args, obeyModes);
  std::string text = c.ReadAll();
  int status = c.Wait();
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RegistryTest : public plat::testing::DeviceTest {
 protected:
  // Creates the key under root, or opens it if it exists, with full access. When disposition is
  // given, it receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
  HKEY Create(const char16_t* path, HKEY root = HKEY_CURRENT_USER, DWORD* disposition = nullptr) {
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, disposition), ERROR_SUCCESS);
    return h;
  }
  // The bytes go in exactly as given, with no terminator added, so each test controls the stored
  // length.
  LONG Set(HKEY h, const char16_t* name, DWORD type, const std::string& bytes) {
    return RegSetValueExW(h, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
  }
  // The value's bytes, or "<error N>".
  std::string Get(HKEY h, const char16_t* name, DWORD* type = nullptr) {
    DWORD size = 0;
    // The first query passes no buffer, so it only learns the size. The second query reads into a
    // buffer that size and trims to the size it reports. A missing value gives "<error 2>", since
    // ERROR_FILE_NOT_FOUND is 2.
    LONG e = RegQueryValueExW(h, name, nullptr, type, nullptr, &size);
    if (e) return "<error " + std::to_string(e) + ">";
    std::string data(size, '\0');
    e = RegQueryValueExW(h, name, nullptr, type, reinterpret_cast<BYTE*>(&data[0]), &size);
    if (e) return "<error " + std::to_string(e) + ">";
    return data.substr(0, size);
  }
  // The database file that failure messages and trace entries are expected to name.
  std::string DbPath() const { return root() + "/.device/registry.db"; }
  bool TraceMentions(const std::string& text) {
    // Searches every "trace" journal entry for the text anywhere in its "text" field.
    for (auto& e : journal().Entries("trace"))
      if (e.Str("text").find(text) != std::string::npos) return true;
    return false;
  }
};

// Copies the DWORD in host byte order. Dword(3) is 03,00,00,00, as the tool's output below shows.
std::string Dword(DWORD v) { return Bytes(&v, 4); }

TEST_F(RegistryTest, TwoProcessesOfOneDeviceSeeEachOthersWrites) {
  // The value is written through this process's API, then read back by another process using a
  // lower-case value name. The tool then writes a value that the handle opened before must see.
  HKEY h = Create(u"Software\\ORB");
  ASSERT_EQ(Set(h, u"CurrentSkinID", REG_DWORD, Dword(3)), ERROR_SUCCESS);

  std::string out;
  ASSERT_EQ(RunTool({root(), "get", "HKEY_CURRENT_USER\\Software\\ORB", "currentskinid"}, &out), 0) << out;
  // Type 4 is REG_DWORD, and the data prints low byte first.
  EXPECT_EQ(out, "type=4 bytes=4 data=03,00,00,00\n");

  ASSERT_EQ(RunTool({root(), "set", "HKCU\\Software\\ORB", "Volume", "dword", "77"}, &out), 0) << out;
  EXPECT_EQ(Get(h, u"Volume"), Dword(77));  // through the handle opened before
  RegCloseKey(h);
}

// The stamp a clock polls to learn that a value may have changed: each change, by this
// process or another of the device, gives a new stamp; reads give none.
TEST_F(RegistryTest, TheChangeStampMovesWithEveryChangeByEitherProcessAndOnlyThen) {
  using plat::registry::ChangeStamp;
  HKEY h = Create(u"Software\\ORB");
  // The stamp is nonzero before any change is made.
  std::uint64_t stamp = ChangeStamp();
  EXPECT_NE(stamp, 0u);
  // Each step says whether it must move the stamp. A read by another process or a delete must
  // behave the same as one made here. The seed counts as a change even though seeding leaves no
  // journal entries.
  struct Step {
    const char* what;
    std::function<void()> act;
    bool changes;
  } steps[] = {
      {"nothing", [] {}, false},
      {"a write here", [&] { ASSERT_EQ(Set(h, u"Volume", REG_DWORD, Dword(1)), ERROR_SUCCESS); }, true},
      {"a read here", [&] { EXPECT_EQ(Get(h, u"Volume"), Dword(1)); }, false},
      {"a write by another process",
       [&] { ASSERT_EQ(RunTool({root(), "set", "HKCU\\Software\\ORB", "Volume", "dword", "2"}), 0); }, true},
      {"a read by another process",
       [&] { ASSERT_EQ(RunTool({root(), "get", "HKCU\\Software\\ORB", "Volume"}), 0); }, false},
      {"a delete by another process", [&] { ASSERT_EQ(RunTool({root(), "delete", "HKCU\\Software\\ORB", "Volume"}), 0); },
       true},
      {"a seed here", [] { ASSERT_TRUE(plat::registry::Seed("[HKCU\\Software\\ORB]\nVolume = dword:3\n")); }, true},
  };
  // Each step is measured against the stamp left by the step before, so a step that must not
  // change it has to leave it equal. Asking twice checks that ChangeStamp itself moves nothing.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const std::uint64_t next = ChangeStamp();
    EXPECT_EQ(next != stamp, step.changes);
    EXPECT_EQ(ChangeStamp(), next) << "asked again without a change";
    stamp = next;
  }
  RegCloseKey(h);
}

// The system's own bookkeeping reads and writes without journal entries; the calls after
// it are journaled again.
TEST_F(RegistryTest, CallsMadeUnjournaledLeaveNoEntries) {
  HKEY h = Create(u"Software\\ORB");
  {
    // Calls inside this scope leave no entries. The scope ends at the closing brace, and the write
    // after it must again leave exactly one reg.write entry.
    plat::registry::Unjournaled quiet;
    ASSERT_EQ(Set(h, u"Quiet", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    EXPECT_EQ(Get(h, u"Quiet"), Dword(1));
  }
  EXPECT_TRUE(journal().Entries("reg.write").empty());
  EXPECT_TRUE(journal().Entries("reg.read").empty());
  ASSERT_EQ(Set(h, u"Heard", REG_DWORD, Dword(2)), ERROR_SUCCESS);
  EXPECT_EQ(journal().Entries("reg.write").size(), 1u);
  RegCloseKey(h);
}

TEST_F(RegistryTest, CommittedAndFlushedValuesSurviveTheWriterBeingKilled) {
  // The run is done twice: once with a flush of the key before the hold and once with the commit
  // alone. Either way the value must survive a SIGKILL.
  for (bool flush : {true, false}) {
    std::string value = flush ? "Flushed" : "Committed";
    std::vector<std::string> args{root(), "set", "HKCU\\Software\\Kill", value, "dword", "7"};
    // "+" separates the tool's commands inside one run.
    if (flush) args.insert(args.end(), {"+", "flush", "HKCU\\Software\\Kill"});
    args.insert(args.end(), {"+", "hold"});
    Child c = Start(args);
    // The kill comes only after the ready line, so the commands before hold have already run when
    // the process dies mid-hold.
    ASSERT_EQ(c.ReadLine(), "ready");
    ::kill(c.pid, SIGKILL);
    int status = c.Wait();
    ASSERT_TRUE(WIFSIGNALED(status));

    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kill", 0, KEY_READ, &h), ERROR_SUCCESS);
    EXPECT_EQ(Get(h, plat::FromUtf8(value).c_str()), Dword(7)) << value;
    RegCloseKey(h);
  }
}

TEST_F(RegistryTest, ValuesKeepTheirExactBytes) {
  HKEY h = Create(u"Software\\Bytes");
  // None of these may be padded, cut or normalized: a REG_SZ with no terminator, one of odd
  // length, empty data, a two-byte REG_DWORD, and binary data with NULs around 0xff.
  struct {
    const char16_t* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {u"NoTerminator", REG_SZ, Bytes(u"abc", 6)},
      {u"Terminated", REG_SZ, Bytes(u"abc", 8)},
      {u"OddLength", REG_SZ, Bytes(u"ab", 3)},
      {u"Empty", REG_BINARY, ""},
      {u"Short", REG_DWORD, "\x01\x02"},
      {u"Embedded", REG_BINARY, std::string("\0\xff\0", 3)},
  };
  for (auto& c : cases) ASSERT_EQ(Set(h, c.name, c.type, c.bytes), ERROR_SUCCESS);
  for (auto& c : cases) {
    // The type starts at 99, so a query that left the type unset would show.
    DWORD type = 99;
    EXPECT_EQ(Get(h, c.name, &type), c.bytes) << plat::ToUtf8(c.name);
    EXPECT_EQ(type, c.type);
  }
  RegCloseKey(h);
}

TEST_F(RegistryTest, QueryReportsSizesAndLeavesASmallBufferUntouched) {
  HKEY h = Create(u"Software\\Q");
  // 12 bytes is the five units of "hello" plus the terminator, at two bytes each.
  ASSERT_EQ(Set(h, u"Name", REG_SZ, Bytes(u"hello", 12)), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExW(h, u"Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

  BYTE buf[8];
  std::memset(buf, 0xCC, sizeof buf);
  size = sizeof buf;
  type = 0;
  // An 8-byte buffer is too small for 12 bytes. The call reports ERROR_MORE_DATA with the needed
  // size and the type, and the 0xCC fill proves no byte was written.
  EXPECT_EQ(RegQueryValueExW(h, u"Name", nullptr, &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  for (BYTE b : buf) EXPECT_EQ(b, 0xCC);

  size = sizeof buf;
  EXPECT_EQ(RegQueryValueExW(h, u"Missing", nullptr, nullptr, buf, &size), ERROR_FILE_NOT_FOUND);
  // A buffer without a size pointer is refused as a bad parameter, not treated as a size query.
  EXPECT_EQ(RegQueryValueExW(h, u"Name", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(h);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheCaseFirstWritten) {
  DWORD disposition = 0;
  HKEY a = Create(u"Software\\ORB", HKEY_CURRENT_USER, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // Both spellings name one key, so the second call opens the key the first created.
  HKEY b = Create(u"SOFTWARE\\orb", HKEY_CURRENT_USER, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

  ASSERT_EQ(Set(a, u"CurrentSkinID", REG_DWORD, Dword(1)), ERROR_SUCCESS);
  // The second write replaces the same value under another case, and the enumeration below still
  // shows the first spelling only once.
  ASSERT_EQ(Set(b, u"CURRENTSKINID", REG_DWORD, Dword(2)), ERROR_SUCCESS);
  EXPECT_EQ(Get(a, u"currentskinid"), Dword(2));

  WCHAR name[64];
  DWORD chars = 64;
  ASSERT_EQ(RegEnumValueW(b, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"CurrentSkinID");
  EXPECT_EQ(RegEnumValueW(b, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  auto writes = journal().Entries("reg.write");
  ASSERT_EQ(writes.size(), 2u);
  // The journal uses the long root name and the key's first-written case, even though handle b was
  // opened as "SOFTWARE\\orb".
  EXPECT_EQ(writes[1].Str("key"), "HKEY_CURRENT_USER\\Software\\ORB");
  RegCloseKey(a);
  RegCloseKey(b);
}

TEST_F(RegistryTest, EnumerationAndKeyInformation) {
  HKEY h = Create(u"Software\\Enum");
  RegCloseKey(Create(u"Zeta", h));
  RegCloseKey(Create(u"alpha", h));
  // This creates Beta as an intermediate key. It counts as a direct subkey, while Deeper under it
  // does not.
  RegCloseKey(Create(u"Beta\\Deeper", h));
  ASSERT_EQ(Set(h, u"Second", REG_DWORD, Dword(2)), ERROR_SUCCESS);
  ASSERT_EQ(Set(h, u"A", REG_BINARY, "123456789"), ERROR_SUCCESS);
  ASSERT_EQ(Set(h, u"Second", REG_DWORD, Dword(3)), ERROR_SUCCESS);  // keeps its place

  std::vector<std::u16string> keys, values;
  WCHAR name[64];
  // Subkeys come back sorted without case: alpha, Beta, Zeta. The returned count excludes the
  // terminator.
  for (DWORD i = 0;; ++i) {
    DWORD chars = 64;
    LONG e = RegEnumKeyExW(h, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (e == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(e, ERROR_SUCCESS);
    EXPECT_EQ(chars, wcslen(name));
    keys.push_back(name);
  }
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"alpha", u"Beta", u"Zeta"}));
  // Values come back in the order first written. Rewriting Second kept it ahead of A.
  for (DWORD i = 0;; ++i) {
    DWORD chars = 64, type = 0, size = 0;
    LONG e = RegEnumValueW(h, i, name, &chars, nullptr, &type, nullptr, &size);
    if (e == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(e, ERROR_SUCCESS);
    values.push_back(name);
  }
  EXPECT_EQ(values, (std::vector<std::u16string>{u"Second", u"A"}));

  DWORD chars = 3;  // "Second" needs 7 with its terminator
  EXPECT_EQ(RegEnumValueW(h, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  BYTE small[2];
  DWORD size = sizeof small;
  chars = 64;
  // A 2-byte data buffer for the 9-byte value gives ERROR_MORE_DATA, with the needed size
  // returned.
  EXPECT_EQ(RegEnumValueW(h, 1, name, &chars, nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 9u);

  DWORD subKeys = 0, maxSubKey = 0, nValues = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &nValues, &maxName,
                             &maxData, nullptr, nullptr),
            ERROR_SUCCESS);
  // There are three direct subkeys. The longest subkey name is "alpha" at 5 characters, the
  // longest value name is "Second" at 6, and the largest data is "123456789" at 9 bytes, all
  // counted without terminators.
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(maxSubKey, 5u);
  EXPECT_EQ(nValues, 2u);
  EXPECT_EQ(maxName, 6u);
  EXPECT_EQ(maxData, 9u);
  RegCloseKey(h);
}

TEST_F(RegistryTest, DeletingAKeyRemovesItsSubtreeOnly) {
  HKEY base = Create(u"Software\\Tree");
  // The siblings share the leading "A" and continue with a letter, a blank or brackets; deleting
  // "A" must remove only A and what lies below it.
  for (const char16_t* path : {u"A\\B\\C", u"Ab", u"A b", u"A[", u"A]x"}) {
    HKEY h = Create(path, base);
    ASSERT_EQ(Set(h, u"v", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    RegCloseKey(h);
  }
  HKEY stale = nullptr;
  // The handle is opened in other case before the delete, to test a handle whose key disappears.
  ASSERT_EQ(RegOpenKeyExW(base, u"a\\b", 0, KEY_READ, &stale), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteKeyW(base, u"A"), ERROR_SUCCESS);
  HKEY h = nullptr;
  EXPECT_EQ(RegOpenKeyExW(base, u"A", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(base, u"A\\B\\C", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  for (const char16_t* sibling : {u"Ab", u"A b", u"A[", u"A]x"}) {
    ASSERT_EQ(RegOpenKeyExW(base, sibling, 0, KEY_READ, &h), ERROR_SUCCESS) << plat::ToUtf8(sibling);
    EXPECT_EQ(Get(h, u"v"), Dword(1));
    RegCloseKey(h);
  }
  // A handle to a deleted key stays valid but the key is gone.
  EXPECT_EQ(Set(stale, u"x", REG_DWORD, Dword(1)), ERROR_KEY_DELETED);
  EXPECT_EQ(Get(stale, u"v"), "<error 2>");
  EXPECT_EQ(RegDeleteKeyW(base, u"A"), ERROR_FILE_NOT_FOUND);
  // An empty subpath names the root itself, which may not be deleted.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
  RegCloseKey(stale);
  RegCloseKey(base);
}

TEST_F(RegistryTest, ClosedAndBogusHandlesAreRefused) {
  HKEY h = Create(u"Software\\Handles");
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
  DWORD size = 0;
  // The set covers a handle already closed, a null handle and a made-up value. Query, set, open
  // and flush must each refuse all three.
  for (HKEY bad : {h, static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(std::uintptr_t{0x12345})}) {
    EXPECT_EQ(RegQueryValueExW(bad, u"x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExW(bad, u"x", 0, REG_DWORD, nullptr, 0), ERROR_INVALID_HANDLE);
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExW(bad, u"x", 0, KEY_READ, &sub), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(bad), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);  // predefined keys need no closing
}

TEST_F(RegistryTest, WritesDeletesAndFlushesAreJournaled) {
  HKEY h = Create(u"Software\\ORB");
  ASSERT_EQ(Set(h, u"CurrentSkinID", REG_DWORD, Dword(5)), ERROR_SUCCESS);
  ASSERT_EQ(Set(h, u"Skin", REG_SZ, Bytes(u"Night", 12)), ERROR_SUCCESS);
  ASSERT_EQ(Set(h, u"Blob", REG_BINARY, "\x01\x02\xff"), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(h, u"Blob"), ERROR_SUCCESS);
  // The second delete fails, and the single reg.delete entry below shows that a failed delete is
  // not journaled.
  EXPECT_EQ(RegDeleteValueW(h, u"Blob"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegFlushKey(h), ERROR_SUCCESS);

  auto w = journal().Entries("reg.write");
  // Three writes are expected. The data field follows the type: an integer for REG_DWORD, text
  // without the terminator for REG_SZ, and comma-separated hex for binary. "bytes" is the stored
  // length.
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].Str("key"), "HKEY_CURRENT_USER\\Software\\ORB");
  EXPECT_EQ(w[0].Str("value"), "CurrentSkinID");
  EXPECT_EQ(w[0].Str("type"), "REG_DWORD");
  EXPECT_EQ(w[0].Int("data"), 5);
  EXPECT_EQ(w[0].Int("bytes"), 4);
  EXPECT_EQ(w[1].Str("type"), "REG_SZ");
  EXPECT_EQ(w[1].Str("data"), "Night");
  EXPECT_EQ(w[1].Int("bytes"), 12);
  EXPECT_EQ(w[2].Str("data"), "01,02,ff");
  auto d = journal().Entries("reg.delete");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Str("value"), "Blob");
  auto f = journal().Entries("reg.flush");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].Str("key"), "HKEY_CURRENT_USER\\Software\\ORB");
  RegCloseKey(h);
}

TEST_F(RegistryTest, SeedAndDumpRoundTrip) {
  const char* seed = R"(# the demo device
[HKEY_CURRENT_USER\Software\ORB]
CurrentSkinID = dword:0x0B
"Name with blanks" = sz:"text with \"quotes\" and \\ \u4E2D"
Data = hex:01,02,ff
List = multi_sz:"a","b"
Raw = hex(1):41,00
@ = expand_sz:"%x%"

[HKLM\Empty]
[HKCU\Software\Gone]
Old = dword:1
[-HKCU\Software\Gone]
)";
  std::string error;
  ASSERT_TRUE(plat::registry::Seed(seed, &error)) << error;
  EXPECT_TRUE(journal().Entries("reg.write").empty());  // seeding is set-up, not an effect

  const std::string expected = R"([HKEY_CURRENT_USER\Software]

[HKEY_CURRENT_USER\Software\ORB]
@ = expand_sz:"%x%"
CurrentSkinID = dword:11
Data = hex:01,02,ff
List = multi_sz:"a","b"
"Name with blanks" = sz:"text with \"quotes\" and \\ )" "\xE4\xB8\xAD" R"("
Raw = hex(1):41,00

[HKEY_LOCAL_MACHINE\Empty]
)";
  std::string dump = plat::registry::Dump();
  EXPECT_EQ(dump, expected);

  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ORB", 0, KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(Get(h, u"Raw"), std::string("A\0", 2));  // exactly the two bytes given
  // These are ten bytes: a, NUL, b, NUL and the closing NUL of the list.
  EXPECT_EQ(Get(h, u"List"), Bytes(u"a\0b\0", 10));
  RegCloseKey(h);

  // A dump seeds an empty registry back to the same state.
  ASSERT_EQ(plat::registry::Delete("HKEY_CURRENT_USER\\Software"), ERROR_SUCCESS);
  ASSERT_EQ(plat::registry::Delete("HKEY_LOCAL_MACHINE\\Empty"), ERROR_SUCCESS);
  EXPECT_EQ(plat::registry::Dump(), "");
  ASSERT_TRUE(plat::registry::Seed(dump, &error)) << error;
  EXPECT_EQ(plat::registry::Dump(), expected);
}

TEST_F(RegistryTest, BadSeedTextChangesNothingAndNamesTheLine) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"A = dword:1\n", "line 1: a value before any [key]"},
      {"[HKCU\\X]\nA = dword:4294967296\n", "line 2: bad dword"},
      {"[HKCU\\X]\nA = sz:\"open\n", "line 2: unterminated string"},
      {"[HKCU\\X]\nA = hex:1,2\n", "line 2: bad byte '1'"},
      {"[HKCU\\X]\nA = float:1\n", "line 2: unknown type 'float'"},
      {"[HKEY_NOWHERE\\X]\n", "line 1: unknown root"},
      {"[HKCU\\X]\n\n# c\nA dword:1\n", "line 4: expected '='"},
  };
  for (auto& c : cases) {
    std::string error;
    EXPECT_FALSE(plat::registry::Seed(c.text, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  // Parsing fails before anything is applied, so the failed seeds leave no keys behind.
  EXPECT_EQ(plat::registry::Dump(), "");
}

TEST_F(RegistryTest, ScriptHelpersTakeFullPaths) {
  // The helpers take full paths with either root spelling. SetString stores "Day" plus a space and
  // one CJK character, which is five UTF-16 units plus a terminator, 12 bytes.
  EXPECT_EQ(plat::registry::SetDword("HKEY_CURRENT_USER\\Software\\ORB", "CurrentSkinID", 4), ERROR_SUCCESS);
  EXPECT_EQ(plat::registry::SetString("HKEY_CURRENT_USER\\Software\\ORB", "Skin", "Day \xE4\xB8\xAD"), ERROR_SUCCESS);
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ORB", 0, KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(Get(h, u"CurrentSkinID"), Dword(4));
  EXPECT_EQ(Get(h, u"Skin"), Bytes(u"Day \u4E2D", 12));
  EXPECT_EQ(plat::registry::Delete("HKEY_CURRENT_USER\\Software\\ORB", "Skin"), ERROR_SUCCESS);
  EXPECT_EQ(Get(h, u"Skin"), "<error 2>");
  RegCloseKey(h);
  // An unknown root gives ERROR_BADKEY. Deleting a key by short name removes its subtree, and a
  // second delete finds nothing.
  EXPECT_EQ(plat::registry::SetDword("HKEY_NOWHERE\\X", "v", 1), ERROR_BADKEY);
  EXPECT_EQ(plat::registry::Delete("HKCU\\Software"), ERROR_SUCCESS);
  EXPECT_EQ(plat::registry::Delete("HKCU\\Software"), ERROR_FILE_NOT_FOUND);
}

// Damage found when a process opens the database: a file that is no database at all,
// and registry databases with a page overwritten or cut short.
class DamagedDatabase : public RegistryTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DamagedDatabase, FailsClearlyAndIsLeftAlone) {
  std::string kind = GetParam();
  // An 8 KiB byte pattern serves either as the whole file or as the bytes that overwrite one page.
  std::string garbage(8192, '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  if (kind == "garbage") {
    WriteHostFile(".device/registry.db", garbage);
  } else {
    // Another process writes a real registry and ends (which checkpoints it).
    std::vector<std::string> args{root()};
    // One tool run writes 200 keys with 200-character values, so the database grows past 16 KiB.
    // The page at offset 8192 and the cut at half length then fall inside real data.
    for (int i = 0; i < 200; ++i) {
      if (i) args.push_back("+");
      args.insert(args.end(), {"set", "HKCU\\Software\\K" + std::to_string(i), "Value", "sz", std::string(200, 'x')});
    }
    ASSERT_EQ(RunTool(args), 0);
    std::string db = ReadFile(DbPath());
    ASSERT_GT(db.size(), 16384u);
    // This overwrites bytes 8192 through 12287 with the first 4 KiB of the pattern.
    if (kind == "page") db.replace(8192, 4096, garbage.substr(0, 4096));
    if (kind == "truncated") db.resize(db.size() / 2);
    WriteHostFile(".device/registry.db", db);
  }
  // A snapshot taken now proves below that the failing calls did not write to the file.
  std::string before = ReadFile(DbPath());

  HKEY h = nullptr;
  // A create, a query on a root and a helper call must all report ERROR_BADDB. A trace entry must
  // name the file, and the file must stay unchanged.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, 0, nullptr, &h, nullptr), ERROR_BADDB);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, u"x", nullptr, nullptr, nullptr, &size), ERROR_BADDB);
  EXPECT_EQ(plat::registry::SetDword("HKCU\\Software", "v", 1), ERROR_BADDB);
  EXPECT_TRUE(TraceMentions(DbPath()));
  EXPECT_EQ(ReadFile(DbPath()), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedDatabase, ::testing::Values("garbage", "page", "truncated"));

TEST_F(RegistryTest, AMissingDeviceFolderFailsClearly) {
  // With the device folder gone, opening must fail with ERROR_CANTOPEN and name the database. The
  // folder must not be recreated.
  fs::remove_all(root());
  HKEY h = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &h), ERROR_CANTOPEN);
  EXPECT_TRUE(TraceMentions(DbPath()));
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(RegistryTest, AReadOnlyDeviceFolderFailsClearlyAndKeepsItsValues) {
  ASSERT_EQ(plat::registry::SetDword("HKCU\\Software\\RO", "Kept", 9), ERROR_SUCCESS);
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\RO", 0, KEY_READ, &h), ERROR_SUCCESS);
  // The value is flushed before the folder is made read-only, so it is already stored when writes
  // start to fail.
  ASSERT_EQ(RegFlushKey(h), ERROR_SUCCESS);

  // An empty device folder nobody may write to: the registry cannot even be created.
  std::string empty = plat::testing::ScratchDir("/readonly");
  ::chmod(empty.c_str(), 0555);
  std::string out;
  // obeyModes makes the 0555 mode hold even for root. The tool must exit 1 and name the database
  // it could not create.
  EXPECT_EQ(RunTool({empty, "set", "HKCU\\Software\\RO", "New", "dword", "1"}, &out, true), 1);
  EXPECT_NE(out.find(empty + "/.device/registry.db"), std::string::npos) << out;

  // This device's folder made read-only: writes fail, naming the file.
  ::chmod((root() + "/.device").c_str(), 0555);
  ::chmod(DbPath().c_str(), 0444);
  EXPECT_EQ(RunTool({root(), "set", "HKCU\\Software\\RO", "New", "dword", "1"}, &out, true), 1);
  EXPECT_NE(out.find(DbPath()), std::string::npos) << out;
  ::chmod((root() + "/.device").c_str(), 0755);
  ::chmod(DbPath().c_str(), 0644);
  ::chmod(empty.c_str(), 0755);

  // The value written before is still readable, and the refused write left nothing.
  EXPECT_EQ(Get(h, u"Kept"), Dword(9));
  EXPECT_EQ(Get(h, u"New"), "<error 2>");
  RegCloseKey(h);
}

// Programs started together on a new device: each opens the registry that one of them
// makes, and what each writes stays. In every round the processes wait at one gate and
// are let go at once onto a device folder without a registry; each seeds the same text
// (as every program seeds the time zones at its start), then writes values of its own,
// in a key of its own and in the key they share.
TEST(RegistryStartedTogether, EveryProcessOpensANewDevicesRegistryAndKeepsWhatItWrote) {
  // The test runs 25 rounds of 8 processes, each round on a fresh device folder.
  constexpr int kRounds = 25, kProcesses = 8;
  const std::string base = plat::testing::ScratchDir();
  const std::string seed = base + "/seed.txt";
  std::ofstream(seed) << "[HKEY_CURRENT_USER\\Software\\Together]\nSeeded = dword:1\n";
  // What every round must leave, as a dump.
  std::string expected = "[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Together]\n";
  for (int i = 0; i < kProcesses; ++i)
    expected += "Name" + std::to_string(i) + " = sz:\"p" + std::to_string(i) + "\"\n";
  expected += "Seeded = dword:1\n";
  for (int i = 0; i < kProcesses; ++i)
    expected += "\n[HKEY_CURRENT_USER\\Software\\Together\\P" + std::to_string(i) +
                "]\nNumber = dword:" + std::to_string(i) + "\n";

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string dir = base + "/round" + std::to_string(round), device = dir + "/device";
    fs::create_directories(device);
    // The gate: a pipe whose only writer is this process; closing it lets all go.
    const std::string gatePath = dir + "/gate";
    // Opening the FIFO read-write does not block for a reader and makes this process a writer. The
    // children's reads then block until this last writer closes, and all see end of file at once.
    ASSERT_EQ(::mkfifo(gatePath.c_str(), 0600), 0);
    const int gate = ::open(gatePath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(gate, 0);
    // The Closer shuts the gate if an ASSERT returns early. It is set to -1 after the explicit
    // close so the descriptor is not closed twice.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closeGate{gate};

    std::vector<pid_t> processes;
    for (int i = 0; i < kProcesses; ++i) {
      const std::string n = std::to_string(i);
      // Each process waits at the gate, seeds the shared text, then writes its own key and a value
      // of its own in the shared key. The single quotes keep the shell from touching the
      // backslashes.
      const std::string commands = " wait + seed " + seed + " + set 'HKCU\\Software\\Together\\P" + n +
                                   "' Number dword " + n + " + set 'HKCU\\Software\\Together' Name" + n + " sz p" + n;
      // "exec" makes the spawned shell become the tool, so the pid is the tool's. Standard input
      // comes from the gate.
      processes.push_back(plat::testing::Spawn("exec " NAVREG_PATH " " + device + commands + " <" + gatePath + " >" +
                                               dir + "/out" + n + ".txt 2>&1"));
    }
    // Every output file must show "waiting" before release, so no process has yet touched the
    // registry.
    const bool allWaiting = plat::testing::Eventually([&] {
      for (int i = 0; i < kProcesses; ++i)
        if (ReadFile(dir + "/out" + std::to_string(i) + ".txt") != "waiting\n") return false;
      return true;
    });
    ASSERT_TRUE(allWaiting) << "see " << dir;
    // With no database present yet, all processes race to create it.
    ASSERT_FALSE(fs::exists(device + "/.device/registry.db"));
    ::close(gate);
    closeGate.fd = -1;

    for (int i = 0; i < kProcesses; ++i) {
      // Each process must exit 0 and print nothing after "waiting".
      const int status = plat::testing::WaitFor(processes[static_cast<size_t>(i)]);
      const std::string out = ReadFile(dir + "/out" + std::to_string(i) + ".txt");
      EXPECT_EQ(status, 0) << out;
      EXPECT_EQ(out, "waiting\n");
    }
    plat::DeviceOptions options;
    options.root = device;
    // A device scope on that folder lets this process dump the registry the children built.
    plat::DeviceScope scope(options);
    EXPECT_EQ(plat::registry::Dump(), expected);
    if (::testing::Test::HasFailure()) break;  // one round's story is enough to read
  }
}

}  // namespace
