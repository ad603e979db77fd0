#include "dux_app.h"

#include "dux_dlg.h"
#include "dux_messages.h"
#include "dux_pages.h"
#include "gps_port.h"
#include "player.h"
#include "skin_page.h"

namespace {

const DWORD kHoldBackStartMs = 1500;
const DWORD kTakePauseMs = 200;
const DWORD kGivePauseMs = 100;

}  // namespace

// No name of its own: the application name is the program's (DUX).
CVideoPlayerApp::CVideoPlayerApp() : CWinApp(nullptr), m_library(std::make_unique<CVideoLibrary>(m_browser)) {}

CVideoPlayerApp::~CVideoPlayerApp() = default;

CVideoPlayerApp* VideoPlayerApp() { return dynamic_cast<CVideoPlayerApp*>(AfxGetApp()); }

// Looked up at the start of the run, before any window of the program exists: the
// application object itself is built before the device is up.
void CVideoPlayerApp::FindShell() {
  m_ackSourceMessage = ::RegisterWindowMessageW(TESSEL_ACK_SOURCE);
  m_shell = ::FindWindowW(nullptr, u"Tessel");
}

BOOL CVideoPlayerApp::InitInstance() {
  FindShell();
  DWORD status = StartGpsApi() ? GetTemperature() : 0;
  const bool holdBack = (status & GPS_STATUS_HOLD) != 0;
  if (holdBack) {
    // Whoever restarts playback on its own waits on this while the player runs.
    m_hAutoRestart = ::CreateEventW(nullptr, TRUE, FALSE, u"MC_None_Auto_Restart");
    if (m_hAutoRestart) ::SetEvent(m_hAutoRestart);
    ::Sleep(kHoldBackStartMs);
    GpsPortCommandB8();
  }
  {
    CVideoPlayerDlg dialog;
    m_pMainWnd = &dialog;
    m_hStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    StartWatchers();
    dialog.DoModal();
    if (holdBack) GpsPortCommandA8();
    CloseGpsPort();
    Cleanup();
    m_pMainWnd = nullptr;
  }
  return FALSE;
}

// Nothing that a timer or a queued event can reach is freed while either can still run:
// the timers stop and the router leaves g_pEventRouter (its workers ended) first. The
// router itself goes last, as a watcher that read the pointer just before may still
// post to it until the watchers have ended.
void CVideoPlayerApp::Cleanup() {
  if (m_hAutoRestart) {
    ::ResetEvent(m_hAutoRestart);
    ::CloseHandle(m_hAutoRestart);
    m_hAutoRestart = nullptr;
  }
  StopPageTimers(*this);
  DetachRouter();
  StopWatchers();
  m_library->SetPlayback(nullptr);
  m_delay = DelayRecord();
  m_player.reset();
  // The controls go with their pages, and taking a page down moves the activation to
  // the main window, whose handler looks for the list: forgotten first.
  m_playback = PlaybackControls();
  m_browser = BrowserControls();
  for (auto& page : m_pages)
    if (page.second && ::IsWindow(page.second->m_hWnd)) page.second->DestroyWindow();
  m_pages.clear();
  m_timerNames.clear();
  m_detachedRouter.reset();
}

void CVideoPlayerApp::DetachRouter() {
  CEventRouter* router = g_pEventRouter;
  g_pEventRouter = nullptr;
  if (!router) return;
  router->StopWorkers();
  m_detachedRouter.reset(router);
}

void CVideoPlayerApp::StartWatchers() {
  m_library->SetStopEvent(m_hStop);
  m_mtpWatcher = std::make_unique<CMtpWatcher>(m_hStop, this);
  m_powerWatcher = std::make_unique<CPowerWatcher>(m_hStop, this);
}

// The lists go with the storage watcher, before the pages: the list view forgets them.
// The stop event is closed only once no thread waits on it.
void CVideoPlayerApp::StopWatchers() {
  if (m_hStop) ::SetEvent(m_hStop);
  m_library->Shutdown();
  m_mtpWatcher.reset();
  m_powerWatcher.reset();
  if (m_hStop) ::CloseHandle(m_hStop);
  m_hStop = nullptr;
}

void CVideoPlayerApp::OnRaise(DWORD code) { m_library->OnRaise(code); }

void CVideoPlayerApp::OnClear(DWORD code) { m_library->OnClear(code); }

void CVideoPlayerApp::AckSourceTake(DWORD, EventArg) { AckSource(0, kTakePauseMs); }

void CVideoPlayerApp::AckSourceGive(DWORD, EventArg) { AckSource(1, kGivePauseMs); }

void CVideoPlayerApp::AckSource(WPARAM give, DWORD pauseMs) {
  if (!m_shell) return;
  ::PostMessageW(m_shell, m_ackSourceMessage, give, TESSEL_SOURCE_VIDEO);
  ::Sleep(pauseMs);
}

bool CVideoPlayerApp::IsVideoRunning() const { return m_player && m_player->IsRunning() && m_player->IsPlaying(); }

void CVideoPlayerApp::CreatePlayer(CVideoPlayerDlg* dialog) {
  m_player = std::make_unique<CPlayer>(m_playback);
  m_player->CreateVideoWindow(dialog);
  m_library->SetPlayback(m_player.get());
}
