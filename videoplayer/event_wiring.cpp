/*
 * Binds every event name the program posts to its ordered actions on one router, and supplies the
 * few small actions that only this table uses. BuildEventWiring creates the router, points its
 * hand-off at the dialog's window and runs BindTable. Actions bound to the same name run in the
 * order they are registered. Page and player targets are looked up once, while binding, so the
 * pages must already exist; only the browser's list view is read again on each run.
 */
#include "event_wiring.h"

#include <new>

#include "dux_app.h"
#include "dux_dlg.h"
#include "list_view.h"
#include "player.h"
#include "skin_page.h"

namespace {

// Flags 0: the router runs these actions inside Post, on the posting thread, before Post returns.
const DWORD kNow = 0;                                           // on the posting thread
// Both asynchronous flags together, so these actions are queued by the router instead of running
// inside Post.
const DWORD kOnUiThread = EVENT_ASYNC_UI | EVENT_ASYNC_WORKER;  // dispatcher A

// The page of that name; the delegates of a missing one do nothing.
CSkinPage* Page(LPCWSTR name) { return FindPage(name); }

// The actions of the browser's list view; it may be missing from the skin, and it is
// forgotten before the pages go.
CEventDelegate* OnList(BrowserControls& browser, void (*action)(CGenericLstView&, DWORD, EventArg)) {
  // The view is read from browser on every run, not at binding, so a list cleared to null later
  // makes the action do nothing; IsWindow also skips a view whose window is gone.
  return new CFunctionDelegate([&browser, action](DWORD repeat, EventArg argument) {
    if (CGenericLstView* view = browser.videoList; view && ::IsWindow(view->m_hWnd)) action(*view, repeat, argument);
  });
}

// The window pointer is fixed at binding; repeat and argument are dropped.
CEventDelegate* OnWindow(CWnd* window, void (*action)(CWnd*)) {
  return new CFunctionDelegate([window, action](DWORD, EventArg) { action(window); });
}

// Leaving playback: the browser first, then pause (so the resume position is the
// paused graph's), save, close, and the screen back to the shell.
void BindLeave(CEventRouter& router, const std::u16string& name, DWORD flags, CVideoPlayerApp& app, CPlayer* player) {
  // Eight actions in this order for one name; the synchronous and the queued leave events share
  // the chain and differ only in flags.
  router.Register(name, flags, MakeDelegate(Page(u"browser"), &CSkinPage::ShowPage));
  router.Register(name, flags, MakeDelegate(Page(u"play"), &CSkinPage::HidePage));
  router.Register(name, flags, MakeDelegate(Page(u"control"), &CSkinPage::HidePage));
  router.Register(name, flags, MakeDelegate(player, &CPlayer::TogglePause));
  router.Register(name, flags, MakeDelegate(player, &CPlayer::StopAndSave));
  router.Register(name, flags, MakeDelegate(player, &CPlayer::Close));
  router.Register(name, flags, MakeDelegate(&app, &CVideoPlayerApp::AckSourceGive));
  router.Register(name, flags, MakeDelegate(&app.Library(), &CVideoLibrary::RefreshFileList));
}

// Hide, switch, show: the window stays hidden while the library changes volume.
void BindVolumeSwitch(CEventRouter& router, const std::u16string& name, CVideoLibrary& library, CWnd* window) {
  router.Register(name, kNow, OnWindow(window, HideBoundWindow));
  router.Register(name, kNow, MakeDelegate(&library, &CVideoLibrary::SwitchVolume));
  router.Register(name, kNow, OnWindow(window, ShowBoundWindow));
}

// Every delegate below keeps the player, library and browser that are looked up here.
void BindTable(CEventRouter& router, PageBuildContext& context) {
  CVideoPlayerApp& app = *context.app;
  CPlayer* player = app.Player();
  CVideoLibrary& library = app.Library();
  BrowserControls& browser = app.Browser();

  router.Register(u"delay", kNow, MakeDelegate(&app.Delay(), &DelayRecord::OnDelayEvent));
  router.Register(u"browser_back", kNow, MakeDelegate(player, &CPlayer::ClearScreenSaved));
  router.Register(u"browser_back", kNow, MakeDelegate(context.dialog, &CVideoPlayerDlg::LeaveToShell));
  // The repeat count is the number of pages to move; the argument is ignored.
  router.Register(u"browser_up", kNow,
                  OnList(browser, [](CGenericLstView& view, DWORD repeat, EventArg) { view.PageUp(repeat); }));
  router.Register(u"browser_down", kNow,
                  OnList(browser, [](CGenericLstView& view, DWORD repeat, EventArg) { view.PageDown(repeat); }));

  // The shell hears of it and the play page is up before the file is opened, under the
  // open lock.
  router.Register(u"browser_playlist", kNow, MakeDelegate(&app, &CVideoPlayerApp::AckSourceTake));
  // LockOpen and UnlockOpen bracket the page swap and OpenSelected; all seven actions run inside
  // one synchronous Post.
  router.Register(u"browser_playlist", kNow, MakeDelegate(player, &CPlayer::LockOpen));
  router.Register(u"browser_playlist", kNow, MakeDelegate(player, &CPlayer::ClearScreenSaved));
  router.Register(u"browser_playlist", kNow, MakeDelegate(Page(u"play"), &CSkinPage::ShowPage));
  router.Register(u"browser_playlist", kNow, MakeDelegate(Page(u"browser"), &CSkinPage::HidePage));
  router.Register(u"browser_playlist", kNow, MakeDelegate(player, &CPlayer::OpenSelected));
  router.Register(u"browser_playlist", kNow, MakeDelegate(player, &CPlayer::UnlockOpen));

  router.Register(u"playlist", kNow, MakeDelegate(player, &CPlayer::Play));

  // The pause comes before the screen is saved, so the saved picture is the paused frame.
  router.Register(u"play", kNow, MakeDelegate(player, &CPlayer::TogglePause));
  router.Register(u"play", kNow, MakeDelegate(Page(u"control"), &CSkinPage::EnterControl));
  router.Register(u"play", kNow, MakeDelegate(player, &CPlayer::ShowGraphPosition));
  router.Register(u"play", kNow, MakeDelegate(&app, &CVideoPlayerApp::AckSourceGive));
  router.Register(u"play", kNow, MakeDelegate(player, &CPlayer::SaveScreen));

  // The same leave chain, bound once to run inside Post and once to be queued.
  BindLeave(router, u"control_back", kNow, app, player);
  BindLeave(router, u"control_back_async", kOnUiThread, app, player);
  router.Register(u"sendmsg_to_showsysdlg_async", kOnUiThread, MakeDelegate(player, &CPlayer::SignalSysDialog));

  // Back to playback: take the source, swap the control page for the play page, then play.
  router.Register(u"control_play", kNow, MakeDelegate(&app, &CVideoPlayerApp::AckSourceTake));
  router.Register(u"control_play", kNow, MakeDelegate(Page(u"control"), &CSkinPage::HidePage));
  router.Register(u"control_play", kNow, MakeDelegate(Page(u"play"), &CSkinPage::ShowPage));
  router.Register(u"control_play", kNow, MakeDelegate(player, &CPlayer::Play));

  router.Register(u"slider_moving", kNow, MakeDelegate(player, &CPlayer::PreviewSliderTime));
  // The seek runs before the page swap and Play, so playback resumes at the slider's position.
  router.Register(u"slider_moved", kNow, MakeDelegate(player, &CPlayer::SeekToSlider));
  router.Register(u"slider_moved", kNow, MakeDelegate(Page(u"control"), &CSkinPage::HidePage));
  router.Register(u"slider_moved", kNow, MakeDelegate(Page(u"play"), &CSkinPage::ShowPage));
  router.Register(u"slider_moved", kNow, MakeDelegate(&app, &CVideoPlayerApp::AckSourceTake));
  router.Register(u"slider_moved", kNow, MakeDelegate(player, &CPlayer::Play));

  // The volume switch may hide a window while the list changes; no window is given
  // that part (the context's volume map stays empty), so both actions do nothing.
  CWnd* switching = nullptr;
  BindVolumeSwitch(router, u"browser_sdmmc", library, switching);
  BindVolumeSwitch(router, u"browser_nand", library, switching);

  router.Register(u"play_keydown", kNow, MakeDelegate(player, &CPlayer::OnPlayKeyDown));
  router.Register(u"play_keyup", kNow, MakeDelegate(player, &CPlayer::OnPlayKeyUp));
  router.Register(u"play_keycancel", kNow, MakeDelegate(player, &CPlayer::OnPlayKeyCancel));
  router.Register(u"control_keydown", kNow, MakeDelegate(player, &CPlayer::OnControlKeyDown));
  router.Register(u"control_keyup", kNow, MakeDelegate(player, &CPlayer::OnControlKeyUp));
  // The repeat count and the key code arrive as repeat and argument; KeyAction moves on page and
  // line keys and only repaints for any other key.
  router.Register(u"browser_keydown", kNow, OnList(browser, [](CGenericLstView& view, DWORD repeat, EventArg key) {
                    view.KeyAction(static_cast<int>(repeat), static_cast<UINT>(key));
                  }));

  router.Register(u"RefreshFiles", kOnUiThread, MakeDelegate(&library, &CVideoLibrary::RescanAllVolumes));
  // Showing mtp takes the source first; hiding it gives the source back last, the reverse order.
  router.Register(u"ShowMTP", kOnUiThread, MakeDelegate(&app, &CVideoPlayerApp::AckSourceTake));
  router.Register(u"ShowMTP", kOnUiThread, MakeDelegate(Page(u"mtp"), &CSkinPage::ShowPage));
  router.Register(u"HideMTP", kOnUiThread, MakeDelegate(Page(u"mtp"), &CSkinPage::HidePage));
  router.Register(u"HideMTP", kOnUiThread, MakeDelegate(&app, &CVideoPlayerApp::AckSourceGive));
}

}  // namespace

