// The video lists, the volume changes and the watcher threads, in process on a device
// folder: what is listed, that watcher reports reach the lists only on the
// user-interface thread, and what each watcher reports.
#include "video_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <thread>
#include <utility>

#include "dux_app.h"
#include "kernel/power.h"
#include "testing/device_test.h"
#include "watchers.h"

namespace {

namespace fs = std::filesystem;

std::string Narrow(const CString& s) {
  std::string out;
  for (char16_t c : std::u16string(s.GetString())) out += static_cast<char>(c);
  return out;
}

std::vector<std::pair<std::string, std::string>> Rows(CVideoFileList& list) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < list.GetCount(); ++i) rows.emplace_back(Narrow(list.GetItem(i)), Narrow(list.GetPath(i)));
  return rows;
}

void RealPause() {
  ::Sleep(1);  // lets the device's own threads run
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class VideoLibraryTest : public plat::testing::DeviceTest {
 protected:
  void Put(const std::string& relative) const { WriteHostFile(relative, "x"); }
};

TEST_F(VideoLibraryTest, AScanListsVideoFilesBelowTheFolderOnly) {
  for (const char* f : {"SDMMC/Movie.AVI", "SDMMC/clip.wmv", "SDMMC/clip.wmv.txt", "SDMMC/avi", "SDMMC/a.avi.bak",
                        "SDMMC/sub/deep/x.WmV", "SDMMC/sub/y.txt", "SDMMC/dir.avi/z.avi"})
    Put(f);
  fs::create_directories(HostPath("SDMMC/empty.wmv"));  // a folder is scanned, never listed
  CVideoFileList list;
  ScanVideoFolder(u"\\SDMMC", list);
  auto rows = Rows(list);
  std::sort(rows.begin(), rows.end());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Movie.AVI", "\\SDMMC\\Movie.AVI"},
      {"clip.wmv", "\\SDMMC\\clip.wmv"},
      {"x.WmV", "\\SDMMC\\sub\\deep\\x.WmV"},
      {"z.avi", "\\SDMMC\\dir.avi\\z.avi"},
  };
  EXPECT_EQ(rows, expected);
  // A missing folder adds nothing, and the list is not emptied first.
  ScanVideoFolder(u"\\Nowhere", list);
  ScanVideoFolder(u"\\SDMMC\\sub", list);
  EXPECT_EQ(list.GetCount(), 5);
}

TEST_F(VideoLibraryTest, APathLongerThanAPathBufferIsSkipped) {
  const std::string longName(250, 'n');
  Put("SDMMC/" + longName + ".avi");  // "\SDMMC\" + 254 characters: past 259
  Put("SDMMC/short.avi");
  CVideoFileList list;
  ScanVideoFolder(u"\\SDMMC", list);
  EXPECT_EQ(Rows(list), (std::vector<std::pair<std::string, std::string>>{{"short.avi", "\\SDMMC\\short.avi"}}));
}

TEST(VideoFileList, ARowShowsTheTextAfterTheLastBackslash) {
  const struct {
    const char16_t* path;
    const char* name;
  } cases[] = {{u"\\SDMMC\\a\\Clip.avi", "Clip.avi"}, {u"Clip.avi", ""}, {u"\\SDMMC\\", ""}};
  CVideoFileList list;
  for (const auto& c : cases) {
    const int row = AddVideoFile(list, list.GetCount(), c.path);
    EXPECT_EQ(Narrow(list.GetItem(row)), c.name);
    EXPECT_EQ(list.GetPath(row), CString(c.path));
  }
  // A row past the end grows both arrays; rows out of range read as empty.
  EXPECT_EQ(AddVideoFile(list, 5, u"\\x\\y.avi"), 5);
  EXPECT_EQ(list.GetCount(), 6);
  EXPECT_TRUE(list.GetItem(4).IsEmpty());
  EXPECT_TRUE(list.GetPath(-1).IsEmpty());
  EXPECT_TRUE(list.GetItem(6).IsEmpty());
}

