// The audio player's playback graph: one audio file at a time, rendered by a graph
// chosen from the file name, with run, pause, stop, seek, volume, position and the
// graph's events turned into window messages for the player.
#pragma once

#include "media.h"

#define WM_AUDIOGRAPH_EVENT (WM_APP + 1)  // to the notify window, by the graph: (0, 0)
#define WM_TRACK_FINISHED (WM_APP + 4)    // to the notify window, posted: (0, 0)
#ifndef WM_SET_CAPTION
#define WM_SET_CAPTION 0x0610  // to the application's main window, sent: (0 = no text, 0)
#endif
// The command the graph posts to the notify window when playback aborts: a press of
// the main window's Stop button.
#define AUDIOGRAPH_STOP_COMMAND 1005

// Program-wide, across the pause that a seek puts the graph in: TRUE when the next
// seek must remember the graph's state, and that state.
extern BOOL g_bSeekSaveState;
extern OAFilterState g_nSeekSavedState;

class CAudioGraph {
 public:
  explicit CAudioGraph(HWND hNotifyWnd);
  virtual ~CAudioGraph();
  CAudioGraph(const CAudioGraph&) = delete;
  CAudioGraph& operator=(const CAudioGraph&) = delete;

  BOOL Initialize();
  BOOL Open(LPCWSTR path);
  int GetState();
  BOOL Run();
  BOOL Stop();
  HRESULT TogglePause();
  int SetVolume(float level);  // level 0..1
  LONGLONG GetDuration();      // 100 ns units, -1 when not available
  LONGLONG GetPosition();
  LONGLONG GetDurationInMediaTime();  // or a failing HRESULT
  void SeekFraction(float fraction);  // 0..1 of the duration
  // Drains the graph's events; bLoop restarts the track at its end instead of
  // announcing it.
  HRESULT HandleEvents(BOOL bLoop);

  // The current graph, for inspection; NULL when there is none. No reference is added.
  IGraphBuilder* GetGraphBuilder() const { return m_pGraph; }
  int GetVolume() const { return m_nVolume; }

  static BOOL IsMp4File(LPCWSTR lowerPath);
  static BOOL IsAacFile(LPCWSTR lowerPath);
  static BOOL IsWindowsMediaFile(LPCWSTR lowerPath);
  static BOOL IsMp3File(LPCWSTR lowerPath);

 protected:
  // Holds a critical section for one scope.
  class Lock {
   public:
    explicit Lock(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
    ~Lock() { LeaveCriticalSection(&cs_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    CRITICAL_SECTION& cs_;
  };
  template <class T>
  static void SafeRelease(T*& p) {
    if (p) p->Release();
    p = nullptr;
  }

  // Shared with the video player's graph, which is this graph with a few steps of its own.
  static HRESULT CreateFilter(REFCLSID clsid, IBaseFilter** out);
  // Renders every unconnected output pin of the filter: S_FALSE when every pin was
  // visited, else the first failure.
  static HRESULT RenderOutputPins(IGraphBuilder* graph, IBaseFilter* filter);
  struct FilterSet;
  HRESULT CreateGraph();
  void ReleaseGraph();
  HRESULT RecreateGraph();
  HRESULT Render(LPCWSTR path);
  HRESULT RenderFile(LPCWSTR path);
  HRESULT RenderWindowsMediaFile(LPCWSTR path);
  HRESULT BuildAacGraph(LPCWSTR path);
  HRESULT BuildMp4Graph(LPCWSTR path);
  HRESULT BuildGraph(const FilterSet& set, LPCWSTR path);
  LONGLONG ReadCurrentPosition();
  static void Trace(LPCWSTR format, ...);

  HWND m_hNotifyWnd;
  IGraphBuilder* m_pGraph = nullptr;
  IMediaSeeking* m_pSeeking = nullptr;
  IMediaControl* m_pControl = nullptr;
  IMediaEventEx* m_pEvent = nullptr;
  IBasicAudio* m_pAudio = nullptr;
  int m_nState = 0;  // 0 stopped, 1 paused, 2 running: our own record, not DirectShow's
  LONGLONG m_llDuration = 0;
  LONGLONG m_llPosition = 0;
  int m_nVolume = 0;  // hundredths of a decibel, -10000..0
  BOOL m_bComInitialized = FALSE;
  // Opening the next track happens on the controller's delayed-play threads while the
  // user-interface thread polls the position and drains events: every use of the
  // interface pointers (and of the seek globals) is under this re-entrant lock.
  CRITICAL_SECTION m_lock;
};
