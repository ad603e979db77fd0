// The two passes over real archives: counting, extracting, the ".zip" fallback, damaged
// archives and entries that would land outside the extraction folder.
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>

#include "unzip_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNZIP_TEST_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNZIP_TEST_ALLOCATION_HOOKS 1
#endif
#endif
#ifdef UNZIP_TEST_ALLOCATION_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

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
  // Both passes refuse the archive with `status` and one record, the refusal: no entry
  // was read. `check` looks at that record.
  template <typename Check>
  void ExpectBothPassesRefuse(const std::string& zip, int status, Check check) {
    for (bool test : {true, false}) {
      SCOPED_TRACE(test ? "test pass" : "extraction pass");
      g_records.clear();
      if (test)
        EXPECT_EQ(TestPass(zip), 0);
      else
        ExtractPass(zip);
      EXPECT_EQ(unzip_.GetStatus(), status);
      ASSERT_EQ(g_records.size(), 1u) << "one refusal, no entry";
      check(g_records[0]);
    }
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
    ClearOut();
  }
}

RawEntry EmptyWithCrc(uint32_t crc) {
  RawEntry e("empty.txt", "", 14, 3);
  e.crc = crc;
  return e;
}

// Without a sound central directory nothing is unpacked: an archive cut short has lost its
// directory and is refused whole (it used to unpack up to the cut, with kUnzErrData), and
// one whose directory is damaged no longer passes for a shorter or an empty archive.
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
      {"cut inside the data", CutInside(entries, text), kUnzErrFormat},
      {"cut inside the first header", good.substr(0, 20), kUnzErrFormat},
      {"not an archive", std::string(300, 'x'), kUnzErrFormat},
      {"empty file", "", kUnzErrFormat},
      {"bad central directory signature", WithBadDirectorySignature(good), kUnzErrFormat},
      {"bad signature of a one-entry directory", WithBadDirectorySignature(Zip({{"only.txt", "only"}})), kUnzErrFormat},
      {"the end record lists more entries than the directory holds", WithListedCount(good, 3), kUnzErrFormat},
      {"an entry unpacking to more than it states", WithStatedSize(Zip({{"big.txt", std::string(100000, 'b')}}), 10),
       kUnzErrData},
      {"an empty entry whose CRC is not that of nothing", RawZip({EmptyWithCrc(0x1234)}), kUnzErrData},
      {"found by fuzzing: entries without a directory",
       ReadFile(std::string(PCUPDATER_TESTDATA) + "/unwritable_damaged_entry.zip"), kUnzErrFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = Archive("GPS.zip", c.bytes);
    TestPass(zip);
    EXPECT_EQ(unzip_.GetStatus(), c.status);
    ExtractPass(zip);
    EXPECT_EQ(unzip_.GetStatus(), c.status);
    if (c.status == kUnzErrFormat) {
      EXPECT_EQ(BoxContents(), std::vector<std::string>{"out"}) << "nothing is unpacked";
    }
    ClearOut();
  }
}

// Found by fuzzing: an entry that cannot be written (it is named ".") and whose data is
// damaged. The extraction pass used to skip it by its recorded size and read on from
// inside it, finding an entry the test pass never saw; both passes now read it alike.
TEST_F(UnzipArchive, AnEntryThatCannotBeWrittenIsReadAsTheTestPassReadsIt) {
  const std::string text = "data that fails its CRC check";
  std::string zip = Archive("GPS.zip", WithBadCrc({{".", text}, {"after.txt", "next"}}, text));
  EXPECT_EQ(TestPass(zip), 2);
  EXPECT_EQ(unzip_.GetStatus(), kUnzErrData);
  const std::vector<std::string> tested = EntryNames();
  g_records.clear();
  ExtractPass(zip);
  EXPECT_EQ(EntryNames(), tested);
  std::vector<int> errors;
  for (const Recorded& r : g_records)
    if (r.errorCode) errors.push_back(r.errorCode);
  EXPECT_EQ(errors, (std::vector<int>{kUnzErrWrite, kUnzErrData}));
  EXPECT_EQ(ReadFile(OutPath("after.txt")), "next");
}

