// The skin package reader: members found by backslash names and extracted whole, and
// damaged archives refused without reading or writing outside a buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/device_test.h"
#include "tests/zip_writer.h"
#include "zip_package.h"

namespace {

using plat::testing::DeviceTest;

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>("skin data "[i % 10] + i / 10 % 7);
  return s;
}

class ZipPackageTest : public DeviceTest {
 protected:
  // Writes the archive to the device and opens it.
  int OpenArchive(const std::string& bytes, const char* name = "pkg.zip") {
    WriteHostFile(std::string("skins/") + name, bytes);
    return reader_.Open((std::string("\\skins\\") + name).c_str());
  }
  // The member's bytes, extracted into a buffer of exactly its size.
  bool ExtractWhole(int index, std::string* out) {
    const int size = reader_.GetUncompressedSize(index);
    if (size < 0) return false;
    // Exactly sized, so that ASan sees a write past it; an empty member still needs a buffer.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 1);
    if (reader_.Extract(index, buffer.data(), static_cast<size_t>(size)) != 0) return false;
    out->assign(buffer.data(), static_cast<size_t>(size));
    return true;
  }

  CZipPackageReader reader_;
};

TEST_F(ZipPackageTest, FindsMembersByBackslashNameInAnyCaseAndExtractsThemWhole) {
  const std::string big = Pattern(70000);
  ASSERT_EQ(OpenArchive(zipfx::Build({zipfx::Stored("browser.xml", "<stored/>"),
                                      zipfx::Deflated("img/Play.bmp", big),
                                      zipfx::Deflated("img/sub/Empty.bmp", ""),
                                      zipfx::Stored("img/Play.bmp", "second of the same name")})),
            0);
  EXPECT_EQ(reader_.GetEntryCount(), 4);
  struct Case {
    const char* query;
    int index;
    std::string data;
  } cases[] = {
      {"browser.xml", 0, "<stored/>"},
      {"BROWSER.XML", 0, "<stored/>"},
      {"IMG\\PLAY.BMP", 1, big},  // the first of equal names wins
      {"img\\play.bmp", 1, big},
      {"img\\sub\\empty.bmp", 2, ""},
      {"img/Play.bmp", -1, ""},  // stored names only ever have backslashes
      {"img\\Play.bm", -1, ""},  // a prefix is not a match
      {"img\\Play.bmpx", -1, ""},
      {"", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const int index = reader_.FindEntry(c.query);
    ASSERT_EQ(index, c.index);
    if (index < 0) continue;
    std::string data;
    ASSERT_TRUE(ExtractWhole(index, &data));
    EXPECT_EQ(data, c.data);
  }
}

TEST_F(ZipPackageTest, IndexesOutOfRangeAndNullBuffersFail) {
  ASSERT_EQ(OpenArchive(zipfx::Build({zipfx::Stored("a", "x"), zipfx::Stored("b", "y")})), 0);
  char buffer[4] = {};
  for (int index : {-1, 2, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(reader_.GetUncompressedSize(index), -1);
    EXPECT_EQ(reader_.Extract(index, buffer, sizeof buffer), 1);
  }
  EXPECT_EQ(reader_.Extract(0, nullptr, 1), 1);
  EXPECT_EQ(reader_.FindEntry(nullptr), -1);
}

TEST_F(ZipPackageTest, AnEmptyArchiveOpensAndFindsNothing) {
  ASSERT_EQ(OpenArchive(zipfx::Build(std::vector<zipfx::Member>{})), 0);
  EXPECT_EQ(reader_.GetEntryCount(), 0);
  EXPECT_EQ(reader_.FindEntry("browser.xml"), -1);
  EXPECT_EQ(reader_.GetUncompressedSize(0), -1);
}

TEST_F(ZipPackageTest, OpeningAnotherArchiveClosesTheFirst) {
  ASSERT_EQ(OpenArchive(zipfx::Build({zipfx::Stored("first.xml", "1")}), "one.zip"), 0);
  ASSERT_EQ(OpenArchive(zipfx::Build({zipfx::Stored("second.xml", "22")}), "two.zip"), 0);
  EXPECT_EQ(reader_.FindEntry("first.xml"), -1);
  EXPECT_EQ(reader_.GetUncompressedSize(reader_.FindEntry("second.xml")), 2);
  // A failed open leaves the reader closed, not holding the previous archive.
  EXPECT_EQ(reader_.Open("\\skins\\missing.zip"), 1);
  EXPECT_EQ(reader_.GetEntryCount(), 0);
  EXPECT_EQ(reader_.FindEntry("second.xml"), -1);
  reader_.Close();
  reader_.Close();
}

TEST_F(ZipPackageTest, AMemberLargerThanTheBufferIsNotWritten) {
  ASSERT_EQ(OpenArchive(zipfx::Build({zipfx::Stored("s", Pattern(100)), zipfx::Deflated("d", Pattern(100))})), 0);
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    std::vector<char> buffer(99, '#');  // exactly sized, so ASan sees a write past it
    EXPECT_EQ(reader_.Extract(index, buffer.data(), buffer.size()), 1);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(99, '#'));
  }
}

