// The resume store against the device registry: nothing while the resume button is off,
// the first save, slots reused most-recently-first, a finished video saved as 0,
// strings stored with their terminator, and damaged values that never crash nor lose a
// stored position.
#include "resume_store.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kernel/text.h"
#include "registry/registry.h"
#include "testing/device_test.h"

namespace {

constexpr LONGLONG kSecond = 10000000;  // 100 ns units

class ResumeStoreTest : public plat::testing::DeviceTest {
 protected:
  // The raw bytes of a value of Software\DUX; "<missing>" when there is none.
  static std::string RawValue(LPCWSTR name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\DUX", 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
    std::u16string buffer(1024, u'\0');
    DWORD bytes = static_cast<DWORD>(buffer.size() * 2);
    LONG rc = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&buffer[0]), &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return "<missing>";
    buffer.resize(bytes / 2);
    return plat::ToUtf8(buffer);
  }
  // The text of a value, without its terminator.
  static std::string Value(LPCWSTR name) {
    std::string raw = RawValue(name);
    if (!raw.empty() && raw.back() == '\0') raw.pop_back();
    return raw;
  }
  // Seeds a value as raw UTF-16 (no terminator added).
  static void Seed(LPCWSTR name, const std::u16string& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\DUX", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                   static_cast<DWORD>(bytes.size() * 2));
    RegCloseKey(key);
  }
  static void SeedStore(const std::u16string& list, const std::vector<std::u16string>& slots) {
    Seed(u"list", list);
    const WCHAR* names[] = {u"a", u"b", u"c", u"d", u"e"};
    for (size_t i = 0; i < slots.size() && i < 5; ++i) Seed(names[i], slots[i]);
  }
  std::vector<std::string> Slots() {
    std::vector<std::string> out;
    for (LPCWSTR name : {u"a", u"b", u"c", u"d", u"e"}) out.push_back(Value(name));
    return out;
  }

  bool active_ = true;
  CResumeStore store_{[this] { return active_; }};
};

TEST_F(ResumeStoreTest, InactiveStoreWritesAndFindsNothing) {
  SeedStore(u"abcde", {u"300000000,\\SDMMC\\clip.wmv", u"", u"", u"", u""});
  const size_t seeded = journal().Entries("reg.write").size();
  active_ = false;
  store_.Save(30 * kSecond, 100 * kSecond, u"\\SDMMC\\other.wmv");
  EXPECT_EQ(journal().Entries("reg.write").size(), seeded);
  EXPECT_EQ(store_.Find(u"\\SDMMC\\clip.wmv"), 0);
  active_ = true;
  EXPECT_EQ(store_.Find(u"\\SDMMC\\clip.wmv"), 30 * kSecond);
}

TEST_F(ResumeStoreTest, FirstSaveFillsSlotAAndStoresTerminatedStrings) {
  store_.Save(30 * kSecond, 100 * kSecond, u"\\SDMMC\\clip.wmv");
  EXPECT_EQ(Slots(), (std::vector<std::string>{"300000000,\\SDMMC\\clip.wmv", "", "", "", ""}));
  EXPECT_EQ(Value(u"list"), "abcde");
  // Every string, the empty ones too, ends with its terminator.
  EXPECT_EQ(RawValue(u"list"), std::string("abcde\0", 6));
  EXPECT_EQ(RawValue(u"b"), std::string("\0", 1));
  EXPECT_EQ(store_.Find(u"\\sdmmc\\CLIP.WMV"), 30 * kSecond);
}

struct SequenceCase {
  const char* name;
  std::vector<const char16_t*> saves;  // saved in turn, each at 30 s of 100 s
  const char* list;
  std::vector<std::string> slots;
};

class ResumeSequenceTest : public ResumeStoreTest, public ::testing::WithParamInterface<SequenceCase> {};
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

TEST_P(ResumeSequenceTest, SlotsAreReusedMostRecentlyFirst) {
  for (const char16_t* path : GetParam().saves) store_.Save(30 * kSecond, 100 * kSecond, path);
  EXPECT_EQ(Value(u"list"), GetParam().list);
  EXPECT_EQ(Slots(), GetParam().slots);
}

