// Faults of a drive as the file calls meet them: a change that fails once, a power cut
// before a change, both counting the same changes; and marks the card cannot keep.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/desktop_fixture.h"
#include "kernel/errors.h"
#include "kernel/sync.h"
#include "kernel/text.h"

namespace {

namespace fs = std::filesystem;

// What a card holds: each entry's kind, bytes and stored marks, by path.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string state = e.is_directory() ? "folder" : "file ";
    if (!e.is_directory()) {
      std::ifstream in(e.path(), std::ios::binary);
      state += std::string(std::istreambuf_iterator<char>(in), {});
    }
    char marks[16] = {};
    if (getxattr(e.path().c_str(), "user.nav.attributes", marks, sizeof marks - 1) > 0)
      state += std::string(" marks ") + marks;
    out[fs::relative(e.path(), root).string()] = state;
  }
  return out;
}

// One file call after another on E:, each of a different kind; a step that fails is
// tried once more, as a program that goes on after a failed call would.
class FileCalls {
 public:
  struct Step {
    const char* what;
    std::function<bool()> call;
  };

  FileCalls() {
    auto write = [this](const char* bytes) {
      DWORD n = 0;
      return WriteFile(file_, bytes, static_cast<DWORD>(strlen(bytes)), &n, nullptr) != FALSE;
    };
    steps_ = {
        {"make a folder", [] { return CreateDirectoryW(u"E:\\Dir", nullptr) != FALSE; }},
        {"create a file",
         [this] {
           file_ = CreateFileW(u"E:\\Dir\\a.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
           return file_ != INVALID_HANDLE_VALUE;
         }},
        {"write", [write] { return write("hello"); }},
        {"cut its end",
         [this] { return SetFilePointer(file_, 3, nullptr, FILE_BEGIN) == 3 && SetEndOfFile(file_) != FALSE; }},
        {"flush and close", [this] { return FlushFileBuffers(file_) && CloseHandle(file_); }},  // changes nothing
        {"copy", [] { return CopyFileW(u"E:\\Dir\\a.txt", u"E:\\b.txt", TRUE) != FALSE; }},
        {"mark", [] { return SetFileAttributesW(u"E:\\b.txt", FILE_ATTRIBUTE_SYSTEM) != FALSE; }},
        {"move", [] { return MoveFileW(u"E:\\b.txt", u"E:\\Dir\\c.txt") != FALSE; }},
        {"truncate",
         [this] {
           file_ = CreateFileW(u"E:\\Dir\\a.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
           return file_ != INVALID_HANDLE_VALUE && CloseHandle(file_);
         }},
        {"read", [] { return GetFileAttributesW(u"E:\\Dir\\a.txt") != INVALID_FILE_ATTRIBUTES; }},  // no change
        {"delete", [] { return DeleteFileW(u"E:\\Dir\\a.txt") != FALSE; }},
        {"make another folder", [] { return CreateDirectoryW(u"E:\\Gone", nullptr) != FALSE; }},
        {"remove it", [] { return RemoveDirectoryW(u"E:\\Gone") != FALSE; }},
    };
  }
  const std::vector<Step>& steps() const { return steps_; }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::vector<Step> steps_;
};

class DriveFaultTest : public plat::testing::DesktopDeviceTest {
 protected:
  void EmptyCard() {
    fs::remove_all(card_);
    fs::create_directories(card_);
  }
  // The "card" lines journaled since `from`.
  std::vector<plat::JournalEntry> CardLines(size_t from) {
    auto lines = journal().Entries("card");
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end()};
  }
};

// Every change of the calls in turn fails once: the call says so with an I/O error and
// changes nothing, the same call tried again is the next change and succeeds, and the
// card ends as after a run without a fault. The number names the change the power cut's
// count names.
TEST_F(DriveFaultTest, EachChangeFailsOnceAndTheNextSucceeds) {
  // The count alone, as a run that may be cut later journals it; what each step leaves.
  plat::desktop::CutPowerBeforeChange(u"E:\\", 0);
  std::vector<std::map<std::string, std::string>> after;
  {
    FileCalls calls;
    for (auto& step : calls.steps()) {
      ASSERT_TRUE(step.call()) << step.what;
      after.push_back(Snapshot(card_));
    }
  }
  const auto counted = CardLines(0);
  ASSERT_EQ(counted.size(), 11u);  // flushing, reading and closing change nothing
  for (size_t i = 0; i < counted.size(); ++i) EXPECT_EQ(counted[i].Int("change"), static_cast<int64_t>(i + 1));

  for (size_t n = 1; n <= counted.size(); ++n) {
    SCOPED_TRACE("change " + std::to_string(n) + ": " + counted[n - 1].Str("op") + " " + counted[n - 1].Str("path"));
    EmptyCard();
    const size_t from = journal().Entries("card").size();
    plat::desktop::FailChangeOnce(u"E:\\", n);
    FileCalls calls;
    int failures = 0;
    for (size_t i = 0; i < calls.steps().size(); ++i) {
      const auto& step = calls.steps()[i];
      const auto before = Snapshot(card_);
      if (!step.call()) {
        ++failures;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE)) << step.what;
        EXPECT_EQ(Snapshot(card_), before) << step.what;
        ASSERT_TRUE(step.call()) << step.what << " again";
      }
      EXPECT_EQ(Snapshot(card_), after[i]) << step.what;
    }
    EXPECT_EQ(failures, 1);
    // The failed change is the one the count named, journaled as failed; the call tried
    // again is the next change, and every later change comes one after its own.
    const auto lines = CardLines(from);
    ASSERT_EQ(lines.size(), counted.size() + 1);
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto& was = counted[i < n ? i : i - 1];
      EXPECT_EQ(lines[i].Int("change"), static_cast<int64_t>(i + 1));
      EXPECT_EQ(lines[i].Str("op"), was.Str("op"));
      EXPECT_EQ(lines[i].Str("path"), was.Str("path"));
      EXPECT_EQ(lines[i].Bool("failed"), i + 1 == n) << lines[i].line;
    }
  }
}

