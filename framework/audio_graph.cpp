/*
 * Plays audio through a DirectShow filter graph. It builds a graph for a path, choosing how by the
 * path's extension, then runs, pauses, stops, seeks and sets volume on it, and turns the graph's
 * events into window messages. Every method on the graph takes m_lock, and the calls nest (Open to
 * RecreateGraph to ReleaseGraph to Stop), so the same thread enters m_lock again, as a Windows
 * critical section allows. m_nState is 0 when stopped, 1 when paused and 2 when running; only Run,
 * Stop and TogglePause change it. SeekFraction keeps the graph's state from before the seek in two
 * globals.
 */
#include "audio_graph.h"

#include <cstdarg>
#include <vector>

#include "skin_controls.h"  // GetAppMainWnd

// While TRUE, the next SeekFraction saves the graph's state into g_nSeekSavedState before it
// pauses, and brings that state back once the new position is set.
BOOL g_bSeekSaveState = TRUE;
OAFilterState g_nSeekSavedState = State_Stopped;

// On success the caller owns the one reference in *out; on failure *out is null and hr goes to the
// debugger output.
HRESULT CAudioGraph::CreateFilter(REFCLSID clsid, IBaseFilter** out) {
  *out = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(out));
  if (FAILED(hr)) {
    OutputDebugStringW(FormatW(u"CreateFilter: Failed to create filter!  hr=0x%x\n", hr).c_str());
    *out = nullptr;
  }
  return hr;
}

// Asks the graph builder to build a chain from each output pin that is not yet connected, and
// stops at the first failing step. When every pin has been walked, Next ends with S_FALSE, which
// still counts as success for the caller.
HRESULT CAudioGraph::RenderOutputPins(IGraphBuilder* graph, IBaseFilter* filter) {
  IEnumPins* pins = nullptr;
  HRESULT hr = filter->EnumPins(&pins);
  if (SUCCEEDED(hr)) {
    IPin* pin = nullptr;
    while ((hr = pins->Next(1, &pin, nullptr)) == S_OK) {
      IPin* peer = nullptr;
      hr = pin->ConnectedTo(&peer);
      // ConnectedTo hands back a counted reference, so a connected peer is released at once; only
      // the result code is wanted.
      if (SUCCEEDED(hr) && peer) peer->Release();
      if (hr == VFW_E_NOT_CONNECTED) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT) hr = graph->Render(pin);
      }
      pin->Release();
      if (FAILED(hr)) break;
    }
  }
  if (pins) pins->Release();
  return hr;
}

// The two explicit graphs differ only in their first filter, the names and the traces.
struct CAudioGraph::FilterSet {
  // Class id of the splitter or parser; the names go to AddFilter, and the last four are Trace
  // formats that each take one hr.
  const CLSID* first;
  LPCWSTR firstName;
  LPCWSTR decoderName;
  LPCWSTR createFirstFailed;
  LPCWSTR addFirstFailed;
  LPCWSTR createDecoderFailed;
  LPCWSTR addDecoderFailed;
};

CAudioGraph::CAudioGraph(HWND hNotifyWnd) : m_hNotifyWnd(hNotifyWnd) {
  InitializeCriticalSection(&m_lock);
  // A failure here leaves the interface pointers null, and later calls then return early.
  Initialize();
}

CAudioGraph::~CAudioGraph() {
  // Stop comes first, while m_pControl and m_pSeeking still exist; without them Stop returns
  // without stopping.
  Stop();
  ReleaseGraph();
  // CoUninitialize pairs only with a CoInitializeEx that succeeded on this object.
  if (m_bComInitialized) CoUninitialize();
  DeleteCriticalSection(&m_lock);
}

