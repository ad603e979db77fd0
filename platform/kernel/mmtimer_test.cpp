// Multimedia timers on the device clock: when they run, how often, and that a killed
// timer's callback never runs again.
#include "kernel/mmtimer.h"

#include <atomic>
#include <vector>

#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/time.h"
#include "testing/device_test.h"

namespace {

class MmTimerTest : public plat::testing::DeviceTest {};

struct Ticks {
  std::vector<std::uint64_t> at;
  UINT killFromInside = 0;  // a timer the callback kills on its first run
};

void CALLBACK Note(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* ticks = reinterpret_cast<Ticks*>(user);
  ticks->at.push_back(plat::NowMs());
  if (ticks->killFromInside == id) timeKillEvent(id);
}

TEST_F(MmTimerTest, PeriodicAndOneShotTimersRunOnTheDeviceClock) {
  const struct {
    UINT delay, flags;
    DWORD runFor;
    std::vector<std::uint64_t> expected;
  } cases[] = {
      {50000, TIME_PERIODIC, 160000, {50000, 100000, 150000}},
      {200, TIME_ONESHOT, 1000, {200}},
  };
  for (const auto& c : cases) {
    Ticks ticks;
    const std::uint64_t start = plat::NowMs();
    UINT id = timeSetEvent(c.delay, 5, Note, reinterpret_cast<DWORD_PTR>(&ticks), c.flags);
    ASSERT_NE(id, 0u);
    Sleep(c.runFor);
    EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR));
    for (auto& t : ticks.at) t -= start;
    EXPECT_EQ(ticks.at, c.expected) << c.delay;
  }
}

TEST_F(MmTimerTest, AKilledTimerNeverRunsAgain) {
  Ticks ticks;
  UINT id = timeSetEvent(100, 5, Note, reinterpret_cast<DWORD_PTR>(&ticks), TIME_PERIODIC);
  Sleep(250);
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR));
  const size_t runs = ticks.at.size();
  Sleep(1000);
  EXPECT_EQ(ticks.at.size(), runs);
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOCANDO));  // already gone

  // Killed from its own callback: that run completes and no other follows.
  Ticks inside;
  inside.killFromInside = timeSetEvent(100, 5, Note, reinterpret_cast<DWORD_PTR>(&inside), TIME_PERIODIC);
  Sleep(1000);
  EXPECT_EQ(inside.at.size(), 1u);

  EXPECT_EQ(timeSetEvent(0, 5, Note, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(100, 5, nullptr, 0, TIME_PERIODIC), 0u);
}

}  // namespace