// A power cut at each change ends the process before the very change that number fails.
TEST_F(DriveFaultTest, APowerCutComesBeforeTheChangeOfTheSameNumber) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  plat::desktop::CutPowerBeforeChange(u"E:\\", 0);
  {
    FileCalls calls;
    for (auto& step : calls.steps()) ASSERT_TRUE(step.call()) << step.what;
  }
  const auto counted = CardLines(0);
  ASSERT_FALSE(counted.empty());
  auto quoted = [](std::string text) {
    std::string out;
    for (char c : text) {
      if (std::string("\\.()[]*+?{}|^$").find(c) != std::string::npos) out += '\\';
      out += c;
    }
    return out;
  };
  for (size_t n = 1; n <= counted.size(); ++n) {
    EmptyCard();
    std::string said = "power cut before change " + std::to_string(n) + " of E: \\(" + counted[n - 1].Str("op") + " " +
                       quoted(counted[n - 1].Str("path")) + "\\)";
    EXPECT_EXIT(
        {
          plat::desktop::CutPowerBeforeChange(u"E:\\", n);
          FileCalls calls;
          for (auto& step : calls.steps()) step.call();
        },
        ::testing::ExitedWithCode(plat::desktop::kPowerCutExitStatus), said);
  }
}

// Sets or clears the immutable flag of a host file or folder; false where the file
// system or this process's privileges do not allow it.
bool SetImmutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// Fills the room the file system gives a file's extended attributes; false where it
// gives more than a card's worth.
bool FillAttributeRoom(const std::string& path) {
  for (int i = 0; i < 4096; ++i) {
    std::string name = "user.f" + std::to_string(i);
    if (::setxattr(path.c_str(), name.c_str(), "x", 1, 0) != 0) return errno == ENOSPC;
  }
  return false;
}

// A mark the card's file system would keep and will not take fails the call that sets
// it, with the file system's error, and the file shows no such mark afterwards: the
// process's own table does not claim it either.
TEST_F(DriveFaultTest, AMarkTheCardDoesNotTakeFailsTheCall) {
  struct Case {
    const char* what;
    std::function<bool(const std::string& card)> prepare;  // false: cannot be made here
    std::function<BOOL()> call;
    const char16_t* marked;
    DWORD error;
  };
  const Case cases[] = {
      {"mark an immutable folder",
       [](const std::string& card) {
         fs::create_directories(card + "/Skins");
         return SetImmutable(card + "/Skins", true);
       },
       [] { return SetFileAttributesW(u"E:\\Skins", FILE_ATTRIBUTE_SYSTEM); }, u"E:\\Skins", ERROR_ACCESS_DENIED},
      {"mark a file without room for marks",
       [](const std::string& card) {
         std::ofstream(card + "/full.txt") << "x";
         return FillAttributeRoom(card + "/full.txt");
       },
       [] { return SetFileAttributesW(u"E:\\full.txt", FILE_ATTRIBUTE_HIDDEN); }, u"E:\\full.txt", ERROR_DISK_FULL},
      {"copy a marked file over one without room for marks",
       [](const std::string& card) {
         std::ofstream(card + "/marked.txt") << "new";
         std::ofstream(card + "/full.txt") << "old";
         return SetFileAttributesW(u"E:\\marked.txt", FILE_ATTRIBUTE_SYSTEM) && FillAttributeRoom(card + "/full.txt");
       },
       [] { return CopyFileW(u"E:\\marked.txt", u"E:\\full.txt", FALSE); }, u"E:\\full.txt", ERROR_DISK_FULL},
  };
  int ran = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EmptyCard();
    struct Thaw {
      std::string path;
      ~Thaw() { SetImmutable(path, false); }  // else the card's folder could not be emptied
    } thaw{card_ + "/Skins"};
    if (!c.prepare(card_)) continue;  // this file system cannot be made to refuse so
    ++ran;
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
    DWORD attributes = GetFileAttributesW(c.marked);
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN), 0u);
  }
  if (!ran) GTEST_SKIP() << "no way to make this file system refuse a mark";
}

}  // namespace
