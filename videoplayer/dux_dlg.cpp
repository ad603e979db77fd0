#include "dux_dlg.h"

#include "device/notify.h"
#include "dux_app.h"
#include "dux_messages.h"
#include "dux_pages.h"
#include "dux_resource.h"
#include "framework/skin_controls.h"
#include "list_view.h"
#include "player.h"
#include "skin_page.h"

namespace {

// The notification library's client number for the video player, and its options.
const DWORD kNotifyClient = 79;
const DWORD kNotifyOptions = 0;
const WORD kNotifyAskToShow = 1;   // answered, and the player pauses
const WORD kNotifyLeave = 4;       // with detail 1 or 3: playback is left

const int kScreenWidth = 480;
const int kScreenHeight = 272;
const DWORD kScreenSaveWaitMs = 500;

}  // namespace

BEGIN_MESSAGE_MAP(CVideoPlayerDlg, CDialog)
  ON_WM_DESTROY()
  ON_WM_LBUTTONDOWN()
  ON_WM_ENABLE()
  ON_MESSAGE(WM_ACTIVATE, &CVideoPlayerDlg::OnActivate)
  ON_MESSAGE(WM_FIRE_EVENT, &CVideoPlayerDlg::OnFireEvent)
  ON_MESSAGE(WM_SYSDIALOG_NOTIFY, &CVideoPlayerDlg::OnSysDialogNotify)
  ON_MESSAGE(WM_PAGE_CLICK_SOUND, &CVideoPlayerDlg::OnClickSound)
  ON_MESSAGE(WM_RELOAD_SKIN, &CVideoPlayerDlg::OnReloadSkin)
  ON_MESSAGE(WM_UPDATE_CLOCK, &CVideoPlayerDlg::OnUpdateClock)
  ON_MESSAGE(WM_WATCHER_REPORT, &CVideoPlayerDlg::OnWatcherReport)
END_MESSAGE_MAP()

CVideoPlayerDlg::CVideoPlayerDlg(CWnd* parent)
    : CDialog(IDD_DUX_DIALOG, parent), m_syncEnable(FALSE, TRUE, u"_APP_SYNC_ENABLE_EVENT_NAME_") {
  m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr;
}

CVideoPlayerDlg::~CVideoPlayerDlg() = default;  // the event closes with its member

BOOL CVideoPlayerDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(u"DUX");  // the skin switch utility finds the player by it
  m_syncEnable.SetEvent();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  m_setSkinMessage = ::RegisterWindowMessageW(TESSEL_SET_SKIN);
  m_switchingOutMessage = ::RegisterWindowMessageW(TESSEL_DUX_SWITCHINGOUT);
  SetWindowPos(&wndTop, 0, 0, kScreenWidth, kScreenHeight, SWP_SHOWWINDOW);

  if (CVideoPlayerApp* app = VideoPlayerApp()) {
    app->CreatePlayer(this);
    app->Pages().clear();
    PageBuildContext context(app, this);
    BuildPages(context);
  }
  m_shell = ::FindWindowW(nullptr, u"Tessel");
  m_commandAppMessage = ::RegisterWindowMessageW(TESSEL_COMMAND_APP);
  m_ackAppMessage = ::RegisterWindowMessageW(TESSEL_ACK_APP);
  OrvelNotifyRegister(m_hWnd, kNotifyClient, kNotifyOptions, WM_SYSDIALOG_NOTIFY);
  return TRUE;
}