BOOL CAudioGraph::Initialize() {
  Lock lock(m_lock);
  // A failed initialisation (another model on this thread) must not be undone later.
  m_bComInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  // Drops any earlier graph, so Initialize can be called again.
  ReleaseGraph();
  HRESULT hr = CreateGraph();
  if (FAILED(hr)) {
    ReleaseGraph();
    Trace(u"Failed to initialize DirectShow!  hr=0x%x\r\n", hr);
    return FALSE;
  }
  return TRUE;
}

// The four interfaces are queried in order. At the first failure that pointer is nulled and hr is
// returned, but the ones already obtained stay set until ReleaseGraph.
HRESULT CAudioGraph::CreateGraph() {
  Lock lock(m_lock);
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_pGraph));
  if (FAILED(hr)) {
    m_pGraph = nullptr;
    MessageBoxW(nullptr, u"Create GraphBuilder failed.", nullptr, MB_OK);
    return hr;
  }
  struct Query {
    const IID* iid;
    void** out;
    LPCWSTR failed;
  } queries[] = {
      {&IID_IMediaControl, reinterpret_cast<void**>(&m_pControl), u"Query IID_IMediaControl failed."},
      {&IID_IMediaSeeking, reinterpret_cast<void**>(&m_pSeeking), u"Query IID_IMediaSeeking failed."},
      {&IID_IMediaEventEx, reinterpret_cast<void**>(&m_pEvent), u"Query IID_IMediaEventEx failed."},
      {&IID_IBasicAudio, reinterpret_cast<void**>(&m_pAudio), u"Query IID_IBasicAudio failed."},
  };
  for (const Query& q : queries) {
    hr = m_pGraph->QueryInterface(*q.iid, q.out);
    if (FAILED(hr)) {
      *q.out = nullptr;
      MessageBoxW(nullptr, q.failed, nullptr, MB_OK);
      return hr;
    }
  }
  return S_OK;
}

void CAudioGraph::ReleaseGraph() {
  Lock lock(m_lock);
  // Notification is cleared first, so no WM_AUDIOGRAPH_EVENT is posted to the window once the
  // graph is gone.
  if (m_pEvent) {
    m_pEvent->SetNotifyWindow(0, 0, 0);
    SafeRelease(m_pEvent);
  }
  // Stop has to run before m_pControl and m_pSeeking are released, because it needs both.
  Stop();
  SafeRelease(m_pControl);
  SafeRelease(m_pSeeking);
  SafeRelease(m_pGraph);
  SafeRelease(m_pAudio);
}

HRESULT CAudioGraph::RecreateGraph() {
  Lock lock(m_lock);
  ReleaseGraph();
  return CreateGraph();
}

BOOL CAudioGraph::Open(LPCWSTR path) {
  Lock lock(m_lock);
  // The next track is opened on the controller's delayed-play threads, which never
  // joined COM themselves: they join the multithreaded apartment while they build.
  HRESULT hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // The result is not checked: if there is no graph, Render returns E_NOINTERFACE and Open returns
  // FALSE.
  RecreateGraph();
  BOOL opened = SUCCEEDED(Render(path));
  // S_OK and S_FALSE both count as success and each needs its own CoUninitialize;
  // RPC_E_CHANGED_MODE does not.
  if (SUCCEEDED(hrCom)) CoUninitialize();
  return opened;
}

int CAudioGraph::GetState() {
  Lock lock(m_lock);
  return m_nState;
}

// ---- Rendering ------------------------------------------------------------------------------

BOOL CAudioGraph::IsMp4File(LPCWSTR lowerPath) {
  return wcsstr(lowerPath, u".mp4") || wcsstr(lowerPath, u".m4a");
}
BOOL CAudioGraph::IsAacFile(LPCWSTR lowerPath) { return wcsstr(lowerPath, u".aac") != nullptr; }
BOOL CAudioGraph::IsWindowsMediaFile(LPCWSTR lowerPath) {
  return wcsstr(lowerPath, u".asf") || wcsstr(lowerPath, u".wma") || wcsstr(lowerPath, u".wmv");
}
BOOL CAudioGraph::IsMp3File(LPCWSTR lowerPath) { return wcsstr(lowerPath, u".mp3") != nullptr; }

