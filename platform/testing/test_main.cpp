#include <gtest/gtest.h>

#include "testing/program_run.h"

namespace {

// A test that failed half way (an assertion returned early) may leave programs it
// started running: they end with it, before the next test begins.
class EndStartedPrograms : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { plat::testing::EndAll(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new EndStartedPrograms);
  return RUN_ALL_TESTS();
}