// Every shape a damaged or unsupported package may take. Each fails either at Open or
// at the member's size or extraction, and never touches memory outside its buffers.
struct DamagedCase {
  const char* what;
  std::string bytes;
  bool opens;
};

std::vector<DamagedCase> DamagedArchives() {
  using namespace zipfx;
  const std::string text = Pattern(300);
  auto with = [&](auto change, uint16_t method = 0) {
    Member m = method == 8 ? Deflated("browser.xml", text) : Stored("browser.xml", text);
    change(m);
    return Build({m});
  };
  auto archive = [&](auto change) {
    Archive a;
    a.members = {Stored("browser.xml", text)};
    change(a);
    return Build(a);
  };
  const std::string good = Build({Stored("browser.xml", text)});
  std::string deflatedCorrupt = Build({Deflated("browser.xml", text)});
  deflatedCorrupt[30 + 11] = 0x07;  // the first block's type: 3, which does not exist
  std::string longName = good;      // the entry's name length field: 0xFFFF
  const size_t directoryAt = good.size() - 22 - (46 + 11);
  longName[directoryAt + 28] = longName[directoryAt + 29] = '\xFF';
  return {
      {"archive comment", archive([](Archive& a) { a.comment = "made by hand"; }), false},
      {"shorter than an end record", good.substr(good.size() - 21), false},
      {"no end record", good.substr(0, good.size() - 22), false},
      {"directory larger than the file", archive([](Archive& a) { a.directorySizeDelta = 100000; }), false},
      {"directory size near 4 GB", archive([](Archive& a) { a.directorySizeDelta = 0xFFFFFF00; }), false},
      {"more entries than the directory holds", archive([](Archive& a) { a.declaredCount = 2; }), false},
      {"entry count too large for the directory size", archive([](Archive& a) { a.declaredCount = 0xFFFF; }), false},
      {"directory starting inside an entry", archive([](Archive& a) { a.directorySizeDelta = -3; }), false},
      {"entry's name running past the directory", longName, false},
      {"bad central signature", with([](Member& m) { m.centralSignature = 0x02014B51; }), false},
      {"bad local signature", with([](Member& m) { m.localSignature = 0x04034B51; }), true},
      {"data descriptor", with([](Member& m) { m.dataDescriptor = true; }), true},
      {"deflated with data descriptor", with([](Member& m) { m.dataDescriptor = true; }, 8), true},
      {"method 12", with([](Member& m) { m.method = 12; }), true},
      {"truncated stored member", with([](Member& m) { m.missingBytes = 1000; }), true},
      {"truncated deflated member", with([](Member& m) { m.missingBytes = 1000; }, 8), true},
      {"uncompressed size 0xFFFFFFFE", with([](Member& m) { m.declaredSize = 0xFFFFFFFEu; }), true},
      {"deflated size 0x7FFFFFF0 from 300 bytes", with([](Member& m) { m.declaredSize = 0x7FFFFFF0u; }, 8), true},
      {"deflated size larger than its data gives", with([](Member& m) { m.declaredSize = 301; }, 8), true},
      {"deflated size smaller than its data gives", with([](Member& m) { m.declaredSize = 299; }, 8), true},
      {"corrupt deflate stream", deflatedCorrupt, true},
  };
}

TEST_F(ZipPackageTest, DamagedArchivesFailWithoutTouchingMemoryOutsideTheirBuffers) {
  for (const DamagedCase& c : DamagedArchives()) {
    SCOPED_TRACE(c.what);
    const int opened = OpenArchive(c.bytes);
    EXPECT_EQ(opened, c.opens ? 0 : 1);
    if (opened != 0) {
      EXPECT_EQ(reader_.GetEntryCount(), 0);
      continue;
    }
    // A declared size that no data in the file can give is refused before anyone
    // allocates a buffer for it.
    const int index = reader_.FindEntry("browser.xml");
    EXPECT_LE(reader_.GetUncompressedSize(index), static_cast<int64_t>(c.bytes.size()) * 1032 + 64);
    std::string data;
    EXPECT_FALSE(ExtractWhole(index, &data));
  }
}

TEST_F(ZipPackageTest, AMemberWhoseHeaderLiesOutsideTheFileFails) {
  std::string bytes = zipfx::Build({zipfx::Stored("a", "x")});
  const size_t offsetField = bytes.size() - 22 - 1 - 4;  // the last entry's local-header offset
  for (uint32_t offset : {0x7FFFFFFFu, static_cast<uint32_t>(bytes.size() - 10)}) {
    SCOPED_TRACE(offset);
    for (int i = 0; i < 4; ++i) bytes[offsetField + i] = static_cast<char>(offset >> (8 * i));
    ASSERT_EQ(OpenArchive(bytes), 0);
    char buffer[1];
    EXPECT_EQ(reader_.Extract(0, buffer, sizeof buffer), 1);
  }
}

}  // namespace