HRESULT CAudioGraph::Render(LPCWSTR path) {
  Lock lock(m_lock);
  if (!m_pGraph || !m_pEvent) return E_NOINTERFACE;
  if (!path) return E_POINTER;
  // The name tests look anywhere in the path, folders included.
  WCHAR lower[MAX_PATH];
  // A path longer than MAX_PATH - 1 characters is tested only on its first 259 characters.
  wcsncpy(lower, path, MAX_PATH - 1);
  lower[MAX_PATH - 1] = 0;
  _wcslwr(lower);

  HRESULT hr;
  // Tests go in this order, so "\SDMMC\a.mp4 set\song.mp3" is built as MP4, because ".mp4" is
  // found in the folder name first.
  if (IsMp4File(lower)) {
    hr = BuildMp4Graph(path);
    if (FAILED(hr)) {
      Trace(u"*** Failed(%08lx) to Render MP4 File(%s)!\r\n", hr, path);
      return hr;
    }
  } else if (IsAacFile(lower)) {
    hr = BuildAacGraph(path);
    if (FAILED(hr)) {
      Trace(u"*** Failed(%08lx) to Render AAC File(%s)!\r\n", hr, path);
      return hr;
    }
  } else if (IsWindowsMediaFile(lower)) {
    hr = RenderWindowsMediaFile(path);
    if (FAILED(hr)) {
      Trace(u"*** Failed(%08lx) to Render WM File(%s)!\r\n", hr, path);
      return hr;
    }
  } else if (IsMp3File(lower)) {
    // RenderFile traces its own failure.
    hr = RenderFile(path);
    if (FAILED(hr)) return hr;
  } else {
    // Any other extension is left to the graph builder to assemble.
    hr = m_pGraph->RenderFile(path, nullptr);
    if (FAILED(hr)) {
      Trace(u"*** Failed(%08lx) in RenderFile(%s)!\r\n", hr, path);
      return hr;
    }
  }
  // Only after a graph was built is the window asked to receive WM_AUDIOGRAPH_EVENT; the result of
  // this call is what Render returns.
  hr = m_pEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hNotifyWnd), WM_AUDIOGRAPH_EVENT, 0);
  if (FAILED(hr)) {
    Trace(u"*** Failed(%08lx) in Send Message!\r\n", hr);
    return hr;
  }
  return hr;
}

HRESULT CAudioGraph::RenderFile(LPCWSTR path) {
  Lock lock(m_lock);
  if (!m_pGraph || !m_pEvent) return E_NOINTERFACE;
  HRESULT hr = m_pGraph->RenderFile(path, nullptr);
  if (FAILED(hr)) Trace(u"Failed in RenderFile(%s)!", path);
  return hr;
}

HRESULT CAudioGraph::RenderWindowsMediaFile(LPCWSTR path) { return RenderFile(path); }

HRESULT CAudioGraph::BuildAacGraph(LPCWSTR path) {
  static const FilterSet kAac = {&CLSID_AACParser,
                                 u"AAC Parser",
                                 u"AAC Dec",
                                 u"Failed to create AAC parser filter!  hr=0x%x\n",
                                 u"Failed to add AAC parser filter to graph!  hr=0x%x\n",
                                 u"Failed to create CoreAAC filter!  hr=0x%x\n",
                                 u"Failed to add CoreAAC filter to graph!  hr=0x%x\n"};
  // kAac and kMp4 differ only in the first filter and the texts, and both go through BuildGraph.
  return BuildGraph(kAac, path);
}

HRESULT CAudioGraph::BuildMp4Graph(LPCWSTR path) {
  static const FilterSet kMp4 = {&CLSID_MPEG4Splitter,
                                 u"MPEG 4 Splitter",
                                 u"MP4 Dec",
                                 u"Failed to create MPEG4Splitter filter!  hr=0x%x\n",
                                 u"Failed to add MPEG 4 Splitter filter to graph!  hr=0x%x\n",
                                 u"Failed to create MP4 AudioDecoder!  hr=0x%x\n",
                                 u"Failed to add MP4 AudioDecoder to graph!  hr=0x%x\n"};
  return BuildGraph(kMp4, path);
}

