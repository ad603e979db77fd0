// CPlayer: the video player's playback controller. An invisible child of the main
// dialog that owns the video graph and receives its event message. It opens the file
// chosen in the browser, plays, pauses, seeks and closes it, keeps the time labels and
// the position slider of the control page, turns the graph's events into what the
// pages show, answers the play and control pages' keys, and keeps the screen while a
// video is paused so that the paused picture stays under the control page. Every
// operation a user reaches is an action of the router's events.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "event_router.h"
#include "mfc.h"
#include "playback_status_sink.h"
#include "resume_store.h"
#include "video_library.h"

struct PlaybackControls;
class CVideoGraph;

// The position slider and the time labels as the router's events reach them.
class IVideoPosition {
 public:
  virtual void SeekToSlider(DWORD repeat, EventArg argument) = 0;
  virtual void PreviewSliderTime(DWORD repeat, EventArg argument) = 0;
  virtual void ShowGraphPosition(DWORD repeat, EventArg argument) = 0;

 protected:
  ~IVideoPosition() = default;
};

// The keys of the play and control pages; the argument is the virtual-key code.
class IVideoKeys {
 public:
  virtual void OnPlayKeyDown(DWORD repeat, EventArg key) = 0;
  virtual void OnPlayKeyUp(DWORD repeat, EventArg key) = 0;
  virtual void OnControlKeyDown(DWORD repeat, EventArg key) = 0;
  virtual void OnControlKeyUp(DWORD repeat, EventArg key) = 0;

 protected:
  ~IVideoKeys() = default;
};

class CPlayer : public CWnd,
                public IVideoPosition,
                public IVideoKeys,
                public CPlaybackStatusSink,
                public IPlaybackState {
 public:
  // The controls are the application's: page building fills them in, the pages own them.
  explicit CPlayer(PlaybackControls& controls);
  ~CPlayer() override;
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  // Creates the player's own window under the main window, and the graph that draws
  // into it; without DirectShow the player keeps no graph and does nothing.
  BOOL CreateVideoWindow(CWnd* parent);
  CVideoGraph* Graph() const { return m_pGraph.get(); }

  // ---- Actions of the router's events ----
  void Play(DWORD repeat, EventArg argument);  // resumes a paused video
  void TogglePause(DWORD repeat, EventArg argument);
  void Close(DWORD repeat, EventArg argument);
  void StopAndSave(DWORD repeat, EventArg argument);
  void OpenSelected(DWORD repeat, EventArg path);  // the argument is the chosen file's path
  void SaveScreen(DWORD repeat, EventArg argument);
  void ClearScreenSaved(DWORD repeat, EventArg argument);
  void SignalSysDialog(DWORD repeat, EventArg argument);
  void LockOpen(DWORD repeat, EventArg argument);
  void UnlockOpen(DWORD repeat, EventArg argument);

  void SeekToSlider(DWORD repeat, EventArg argument) override;
  void PreviewSliderTime(DWORD repeat, EventArg argument) override;
  void ShowGraphPosition(DWORD repeat, EventArg argument) override;
  void OnPlayKeyDown(DWORD repeat, EventArg key) override;
  void OnPlayKeyUp(DWORD repeat, EventArg key) override;
  void OnControlKeyDown(DWORD repeat, EventArg key) override;
  void OnControlKeyUp(DWORD repeat, EventArg key) override;
  // A press of the play page's whose release will not come to it: as if not made.
  void OnPlayKeyCancel(DWORD repeat, EventArg key);

  // The graph's events, and the player's own opening (254) and failure (2) codes.
  void OnStatus(LONG code, LONG_PTR param) override;

  // IPlaybackState, for the library and its watchers.
  bool IsPlaying() override;
  bool IsRunning() override;
  void LeaveIfPlayingFrom(LPCWSTR volume) override;

  // Paints the saved picture through a DC whose origin lies at `origin` on the screen;
  // FALSE when none is saved.
  BOOL RestoreScreen(HDC dc, POINT origin);
  // Signalled each time the screen was saved; the main dialog waits on it.
  HANDLE ScreenSavedEvent() const { return m_hScreenSaved; }

  // The "delay" after the first frame: from then on the video may be paused.
  void SetReady(BOOL ready) { m_bReady = ready; }
  BOOL IsReady() const { return m_bReady; }
  // Whether the title shows the failure text (a start that failed).
  bool ShowsFailure();
  float Volume() const { return m_fVolume; }

  // Both in 100 ns units: the labels as "HH:MM:SS", the slider in whole percents.
  void UpdateTimeLabels(LONGLONG duration, LONGLONG position);
  // The slider's place as a time: its percent of the duration.
  LONGLONG SliderTime();
  static std::u16string FormatTime(LONGLONG time);

  // Stops the "delay" timer and returns once its callback no longer runs.
  void StopDelayTimer();

 protected:
  afx_msg LRESULT OnGraphEvent(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void SetPageText(LPCWSTR text);
  void ShowTitle(const CString& text);
  void HideTitleAndLoading();
  void ShowLoading(int value);
  void ShowFailure();
  void StartDelayTimer();
  void ChangeVolume(double step);
  // Seeks by the key's 15 s step from the video's place; `resume` plays on after.
  void SeekByKey(EventArg key, bool resume);
  void OnKeyUp(EventArg key, bool onPlayPage);
  void TapPlayPage();
  bool ResumeWanted() const;

  PlaybackControls& m_controls;
  std::unique_ptr<CVideoGraph> m_pGraph;
  CResumeStore m_resume;
  std::u16string m_delayEventName = u"delay";
  std::mutex m_timerLock;  // the delay timer's id; held for no wait
  UINT m_delayTimer = 0;

  HANDLE m_hScreenSaved = nullptr;  // auto reset
  HANDLE m_hSync = nullptr;         // _APP_SYNC_EVENT_NAME_, auto reset

  // These three are held across sleeps and the GPS port's wait, and other device
  // threads wait for them: critical sections, so that waiting for one is a wait the
  // device's clock knows about.
  CCriticalSection m_screenLock;    // the backup and the saved flag
  CCriticalSection m_playbackLock;  // pause, close and the resume save
  CCriticalSection m_openLock;      // opening a file, IsPlaying
  std::vector<std::uint16_t> m_backup;
  BOOL m_bSaved = FALSE;

  std::mutex m_titleLock;  // the title's text, read from the timer thread; held for no wait
  float m_fVolume = 1.0f;
  std::atomic<BOOL> m_bReady{FALSE};
  bool m_bPausedByKey = false;  // the play page's seek key paused the video as it went down
};