const std::string k30 = "300000000,";
INSTANTIATE_TEST_SUITE_P(
    Sequences, ResumeSequenceTest,
    ::testing::Values(
        SequenceCase{"TwoFiles", {u"\\A.wmv", u"\\B.avi"}, "bacde", {k30 + "\\A.wmv", k30 + "\\B.avi", "", "", ""}},
        SequenceCase{"SamePathInAnotherCaseRewritesItsSlot",
                     {u"\\A.wmv", u"\\B.avi", u"\\a.WMV"},
                     "abcde",
                     {k30 + "\\a.WMV", k30 + "\\B.avi", "", "", ""}},
        SequenceCase{"SixthFileTakesTheOldestSlot",
                     {u"\\1.avi", u"\\2.avi", u"\\3.avi", u"\\4.avi", u"\\5.avi", u"\\6.avi"},
                     "aedcb",
                     {k30 + "\\6.avi", k30 + "\\2.avi", k30 + "\\3.avi", k30 + "\\4.avi", k30 + "\\5.avi"}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST_F(ResumeStoreTest, AVideoLeftNearItsEndIsSavedAsFinished) {
  struct Case {
    LONGLONG position, duration, saved;
  } cases[] = {
      {92 * kSecond, 100 * kSecond, 0},             // 8 s before the end
      {90 * kSecond, 100 * kSecond, 0},             // exactly 10 s
      {89 * kSecond, 100 * kSecond, 89 * kSecond},  // 11 s
      {5 * kSecond, -1, 0},                         // duration unknown
      {0, 100 * kSecond, 0},
  };
  for (const Case& c : cases) {
    store_.Save(c.position, c.duration, u"\\SDMMC\\clip.wmv");
    EXPECT_EQ(Value(u"a"), std::to_string(c.saved) + ",\\SDMMC\\clip.wmv") << c.position << " of " << c.duration;
    EXPECT_EQ(store_.Find(u"\\SDMMC\\clip.wmv"), c.saved);
  }
}

TEST_F(ResumeStoreTest, ValuesWithoutTerminatorStillMatch) {
  // Stored by an older writer: exact byte counts, no terminator.
  SeedStore(u"cabde", {u"", u"", u"420000000,\\SDMMC\\clip.wmv", u"", u""});
  EXPECT_EQ(store_.Find(u"\\SDMMC\\clip.wmv"), 42 * kSecond);
  store_.Save(50 * kSecond, 100 * kSecond, u"\\SDMMC\\clip.wmv");
  EXPECT_EQ(Value(u"c"), "500000000,\\SDMMC\\clip.wmv");
  EXPECT_EQ(Value(u"list"), "cabde");
}

TEST_F(ResumeStoreTest, DamagedSlotsGiveNoPositionAndAreNotCounted) {
  const std::u16string path = u"\\SDMMC\\clip.wmv";
  struct Case {
    const char* name;
    std::u16string slot;
  } cases[] = {
      {"NoNumber", u"," + path},
      {"NotANumber", u"abc," + path},
      {"Overflow", u"99999999999999999999," + path},
      {"NoComma", u"300000000"},
  };
  for (const Case& c : cases) {
    SeedStore(u"abcde", {c.slot, u"", u"", u"", u""});
    EXPECT_EQ(store_.Find(path), 0) << c.name;
  }
}

TEST_F(ResumeStoreTest, DamagedListIsNoListAtAll) {
  for (const char16_t* list : {u"", u"ab", u"zzzzz", u"aabcd", u"abcdef"}) {
    SeedStore(list, {u"300000000,\\SDMMC\\clip.wmv", u"", u"", u"", u""});
    EXPECT_EQ(store_.Find(u"\\SDMMC\\clip.wmv"), 0) << plat::ToUtf8(list);
    // Saving starts the store anew instead of indexing by a bad letter.
    store_.Save(20 * kSecond, 100 * kSecond, u"\\SDMMC\\new.avi");
    EXPECT_EQ(Value(u"list"), "abcde");
    EXPECT_EQ(Value(u"a"), "200000000,\\SDMMC\\new.avi");
  }
}

TEST_F(ResumeStoreTest, LongRecordsAreKeptNotOverwritten) {
  // The longest path: its record is found on opening and counts as occupied on saving.
  std::u16string longPath = u"\\SDMMC\\" + std::u16string(248, u'x') + u".avi";
  ASSERT_EQ(longPath.size(), 259u);
  store_.Save(30 * kSecond, 100 * kSecond, longPath);
  store_.Save(40 * kSecond, 100 * kSecond, u"\\SDMMC\\other.avi");
  EXPECT_EQ(store_.Find(longPath), 30 * kSecond);
  EXPECT_EQ(Value(u"list"), "bacde");
  // A slot too long for any record is someone else's: left alone, never taken as empty.
  SeedStore(u"abcde", {std::u16string(700, u'7'), u"", u"", u"", u""});
  store_.Save(40 * kSecond, 100 * kSecond, u"\\SDMMC\\other.avi");
  EXPECT_EQ(Value(u"a"), std::string(700, '7'));
  EXPECT_EQ(Value(u"b"), "400000000,\\SDMMC\\other.avi");
}

}  // namespace
