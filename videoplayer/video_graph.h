// The video player's playback graph: the audio player's graph with a graph chosen for
// video files, the video window drawn into the notify window, a wait for the GPS port
// before running, and the graph's events handed to a status sink.
#pragma once

#include <string>

#include "audio_graph.h"
#include "playback_status_sink.h"

#define WM_VIDEOGRAPH_EVENT (WM_APP + 4)  // to the notify window, by the graph: (0, 0)

class CVideoGraph : private CAudioGraph {
 public:
  // The window receives WM_VIDEOGRAPH_EVENT and owns the video window. When the graph
  // could not be made, GetGraphBuilder() is null and the player drops the object.
  explicit CVideoGraph(HWND hNotifyWnd);
  ~CVideoGraph() override;

  // FALSE when the graph could not be made; the player then keeps no graph.
  BOOL Initialize();
  BOOL Open(LPCWSTR path);
  BOOL Run();
  HRESULT TogglePause();
  // Releases every interface and forgets the file; the next Open builds anew.
  int ReleaseAll();
  void SeekTo(LONGLONG position);  // absolute, 100 ns units; the state is kept
  // Hands every pending event to the sink. Stops early when a handler released or
  // reopened the graph: the rest belonged to the graph that is gone.
  HRESULT DrainEvents(CPlaybackStatusSink* sink);
  // The opened file; empty when none.
  std::u16string GetCurrentFile();

  using CAudioGraph::GetDuration;
  using CAudioGraph::GetGraphBuilder;
  using CAudioGraph::GetPosition;
  using CAudioGraph::GetState;
  using CAudioGraph::GetVolume;
  using CAudioGraph::SetVolume;
  using CAudioGraph::Stop;

  static BOOL IsAviFile(LPCWSTR lowerPath);
  static BOOL IsWmvFile(LPCWSTR lowerPath);

  // The GPS hold-back: how often the port is asked to let go, and for how long at most.
  static constexpr DWORD kGpsPollMs = 100;
  static constexpr DWORD kGpsWaitMs = 5000;

 private:
  HRESULT Render(LPCWSTR path);
  HRESULT BuildAviGraph(LPCWSTR path);
  static IPin* FindPin(IBaseFilter* filter, PIN_DIRECTION direction);
  void WaitForGpsPort();

  CRITICAL_SECTION m_graphLock;    // pause toggling against release
  CRITICAL_SECTION m_releaseLock;  // taken by the release only, after the graph lock
  WCHAR m_szCurrentFile[MAX_PATH] = {};
  // Counts releases and opens, so that a drain notices the graph changed under it.
  unsigned m_nGeneration = 0;
};
