// The application's shutdown: the router leaves g_pEventRouter and its workers end
// before the pages go, so an event still queued never runs against a freed page.
#include <gtest/gtest.h>

#include "dux_app.h"
#include "skin_page.h"
#include "testing/device_test.h"

namespace {

class DuxCleanupTest : public plat::testing::DeviceTest {
 protected:
  DuxCleanupTest() : DeviceTest(true, "DUX") {}
};

LRESULT CALLBACK FireProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_FIRE_EVENT) {
    if (CEventRouter* router = g_pEventRouter) router->RunQueuedOnUiThread(wParam);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A page that notes whether the router could still reach it when it went.
struct WatchedPage : CSkinPage {
  explicit WatchedPage(bool& routerLive) : routerLive_(routerLive) {}
  ~WatchedPage() override { routerLive_ = g_pEventRouter != nullptr; }
  bool& routerLive_;
};

TEST_F(DuxCleanupTest, QueuedEventsNeverReachFreedPagesAtShutdown) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = FireProc;
  wc.lpszClassName = u"DuxMain";
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(0, u"DuxMain", u"DUX", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);

  CVideoPlayerApp app;
  bool routerLiveAtPageDelete = true;
  auto page = std::make_unique<WatchedPage>(routerLiveAtPageDelete);
  CWnd* pagePtr = page.get();
  app.Pages()[u"play"] = std::move(page);

  int runs = 0;
  g_pEventRouter = new CEventRouter();
  g_pEventRouter->SetUiWindow(main);
  // Both actions reach the page: one through the user-interface thread, one on the
  // router's worker.
  auto touchPage = [&runs, pagePtr](DWORD, EventArg) {
    ++runs;
    (void)pagePtr->GetSafeHwnd();
  };
  g_pEventRouter->Register(u"show_async", 3, new CFunctionDelegate(touchPage));
  g_pEventRouter->Register(u"show_worker", 1, new CFunctionDelegate(touchPage));
  for (int i = 0; i < 3; ++i) g_pEventRouter->Post(u"show_async", 0);
  Sleep(50);  // the worker now waits for this thread with the first one

  app.Cleanup();
  EXPECT_EQ(g_pEventRouter, nullptr);
  EXPECT_TRUE(app.Pages().empty());
  EXPECT_FALSE(routerLiveAtPageDelete);

  // Late messages and late posts find no router and run nothing.
  MSG msg;
  for (int i = 0; i < 5; ++i) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(20);
  }
  PostEvent(u"show_worker");
  Sleep(50);
  EXPECT_EQ(runs, 0);
  DestroyWindow(main);
}

}  // namespace