// Each field is checked for null, since page building may leave any of them unset. The control
// page is armed when there is no player or the player reports no failure; the player is marked
// ready last.
void DelayRecord::OnDelayEvent(DWORD, EventArg) {
  if (playPage) playPage->EnableClickEvent(TRUE);
  if (controlPage && !(player && player->ShowsFailure())) controlPage->m_bShowOnEnter = TRUE;
  if (player) player->SetReady(TRUE);
  ::OutputDebugStringW(u"DUX: ready\r\n");
}

void ShowBoundWindow(CWnd* window) {
  if (window && ::IsWindow(window->m_hWnd)) window->ShowWindow(SW_SHOWNORMAL);
}

void HideBoundWindow(CWnd* window) {
  if (window && ::IsWindow(window->m_hWnd)) window->ShowWindow(SW_HIDE);
}

// Without an app or a dialog nothing is created and g_pEventRouter keeps its earlier value.
void BuildEventWiring(PageBuildContext& context) {
  CVideoPlayerApp* app = context.app;
  if (!app || !context.dialog) return;
  // nothrow: a failed allocation leaves g_pEventRouter null and nothing bound, yet the pages below
  // are still shown.
  auto* router = new (std::nothrow) CEventRouter();
  g_pEventRouter = router;
  if (router) {
    router->SetUiWindow(context.dialog->m_hWnd);
    BindTable(*router, context);
  }
  if (CSkinPage* browser = Page(u"browser")) browser->ShowPage(0, 0);
  // The mtp page lies above the browser until the first "HideMTP".
  if (CSkinPage* mtp = Page(u"mtp")) mtp->ShowPage(0, 0);
  // Called directly rather than through the router, with zero repeat and argument.
  app->AckSourceGive(0, 0);
}
