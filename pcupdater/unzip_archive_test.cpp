// The two passes over real archives: counting, extracting, the ".zip" fallback, damaged
// archives and entries that would land outside the extraction folder.
#include <unistd.h>

#include "unzip_test_support.h"

namespace fs = std::filesystem;

namespace unzipfx {
namespace {

const char kApp[] = "{BDB23F4C-AF46-4148-8BEA-39989953A2FE}";

class UnzipArchive : public UnzipTest {
 protected:
  void SetUp() override {
    UnzipTest::SetUp();
    ASSERT_TRUE(unzip_.Load(TRUE, temp_ + "/"));
  }
  int TestPass(const std::string& archive) {
    int count = -1;
    EXPECT_TRUE(unzip_.Test(archive.c_str(), out_.c_str(), &count, RecordingCallback));
    return count;
  }
  void ExtractPass(const std::string& archive) {
    EXPECT_TRUE(unzip_.Extract(archive.c_str(), out_.c_str(), RecordingCallback));
  }
  std::vector<std::string> EntryNames() const {
    std::vector<std::string> names;
    for (const Recorded& r : g_records)
      if (r.action == kUnzActionEntry) names.push_back(r.text + " " + std::to_string(r.size));
    return names;
  }
};

TEST_F(UnzipArchive, BothPassesSeeTheSameFileEntries) {
  std::string zip = Archive("GPS.zip", Zip(UpdateTree()));
  EXPECT_EQ(TestPass(zip), 4);  // the folder entry is not counted
  EXPECT_EQ(unzip_.GetStatus(), 0);
  std::vector<std::string> tested = EntryNames();
  EXPECT_EQ(BoxContents(), std::vector<std::string>{"out"}) << "the test pass writes nothing";
  g_records.clear();
  ExtractPass(zip);
  EXPECT_EQ(unzip_.GetStatus(), 0);
  EXPECT_EQ(EntryNames(), tested);
  const std::vector<std::string> expected = {"NK.BIN 3000", "EBOOT.NB0 10", std::string(kApp) + "/Nav.exe 7",
                                             std::string(kApp) + "/Skins/Day/Back.bmp 10"};
  EXPECT_EQ(tested, expected);
}

TEST_F(UnzipArchive, ExtractionKeepsFoldersAndOverwrites) {
  fs::create_directories(OutPath(kApp));
  WriteFile(OutPath("NK.BIN"), "an older image");
  WriteFile(OutPath("keep.txt"), "not in the archive");
  fs::permissions(OutPath("NK.BIN"), fs::perms::owner_read);
  std::string zip = Archive("GPS.zip", Zip(UpdateTree()));
  ExtractPass(zip);
  EXPECT_EQ(unzip_.GetStatus(), 0);
  for (const Entry& e : UpdateTree()) {
    if (e.kind != Entry::kFile) continue;
    SCOPED_TRACE(e.name);
    EXPECT_EQ(ReadFile(OutPath(e.name)), e.data);
  }
  EXPECT_EQ(ReadFile(OutPath("keep.txt")), "not in the archive");
  ExtractPass(zip);  // a second run overwrites its own files
  EXPECT_EQ(unzip_.GetStatus(), 0);
  EXPECT_EQ(ReadFile(OutPath(std::string(kApp) + "/Skins/Day/Back.bmp")), "BM picture");
}

TEST_F(UnzipArchive, TheArchiveIsFoundWithZipAdded) {
  struct Case {
    const char* stored;
    const char* asked;
    bool folderByBareName;  // a folder "GPS" beside the archive must not hide it
    int status;
  } cases[] = {
      {"GPS.zip", "GPS", false, 0},
      {"GPS.ZIP", "GPS", false, 0},
      {"GPS", "GPS", false, 0},
      {"GPS.zip", "GPS.zip", false, 0},
      {"GPS.zip", "GPS", true, 0},
      {"Other.zip", "GPS", false, kUnzErrOpen},
  };
  const std::string bytes = Zip(UpdateTree());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " asked as " + c.asked + (c.folderByBareName ? " beside a folder" : ""));
    for (const char* name : {"GPS", "GPS.zip", "GPS.ZIP", "Other.zip"}) fs::remove(temp_ + "/" + name);
    if (c.folderByBareName) fs::create_directory(temp_ + "/GPS");
    Archive(c.stored, bytes);
    std::string asked = temp_ + "/" + c.asked;
    EXPECT_EQ(TestPass(asked), c.status ? 0 : 4);
    EXPECT_EQ(unzip_.GetStatus(), c.status);
    ExtractPass(asked);
    EXPECT_EQ(unzip_.GetStatus(), c.status);
    EXPECT_EQ(fs::exists(OutPath("NK.BIN")), c.status == 0);
    fs::remove_all(out_);
    fs::create_directory(out_);
  }
}

TEST_F(UnzipArchive, DamagedArchivesGiveANonZeroStatus) {
  const std::string text = "a stored text long enough to cut in half";
  const std::vector<Entry> entries = {{"first.txt", "first"}, {"second.txt", text}};
  const std::string good = Zip(entries, true);
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  } cases[] = {
      {"bad CRC", WithBadCrc(entries, text), kUnzErrData},
      {"cut inside the data", CutInside(entries, text), kUnzErrData},
      {"cut inside the first header", good.substr(0, 20), 0},
      {"not an archive", std::string(300, 'x'), 0},
      {"empty file", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = Archive("GPS.zip", c.bytes);
    TestPass(zip);
    int tested = unzip_.GetStatus();
    ExtractPass(zip);
    int extracted = unzip_.GetStatus();
    EXPECT_NE(tested, 0);
    EXPECT_NE(extracted, 0);
    if (c.status) {
      EXPECT_EQ(tested, c.status);
      EXPECT_EQ(extracted, c.status);
    }
  }
}

