// How message queues, power notifications and the power status behave.
#include <cstring>
#include <vector>

#include "kernel/errors.h"
#include "kernel/power.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/time.h"
#include "testing/device_test.h"

namespace {

using plat::testing::DeviceTest;

// Builds options with dwFlags 0 and dwSize 20.
MSGQUEUEOPTIONS Options(DWORD maxMessages, DWORD maxSize, bool read) {
  return MSGQUEUEOPTIONS{sizeof(MSGQUEUEOPTIONS), 0, maxMessages, maxSize, read ? TRUE : FALSE};
}

class PowerTest : public DeviceTest {
 protected:
  // Tests drive the battery and charger through the device's own fake.
  plat::PowerFake& power() { return device().Get<plat::PowerFake>(); }
};

// What a program's power thread sees: records read one per call into a zeroed buffer.
struct Reader {
  HANDLE queue;
  // How many records ReadRecords reads. WaitThenReadOnce reuses it as a flag, set to 1 once its
  // wait returns.
  int count;
  std::vector<std::vector<BYTE>> records;
  // The last error of a failed read; stays 0 otherwise.
  DWORD error = 0;
};

// Each record gets a fresh zeroed 648-byte buffer trimmed to the bytes read, so the test can check
// record sizes. Stops at the first failed read.
DWORD ReadRecords(LPVOID p) {
  auto* r = static_cast<Reader*>(p);
  for (int i = 0; i < r->count; ++i) {
    std::vector<BYTE> buf(648, 0);
    DWORD read = 0, flags = 0;
    if (!ReadMsgQueue(r->queue, buf.data(), static_cast<DWORD>(buf.size()), &read, INFINITE, &flags)) {
      r->error = GetLastError();
      break;
    }
    buf.resize(read);
    r->records.push_back(buf);
  }
  return 0;
}

// memcpy reads a DWORD at any byte offset, aligned or not.
DWORD Field(const std::vector<BYTE>& record, size_t offset) {
  DWORD v = 0;
  std::memcpy(&v, record.data() + offset, sizeof v);
  return v;
}

TEST_F(PowerTest, AcLineChangeReachesAWaitingReaderAsRecords) {
  // Room for three records of up to 216 bytes, enough for the 40-byte info record.
  MSGQUEUEOPTIONS o = Options(3, 216, true);
  HANDLE queue = CreateMsgQueue(nullptr, &o);
  ASSERT_NE(queue, nullptr);
  HANDLE notify = RequestPowerNotifications(queue, POWER_NOTIFY_ALL);
  ASSERT_NE(notify, nullptr);
  Reader r{queue, 2, {}};
  HANDLE thread = CreateThread(nullptr, 0, ReadRecords, &r, 0, nullptr);
  Sleep(10);  // the reader is blocked on the empty queue
  power().SetAcLine(true);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
  ASSERT_EQ(r.records.size(), 2u);
  // A status change is the bare 16-byte header.
  EXPECT_EQ(r.records[0].size(), 16u);
  EXPECT_EQ(Field(r.records[0], 0), PBT_POWERSTATUSCHANGE);
  const auto& info = r.records[1];
  // 12 header bytes plus a 28-byte payload: 40.
  ASSERT_EQ(info.size(), 12u + sizeof(POWER_BROADCAST_POWER_INFO));
  EXPECT_EQ(Field(info, 0), PBT_POWERINFOCHANGE);
  EXPECT_EQ(Field(info, 8), sizeof(POWER_BROADCAST_POWER_INFO));  // Length
  // 32 is 12 header bytes plus five DWORDs of payload; 34 is two bytes further. 80 is the fake's
  // starting level.
  EXPECT_EQ(info[32], AC_LINE_ONLINE);                             // bACLineStatus
  EXPECT_EQ(info[34], 80);                                         // bBatteryLifePercent

  power().SetAcLine(false);
  std::vector<BYTE> buf(648, 0);
  DWORD read = 0, flags = 0;
  ASSERT_TRUE(ReadMsgQueue(queue, buf.data(), 648, &read, 0, &flags));
  // The second read overwrites buf with the info record, so buf[32] comes from it.
  ASSERT_TRUE(ReadMsgQueue(queue, buf.data(), 648, &read, 0, &flags));
  EXPECT_EQ(buf[32], AC_LINE_OFFLINE);

  // Read before Resume, which would journal a third entry.
  auto entries = journal().Entries("power");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Str("op"), "ac");
  EXPECT_EQ(entries[0].Int("value"), 1);
  EXPECT_EQ(entries[1].Int("value"), 0);
  EXPECT_EQ(StopPowerNotifications(notify), static_cast<DWORD>(ERROR_SUCCESS));
  power().Resume();  // no longer registered: nothing arrives
  // With timeout 0 an empty queue fails at once.
  EXPECT_FALSE(ReadMsgQueue(queue, buf.data(), 648, &read, 0, &flags));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_TRUE(CloseMsgQueue(queue));
}