// Only a list shown in a view hands a chosen row on, as its full path, which the
// (synchronous) event reads while the list stays as it is.
TEST_F(VideoLibraryTest, AChosenRowPostsItsFullPathWhenTheListIsInAView) {
  CEventRouter router;
  g_pEventRouter = &router;
  std::vector<std::string> chosen;
  router.Register(u"browser_playlist", 0, new CFunctionDelegate([&chosen](DWORD, EventArg argument) {
                    chosen.push_back(Narrow(reinterpret_cast<const WCHAR*>(argument)));
                  }));
  CGenericLstView view;
  CVideoFileList list;
  AddVideoFile(list, 0, u"\\SDMMC\\a.avi");
  AddVideoFile(list, 1, u"\\SDMMC\\sub\\b.wmv");
  list.OnItemChosen(0);  // in no view yet
  list.Attach(&view);
  for (int row : {1, 0, 2, -1}) list.OnItemChosen(row);
  g_pEventRouter = nullptr;
  EXPECT_EQ(chosen, (std::vector<std::string>{"\\SDMMC\\sub\\b.wmv", "\\SDMMC\\a.avi"}));
}

// The library without pages: no view, no labels, no buttons.
class LibraryTest : public VideoLibraryTest {
 protected:
  void SetUp() override {
    VideoLibraryTest::SetUp();
    stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    library_ = std::make_unique<CVideoLibrary>(browser_);
    library_->SetStopEvent(stop_);
  }
  void TearDown() override {
    ::SetEvent(stop_);
    library_.reset();
    ::CloseHandle(stop_);
    VideoLibraryTest::TearDown();
  }
  int Count(LPCWSTR volume) {
    CVideoFileList* list = library_->FindList(volume);
    return list ? list->GetCount() : -1;
  }
  bool AwaitReport() {
    for (int i = 0; i < 1000 && library_->PendingReports() == 0; ++i) RealPause();
    return library_->PendingReports() > 0;
  }
  BrowserControls browser_;
  HANDLE stop_ = nullptr;
  std::unique_ptr<CVideoLibrary> library_;
};

TEST_F(LibraryTest, TheLastPresentVolumeIsCurrentAtStart) {
  Put("DataStorage/a.avi");
  library_->AddVolume(VOLUME_NAND);
  library_->AddVolume(VOLUME_SDMMC);  // no card
  EXPECT_EQ(library_->CurrentVolume(), CString(VOLUME_NAND));
  EXPECT_EQ(Count(VOLUME_NAND), 1);
  EXPECT_EQ(Count(VOLUME_SDMMC), 0);
  EXPECT_EQ(browser_.titleState, 0);
}

// The storage watcher's own thread scans a card put in and taken out; the lists the
// view reads change only when the user-interface thread takes the reports.
TEST_F(LibraryTest, ReportsFromAWatcherThreadChangeTheListsOnlyOnTheUserInterfaceThread) {
  Put("DataStorage/a.avi");
  library_->AddVolume(VOLUME_NAND);
  library_->AddVolume(VOLUME_SDMMC);
  Put("card/b.avi");
  Put("card/c.wmv");
  fs::rename(HostPath("card"), HostPath("SDMMC"));  // the card comes whole
  ASSERT_TRUE(AwaitReport());
  EXPECT_EQ(Count(VOLUME_SDMMC), 0);
  EXPECT_EQ(library_->CurrentVolume(), CString(VOLUME_NAND));
  library_->DeliverReports();
  EXPECT_EQ(Count(VOLUME_SDMMC), 2);
  EXPECT_EQ(library_->CurrentVolume(), CString(VOLUME_SDMMC));  // put in while the store was shown

  fs::rename(HostPath("SDMMC"), HostPath("card"));
  ASSERT_TRUE(AwaitReport());
  EXPECT_EQ(Count(VOLUME_SDMMC), 2);
  library_->DeliverReports();
  EXPECT_EQ(Count(VOLUME_SDMMC), 0);
  EXPECT_EQ(library_->CurrentVolume(), CString(VOLUME_NAND));
  EXPECT_EQ(browser_.titleState, 0);
}

TEST_F(LibraryTest, SwitchingVolumesAlternatesAndRescanRefillsEveryList) {
  Put("DataStorage/a.avi");
  Put("SDMMC/b.avi");
  library_->SwitchVolume();  // no volumes yet: nothing
  EXPECT_TRUE(library_->CurrentVolume().IsEmpty());
  library_->AddVolume(VOLUME_NAND);
  library_->AddVolume(VOLUME_SDMMC);
  EXPECT_EQ(library_->CurrentVolume(), CString(VOLUME_SDMMC));
  for (const char16_t* expected : {VOLUME_NAND, VOLUME_SDMMC, VOLUME_NAND}) {
    library_->SwitchVolume();
    EXPECT_EQ(library_->CurrentVolume(), CString(expected));
  }
  Put("SDMMC/c.avi");
  library_->RescanAllVolumes();
  EXPECT_EQ(Count(VOLUME_NAND), 1);
  EXPECT_EQ(Count(VOLUME_SDMMC), 2);  // emptied first, not appended to
}