// Entries the library cannot unpack are refused with kUnzErrData in both passes, and what
// an encrypted entry holds never lands in the folder.
TEST_F(UnzipArchive, EncryptedEntriesAndUnknownMethodsAreRefused) {
  const std::string secret = "the firmware's secret bytes";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"traditional encryption", Encrypted({{"NK.BIN", secret}}, "password")},
      {"deflate64", WithMethod(Zip({{"NK.BIN", secret}}, true), 9)},
      {"an unknown method", WithMethod(Zip({{"NK.BIN", secret}}, true), 77)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = Archive("GPS.zip", c.bytes);
    TestPass(zip);
    EXPECT_EQ(unzip_.GetStatus(), kUnzErrData);
    ExtractPass(zip);
    EXPECT_EQ(unzip_.GetStatus(), kUnzErrData);
    EXPECT_NE(ReadFile(OutPath("NK.BIN")), secret);
    ClearOut();
  }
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
    ClearOut();
  }
}

// An archive that gives no file used to be taken as sound (status 0), and the updater then
// replaced the card's application with nothing: both passes now fail it.
TEST_F(UnzipArchive, AnArchiveWithoutFilesFails) {
  const std::string folder = "{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no entry at all", Zip({})},
      {"folders only", Zip({{folder, "", Entry::kFolder}, {folder + "Skins/", "", Entry::kFolder}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = Archive("GPS.zip", c.bytes);
    EXPECT_EQ(TestPass(zip), 0);
    EXPECT_EQ(unzip_.GetStatus(), kUnzErrNoEntry);
    ExtractPass(zip);
    EXPECT_EQ(unzip_.GetStatus(), kUnzErrNoEntry);
  }
}

}  // namespace
}  // namespace unzipfx

