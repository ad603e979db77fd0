/*
 * Gives each test its own device on disk. ScratchDir names a folder after the running test,
 * empties it and makes it again. SetUp points options_ at a folder below it and builds the
 * DeviceScope, which TearDown destroys. HostPath and WriteHostFile reach files below that same
 * root, so options_ must be set before SetUp runs.
 */
#include "testing/device_test.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kernel/sched.h"

namespace fs = std::filesystem;

namespace plat::testing {

std::string OutputDir() {
  const char* env = std::getenv("NAV_TEST_OUTPUT");
  // An unset or empty variable falls back to the relative folder test-output.
  std::string dir = env && *env ? env : "test-output";
  fs::create_directories(dir);
  return dir;
}

std::string ScratchDir(const std::string& suffix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
  // Parameterized names hold slashes (Suite/Test/0), which would nest folders instead of naming
  // one.
  for (char& c : name)
    if (c == '/') c = '_';
  fs::path dir = fs::current_path() / "scratch" / (name + suffix);
  std::error_code ec;
  // The error_code form keeps a missing folder, as on a first run, from throwing.
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir.string();
}

DeviceTest::DeviceTest(bool virtualTime, std::string program) {
  options_.virtualTime = virtualTime;
  options_.program = std::move(program);
}

void DeviceTest::SetUp() {
  // The suffix adds a level, e.g. scratch/Suite.Test/device.
  root_ = ScratchDir("/device");
  options_.root = root_;
  scope_ = std::make_unique<DeviceScope>(options_);
}

void DeviceTest::TearDown() { scope_.reset(); }

std::string DeviceTest::HostPath(const std::string& relative) const { return (fs::path(root_) / relative).string(); }

void DeviceTest::WriteHostFile(const std::string& relative, const std::string& bytes) const {
  fs::path p = fs::path(root_) / relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace plat::testing
