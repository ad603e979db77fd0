// The journal's memory and its file.
#include "kernel/journal.h"

#include <gtest/gtest.h>

#include "testing/device_test.h"

namespace {

TEST(JournalTest, ForgetDropsWhatIsKeptInMemoryButNotTheFile) {
  const std::string path = plat::testing::ScratchDir() + "/journal.jsonl";
  {
    plat::Journal journal(path);
    journal.Write("first", {{"n", 1}});
    journal.Forget();
    journal.Write("second", {{"n", 2}});
    // Forget ran between the two writes, so memory holds only the second entry.
    const auto kept = journal.Entries();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].kind, "second");
  }
  // The journal has been destroyed. Its file still has both lines, with the forgotten one first.
  const auto written = plat::Journal::ParseFile(path);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].kind, "first");
}

}  // namespace