TEST_F(PowerTest, RecordsFollowTheFilterAndAFullQueueLosesThem) {
  MSGQUEUEOPTIONS o = Options(3, 216, true);
  HANDLE all = CreateMsgQueue(nullptr, &o);
  // Both queues hold at most three messages; the second one registers for PBT_RESUME alone.
  HANDLE resumeOnly = CreateMsgQueue(nullptr, &o);
  HANDLE n1 = RequestPowerNotifications(all, POWER_NOTIFY_ALL);
  HANDLE n2 = RequestPowerNotifications(resumeOnly, PBT_RESUME);
  power().SetBatteryPercent(20);  // info
  power().SetCharging(true);      // info
  power().Resume();               // resume
  // Broadcast does not wait, so the setter returns and the fourth record is dropped.
  power().SetBatteryPercent(30);  // lost: the queue holds three
  MSGQUEUEINFO info{};
  info.dwSize = sizeof info;
  ASSERT_TRUE(GetMsgQueueInfo(all, &info));
  EXPECT_EQ(info.dwCurrentMessages, 3u);
  ASSERT_TRUE(GetMsgQueueInfo(resumeOnly, &info));
  EXPECT_EQ(info.dwCurrentMessages, 1u);
  DWORD expect[] = {PBT_POWERINFOCHANGE, PBT_POWERINFOCHANGE, PBT_RESUME};
  for (DWORD message : expect) {
    BYTE buf[648] = {};
    DWORD read = 0, flags = 0;
    ASSERT_TRUE(ReadMsgQueue(all, buf, sizeof buf, &read, 0, &flags));
    DWORD m;
    std::memcpy(&m, buf, 4);
    EXPECT_EQ(m, message);
  }
  StopPowerNotifications(n1);
  StopPowerNotifications(n2);
  // The first call already closed the handle entry.
  EXPECT_EQ(StopPowerNotifications(n2), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseMsgQueue(all);
  CloseMsgQueue(resumeOnly);
}

TEST_F(PowerTest, StatusReportsTheFakesState) {
  struct Case {
    bool known, ac, charging;
    int percent;
    BYTE acLine, flag, lifePercent;
  } cases[] = {
      {true, false, false, 80, AC_LINE_OFFLINE, BATTERY_FLAG_HIGH, 80},
      {true, false, false, 50, AC_LINE_OFFLINE, 0, 50},
      {true, false, false, 20, AC_LINE_OFFLINE, BATTERY_FLAG_LOW, 20},
      {true, false, false, 3, AC_LINE_OFFLINE, BATTERY_FLAG_CRITICAL, 3},
      {true, true, true, 60, AC_LINE_ONLINE, BATTERY_FLAG_CHARGING, 60},
      {true, true, false, 100, AC_LINE_ONLINE, BATTERY_FLAG_HIGH, 100},
      {true, false, false, -1, AC_LINE_OFFLINE, BATTERY_FLAG_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN},
      {false, true, false, 50, AC_LINE_UNKNOWN, BATTERY_FLAG_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.percent);
    power().SetStatusKnown(c.known);
    power().SetAcLine(c.ac);
    power().SetCharging(c.charging);
    power().SetBatteryPercent(c.percent);
    SYSTEM_POWER_STATUS_EX s;
    // Filling with 0xCC shows that the call writes every field that is checked.
    std::memset(&s, 0xCC, sizeof s);
    ASSERT_TRUE(GetSystemPowerStatusEx(&s, TRUE));
    EXPECT_EQ(s.ACLineStatus, c.acLine);
    EXPECT_EQ(s.BatteryFlag, c.flag);
    EXPECT_EQ(s.BatteryLifePercent, c.lifePercent);
    SYSTEM_POWER_STATUS_EX2 s2;
    EXPECT_EQ(GetSystemPowerStatusEx2(&s2, 56, TRUE), 56u);
    EXPECT_EQ(s2.ACLineStatus, c.acLine);
    EXPECT_EQ(s2.BatteryFlag, c.flag);
    EXPECT_EQ(s2.BatteryLifePercent, c.lifePercent);
  }
  // A short record gets what fits.
  BYTE small[4];
  // A 4-byte record gets the first four bytes and the count 4.
  EXPECT_EQ(GetSystemPowerStatusEx2(reinterpret_cast<PSYSTEM_POWER_STATUS_EX2>(small), 4, TRUE), 4u);
  EXPECT_FALSE(GetSystemPowerStatusEx(nullptr, TRUE));
}

TEST_F(PowerTest, QueueLimitsAndTimeouts) {
  MSGQUEUEOPTIONS ro = Options(2, 8, true);
  // The two creates share the name, so the reader and the writer are ends of one core.
  HANDLE reader = CreateMsgQueue(u"q", &ro);
  ASSERT_NE(reader, nullptr);
  MSGQUEUEOPTIONS wo = Options(2, 8, false);
  HANDLE writer = CreateMsgQueue(u"q", &wo);  // the same queue, the other end
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  char big[9] = "12345678";
  // 9 bytes exceed cbMaxMessage 8.
  EXPECT_FALSE(WriteMsgQueue(writer, big, 9, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(WriteMsgQueue(reader, big, 1, 0, 0));  // a read handle does not write
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(WriteMsgQueue(writer, big, 8, 0, 0));
  // With two messages queued the limit of 2 is reached, so the writer end is no longer signalled.
  ASSERT_TRUE(WriteMsgQueue(writer, big, 2, 0, MSGQUEUE_MSGALERT));
  EXPECT_EQ(WaitForSingleObject(writer, 0), WAIT_TIMEOUT);  // full: no room to write

  std::uint64_t start = plat::NowMs();
  // The write waits out the whole timeout before failing.
  EXPECT_FALSE(WriteMsgQueue(writer, big, 1, 500, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(plat::NowMs() - start, 500u);

  char buf[8];
  DWORD read = 0, flags = 0;
  // Too small: the 8-byte message stays queued for the next read.
  EXPECT_FALSE(ReadMsgQueue(reader, buf, 4, &read, 0, &flags));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(ReadMsgQueue(reader, buf, 8, &read, 0, &flags));  // still there
  EXPECT_EQ(read, 8u);
  ASSERT_TRUE(ReadMsgQueue(reader, buf, 8, &read, 0, &flags));
  EXPECT_EQ(read, 2u);
  // Each message keeps the flags it was written with.
  EXPECT_EQ(flags, MSGQUEUE_MSGALERT);
  start = plat::NowMs();
  EXPECT_FALSE(ReadMsgQueue(reader, buf, 8, &read, 250, &flags));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(plat::NowMs() - start, 250u);
  CloseMsgQueue(writer);
  CloseMsgQueue(reader);

  // cbMaxMessage 0, a dwSize of 8 and null options are all rejected; only the last error after the
  // null case is checked.
  MSGQUEUEOPTIONS bad = Options(1, 0, true);
  EXPECT_EQ(CreateMsgQueue(nullptr, &bad), nullptr);
  bad = Options(1, 8, true);
  bad.dwSize = 8;
  EXPECT_EQ(CreateMsgQueue(nullptr, &bad), nullptr);
  EXPECT_EQ(CreateMsgQueue(nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Sets count once WaitForSingleObject returns, then blocks in a read; returns 1 if the wait fails.
DWORD WaitThenReadOnce(LPVOID p) {
  auto* r = static_cast<Reader*>(p);
  if (WaitForSingleObject(r->queue, INFINITE) != WAIT_OBJECT_0) return 1;
  r->count = 1;  // the wait returned
  BYTE buf[16];
  DWORD read = 0, flags = 0;
  if (!ReadMsgQueue(r->queue, buf, sizeof buf, &read, INFINITE, &flags)) r->error = GetLastError();
  return 0;
}

// A program ends its power thread by signalling the queue handle with EventModify; a
// read still waits for a real message, and closing the handle ends that read.
TEST_F(PowerTest, EventModifySignalsTheQueueAndClosingEndsARead) {
  MSGQUEUEOPTIONS o = Options(3, 216, true);
  HANDLE queue = CreateMsgQueue(nullptr, &o);
  EXPECT_EQ(WaitForSingleObject(queue, 0), WAIT_TIMEOUT);
  Reader r{queue, 0, {}};
  HANDLE thread = CreateThread(nullptr, 0, WaitThenReadOnce, &r, 0, nullptr);
  Sleep(10);
  EXPECT_EQ(r.count, 0);
  // Signals the read handle without queueing a message.
  ASSERT_TRUE(EventModify(queue, EVENT_SET));
  Sleep(10);
  EXPECT_EQ(r.count, 1);  // the wait returned; the read now waits for a message
  // The thread is still blocked in ReadMsgQueue.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  // Closing marks the end closed, so the blocked read fails with ERROR_INVALID_HANDLE.
  EXPECT_TRUE(CloseMsgQueue(queue));
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(thread);
}

TEST_F(PowerTest, EventResetTakesTheSignalBack) {
  MSGQUEUEOPTIONS o = Options(3, 216, true);
  HANDLE queue = CreateMsgQueue(nullptr, &o);
  ASSERT_TRUE(EventModify(queue, EVENT_SET));
  // Waits do not consume the forced signal.
  EXPECT_EQ(WaitForSingleObject(queue, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(queue, 0), WAIT_OBJECT_0);  // it stays until reset
  ASSERT_TRUE(EventModify(queue, EVENT_RESET));
  EXPECT_EQ(WaitForSingleObject(queue, 0), WAIT_TIMEOUT);
  CloseMsgQueue(queue);
}

}  // namespace
