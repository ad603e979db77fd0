// A fresh device for each test: a scratch device folder, virtual or real time, and a
// journal kept in memory. The test's own thread is counted on a virtual-time device,
// so Sleep() on it lets the device run.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/device.h"
#include "kernel/journal.h"

namespace plat::testing {

// Where tests may leave files a person looks at (PNGs, WAVs): $NAV_TEST_OUTPUT or ./test-output.
std::string OutputDir();
// A unique scratch folder for the current test, emptied first.
std::string ScratchDir(const std::string& suffix = "");

class DeviceTest : public ::testing::Test {
 protected:
  explicit DeviceTest(bool virtualTime = true, std::string program = "test");
  void SetUp() override;
  void TearDown() override;

  Device& device() { return scope_->device(); }
  Journal& journal() { return device().journal(); }
  const std::string& root() const { return root_; }
  // Host path below the device folder, e.g. HostPath("DataStorage/a.mp3").
  std::string HostPath(const std::string& relative) const;
  // Writes a file below the device folder, creating folders on the way.
  void WriteHostFile(const std::string& relative, const std::string& bytes) const;

  DeviceOptions options_;

 private:
  std::string root_;
  std::unique_ptr<DeviceScope> scope_;
};

}  // namespace plat::testing
