// Support for the unzip tests (no tests of its own).
#include "unzip_test_support.h"

#include <stdlib.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace unzipfx {

std::vector<Recorded> g_records;

int RecordingCallback(UnzCallbackRecord* record) {
  g_records.push_back({record->action, record->errorCode, record->size, record->text ? record->text : ""});
  NoteUnzipError(record);
  return 0;
}

std::function<bool(const Recorded&)> g_cancelWhen;

int CancellingCallback(UnzCallbackRecord* record) {
  RecordingCallback(record);
  return g_cancelWhen && g_cancelWhen(g_records.back()) ? 1 : 0;
}

void UnzipTest::SetUp() {
  DeviceTest::SetUp();
  std::string pattern = (fs::temp_directory_path() / "pcupdater-unzip.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  temp_ = pattern;
  box_ = temp_ + "/box";
  out_ = box_ + "/out";
  fs::create_directories(out_);
  fs::copy_file(UNZIP_DLL_FILE, temp_ + "/UNZIP.dll");
  g_records.clear();
  g_cancelWhen = nullptr;
}

void UnzipTest::TearDown() {
  unzip_.Free();
  std::error_code ignored;
  fs::remove_all(temp_, ignored);
  DeviceTest::TearDown();
}

std::string UnzipTest::Archive(const std::string& name, const std::string& bytes) const {
  std::string path = temp_ + "/" + name;
  WriteFile(path, bytes);
  return path;
}

std::vector<std::string> UnzipTest::BoxContents() const {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(box_))
    found.push_back(fs::relative(e.path(), box_).string() + (e.is_symlink() ? " (link)" : ""));
  std::sort(found.begin(), found.end());
  return found;
}

void UnzipTest::ClearOut() const {
  fs::remove_all(out_);
  fs::create_directory(out_);
}

std::map<std::string, std::string> UnzipTest::OutFiles() const {
  std::map<std::string, std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(out_))
    if (e.is_regular_file()) found[fs::relative(e.path(), out_).string()] = ReadFile(e.path().string());
  return found;
}

}  // namespace unzipfx