// Splitter or parser, the AAC decoder and the file reader, by class and name; the
// graph builder connects the reader's outputs through them.
HRESULT CAudioGraph::BuildGraph(const FilterSet& set, LPCWSTR path) {
  Lock lock(m_lock);
  IBaseFilter* first = nullptr;
  IBaseFilter* decoder = nullptr;
  IBaseFilter* reader = nullptr;
  IFileSourceFilter* fs = nullptr;
  // Each step runs only when the one before it succeeded, so hr ends holding the first failure, or
  // the result of RenderOutputPins.
  HRESULT hr = CreateFilter(*set.first, &first);
  if (FAILED(hr)) {
    Trace(set.createFirstFailed, hr);
  } else if (FAILED(hr = m_pGraph->AddFilter(first, set.firstName))) {
    Trace(set.addFirstFailed, hr);
  } else if (FAILED(hr = CreateFilter(CLSID_AACDecoder, &decoder))) {
    Trace(set.createDecoderFailed, hr);
  } else if (FAILED(hr = m_pGraph->AddFilter(decoder, set.decoderName))) {
    Trace(set.addDecoderFailed, hr);
  } else if (FAILED(hr = CreateFilter(CLSID_AsyncReader, &reader))) {
    Trace(u"Failed to create Async filter!  hr=0x%x\n", hr);
  } else if (FAILED(hr = m_pGraph->AddFilter(reader, u"Async Reader"))) {
    Trace(u"Failed to add Async reader filter to graph!  hr=0x%x\n", hr);
  } else if (FAILED(hr = reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&fs)))) {
    fs = nullptr;
    Trace(u"FAILED(0x%x) pReader->QueryInterface(IID_IFileSourceFilter, (void **) &pFS)\n", hr);
  } else {
    hr = fs->Load(path, nullptr);
    // IFileSourceFilter is needed only for Load, so it is released whether or not Load worked.
    SafeRelease(fs);
    if (FAILED(hr)) {
      Trace(u"FAILED(0x%x) pFS->Load(wFile, NULL)\n", hr);
    } else if (FAILED(hr = RenderOutputPins(m_pGraph, reader))) {
      Trace(u"FAILED(0x%x) RenderOutputPins(m_pGB, pReader)\n", hr);
    }
  }
  // The graph holds the filters it was given.
  SafeRelease(first);
  SafeRelease(decoder);
  SafeRelease(reader);
  return hr;
}

// ---- Control ----------------------------------------------------------------------------------

BOOL CAudioGraph::Run() {
  Lock lock(m_lock);
  if (!m_pControl) return FALSE;
  // When already running, the graph is left untouched. TogglePause resumes a paused graph through
  // here as well, so a resume also issues Stop before Run.
  if (m_nState == 2) return TRUE;
  HRESULT hr = m_pControl->Stop();
  if (FAILED(hr)) {
    Trace(u"\r\n*** Failed(%08lx) in S()!\r\n", hr);
    return FALSE;
  }
  hr = m_pControl->Run();
  if (FAILED(hr)) {
    Trace(u"\r\n*** Failed(%08lx) in Run()!\r\n", hr);
    return FALSE;
  }
  m_nState = 2;
  // Notification is set again on every start, because ReleaseGraph may have cleared it.
  if (m_pEvent) m_pEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hNotifyWnd), WM_AUDIOGRAPH_EVENT, 0);
  return TRUE;
}

