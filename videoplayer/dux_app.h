// CVideoPlayerApp: the video player's application object. InitInstance runs the whole
// program (GPS hold-back, the main dialog, the way back); Cleanup takes it down.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "event_router.h"
#include "mfc.h"
#include "worker_thread.h"

class CVideoPlayerApp : public CWinApp, public CWatcherSink {
 public:
  CVideoPlayerApp();
  BOOL InitInstance() override;
  void Cleanup();

  // The watcher threads' reports.
  void OnRaise(DWORD code) override;
  void OnClear(DWORD code) override;

  // The source-acknowledge pair: tells the shell the player takes the screen (Take) or
  // gives it back (Give), then lets the shell act on it.
  void AckSourceTake(DWORD repeat, EventArg argument);
  void AckSourceGive(DWORD repeat, EventArg argument);

  // Whether a video is playing now (the notification and activation handlers ask).
  bool IsVideoRunning() const;

  // The page windows by name ("browser", "play", "control", "mtp").
  std::map<std::u16string, std::unique_ptr<CWnd>>& Pages() { return m_pages; }
  HANDLE StopEvent() const { return m_hStop; }

 private:
  void FindShell();
  void AckSource(WPARAM give, DWORD pauseMs);
  void DetachRouter();

  UINT m_ackSourceMessage = 0;
  HWND m_shell = nullptr;
  HANDLE m_hStop = nullptr;
  HANDLE m_hAutoRestart = nullptr;
  std::map<std::u16string, std::unique_ptr<CWnd>> m_pages;
  std::unique_ptr<CEventRouter> m_detachedRouter;  // out of g_pEventRouter, deleted last
};

CVideoPlayerApp* VideoPlayerApp();
