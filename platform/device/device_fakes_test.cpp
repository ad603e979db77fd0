// The notification library and the GPS port as the programs meet them, and the control
// face that scripts and tests drive.
#include <gtest/gtest.h>

#include "device/gps.h"
#include "device/notify.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/sync.h"
#include "kernel/time.h"
#include "registry/registry.h"
#include "testing/device_test.h"
#include "user/user.h"

namespace {

using plat::testing::DeviceTest;

class GpsDriverTest : public DeviceTest {
 protected:
  // Opens with no access and OPEN_EXISTING; a name no opener accepts comes back as
  // INVALID_HANDLE_VALUE, which every check below compares against.
  HANDLE Open(const char16_t* name) { return CreateFileW(name, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr); }
};

TEST_F(GpsDriverTest, ThePortIsTheOneTheRegistryNames) {
  EXPECT_EQ(Open(u"COM7:"), INVALID_HANDLE_VALUE);  // no driver yet
  plat::device::InstallGpsDriver();
  // Without an Index value the port is COM7:, and names match exactly, so lower case or a missing
  // colon fails. Once Index is 3, COM3: opens and COM7: no longer does, because the name is looked
  // up again at each open.
  const struct {
    const char16_t* name;
    bool opens;
  } before[] = {{u"COM7:", true}, {u"COM3:", false}, {u"com7:", false}, {u"COM7", false}},
    after[] = {{u"COM7:", false}, {u"COM3:", true}};
  for (const auto& c : before) {
    HANDLE h = Open(c.name);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  ASSERT_EQ(plat::registry::SetDword("HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn\\GPS", "Index", 3), ERROR_SUCCESS);
  for (const auto& c : after) {
    HANDLE h = Open(c.name);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // Opens are journaled under "stream"; the first one is the COM7: open from the first table.
  auto opens = journal().Entries("stream");
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens[0].Str("name"), "COM7:");
}

TEST_F(GpsDriverTest, RequestsReadTheStatusWordAndAreJournaled) {
  plat::device::InstallGpsDriver();
  HANDLE port = Open(u"COM7:");
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  plat::device::SetGpsStatus(0x81);
  Sleep(250);  // the journal keeps the device time of each request

  // Starts nonzero so that a request that wrote nothing would fail the check below.
  DWORD word = 0xDEAD, returned = 0;
  EXPECT_TRUE(DeviceIoControl(port, 0x1B2068, nullptr, 0, &word, sizeof word, &returned, nullptr));
  EXPECT_EQ(word, 0x81u);
  EXPECT_EQ(returned, 4u);
  WORD small = 0;
  // A two-byte buffer is refused with ERROR_INSUFFICIENT_BUFFER, but the port still journals the
  // request, with ok false.
  EXPECT_FALSE(DeviceIoControl(port, 0x1B2068, nullptr, 0, &small, sizeof small, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The port answers 0 to a code it does not handle, and journals it as ok.
  EXPECT_TRUE(DeviceIoControl(port, 0x1B20B8, nullptr, 0, nullptr, 0, &returned, nullptr));
  // A null buffer is refused before the port sees it, so this request adds no journal entry; that
  // is why exactly three ioctl entries follow.
  EXPECT_FALSE(DeviceIoControl(port, 0x1B2068, nullptr, 0, nullptr, 4, &returned, nullptr));  // no buffer
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  auto ioctls = journal().Entries("ioctl");
  ASSERT_EQ(ioctls.size(), 3u);
  const std::pair<std::int64_t, bool> expected[] = {{0x1B2068, true}, {0x1B2068, false}, {0x1B20B8, true}};
  for (size_t i = 0; i < ioctls.size(); ++i) {
    EXPECT_EQ(ioctls[i].Int("code"), expected[i].first);
    EXPECT_EQ(ioctls[i].Bool("ok"), expected[i].second);
    EXPECT_EQ(ioctls[i].t, 250u);
  }
  CloseHandle(port);
}

TEST_F(GpsDriverTest, FilesRefuseDriverRequests) {
  WriteHostFile("DataStorage/a.txt", "x");
  HANDLE file = CreateFileW(u"\\DataStorage\\a.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD word = 0, returned = 7;
  // A file handle refuses every device request with ERROR_INVALID_FUNCTION and sets the returned
  // count from 7 to 0.
  EXPECT_FALSE(DeviceIoControl(file, 0x1B2068, nullptr, 0, &word, sizeof word, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(returned, 0u);
  CloseHandle(file);
  EXPECT_FALSE(DeviceIoControl(nullptr, 0x1B2068, nullptr, 0, &word, sizeof word, &returned, nullptr));
}

class NotifyTest : public DeviceTest {};

TEST_F(NotifyTest, NotificationsGoToTheRegisteredWindowUntilItDeregisters) {
  // Fails because no window is registered, yet it is still journaled: the first "deliver" in the
  // list below.
  EXPECT_FALSE(plat::device::DeliverNotification(1, 0));  // nobody registered

  HWND mine = CreateWindowExW(0, u"STATIC", u"mine", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  HWND other = CreateWindowExW(0, u"STATIC", u"other", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  // Registers message 0x8900; the delivery of code 4 and detail 3 then posts lParam 4 | 3 << 16,
  // that is 0x30004.
  OrvelNotifyRegister(mine, 79, 0, 0x8900);
  EXPECT_TRUE(plat::device::DeliverNotification(4, 3));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, mine, 0x8900, 0x8900, PM_REMOVE));
  EXPECT_EQ(msg.lParam, static_cast<LPARAM>(4 | 3 << 16));

  // Only the registered window may deregister; this attempt fails, leaves the registration in
  // place and is journaled all the same.
  EXPECT_FALSE(OrvelNotifyDeregister(other, 79, 0));  // not the registered window
  EXPECT_TRUE(plat::device::DeliverNotification(1, 0));
  EXPECT_TRUE(OrvelNotifyDeregister(mine, 79, 0));
  EXPECT_FALSE(plat::device::DeliverNotification(1, 0));
  // Empties the queue of the messages still posted before the windows are destroyed.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }

  std::vector<std::string> ops;
  for (const auto& e : journal().Entries("notify")) ops.push_back(e.Str("op"));
  // Every call is journaled in call order, failed ones included: each deregistration and each
  // delivery, with or without a window.
  EXPECT_EQ(ops, (std::vector<std::string>{"deliver", "register", "deliver", "deregister", "deliver", "deregister",
                                           "deliver"}));
  DestroyWindow(mine);
  DestroyWindow(other);
}

}  // namespace