BOOL CAudioGraph::Stop() {
  Lock lock(m_lock);
  if (!m_pControl || !m_pSeeking) return FALSE;
  // When already stopped this reports success at once and does not rewind.
  if (m_nState == 0) return TRUE;
  HRESULT hr = m_pControl->Stop();
  if (FAILED(hr)) {
    Trace(u"\r\n*** Failed(%08lx) in Stop()!\r\n", hr);
    return FALSE;
  }
  // m_nState becomes 0 as soon as the control stops, so a later failing step still leaves the
  // object marked stopped.
  m_nState = 0;
  OAFilterState state = State_Stopped;
  hr = m_pControl->GetState(500, &state);
  if (FAILED(hr)) {
    Trace(u"Failed to read graph state!  hr=0x%x\r\n", hr);
    return FALSE;
  }
  // The graph keeps its place when stopped; ours starts again from the beginning.
  LONGLONG start = 0;
  m_pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  // StopWhenReady pauses until the graph has cued data at the rewound position, then stops.
  hr = m_pControl->StopWhenReady();
  if (FAILED(hr)) {
    Trace(u"Failed in StopWhenReady!  hr=0x%x\r\n", hr);
    return FALSE;
  }
  // The position read here is discarded.
  ReadCurrentPosition();
  return TRUE;
}

HRESULT CAudioGraph::TogglePause() {
  Lock lock(m_lock);
  if (!m_pControl) return E_NOINTERFACE;
  if (m_nState == 1) {
    // A resume that fails must not read as success: Run's FALSE would be S_OK.
    if (!Run()) return E_FAIL;
    // Run already sets 2. TRUE is returned as the HRESULT 1, which SUCCEEDED counts as success.
    m_nState = 2;
    return TRUE;
  }
  if (m_nState == 2) {
    HRESULT hr = m_pControl->Pause();
    if (SUCCEEDED(hr)) {
      m_nState = 1;
      return hr;
    }
    Trace(u"\r\n*** Failed(%08lx) in Pause()!\r\n", hr);
    return hr;
  }
  // A stopped graph is left stopped, and the call reports S_OK.
  return 0;
}

int CAudioGraph::SetVolume(float level) {
  Lock lock(m_lock);
  // Returns 1 when there is no IBasicAudio and 0 once the volume is set; put_Volume's own result
  // is not checked.
  if (!m_pAudio) return 1;
  // Single precision, truncated: 1.0 is 0 (full), 0.67 is -3300, 0 is -10000 (silent).
  float volume = level * 10000.0f - 10000.0f;
  m_nVolume = static_cast<int>(volume);
  m_pAudio->put_Volume(m_nVolume);
  return 0;
}

// ---- Time and seeking -----------------------------------------------------------------------

LONGLONG CAudioGraph::GetDuration() {
  Lock lock(m_lock);
  // The result is in the graph's current time format and is also cached in m_llDuration; -1 means
  // it could not be read.
  if (!m_pSeeking || FAILED(m_pSeeking->GetDuration(&m_llDuration))) return -1;
  return m_llDuration;
}

LONGLONG CAudioGraph::GetPosition() {
  Lock lock(m_lock);
  if (!m_pSeeking || FAILED(m_pSeeking->GetCurrentPosition(&m_llPosition))) return -1;
  return m_llPosition;
}

LONGLONG CAudioGraph::ReadCurrentPosition() {
  Lock lock(m_lock);
  LONGLONG position = -1;
  // Unlike GetPosition, this leaves m_llPosition alone, and it also returns -1 when there is no
  // m_pSeeking.
  if (m_pSeeking && FAILED(m_pSeeking->GetCurrentPosition(&position))) position = -1;
  return position;
}