// ---- The watcher threads ---------------------------------------------------------------------

class RecordingSink : public CWatcherSink {
 public:
  void OnRaise(DWORD code) override { Add(static_cast<int>(code)); }
  void OnClear(DWORD code) override { Add(-static_cast<int>(code)); }
  // Until `count` reports came, or a long while passed. The folder changes come from the
  // host on real time, so the wait is a real one.
  std::vector<int> Await(size_t count) {
    for (int i = 0; i < 1000 && Size() < count; ++i) RealPause();
    std::lock_guard<std::mutex> hold(lock_);
    return reports_;
  }

 private:
  void Add(int code) {
    std::lock_guard<std::mutex> hold(lock_);
    reports_.push_back(code);
  }
  size_t Size() {
    std::lock_guard<std::mutex> hold(lock_);
    return reports_.size();
  }
  std::mutex lock_;
  std::vector<int> reports_;
};

class WatcherTest : public plat::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    ::SetEvent(stop_);
    ::CloseHandle(stop_);
    DeviceTest::TearDown();
  }
  static void Signal(LPCWSTR name) {
    HANDLE e = ::CreateEventW(nullptr, FALSE, FALSE, name);
    ::SetEvent(e);
    ::CloseHandle(e);
  }
  HANDLE stop_ = nullptr;
  RecordingSink sink_;
};

TEST_F(WatcherTest, TheStorageWatcherReportsEachWatchedPathThatComesOrGoes) {
  fs::create_directories(HostPath("DataStorage"));
  CStorageWatcher watcher(stop_, &sink_);
  EXPECT_TRUE(watcher.AddPath(u"\\DataStorage"));
  EXPECT_FALSE(watcher.AddPath(u"\\SDMMC"));
  EXPECT_EQ(watcher.GetPathCount(), 2);
  EXPECT_EQ(watcher.GetPath(1), CString(u"\\SDMMC"));
  EXPECT_TRUE(watcher.GetPath(2).IsEmpty());
  EXPECT_TRUE(watcher.GetPath(-1).IsEmpty());
  fs::create_directories(HostPath("SDMMC"));
  EXPECT_EQ(sink_.Await(1), std::vector<int>{9});
  fs::create_directories(HostPath("Other"));  // not watched
  fs::remove(HostPath("SDMMC"));
  EXPECT_EQ(sink_.Await(2), (std::vector<int>{9, -9}));
  ::SetEvent(stop_);
}

TEST_F(WatcherTest, TheMtpWatcherReportsTheStartAndEndOfMtpMode) {
  CMtpWatcher watcher(stop_, &sink_);
  ::Sleep(100);
  Signal(u"MTP_ACTIVATED");
  EXPECT_EQ(sink_.Await(1), std::vector<int>{1});
  Signal(u"MTP_DEACTIVATED");
  EXPECT_EQ(sink_.Await(2), (std::vector<int>{1, -1}));
  ::SetEvent(stop_);
}

TEST_F(WatcherTest, MtpModeAlreadyOnIsReportedAtOnce) {
  HANDLE activated = ::CreateEventW(nullptr, FALSE, FALSE, u"MTP_ACTIVATED");
  ::SetEvent(activated);
  CMtpWatcher watcher(stop_, &sink_);
  EXPECT_EQ(sink_.Await(1), std::vector<int>{1});
  ::SetEvent(stop_);
  ::CloseHandle(activated);
}

// Each change of the AC line also comes as a plain status change (3).
TEST_F(WatcherTest, ThePowerWatcherReportsAcChangesAndBatteryStatus) {
  CPowerWatcher watcher(stop_, &sink_);
  ASSERT_TRUE(watcher.IsWatching());
  plat::PowerFake& power = device().Get<plat::PowerFake>();
  power.SetAcLine(true);
  EXPECT_EQ(sink_.Await(2), (std::vector<int>{3, 2}));
  power.SetAcLine(false);  // removed: cleared, and the battery shows again
  EXPECT_EQ(sink_.Await(5), (std::vector<int>{3, 2, 3, -2, 3}));
  power.SetAcLine(false);  // no change of the line: no AC report
  power.Resume();
  EXPECT_EQ(sink_.Await(8), (std::vector<int>{3, 2, 3, -2, 3, 3, 3, 3}));
  ::SetEvent(stop_);
}

}  // namespace
