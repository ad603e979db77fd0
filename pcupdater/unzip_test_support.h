// A private temporary folder holding the unzip library, as the updater prepares it, and a
// box folder around the extraction folder so that a test sees anything that escapes it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/device_test.h"
#include "unzip_fixtures.h"
#include "unzip_library.h"

namespace unzipfx {

class UnzipTest : public plat::testing::DeviceTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes an archive into the temporary folder under `name` and returns its path.
  std::string Archive(const std::string& name, const std::string& bytes) const;
  // Every path below the box, relative to it, links included (not followed).
  std::vector<std::string> BoxContents() const;
  // Every file below the extraction folder, by its path relative to it, with its bytes.
  std::map<std::string, std::string> OutFiles() const;
  std::string OutPath(const std::string& relative) const { return out_ + "/" + relative; }
  // Empties the extraction folder for the next case.
  void ClearOut() const;

  std::string temp_;  // absolute, no trailing separator
  std::string box_;   // temp_/box
  std::string out_;   // box_/out: the extraction folder
  CUnzipLibrary unzip_;
};

// Records every callback record of a pass.
struct Recorded {
  int action;
  int errorCode;
  int size;
  std::string text;
};
extern std::vector<Recorded> g_records;
int RecordingCallback(UnzCallbackRecord* record);
// Records as RecordingCallback does and answers non-zero (cancel) for the records that
// g_cancelWhen picks.
extern std::function<bool(const Recorded&)> g_cancelWhen;
int CancellingCallback(UnzCallbackRecord* record);

}  // namespace unzipfx