LONGLONG CAudioGraph::GetDurationInMediaTime() {
  Lock lock(m_lock);
  // Failures come back as the HRESULT widened to LONGLONG, which is negative, so callers tell them
  // from a duration by the sign.
  if (!m_pSeeking) return E_NOINTERFACE;
  if (m_pSeeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME) != S_OK) return E_NOINTERFACE;
  GUID previous = TIME_FORMAT_MEDIA_TIME;
  m_pSeeking->GetTimeFormat(&previous);
  m_pSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
  LONGLONG duration = 0;
  HRESULT hr = m_pSeeking->GetDuration(&duration);
  // The format in use before is restored, so later GetDuration and GetPosition calls keep their
  // units.
  if (previous != TIME_FORMAT_MEDIA_TIME) m_pSeeking->SetTimeFormat(&previous);
  return FAILED(hr) ? hr : duration;
}

void CAudioGraph::SeekFraction(float fraction) {
  Lock lock(m_lock);
  if (!m_pControl || !m_pSeeking) return;
  if (g_bSeekSaveState) {
    m_pControl->GetState(10, &g_nSeekSavedState);
    g_bSeekSaveState = FALSE;
    m_pControl->Pause();
  }
  // With a duration of 1,800,000,000 and a fraction of 0.25, target is 450,000,000, in the same
  // units as the duration.
  LONGLONG target = static_cast<LONGLONG>(static_cast<double>(GetDuration()) * fraction);
  m_pSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  // A graph that was stopped is stopped again, a running one runs again, and a paused one stays
  // paused. m_nState is not changed.
  if (g_nSeekSavedState == State_Stopped)
    m_pControl->Stop();
  else if (g_nSeekSavedState == State_Running)
    m_pControl->Run();
  g_bSeekSaveState = TRUE;
}

// ---- Events ---------------------------------------------------------------------------------

HRESULT CAudioGraph::HandleEvents(BOOL bLoop) {
  // Events are gathered while locked, and the messages are sent only after the lock is released,
  // in the order the events arrived.
  enum Note { kTrackFinished, kAborted };
  std::vector<Note> notes;
  HRESULT hr = 0;
  HWND notify;
  {
    Lock lock(m_lock);
    if (!m_pEvent) return 0;
    notify = m_hNotifyWnd;
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // A timeout of 0 drains the events already queued without waiting for more.
    while (m_pEvent->GetEvent(&code, &param1, &param2, 0) == S_OK) {
      if (code == EC_COMPLETE) {
        if (bLoop && m_pSeeking) {
          LONGLONG start = 0;
          // Looping rewinds to the start. If that fails, Stop and Run restart the graph, and Stop
          // rewinds on its way.
          if (FAILED(m_pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                              AM_SEEKING_NoPositioning))) {
            Stop();
            Run();
          }
        } else if (!bLoop) {
          notes.push_back(kTrackFinished);
        }
      } else if (code == EC_ERRORABORT) {
        notes.push_back(kAborted);
      }
      // Every event taken has to have its parameters freed. hr ends as the result of the last
      // free, or 0 when there were no events.
      hr = m_pEvent->FreeEventParams(code, param1, param2);
    }
  }
  // The windows are told with the graph unlocked: their handlers may call back in, and a
  // sent message must not wait on a thread that waits for this lock.
  for (Note note : notes) {
    if (note == kTrackFinished) {
      PostMessageW(notify, WM_TRACK_FINISHED, 0, 0);
      // The caption is refreshed only when there is a main window to send to, and SendMessageW
      // waits for its handler.
      if (HWND main = plat::mfc::SafeHwnd(GetAppMainWnd())) SendMessageW(main, WM_SET_CAPTION, 0, 0);
    } else {
      // An aborted graph asks the notify window to stop, through WM_COMMAND.
      PostMessageW(notify, WM_COMMAND, AUDIOGRAPH_STOP_COMMAND, 0);
    }
  }
  return hr;
}

void CAudioGraph::Trace(LPCWSTR format, ...) {
  WCHAR buffer[1024];
  va_list args;
  va_start(args, format);
  // At most 1023 characters are written. A message that fills the buffer may lack a terminator,
  // which the next line supplies.
  _vsnwprintf(buffer, 1023, format, args);
  va_end(args);
  buffer[1023] = 0;
  OutputDebugStringW(buffer);
}