namespace unzipfx {
namespace {

uint16_t FirstEntryFlags(const std::string& zip) {
  return static_cast<uint16_t>(static_cast<unsigned char>(zip.at(6)) | static_cast<unsigned char>(zip.at(7)) << 8);
}

constexpr uint16_t kDataDescriptorFlag = 1 << 3;
constexpr uint16_t kUtf8NameFlag = 1 << 11;

// Archives as common archivers write them: zip64 records however their writer left the end
// records, sizes in data descriptors, and names by their flag: UTF-8 when bit 11 says so;
// unflagged bytes that are no UTF-8 as CP437 (two CP437 names used to become one name of
// replacement characters).
TEST_F(UnzipArchive, ArchivesAsArchiversWriteThemExtractWithTheirNames) {
  const std::vector<Entry> hello = {{"hello.txt", "Hello, world!\n"}};
  const std::map<std::string, std::string> helloOut = {{"hello.txt", "Hello, world!\n"}};
  struct Case {
    const char* what;
    std::string bytes;
    uint16_t flagsSet, flagsClear;  // of the first entry, so the fixture is what it says
    std::map<std::string, std::string> files;
  } cases[] = {
      {"zip64, figures in both end records", Zip64(hello, Zip64End::kFiguresInBoth), 0, 0, helloOut},
      {"zip64, a locator counting no disk", Zip64(hello, Zip64End::kNoDiskCount), 0, 0, helloOut},
      {"zip64, figures in the zip64 record only", Zip64(hello, Zip64End::kFiguresInZip64Only), 0, 0, helloOut},
      {"deflated, sizes in data descriptors",
       Zip({{"NK.BIN", std::string(3000, 'k')}, {"sub/Boot.bin", "boot"}}),
       kDataDescriptorFlag, 0, {{"NK.BIN", std::string(3000, 'k')}, {"sub/Boot.bin", "boot"}}},
      {"UTF-8 names",
       Zip({{"Caf\xC3\xA9/\xE5\x9C\xB0\xE5\x9B\xBE.txt", "map"}, {"na\xC3\xAFve.txt", "naive"}}),
       kUtf8NameFlag, 0, {{"Caf\xC3\xA9/\xE5\x9C\xB0\xE5\x9B\xBE.txt", "map"}, {"na\xC3\xAFve.txt", "naive"}}},
      {"CP437 names", Cp437Zip({{"caf\x82.txt", "first"}, {"caf\x8A.txt", "second"}, {"\x94l/\xE1.txt", "sharp"}}),
       0, kUtf8NameFlag,
       {{"caf\xC3\xA9.txt", "first"}, {"caf\xC3\xA8.txt", "second"}, {"\xC3\xB6l/\xC3\x9F.txt", "sharp"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FirstEntryFlags(c.bytes) & (c.flagsSet | c.flagsClear), c.flagsSet);
    std::string zip = Archive("GPS.zip", c.bytes);
    g_records.clear();
    EXPECT_EQ(TestPass(zip), static_cast<int>(c.files.size()));
    EXPECT_EQ(unzip_.GetStatus(), 0);
    std::vector<std::string> named;
    for (const auto& [name, bytes] : c.files) named.push_back(name + " " + std::to_string(bytes.size()));
    std::vector<std::string> tested = EntryNames();
    std::sort(tested.begin(), tested.end());
    EXPECT_EQ(tested, named) << "the callback sees the names in UTF-8";
    ExtractPass(zip);
    EXPECT_EQ(unzip_.GetStatus(), 0);
    EXPECT_EQ(OutFiles(), c.files);
    ClearOut();
  }
}

// A zip64 end record is read only when the plain end record asks for one, and only right
// before its locator, where the locator says it lies. Bytes that looked like a locator at the
// directory's end (an entry's comment) used to refuse a sound archive ("the zip64 end record
// is missing"), and such a locator pointing into an entry's data unpacked the directory
// hidden there instead of the archive's own two entries.
TEST_F(UnzipArchive, AZip64EndRecordIsReadOnlyWhereTheEndRecordsPlaceIt) {
  const std::vector<Entry> hello = {{"hello.txt", "Hello, world!\n"}};
  const std::map<std::string, std::string> helloOut = {{"hello.txt", "Hello, world!\n"}};
  const std::string nested = Zip64({{"hidden.txt", "from the hidden directory"}}, Zip64End::kFiguresInBoth);
  const std::string zip64 = Zip64(hello, Zip64End::kFiguresInZip64Only);
  const std::string program(4096, 'x');  // a self-extractor's, its offsets left unshifted
  RawEntry commented("readme.txt", "plain text", 0, 3);
  commented.comment = "build notes " + Zip64Locator(0);
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    std::map<std::string, std::string> files;  // unpacked when the status is 0
  } cases[] = {
      {"an entry comment ending in a locator's bytes", RawZip({commented}), 0, {{"readme.txt", "plain text"}}},
      {"a locator in a comment pointing into an entry's data",
       PointingIntoAnEntry(nested, false),
       0,
       {{"nested.zip", nested}, {"second.txt", "the second entry"}}},
      {"the same, the end record asking for a zip64 record", PointingIntoAnEntry(nested, true), kUnzErrFormat, {}},
      {"a zip64 locator pointing away from its record", WithZip64LocatorOffset(zip64, 0), kUnzErrFormat, {}},
      {"a program before a zip64 archive", program + zip64, 0, helloOut},
      {"a program before a plain archive", program + Zip(hello), 0, helloOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = Archive("GPS.zip", c.bytes);
    if (c.status) {
      ExpectBothPassesRefuse(zip, c.status, [](const Recorded& r) { EXPECT_EQ(r.action, kUnzActionMessage); });
      EXPECT_EQ(BoxContents(), std::vector<std::string>{"out"}) << "nothing is unpacked";
      continue;
    }
    EXPECT_EQ(TestPass(zip), static_cast<int>(c.files.size()));
    EXPECT_EQ(unzip_.GetStatus(), 0);
    ExtractPass(zip);
    EXPECT_EQ(unzip_.GetStatus(), 0);
    EXPECT_EQ(OutFiles(), c.files);
    ClearOut();
  }
}

// Refused from the central directory alone, before any entry is read: entries sharing their
// bytes (the overlapping zip bomb, in the size the issue met and in one small enough that
// only the overlap tells; an entry quoting the next), and entries stating more than one
// pass unpacks.
TEST_F(UnzipArchive, ArchivesClaimingTooMuchAreRefusedBeforeUnpacking) {
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  } cases[] = {
      {"an overlapping bomb claiming 512 GB", OverlappingBomb(65535, 8 << 20), kUnzErrFormat},
      {"an overlapping bomb claiming 200 MB", OverlappingBomb(200, 1 << 20), kUnzErrFormat},
      {"an entry inside another's data", QuotingEntries(), kUnzErrFormat},
      {"an entry stating 4 GB", WithStatedSize(Zip({{"NK.BIN", "small"}}), 0xF0000000), kUnzErrTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectBothPassesRefuse(Archive("GPS.zip", c.bytes), c.status,
                           [](const Recorded& r) { EXPECT_EQ(r.action, kUnzActionMessage); });
    EXPECT_EQ(BoxContents(), std::vector<std::string>{"out"});
  }
}

// A callback's non-zero answer stops the pass before the next entry, with kUnzErrCancelled
// as the pass's last record and status; a file whose writing had begun is removed.
TEST_F(UnzipArchive, ANonZeroAnswerCancelsThePass) {
  const std::string bad = "second file, whose CRC fails";
  const std::vector<Entry> entries = {{"a.txt", "first"}, {"b.txt", bad}, {"c.txt", "third"}};
  auto atEntry = [](const char* name) { return [name](const Recorded& r) { return r.text == name; }; };
  auto atError = [](const Recorded& r) { return r.errorCode != 0; };
  struct Case {
    const char* what;
    std::string bytes;
    std::function<bool(const Recorded&)> when;
    std::map<std::string, std::string> extracted;
  } cases[] = {
      {"at the first entry", Zip(entries), atEntry("a.txt"), {}},
      {"at the second entry", Zip(entries), atEntry("b.txt"), {{"a.txt", "first"}}},
      {"at a damaged entry, once written", WithBadCrc(entries, bad), atError, {{"a.txt", "first"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = Archive("GPS.zip", c.bytes);
    for (bool test : {true, false}) {
      SCOPED_TRACE(test ? "test pass" : "extraction pass");
      g_records.clear();
      g_cancelWhen = c.when;
      if (test) {
        int count = -1;
        unzip_.Test(zip.c_str(), out_.c_str(), &count, CancellingCallback);
      } else {
        unzip_.Extract(zip.c_str(), out_.c_str(), CancellingCallback);
      }
      EXPECT_EQ(unzip_.GetStatus(), kUnzErrCancelled);
      auto cancelled = std::find_if(g_records.begin(), g_records.end(), c.when);
      ASSERT_NE(cancelled, g_records.end());
      ASSERT_EQ(g_records.end() - cancelled, 2) << "only the cancel record follows";
      EXPECT_EQ(g_records.back().errorCode, kUnzErrCancelled);
    }
    EXPECT_EQ(OutFiles(), c.extracted);
    ClearOut();
  }
}

constexpr uint64_t k4GiB = uint64_t{1} << 32;

// The central directory is the truth. A local header that disagrees with it on the name,
// method, CRC or sizes refuses the archive before anything is unpacked, sound entries
// included: such an entry used to be unpacked under its local name, and a local zip64 size
// of 4 GiB + 10 over a stated 10 left a 4 GiB file with status 0.
TEST_F(UnzipArchive, LocalHeadersDisagreeingWithTheDirectoryAreRefused) {
  const std::string ten = "0123456789";
  auto entry = [&](const char* name) { return RawEntry(name, ten, 0, 3); };
  struct Case {
    const char* what;
    RawEntry entry;
    const char* on;  // what the refusal names
  } cases[] = {
      {"a local zip64 claim of 4 GiB + 10 bytes", entry("big.bin"), "sizes"},
      {"a local zip64 claim of 4 GiB + 10 unpacked bytes only", entry("big.bin"), "sizes"},
      {"a local size one byte more", entry("big.bin"), "sizes"},
      {"a local claim with the data descriptor flag", entry("big.bin"), "sizes"},
      {"another local name", entry("big.bin"), "name"},
      {"another local method", entry("big.bin"), "compression method"},
      {"another local CRC", entry("big.bin"), "CRC"},
  };
  cases[0].entry.localSize = cases[0].entry.localCompressedSize = k4GiB + 10;
  cases[1].entry.localSize = k4GiB + 10;
  cases[2].entry.localSize = 11;
  cases[3].entry.flags = 1 << 3;
  cases[3].entry.localSize = k4GiB + 10;
  cases[4].entry.localName = "evil.bin";
  cases[5].entry.localMethod = 8;
  cases[6].entry.localCrc = 0x12345678;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectBothPassesRefuse(
        Archive("GPS.zip", RawZip({{"first.txt", "a sound entry", 0, 3}, c.entry})), kUnzErrFormat,
        [&c](const Recorded& r) { EXPECT_EQ(r.text.substr(r.text.size() - std::strlen(c.on)), c.on) << r.text; });
    EXPECT_EQ(BoxContents(), std::vector<std::string>{"out"}) << "nothing is unpacked";
  }
}

// Local headers that leave out what the directory states, as archivers writing to a stream
// do (the data descriptor flag; CRC and sizes 0, also in a zip64 field), still unpack.
TEST_F(UnzipArchive, LocalHeadersLeavingFiguresToTheDescriptorExtract) {
  RawEntry streamed("streamed.txt", "written to a stream", 8, 3, 1 << 3);
  RawEntry zip64Marked("marked.txt", "zip64 marks, no figures", 0, 3, 1 << 3);
  zip64Marked.localZip64 = true;
  std::string zip = Archive("GPS.zip", RawZip({streamed, zip64Marked}));
  EXPECT_EQ(TestPass(zip), 2);
  EXPECT_EQ(unzip_.GetStatus(), 0);
  ExtractPass(zip);
  EXPECT_EQ(unzip_.GetStatus(), 0);
  EXPECT_EQ(OutFiles(), (std::map<std::string, std::string>{{"streamed.txt", "written to a stream"},
                                                            {"marked.txt", "zip64 marks, no figures"}}));
}

// Names without the UTF-8 flag are read by the host that made the archive: Info-ZIP's zip
// on Linux writes UTF-8 names unflagged, and "ümläut.txt" used to land as "├╝ml├ñut.txt".
TEST_F(UnzipArchive, UnflaggedNamesAreReadByTheHostThatMadeThem) {
  const std::string umlaut = "\xC3\xBCml\xC3\xA4ut.txt";  // ümläut.txt
  struct Case {
    const char* what;
    std::string stored;
    uint8_t host;
    uint16_t flags;
    std::string name;  // as unpacked
  } cases[] = {
      {"Unix, UTF-8 bytes", umlaut, 3, 0, umlaut},
      {"macOS, UTF-8 bytes", "Caf\xC3\xA9.txt", 19, 0, "Caf\xC3\xA9.txt"},
      {"Unix, bytes that are no UTF-8: CP437", "caf\x82.txt", 3, 0, "caf\xC3\xA9.txt"},
      {"MS-DOS, UTF-8 bytes: CP437", umlaut, 0, 0, "\xE2\x94\x9C\xE2\x95\x9Dml\xE2\x94\x9C\xC3\xB1ut.txt"},
      {"NTFS, CP437 bytes", "\x94l.txt", 10, 0, "\xC3\xB6l.txt"},
      {"MS-DOS, flagged UTF-8", "na\xC3\xAFve.txt", 0, 1 << 11, "na\xC3\xAFve.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = Archive("GPS.zip", RawZip({{c.stored, "text", 0, c.host, c.flags}}));
    g_records.clear();
    EXPECT_EQ(TestPass(zip), 1);
    EXPECT_EQ(unzip_.GetStatus(), 0);
    EXPECT_EQ(EntryNames(), std::vector<std::string>{c.name + " 4"});
    ExtractPass(zip);
    EXPECT_EQ(unzip_.GetStatus(), 0);
    EXPECT_EQ(OutFiles(), (std::map<std::string, std::string>{{c.name, "text"}}));
    ClearOut();
  }
}

// An empty entry has nothing to decode and unpacks whatever its method: an archive with an
// empty LZMA entry used to be refused (kUnzErrData), since the decoder fails on nothing.
TEST_F(UnzipArchive, EmptyEntriesOfEveryMethodUnpack) {
  struct Case {
    const char* what;
    uint16_t method;
  } cases[] = {{"stored", 0}, {"deflate", 8}, {"bzip2", 12}, {"LZMA", 14}, {"zstd", 93}, {"xz", 95}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = Archive(
        "GPS.zip",
        RawZip({{"a.txt", "hello", c.method, 3}, {"empty.txt", "", c.method, 3}, {"b.txt", "world", c.method, 3}}));
    EXPECT_EQ(TestPass(zip), 3);
    EXPECT_EQ(unzip_.GetStatus(), 0);
    ExtractPass(zip);
    EXPECT_EQ(unzip_.GetStatus(), 0);
    EXPECT_EQ(OutFiles(),
              (std::map<std::string, std::string>{{"a.txt", "hello"}, {"empty.txt", ""}, {"b.txt", "world"}}));
    ClearOut();
  }
}

// The largest single block the process allocates while one lives, as libFuzzer's
// -malloc_limit_mb watches it: seen through AddressSanitizer's allocation hooks, so
// Watched() is false in a build without it.
class LargestAllocation {
 public:
  LargestAllocation() {
#ifdef UNZIP_TEST_ALLOCATION_HOOKS
    // Hooks cannot be taken away: installed once, they watch only while one of these lives.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) != 0;
    watched_ = installed;
#endif
    largest_ = 0;
    watching_ = true;
  }
  ~LargestAllocation() { watching_ = false; }
  LargestAllocation(const LargestAllocation&) = delete;
  LargestAllocation& operator=(const LargestAllocation&) = delete;

  static bool Watched() { return watched_; }
  size_t Bytes() const { return largest_; }

 private:
  static void OnAllocate(const volatile void*, size_t size) {
    if (!watching_) return;
    size_t seen = largest_.load();
    while (size > seen && !largest_.compare_exchange_weak(seen, size)) {
    }
  }
  static void OnFree(const volatile void*) {}

  static inline bool watched_ = false;
  static inline std::atomic<bool> watching_{false};
  static inline std::atomic<size_t> largest_{0};
};

// Far below the dictionaries the entries state; above libarchive's own buffers.
constexpr size_t kSmallAllocation = 1 << 20;

RawEntry Stored(const char* name, uint16_t method, const std::string& data, const std::string& stored) {
  RawEntry e(name, data, method, 3);
  e.stored = stored;
  return e;
}

// Found by fuzzing: an LZMA or xz entry states the dictionary its decoder allocates whole
// before it unpacks a byte, and a 142-byte archive of a 120-byte text stating 4 GiB made
// the library ask liblzma for 4 GiB. An entry's dictionary is now bounded by what the
// entry states it unpacks to: such entries unpack with memory in proportion to them, and
// damaged ones still fail.
TEST_F(UnzipArchive, DictionariesAreBoundedByWhatTheEntryUnpacksTo) {
  const std::string& text = LzmaDictionaryText();
  const std::string blocks = "first block, second block, third block";
  const std::string big = FarMatch(20000) + FarMatch(20000);  // matches reaching back 20000 bytes
  // Puts the next entry's dictionary field across the 64 KiB mark, where the library's reads of the archive part.
  const std::string padding(65458, 'p');
  RawEntry lzmaBadCrc = Stored("go.txt", 14, text, WithLzmaDictionary(Compressed(14, text), UINT32_MAX));
  lzmaBadCrc.crc = 0x12345678;
  std::string xzDamaged = XzBlocks({big}, UINT32_MAX);
  xzDamaged[xzDamaged.size() / 2] ^= 0x55;
  // Found by fuzzing: libarchive goes by the local header's flags, and unpacked these.
  RawEntry lzmaFlaggedEncrypted = Stored("go.txt", 14, text, WithLzmaDictionary(Compressed(14, text), UINT32_MAX));
  RawEntry xzFlaggedEncrypted = Stored("go.txt", 95, text, XzBlocks({text}, UINT32_MAX));
  for (RawEntry* e : {&lzmaFlaggedEncrypted, &xzFlaggedEncrypted}) {
    e->localFlags = e->flags | (e->method == 14 ? 1 << 1 : 0);
    e->flags |= 1 << 0;
  }
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    std::map<std::string, std::string> files;  // unpacked when the status is 0
  } cases[] = {
      {"LZMA stating 4 GiB, the 142-byte archive", LzmaDictionaryZip(UINT32_MAX), 0, {{"go.txt", text}}},
      {"xz stating 4 GiB", RawZip({Stored("go.txt", 95, text, XzBlocks({text}, UINT32_MAX))}), 0, {{"go.txt", text}}},
      {"xz of three blocks each stating 4 GiB",
       RawZip({Stored("blocks.txt", 95, blocks,
                      XzBlocks({"first block, ", "second block, ", "third block"}, UINT32_MAX))}),
       0,
       {{"blocks.txt", blocks}}},
      {"LZMA and xz after a stored entry, the LZMA dictionary across 64 KiB",
       RawZip({{"p.txt", padding},
               Stored("go.txt", 14, text, WithLzmaDictionary(Compressed(14, text), UINT32_MAX)),
               Stored("big.txt", 95, big, XzBlocks({big}, UINT32_MAX))}),
       0,
       {{"p.txt", padding}, {"go.txt", text}, {"big.txt", big}}},
      {"LZMA stating 4 GiB, flagged encrypted in the directory only", RawZip({lzmaFlaggedEncrypted}), 0,
       {{"go.txt", text}}},
      {"xz stating 4 GiB, flagged encrypted in the directory only", RawZip({xzFlaggedEncrypted}), 0,
       {{"go.txt", text}}},
      {"LZMA stating 4 GiB, a bad CRC", RawZip({lzmaBadCrc}), kUnzErrData, {}},
      {"LZMA stating 4 GiB, unpacking to more than it states",
       WithStatedSize(RawZip({Stored("big.txt", 14, big, WithLzmaDictionary(Compressed(14, big), UINT32_MAX))}), 5000),
       kUnzErrData,
       {}},
      {"xz stating 4 GiB, unpacking to more than it states",
       WithStatedSize(RawZip({Stored("big.txt", 95, big, XzBlocks({big}, UINT32_MAX))}), 5000),
       kUnzErrData,
       {}},
      {"xz stating 4 GiB, damaged data", RawZip({Stored("big.txt", 95, big, xzDamaged)}), kUnzErrData, {}},
  };
  ASSERT_EQ(cases[0].bytes.size(), 142u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = Archive("GPS.zip", c.bytes);
    LargestAllocation largest;
    TestPass(zip);
    EXPECT_EQ(unzip_.GetStatus(), c.status);
    ExtractPass(zip);
    EXPECT_EQ(unzip_.GetStatus(), c.status);
    if (!c.status) EXPECT_EQ(OutFiles(), c.files);
    if (LargestAllocation::Watched()) EXPECT_LT(largest.Bytes(), kSmallAllocation);
    ClearOut();
  }
}

// The bound leaves every entry what it needs: each entry here has a match reaching back
// over nearly all of it, just past a step of the dictionary sizes LZMA states (2^n and
// 2^n + 2^(n-1)). Stating 4 GiB, it unpacks; stating the step below (which the library
// leaves as it is), it fails, so the match does reach past that step. The last entry is
// as compressible as LZMA allows (a run of one letter of 6 MiB, liblzma's own encoding),
// so it unpacks to as much as its compressed bytes can: a bound by the compressed bytes
// that were too tight would hold its dictionary below the match.
TEST_F(UnzipArchive, BoundedDictionariesHoldTheEntriesMatches) {
  struct Case {
    std::string data;
    uint32_t stepBelow;
    size_t leastRatio;  // unpacked bytes a compressed byte at least, so the row is what it says
  } cases[] = {{FarMatch(4096 + 17), 4096, 0},
               {FarMatch(6144 + 17), 6144, 0},
               {FarMatch(65536 + 17), 65536, 0},
               {FarMatch((6 << 20) + 17, true), 6 << 20, 5000}};
  for (const Case& c : cases) {
    for (uint16_t method : {14, 95}) {
      for (uint32_t dictionary : {UINT32_MAX, c.stepBelow}) {
        SCOPED_TRACE(std::to_string(c.data.size()) + " bytes, method " + std::to_string(method) + ", dictionary " +
                     std::to_string(dictionary));
        std::string stored =
            method == 14 ? WithLzmaDictionary(Compressed(14, c.data), dictionary) : XzBlocks({c.data}, dictionary);
        EXPECT_GE(c.data.size() / stored.size(), c.leastRatio);
        std::string zip = Archive("GPS.zip", RawZip({Stored("far.txt", method, c.data, stored)}));
        const int status = dictionary == UINT32_MAX ? 0 : kUnzErrData;
        TestPass(zip);
        EXPECT_EQ(unzip_.GetStatus(), status);
        ExtractPass(zip);
        EXPECT_EQ(unzip_.GetStatus(), status);
        // Compared whole, not printed: the largest entry is megabytes.
        if (!status) EXPECT_TRUE(OutFiles() == (std::map<std::string, std::string>{{"far.txt", c.data}}));
        ClearOut();
      }
    }
  }
}

// A stated size is only a claim. The 460-byte archive's one LZMA entry, 360 compressed
// bytes, states 2,147,483,647 unpacked bytes and 4 GiB in its properties, and the library
// asked for a 2 GiB dictionary (the unzip fuzz target stopped on it as out-of-memory) before
// failing the entry as damaged. The dictionary is now also bounded by what the compressed
// bytes can unpack to.
TEST_F(UnzipArchive, DictionariesAreBoundedByWhatTheCompressedBytesCanUnpackTo) {
  const std::string bytes = LzmaOverstatedZip();
  ASSERT_EQ(bytes.size(), 460u);
  struct statvfs fs;
  ASSERT_EQ(statvfs(out_.c_str(), &fs), 0);
  if (static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < INT32_MAX)
    GTEST_SKIP() << "without room for the claim the library refuses it before reading the entry";
  std::string zip = Archive("GPS.zip", bytes);
  LargestAllocation largest;
  TestPass(zip);
  EXPECT_EQ(unzip_.GetStatus(), kUnzErrData);
  ExtractPass(zip);
  EXPECT_EQ(unzip_.GetStatus(), kUnzErrData);
  // A sliver of the 2 GiB stated, and of the fuzz target's 2048 MB limit.
  if (LargestAllocation::Watched()) EXPECT_LT(largest.Bytes(), size_t{32} << 20);
}

}  // namespace
}  // namespace unzipfx
