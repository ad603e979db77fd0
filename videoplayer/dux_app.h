// CVideoPlayerApp: the video player's application object. InitInstance runs the whole
// program (GPS hold-back, the main dialog, the way back); Cleanup takes it down.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "event_router.h"
#include "event_wiring.h"
#include "mfc.h"
#include "video_library.h"
#include "watchers.h"
#include "worker_thread.h"

class CGenericLstView;
class CPlayer;
class CVideoPlayerDlg;
class CSkinButtonEx;
class CSkinLabelEx;
class CSkinPage;
class CSkinProgressEx;
class CSkinSliderEx;

// The controls and pages page building hands to the player, which reads them from
// here; the pages own the controls, and a control the skin lacks stays NULL.
struct PlaybackControls {
  CSkinButtonEx* resumeButton = nullptr;    // "browser_resume", a toggle
  CSkinButtonEx* playButton = nullptr;      // "control_play"
  CSkinSliderEx* loadingSlider = nullptr;   // "play_loading"
  CSkinSliderEx* positionSlider = nullptr;  // "control_position"
  CSkinLabelEx* titleLabel = nullptr;       // "play_title"
  CSkinLabelEx* timeLabel = nullptr;        // "time"
  CSkinLabelEx* durationLabel = nullptr;    // "duration"
  CSkinPage* playPage = nullptr;
  CSkinPage* controlPage = nullptr;
};

// The browser's own controls, which the application drives.
struct BrowserControls {
  CSkinLabelEx* title = nullptr;         // "title"
  int titleState = 0;                    // 0 "NoMediaLoaded", 1 "MyVideos", 2 "NoVideos"
  CSkinButtonEx* pageUp = nullptr;       // "browser_up"
  CSkinButtonEx* pageDown = nullptr;     // "browser_down"
  CSkinLabelEx* clock = nullptr;         // "systemtime"
  CSkinProgressEx* battery = nullptr;    // "browser_battery"
  CGenericLstView* videoList = nullptr;  // the listctrl
};

class CVideoPlayerApp : public CWinApp, public CWatcherSink {
 public:
  CVideoPlayerApp();
  ~CVideoPlayerApp() override;
  BOOL InitInstance() override;
  void Cleanup();

  // The watcher threads' reports; the library answers them.
  void OnRaise(DWORD code) override;
  void OnClear(DWORD code) override;

  // The source-acknowledge pair: tells the shell the player takes the screen (Take) or
  // gives it back (Give), then lets the shell act on it.
  void AckSourceTake(DWORD repeat, EventArg argument);
  void AckSourceGive(DWORD repeat, EventArg argument);

  // Whether a video is playing now (the notification and activation handlers ask).
  bool IsVideoRunning() const;

  // Makes the player and its window under the main dialog; the library asks it whether
  // something plays.
  void CreatePlayer(CVideoPlayerDlg* dialog);
  CPlayer* Player() const { return m_player.get(); }
  DelayRecord& Delay() { return m_delay; }

  // The page windows by name ("browser", "play", "control", "mtp").
  std::map<std::u16string, std::unique_ptr<CSkinPage>>& Pages() { return m_pages; }
  PlaybackControls& Playback() { return m_playback; }
  BrowserControls& Browser() { return m_browser; }
  // The clock timer page building starts; 0 while none runs.
  UINT& ClockTimer() { return m_clockTimer; }
  // Names the multimedia timers post; they live until the program ends.
  std::vector<std::unique_ptr<WCHAR[]>>& TimerNames() { return m_timerNames; }
  HANDLE StopEvent() const { return m_hStop; }
  CVideoLibrary& Library() { return *m_library; }

 private:
  void FindShell();
  void AckSource(WPARAM give, DWORD pauseMs);
  void DetachRouter();
  void StartWatchers();
  void StopWatchers();

  UINT m_ackSourceMessage = 0;
  HWND m_shell = nullptr;
  HANDLE m_hStop = nullptr;
  HANDLE m_hAutoRestart = nullptr;
  std::map<std::u16string, std::unique_ptr<CSkinPage>> m_pages;
  PlaybackControls m_playback;
  BrowserControls m_browser;
  DelayRecord m_delay;
  std::unique_ptr<CPlayer> m_player;
  UINT m_clockTimer = 0;
  std::vector<std::unique_ptr<WCHAR[]>> m_timerNames;
  std::unique_ptr<CVideoLibrary> m_library;
  std::unique_ptr<CMtpWatcher> m_mtpWatcher;
  std::unique_ptr<CPowerWatcher> m_powerWatcher;
  std::unique_ptr<CEventRouter> m_detachedRouter;  // out of g_pEventRouter, deleted last
};

CVideoPlayerApp* VideoPlayerApp();