// Found by fuzzing: an entry that cannot be written (it is named ".") and whose data is
// damaged. The extraction pass used to skip it by its recorded size and read on from
// inside it, finding an entry the test pass never saw; both passes now read it alike.
TEST_F(UnzipArchive, AnEntryThatCannotBeWrittenIsReadAsTheTestPassReadsIt) {
  std::string zip = Archive("GPS.zip", ReadFile(std::string(PCUPDATER_TESTDATA) + "/unwritable_damaged_entry.zip"));
  EXPECT_EQ(TestPass(zip), 1);
  EXPECT_EQ(unzip_.GetStatus(), kUnzErrData);
  const std::vector<std::string> tested = EntryNames();
  g_records.clear();
  ExtractPass(zip);
  EXPECT_EQ(EntryNames(), tested);
  std::vector<int> errors;
  for (const Recorded& r : g_records)
    if (r.errorCode) errors.push_back(r.errorCode);
  EXPECT_EQ(errors, (std::vector<int>{kUnzErrWrite, kUnzErrData}));
}

TEST_F(UnzipArchive, AnEntryNamedLikeAnErrorExtractsWithTheDefaultCallback) {
  std::string zip = Archive("GPS.zip", Zip({{"ErrorIcon.bmp", "BM icon"}, {"error_codes.txt", "none"}}));
  int count = 0;
  unzip_.Test(zip.c_str(), out_.c_str(), &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(unzip_.GetStatus(), 0);
  unzip_.Extract(zip.c_str(), out_.c_str());
  EXPECT_EQ(unzip_.GetStatus(), 0);
  EXPECT_EQ(ReadFile(OutPath("ErrorIcon.bmp")), "BM icon");
  EXPECT_TRUE(journal().Entries("msgbox").empty());
}

TEST_F(UnzipArchive, EntriesLeavingTheFolderAreRefused) {
  const std::string outside = box_ + "/outside.txt";  // an absolute name the test can watch
  ASSERT_FALSE(fs::exists("/x"));
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    int status;
  } cases[] = {
      {"parent", {{"../x", "x"}}, kUnzErrUnsafeName},
      {"root", {{"/x", "x"}}, kUnzErrUnsafeName},
      {"absolute into the box", {{outside, "x"}}, kUnzErrUnsafeName},
      {"deeper parent", {{"a/../../x", "x"}}, kUnzErrUnsafeName},
      {"backslash parent", {{"..\\x", "x"}}, kUnzErrUnsafeName},
      {"backslash prefix", {{"\\x", "x"}}, kUnzErrUnsafeName},
      {"share prefix", {{"\\\\server\\share\\x", "x"}}, kUnzErrUnsafeName},
      {"drive letter", {{"C:\\x.txt", "x"}}, kUnzErrUnsafeName},
      {"drive-relative", {{"c:x.txt", "x"}}, kUnzErrUnsafeName},
      {"link out", {{"up", "..", Entry::kLink}}, kUnzErrLink},
      {"link then a file through it", {{"up", "..", Entry::kLink}, {"up/x", "x"}}, kUnzErrLink},
      {"absolute link", {{"etc", "/etc", Entry::kLink}}, kUnzErrLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Entry> entries = c.entries;
    entries.push_back({"ok.txt", "fine"});
    std::string zip = Archive("GPS.zip", Zip(entries));
    TestPass(zip);
    EXPECT_EQ(unzip_.GetStatus(), c.status);
    ExtractPass(zip);
    EXPECT_EQ(unzip_.GetStatus(), c.status);
    EXPECT_FALSE(fs::exists("/x"));
    EXPECT_EQ(ReadFile(OutPath("ok.txt")), "fine") << "sound entries still extract";
    for (const std::string& path : BoxContents()) {
      EXPECT_EQ(path.rfind("out", 0), 0u) << path << " landed outside the folder";
      EXPECT_EQ(path.find("(link)"), std::string::npos) << path;
    }
    fs::remove_all(out_);
    fs::create_directory(out_);
  }
}

TEST_F(UnzipArchive, AnEmptyArchiveIsSound) {
  std::string zip = Archive("GPS.zip", Zip({}));
  EXPECT_EQ(TestPass(zip), 0);
  EXPECT_EQ(unzip_.GetStatus(), 0);
}

}  // namespace
}  // namespace unzipfx

namespace unzipfx {
namespace {

TEST_F(UnzipArchive, NamesBeyondAsciiExtractAsWritten) {
  const std::string name = "Caf\xC3\xA9/\xE5\x9C\xB0\xE5\x9B\xBE.txt";
  std::string zip = Archive("GPS.zip", Zip({{name, "map"}}));
  EXPECT_EQ(TestPass(zip), 1);
  EXPECT_EQ(unzip_.GetStatus(), 0);
  ExtractPass(zip);
  EXPECT_EQ(unzip_.GetStatus(), 0);
  EXPECT_EQ(ReadFile(OutPath(name)), "map");
}

}  // namespace
}  // namespace unzipfx
