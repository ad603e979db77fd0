// CPlayerController: the audio player's engine. It owns the playback graph and one media
// library per storage root, plays the entries of the now-playing queue, shows the
// current song through the main window's views, and runs the 100 ms tick, the Next/Prev
// debounce, seeking, the key handling and the storage-watch and power threads.
//
// Threads: everything that touches the graph, the libraries the windows read, the queue
// or a window runs on the user-interface thread. The watch thread only waits, scans a
// storage into a library nobody sees yet, and asks the user-interface thread (through the
// controller's own message-only window) to stop, clear, delete and publish; the power
// thread only posts what it read. The Next/Prev debounce is a one-shot timer of that
// window, re-armed by every press and cancelled by Stop.
#pragma once

#include <atomic>

#include "audio_graph.h"
#include "mfc.h"
#include "orb_messages.h"
#include "play_queue.h"
#include "player_controller.h"
#include "player_views.h"

class CMediaDatabase;

// Thread functions; the argument is the controller.
DWORD StorageWatchThreadProc(LPVOID param);
DWORD PowerThreadProc(LPVOID param);

class CPlayerController final : public IPlayerController {
 public:
  static constexpr UINT kTickJobs = 9;
  static constexpr UINT kStorageCount = 2;
  static constexpr UINT kTickTimerId = 9;
  static constexpr UINT kHotKeyId = 0xC2;
  static constexpr DWORD kDebounceMs = 1000;
  // The one-shot timer of the controller's window that plays after Next or Prev.
  static constexpr UINT_PTR kDelayedPlayTimer = 1;

  CPlayerController();
  ~CPlayerController();
  CPlayerController(const CPlayerController&) = delete;
  CPlayerController& operator=(const CPlayerController&) = delete;

  // IPlayerController
  BOOL Init(IPlayerWindow* window, IPlayerDisplay* display, HWND mainWindow) override;
  void OnMtpStarted() override;
  void SetPlayQueue(IPlayQueue* queue) override { m_pQueue = queue; }
  IPlayQueue* GetPlayQueue() override { return m_pQueue; }
  void OnTick() override;
  void SetDeadline(UINT milliseconds) override { SetTickDeadline(5, milliseconds); }
  void PlayCurrent() override;
  void ShowCurrentSong() override;
  void Spare1() override {}
  void TogglePause() override;
  void Prev(int unused) override;
  void Play() override;
  void Next(int unused) override;
  void Stop(BOOL reset) override;
  void Minimize() override;
  void Spare2() override {}
  int GetState() override { return m_nState; }
  void BeginSeek(int sliderValue) override;
  void NotifyVolume(int percent) override;
  void SeekPercent(int percent) override;
  void SetVolumePercent(int percent) override;
  void OnButtonRepeat(UINT controlId) override;
  void OnButtonRepeatEnd(UINT controlId) override;
  BOOL OnKeyDown(UINT virtualKey) override;
  BOOL OnKeyUp(UINT virtualKey) override;
  LRESULT OnGraphEvent(BOOL loop) override;
  void OnTrackFinished() override;
  BOOL OnHotKey(UINT hotKeyId) override;
  LRESULT OnActivate(WPARAM) override { return 0; }
  BOOL IsObserverForeground(int index) override;
  BOOL IsIdle() override { return m_bIdle; }
  void SetTitleText(LPCWSTR text) override;
  void ShowSongTexts(LPCWSTR title, LPCWSTR artist, LPCWSTR album) override;
  void Spare3() override {}
  void DeleteDatabase(UINT storage) override;
  void CreateDatabase(UINT storage) override;
  void SetStorage(UINT storage) override {
    if (storage < kStorageCount) m_nStorage = storage;
  }
  UINT GetStorageIndex(int delta) override;
  CMediaDatabase* GetDatabase() override;

  // Tick, debounce and seeking.
  void SkipToNext();
  void SkipToPrevious();
  void SkipTo(bool next);
  void SetTickPeriod(UINT job, UINT milliseconds);
  void SetTickDeadline(UINT job, UINT milliseconds);

  // Watch and power threads.
  DWORD WatchStorage();
  BOOL StartPowerWatch();
  void ReadPowerMessage(HANDLE queue);
  void StopThreads();
  // Ends the watch and power threads and the pending delayed play; the owner calls it
  // before the windows those threads talk to go (the destructor calls it too).
  void Shutdown();

  // For tests and the owner.
  CAudioGraph* GetGraph() const { return m_pGraph; }
  CMediaDatabase* GetLibrary(UINT storage) const { return storage < kStorageCount ? m_pDatabases[storage] : nullptr; }
  UINT GetTickEntry(UINT job) const { return job < kTickJobs ? m_nTickTable[job] : 0; }

  // The controller's message-only window (user-interface thread).
  LRESULT OnSinkMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  friend DWORD StorageWatchThreadProc(LPVOID);
  friend DWORD PowerThreadProc(LPVOID);

  // Work the other threads hand to the user-interface thread.
  enum SinkCall : WPARAM {
    CALL_STOP = 1,            // Stop(FALSE)
    CALL_MTP_STARTED,         // OnMtpStarted
    CALL_RELEASE_STORAGE,     // stop and clear the queue when it reads from storage lParam
    CALL_STORAGE_CHANGED,     // display OnStorageChanged(LOWORD action, HIWORD storage)
    CALL_POWER,               // one power notification, lParam the PBT_ message
  };
  LRESULT CallOnUiThread(SinkCall call, LPARAM arg);
  void PostToUiThread(SinkCall call, LPARAM arg);
  void HandlePowerMessage(DWORD message);
  // Scans storage `storage` on the calling (watch) thread and hands the library to the
  // browser's rebuild on the user-interface thread.
  void RebuildStorage(int action, UINT storage);
  void ArmDelayedPlay();
  void CancelDelayedPlay();
  void PauseForSeek();
  void ReadOrbVolume();
  int GraphState();
  BOOL CardPresent();
  BOOL CardHasEntries();
  BOOL CreateSink();

  // Read by the watch thread (is a song playing when the card changes?).
  std::atomic<int> m_nState{0};
  CAudioGraph* m_pGraph = nullptr;
  IPlayQueue* m_pQueue = nullptr;
  IPlayerDisplay* m_pDisplay = nullptr;
  IPlayerWindow* m_pObservers[2] = {nullptr, nullptr};
  UINT m_nTickTable[kTickJobs] = {};
  HWND m_hMain = nullptr;
  UINT m_nTick = 0;
  BOOL m_bIdle = TRUE;
  CMediaDatabase* m_pDatabases[kStorageCount] = {nullptr, nullptr};
  WCHAR m_szRoots[kStorageCount][16];
  UINT m_nStorage = 0;
  HANDLE m_hStopEvent = nullptr;
  HANDLE m_hWatchThread = nullptr;
  std::atomic<BOOL> m_bStopPower{FALSE};
  HANDLE m_hPowerQueue = nullptr;
  HANDLE m_hSecondQueue = nullptr;
  HANDLE m_hBatteryPrompt = nullptr;
  HANDLE m_hPowerNotify = nullptr;
  HANDLE m_hPowerThread = nullptr;

  HWND m_hSink = nullptr;
  // A library the watch thread scanned, waiting for the browser's CreateDatabase. The
  // watch thread writes it before it sends CALL_STORAGE_CHANGED; the user-interface
  // thread takes it, or deletes it, only while it handles that message.
  CMediaDatabase* m_pPrepared[kStorageCount] = {nullptr, nullptr};
};
