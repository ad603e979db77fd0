// STAND-IN for the skinned pages, until they exist: four empty, hidden page windows,
// the router with the bindings whose actions exist already, and the start-up
// acknowledgement. The page building of the skinned pages replaces this file.
#include "dux_app.h"
#include "dux_dlg.h"
#include "dux_pages.h"
#include "dux_resource.h"

namespace {

// What the player does for "sendmsg_to_showsysdlg_async": tells the system dialog's
// owner that the player has done what the notification asked.
void SignalSysDialog(DWORD, EventArg) {
  HANDLE done = ::CreateEventW(nullptr, FALSE, FALSE, u"_APP_SYNC_EVENT_NAME_");
  if (!done) return;
  ::SetEvent(done);
  ::CloseHandle(done);
}

void CreateEmptyPages(PageBuildContext& context) {
  for (const char16_t* name : {u"browser", u"play", u"control", u"mtp"}) {
    auto page = std::make_unique<CDialog>();
    if (!page->Create(IDD_DUX_DIALOG, context.dialog)) continue;
    page->ShowWindow(SW_HIDE);
    page->SetWindowText(name);
    context.app->Pages()[name] = std::move(page);
  }
}

void BindExistingActions(PageBuildContext& context) {
  auto* router = new CEventRouter();
  g_pEventRouter = router;
  router->SetUiWindow(context.dialog->m_hWnd);
  CVideoPlayerApp* app = context.app;
  router->Register(u"browser_back", 0, MakeDelegate(context.dialog, &CVideoPlayerDlg::LeaveToShell));
  router->Register(u"control_back", 0, MakeDelegate(app, &CVideoPlayerApp::AckSourceGive));
  router->Register(u"control_back_async", EVENT_ASYNC_UI | EVENT_ASYNC_WORKER,
                   MakeDelegate(app, &CVideoPlayerApp::AckSourceGive));
  router->Register(u"sendmsg_to_showsysdlg_async", EVENT_ASYNC_UI | EVENT_ASYNC_WORKER,
                   new CFunctionDelegate(SignalSysDialog));
}

}  // namespace

void BuildPages(PageBuildContext& context) {
  if (!context.app || !context.dialog) return;
  CreateEmptyPages(context);
  BindExistingActions(context);
  context.app->AckSourceGive(0, 0);
}

void StopPageTimers(PageBuildContext&) {}

void ReloadAllSkins(PageBuildContext&) {}
