// The wizard's copy on a card folder mapped to E:, with the private temporary folder
// prepared as the updater leaves it: what reaches the card, and what stops the copy
// before the card is touched.
#include "copy_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/desktop_fixture.h"
#include "desktop/win32_desktop.h"
#include "unzip_fixtures.h"

namespace {

namespace fs = std::filesystem;

const std::string kApp = "{BDB23F4C-AF46-4148-8BEA-39989953A2FE}";

// Every file below a host folder with its bytes, relative, sorted.
std::vector<std::string> Files(const std::string& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      out.push_back(fs::relative(e.path(), root).string() + "=" + unzipfx::ReadFile(e.path().string()));
  std::sort(out.begin(), out.end());
  return out;
}

void PutFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class CopyWorkerTest : public plat::testing::DesktopDeviceTest {
 protected:
  void SetUp() override {
    DesktopDeviceTest::SetUp();
    Prepare();
  }
  // The temporary folder as the updater leaves it, and a card holding an earlier install.
  void Prepare() {
    temp_ = scratch_ + "/temp";
    fs::remove_all(temp_);
    fs::remove_all(card_);
    fs::create_directories(temp_);
    fs::create_directories(card_);
    fs::copy_file(UNZIP_DLL_FILE, temp_ + "/UNZIP.dll");
    unzipfx::WriteFile(temp_ + "/GPS.zip", unzipfx::Zip(Update()));
    tempFolder_ = CString(plat::desktop::DrivePathOf(temp_).c_str()) + u"\\";
    Put(kApp + "/Old.exe", "old");
    Put("Keep.txt", "mine");
  }

  static std::vector<unzipfx::Entry> Update() {
    return {{"NK.bin", "new image"}, {kApp + "/Nav.exe", "new program"}, {kApp + "/Skins/ErrorIcon.bmp", "BM"}};
  }
  void Put(const std::string& relative, const std::string& bytes) { PutFile(card_ + "/" + relative, bytes); }
  CopyOutcome Copy() { return CopyUpdateToCard(tempFolder_, u"E:\\", nullptr); }

  std::string temp_;
  CString tempFolder_;
};

TEST_F(CopyWorkerTest, TheUpdateReplacesTheApplicationFolderAndLeavesTheRest) {
  // A file named like an error message is a file like any other.
  ASSERT_EQ(Copy(), CopyOutcome::kCopied);
  EXPECT_EQ(Files(card_), (std::vector<std::string>{"Keep.txt=mine", "NK.bin=new image", kApp + "/Nav.exe=new program",
                                                    kApp + "/Skins/ErrorIcon.bmp=BM"}));
  EXPECT_EQ(Files(temp_ + "/PND_firmware"), std::vector<std::string>{});
  EXPECT_EQ(g_nExtractCount, 3);
  EXPECT_EQ(g_nExtractTotal, 3);
}

TEST_F(CopyWorkerTest, AFirstInstallAndAnEarlierRunsLeftoversAreHandled) {
  const struct {
    const char* what;
    std::function<void(const std::string& card, const std::string& temp)> before;
  } cases[] = {
      {"a card without the application folder", [](const std::string& card, const std::string& temp) { fs::remove_all(card + "/" + kApp); }},
      // An earlier run's unpacked files, hidden ones too, must not reach the card.
      {"leftovers in the extraction folder",
       [](const std::string& card, const std::string& temp) {
         fs::create_directories(temp + "/PND_firmware/" + kApp);
         std::ofstream(temp + "/PND_firmware/" + kApp + "/Stale.dll") << "stale";
         std::ofstream(temp + "/PND_firmware/.stale") << "stale";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.before(card_, temp_);
    ASSERT_EQ(Copy(), CopyOutcome::kCopied);
    EXPECT_EQ(Files(card_), (std::vector<std::string>{"Keep.txt=mine", "NK.bin=new image",
                                                      kApp + "/Nav.exe=new program",
                                                      kApp + "/Skins/ErrorIcon.bmp=BM"}));
  }
}

// Whatever stops the unpacking stops the copy before the card is touched.
TEST_F(CopyWorkerTest, NothingTouchesTheCardWhenTheUpdateCannotBeUnpacked) {
  const struct {
    const char* what;
    std::function<void(const std::string& card, const std::string& temp)> before;
  } cases[] = {
      {"the extraction folder's name is taken by a file",
       [](const std::string& card, const std::string& temp) { std::ofstream(temp + "/PND_firmware") << "a file"; }},
      {"no unzip library", [](const std::string& card, const std::string& temp) { fs::remove(temp + "/UNZIP.dll"); }},
      {"no archive", [](const std::string& card, const std::string& temp) { fs::remove(temp + "/GPS.zip"); }},
      {"a damaged entry",
       [](const std::string& card, const std::string& temp) { unzipfx::WriteFile(temp + "/GPS.zip", unzipfx::WithBadCrc(Update(), "new program")); }},
      {"an entry that would leave the folder",
       [](const std::string& card, const std::string& temp) {
         unzipfx::WriteFile(temp + "/GPS.zip", unzipfx::Zip({{"NK.bin", "new image"}, {"../Escaped.txt", "x"}}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    auto card = Files(card_);
    c.before(card_, temp_);
    EXPECT_EQ(Copy(), CopyOutcome::kExtractionFailed);
    EXPECT_EQ(Files(card_), card);
    EXPECT_FALSE(fs::exists(scratch_ + "/Escaped.txt"));
  }
}

TEST_F(CopyWorkerTest, ACardThatCannotBeWrittenIsReported) {
  const struct {
    const char* what;
    std::function<void(const std::string& card, const std::string& temp)> before;
  } cases[] = {
      {"the card is gone", [](const std::string& card, const std::string& temp) { fs::remove_all(card); }},
      {"a folder where the update puts a file",
       [](const std::string& card, const std::string& temp) {
         fs::remove(card + "/NK.bin");
         PutFile(card + "/NK.bin/inside.txt", "in the way");
       }},
      {"the application folder's name is taken by a file",
       [](const std::string& card, const std::string& temp) {
         fs::remove_all(card + "/" + kApp);
         PutFile(card + "/" + kApp, "a file");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    c.before(card_, temp_);
    EXPECT_EQ(Copy(), CopyOutcome::kCardFailed);
  }
}

}  // namespace
