// The video files of the two storage volumes, one list per volume, and the browser's
// view of the current one. Lists are changed only on the user-interface thread, the
// thread that paints and reads them: watcher threads scan into lists of their own and
// hand the result over.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "list_view.h"
#include "mfc.h"
#include "watchers.h"
#include "worker_thread.h"

struct BrowserControls;
class CStorageWatcher;

#define VOLUME_NAND u"\\DataStorage"
#define VOLUME_SDMMC u"\\SDMMC"

// The browser's title label in the current skins' words for its title state (0
// "NoMediaLoaded", 1 "MyVideos", 2 "NoVideos"); any other state leaves it alone.
void ShowBrowserTitle(const BrowserControls& browser);

// The playback side as the library sees it; the player implements it. IsPlaying may be
// asked on any thread (it takes the player's own lock); the others run on the
// user-interface thread.
class IPlaybackState {
 public:
  // A graph with a current file exists.
  virtual bool IsPlaying() = 0;
  // The graph runs (not paused, not stopped).
  virtual bool IsRunning() = 0;
  // Leaves playback when the current file lies on that volume.
  virtual void LeaveIfPlayingFrom(LPCWSTR volume) = 0;

 protected:
  ~IPlaybackState() = default;
};

// One volume's videos: display names (the text after the last backslash) and the full
// paths beside them, in the order the scan found them.
class CVideoFileList : public CListModel {
 public:
  void OnItemChosen(int index) override;
  int GetCount() override;
  CString GetItem(int index) override;
  CString GetPath(int index) override;
  void RemoveAll();

  CStringArray m_saNames;
  CStringArray m_saPaths;
  DWORD m_dwReserved = 0;
};

// Sets row `row` (growing the list) and returns it.
int AddVideoFile(CVideoFileList& list, int row, const CString& path);
// Whether a file name ends in ".avi" or ".wmv", in any case.
bool IsVideoFileName(LPCWSTR name);
// Appends every video file below the folder, each folder's entries before the next
// entry of its parent. Stops early once `stop` is signalled.
void ScanVideoFolder(LPCWSTR folder, CVideoFileList& list, HANDLE stop = nullptr);

// The volumes, their lists and the storage watcher; also the application's watcher
// sink. Watcher threads do their slow part (the scan) themselves and hand the rest to
// the user-interface thread through a queue and one message to the notify window.
class CVideoLibrary final : public CWatcherSink {
 public:
  explicit CVideoLibrary(BrowserControls& browser);
  ~CVideoLibrary();
  CVideoLibrary(const CVideoLibrary&) = delete;
  CVideoLibrary& operator=(const CVideoLibrary&) = delete;

  // The window that receives WM_WATCHER_REPORT; its thread is the user-interface thread.
  void SetNotifyWindow(HWND window);
  void SetPlayback(IPlaybackState* playback) { m_pPlayback = playback; }
  // The application's stop event: the storage watcher ends on it and scans stop early.
  void SetStopEvent(HANDLE stop) { m_hStop = stop; }

  void AddVolume(LPCWSTR volume);
  bool HasVolumes() const { return !m_volumes.empty(); }
  CVideoFileList* FindList(LPCWSTR volume);
  CString CurrentVolume() const;

  // Actions of the router's events.
  void RescanAllVolumes(DWORD repeat = 0, EventArg argument = 0);
  void SwitchVolume(DWORD repeat = 0, EventArg argument = 0);
  void RefreshFileList(DWORD repeat = 0, EventArg argument = 0);

  void OnRaise(DWORD code) override;
  void OnClear(DWORD code) override;
  // On the user-interface thread: applies the reports the watcher threads queued.
  void DeliverReports();
  size_t PendingReports() const;

  // The lists forget the list view, which went with the pages; the main dialog calls it
  // as it goes, before anything could reach the view through a list.
  void ForgetView();
  // Ends the storage watcher and frees the lists (the view forgets them); shutdown
  // calls it before the pages go, with the stop event signalled.
  void Shutdown();

 private:
  struct Report {
    bool raise = false;
    DWORD code = 0;
    std::unique_ptr<CVideoFileList> found;  // what the scan of a volume found
  };

  bool OnUiThread() const;
  void Deliver(Report report);
  void Apply(Report& report);
  void ReplaceList(const CString& path, CVideoFileList& found);
  void ApplyVolumeRaise(const CString& path, CVideoFileList& found);
  void ApplyVolumeClear(const CString& path, CVideoFileList& found);
  void SetCurrent(const CString& volume);
  bool CurrentIs(LPCWSTR volume) const;
  void RefreshView(const CString& volume);
  void ShowCurrentList();
  void SetTitle(int state);
  void UpdatePageButtons();
  CString WatchedPath(DWORD code) const;

  BrowserControls& m_browser;
  HANDLE m_hStop = nullptr;
  IPlaybackState* m_pPlayback = nullptr;
  DWORD m_uiThread = 0;
  HWND m_hNotify = nullptr;

  std::map<std::u16string, std::unique_ptr<CVideoFileList>> m_volumes;
  std::atomic<CStorageWatcher*> m_pStorage{nullptr};
  std::unique_ptr<CStorageWatcher> m_storage;

  mutable std::mutex m_lock;  // the current volume and the pending reports
  CString m_current;
  std::deque<Report> m_pending;
};