// The shell's requests reach the main window by post; they are answered here, before
// dispatch. Ids still 0 (before OnInitDialog registered them) match nothing.
BOOL CVideoPlayerDlg::PreTranslateMessage(MSG* msg) {
  const UINT id = msg->message;
  if (id == m_switchingOutMessage && id != 0 && PageVisible(u"play")) {
    PostEvent(u"control_back");
    return TRUE;
  }
  if (id == m_setSkinMessage && id != 0) {
    OnReloadSkin(0, 0);
    return TRUE;
  }
  if (id == m_commandAppMessage && id != 0) {
    PostEvent(u"control_back");
    if (m_shell) ::PostMessageW(m_shell, m_ackAppMessage, 1, TESSEL_SOURCE_VIDEO);
    return TRUE;
  }
  // The main dialog lies beneath the pages and has no keys of its own: a key that
  // reaches it (its activation given back by a box) belongs to the page on top, and
  // never becomes the dialog's Enter or Escape, which would end the program.
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    HWND page = nullptr;
    if (HWND target = KeyTarget(&page)) {
      ::SetFocus(target);
      msg->hwnd = target;
      if (!CWnd::WalkPreTranslateTree(page, msg)) {
        ::TranslateMessage(msg);
        ::DispatchMessageW(msg);
      }
    }
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

bool CVideoPlayerDlg::PageVisible(const std::u16string& name) const {
  CVideoPlayerApp* app = VideoPlayerApp();
  if (!app) return false;
  auto it = app->Pages().find(name);
  return it != app->Pages().end() && it->second && ::IsWindowVisible(it->second->m_hWnd);
}

// wParam only identifies the router's pending hand-off; it is never read through, so a
// foreign or late WM_FIRE_EVENT runs nothing.
LRESULT CVideoPlayerDlg::OnFireEvent(WPARAM wParam, LPARAM) {
  if (CEventRouter* router = g_pEventRouter) router->RunQueuedOnUiThread(wParam);
  return 0;
}

LRESULT CVideoPlayerDlg::OnSysDialogNotify(WPARAM, LPARAM lParam) {
  const WORD code = LOWORD(lParam), detail = HIWORD(lParam);
  CVideoPlayerApp* app = VideoPlayerApp();
  const bool playing = app && app->IsVideoRunning();
  if (code == kNotifyAskToShow) {
    if (playing) PostEvent(u"play");
    OrvelNotifyRespond(m_hWnd, 1, 1);
    PostEvent(u"sendmsg_to_showsysdlg_async");
  } else if (code == kNotifyLeave && (detail == 1 || detail == 3)) {
    if (playing) PostEvent(u"control_back_async");
    PostEvent(u"sendmsg_to_showsysdlg_async");
  }
  return 0;
}

LRESULT CVideoPlayerDlg::OnActivate(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) != WA_INACTIVE) {
    SetForegroundWindow();
    // The keys go to the page that shows (the browser's through its list), so that
    // the activation a box gives back as it goes leaves none with the main dialog.
    const HWND target = KeyTarget(nullptr);
    const HWND focus = ::GetFocus();
    if (target && focus != target && !::IsChild(target, focus)) ::SetFocus(target);
    return 0;
  }
  // Another program comes up while a video runs: the player's screen save gets a moment
  // to finish. The player's own pages taking the focus is no leaving.
  if (IsOwnPage(reinterpret_cast<HWND>(lParam))) return 1;
  CVideoPlayerApp* app = VideoPlayerApp();
  CPlayer* player = app ? app->Player() : nullptr;
  if (player && player->IsRunning() && player->ScreenSavedEvent()) {
    ::ResetEvent(player->ScreenSavedEvent());
    ::WaitForSingleObject(player->ScreenSavedEvent(), kScreenSaveWaitMs);
  }
  return 1;
}

// The pages stack in the order they were shown: the first visible one from the top is
// the one the person sees.
CSkinPage* CVideoPlayerDlg::PageOnTop() const {
  CVideoPlayerApp* app = VideoPlayerApp();
  if (!app) return nullptr;
  for (HWND w = ::GetWindow(m_hWnd, GW_HWNDFIRST); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
    if (!::IsWindowVisible(w)) continue;
    for (const auto& entry : app->Pages())
      if (entry.second && entry.second->m_hWnd == w) return entry.second.get();
  }
  return nullptr;
}

HWND CVideoPlayerDlg::KeyTarget(HWND* pageWindow) const {
  CSkinPage* page = PageOnTop();
  if (pageWindow) *pageWindow = page ? page->m_hWnd : nullptr;
  if (!page) return nullptr;
  CVideoPlayerApp* app = VideoPlayerApp();
  CGenericLstView* list = app ? app->Browser().videoList : nullptr;
  if (list && ::IsWindowVisible(list->m_hWnd) && ::IsChild(page->m_hWnd, list->m_hWnd)) return list->m_hWnd;
  return page->m_hWnd;
}

bool CVideoPlayerDlg::IsOwnPage(HWND window) const {
  return window && (::GetWindow(window, GW_OWNER) == m_hWnd || ::IsChild(m_hWnd, window));
}

LRESULT CVideoPlayerDlg::OnClickSound(WPARAM, LPARAM) {
  ::PlaySoundW(MAKEINTRESOURCEW(IDR_WAVE_CLICK), ::GetModuleHandleW(nullptr), SND_RESOURCE | SND_ASYNC);
  return 1;
}

LRESULT CVideoPlayerDlg::OnReloadSkin(WPARAM, LPARAM) {
  PageBuildContext context(VideoPlayerApp(), this);
  ReloadAllSkins(context);
  return 1;
}

LRESULT CVideoPlayerDlg::OnUpdateClock(WPARAM, LPARAM) {
  if (CVideoPlayerApp* app = VideoPlayerApp()) UpdateClockLabel(app->Browser().clock);
  return 0;
}

// A tap on the main dialog itself, where no page covers it, ends the program.
void CVideoPlayerDlg::OnLButtonDown(UINT flags, CPoint point) {
  OnCancel();
  CDialog::OnLButtonDown(flags, point);
}

// A box answered: the pages' labels show what changed beneath it.
void CVideoPlayerDlg::OnEnable(BOOL enable) {
  CDialog::OnEnable(enable);
  if (enable) CSkinLabel::RepaintHeld();
}

void CVideoPlayerDlg::OnDestroy() {
  OrvelNotifyDeregister(m_hWnd, kNotifyClient, kNotifyOptions);
  if (CVideoPlayerApp* app = VideoPlayerApp()) app->Library().ForgetView();
  CDialog::OnDestroy();
}

void CVideoPlayerDlg::LeaveToShell(DWORD, EventArg) {
  m_syncEnable.ResetEvent();
  OnCancel();
}

LRESULT CVideoPlayerDlg::OnWatcherReport(WPARAM, LPARAM) {
  if (CVideoPlayerApp* app = VideoPlayerApp()) app->Library().DeliverReports();
  return 0;
}
