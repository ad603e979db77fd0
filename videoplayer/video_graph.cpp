#include "video_graph.h"

#include <vector>

#include "gps_port.h"
#include "kernel/time.h"

CVideoGraph::CVideoGraph(HWND hNotifyWnd) : CAudioGraph(hNotifyWnd) {
  InitializeCriticalSection(&m_graphLock);
  InitializeCriticalSection(&m_releaseLock);
  // The base made the graph already; a half-made one is dropped whole.
  if (!GetGraphBuilder()) ReleaseAll();
}

CVideoGraph::~CVideoGraph() {
  Stop();
  ReleaseAll();
  DeleteCriticalSection(&m_releaseLock);
  DeleteCriticalSection(&m_graphLock);
}

BOOL CVideoGraph::Initialize() {
  if (CAudioGraph::Initialize()) return TRUE;
  ReleaseAll();
  return FALSE;
}

BOOL CVideoGraph::Open(LPCWSTR path) {
  Lock lock(m_lock);
  ++m_nGeneration;
  m_szCurrentFile[0] = 0;
  RecreateGraph();
  if (!path || FAILED(Render(path))) return FALSE;
  // The frames are drawn into the player's window, which also gets the window's input.
  IVideoWindow* window = nullptr;
  if (SUCCEEDED(m_pGraph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)))) {
    window->put_Owner(reinterpret_cast<OAHWND>(m_hNotifyWnd));
    window->put_MessageDrain(reinterpret_cast<OAHWND>(m_hNotifyWnd));
    window->Release();
  }
  wcsncpy(m_szCurrentFile, path, MAX_PATH - 1);
  m_szCurrentFile[MAX_PATH - 1] = 0;
  return TRUE;
}

std::u16string CVideoGraph::GetCurrentFile() {
  Lock lock(m_lock);
  return m_szCurrentFile;
}

// ---- Rendering ------------------------------------------------------------------------------

BOOL CVideoGraph::IsAviFile(LPCWSTR lowerPath) { return wcsstr(lowerPath, u".avi") != nullptr; }
BOOL CVideoGraph::IsWmvFile(LPCWSTR lowerPath) { return wcsstr(lowerPath, u".wmv") != nullptr; }

HRESULT CVideoGraph::Render(LPCWSTR path) {
  if (!m_pGraph || !m_pEvent) return E_NOINTERFACE;
  // The name tests look anywhere in the path, folders included.
  WCHAR lower[MAX_PATH];
  wcsncpy(lower, path, MAX_PATH - 1);
  lower[MAX_PATH - 1] = 0;
  _wcslwr(lower);

  HRESULT hr;
  if (IsAviFile(lower) || IsWmvFile(lower)) {
    hr = IsAviFile(lower) ? BuildAviGraph(path) : RenderFile(path);
    if (FAILED(hr)) {
      Trace(u"*** Failed(%08lx) to Render AVI File(%s)!\r\n", hr, path);
      return hr;
    }
  } else if (FAILED(hr = m_pGraph->RenderFile(path, nullptr))) {
    Trace(u"*** Failed(%08lx) in RenderFile(%s)!\r\n", hr, path);
    return hr;
  }
  hr = m_pEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hNotifyWnd), WM_VIDEOGRAPH_EVENT, 0);
  if (FAILED(hr)) Trace(u"*** Failed(%08lx) in Send Message!\r\n", hr);
  return hr;
}

// The file reader feeds the AVI splitter by hand; the graph builder renders the
// splitter's streams.
HRESULT CVideoGraph::BuildAviGraph(LPCWSTR path) {
  IBaseFilter* splitter = nullptr;
  IBaseFilter* reader = nullptr;
  IFileSourceFilter* fs = nullptr;
  IPin* readerOut = nullptr;
  IPin* splitterIn = nullptr;
  HRESULT hr = CreateFilter(CLSID_AVISplitter, &splitter);
  if (FAILED(hr)) {
    Trace(u"FAILED(0x%x) CreateFilter(CLSID_AVISplitter, &pSplitter)\n", hr);
  } else if (FAILED(hr = m_pGraph->AddFilter(splitter, u"Splitter"))) {
    Trace(u"FAILED(0x%x) m_pGB->AddFilter(pSplitter, L\"Splitter\")\n", hr);
  } else if (FAILED(hr = CreateFilter(CLSID_AsyncReader, &reader))) {
    Trace(u"FAILED(0x%x) CreateFilter(CLSID_AsyncReader, &pReader)\n", hr);
  } else if (FAILED(hr = m_pGraph->AddFilter(reader, u"Async Reader"))) {
    Trace(u"FAILED(0x%x) m_pGB->AddFilter(pReader, L\"Async Reader\")\n", hr);
  } else if (FAILED(hr = reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&fs)))) {
    fs = nullptr;
    Trace(u"FAILED(0x%x) pReader->QueryInterface(IID_IFileSourceFilter, (void **) &pFS)\n", hr);
  } else if (FAILED(hr = fs->Load(path, nullptr))) {
    Trace(u"FAILED(0x%x) pFS->Load(wFile, NULL)\n", hr);
  } else if (!(readerOut = FindPin(reader, PINDIR_OUTPUT)) || !(splitterIn = FindPin(splitter, PINDIR_INPUT))) {
    hr = E_FAIL;
  } else if (FAILED(hr = readerOut->Connect(splitterIn, nullptr))) {
    Trace(u"FAILED(0x%x) pinReader->Connect(pinSplitter, NULL)\n", hr);
  } else {
    hr = RenderOutputPins(m_pGraph, splitter);
  }
  // The graph holds the filters it was given.
  SafeRelease(splitterIn);
  SafeRelease(readerOut);
  SafeRelease(fs);
  SafeRelease(reader);
  SafeRelease(splitter);
  return hr;
}

IPin* CVideoGraph::FindPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  IPin* found = nullptr;
  IPin* pin = nullptr;
  while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == direction)
      found = pin;  // the enumerator's reference becomes the caller's
    else
      pin->Release();
  }
  pins->Release();
  return found;
}

// ---- Control ----------------------------------------------------------------------------------

// While the GPS port holds playback back, it is asked to let go every 100 ms, for at
// most about 5 s. A port that is not open reads 0 and costs nothing.
void CVideoGraph::WaitForGpsPort() {
  const DWORD start = GetTickCount();
  while (GetTemperature() & GPS_STATUS_HOLD) {
    GpsPortCommandB8();
    if (GetTickCount() - start > kGpsWaitMs) break;
    Sleep(kGpsPollMs);
  }
}

BOOL CVideoGraph::Run() {
  Lock lock(m_lock);
  if (!m_pControl) return FALSE;
  if (m_nState == 2) return TRUE;
  WaitForGpsPort();
  HRESULT hr = m_pControl->Run();
  if (FAILED(hr)) {
    Trace(u"\r\n*** Failed(%08lx) in Run()!\r\n", hr);
    return FALSE;
  }
  m_nState = 2;
  if (m_pEvent) m_pEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hNotifyWnd), WM_VIDEOGRAPH_EVENT, 0);
  return TRUE;
}

HRESULT CVideoGraph::TogglePause() {
  Lock graphLock(m_graphLock);
  Lock lock(m_lock);
  if (!m_pControl) return E_NOINTERFACE;
  if (m_nState == 1) return Run() ? S_OK : E_FAIL;  // Run sets the running state
  HRESULT hr = m_pControl->Pause();
  // A stopped graph is paused in DirectShow only: the resume store seeks it before
  // running, and our own state stays stopped.
  if (m_nState == 0) return hr;
  if (SUCCEEDED(hr))
    m_nState = 1;
  else
    Trace(u"\r\n*** Failed(%08lx) in Pause()!\r\n", hr);
  return hr;
}

int CVideoGraph::ReleaseAll() {
  Lock graphLock(m_graphLock);
  Lock releaseLock(m_releaseLock);
  Lock lock(m_lock);
  ++m_nGeneration;
  m_szCurrentFile[0] = 0;
  ReleaseGraph();  // nulls every pointer, the event interface's included
  return 0;
}

void CVideoGraph::SeekTo(LONGLONG position) {
  Lock lock(m_lock);
  if (!m_pControl || !m_pSeeking) return;
  m_pSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

// ---- Events ---------------------------------------------------------------------------------

HRESULT CVideoGraph::DrainEvents(CPlaybackStatusSink* sink) {
  struct Event {
    LONG code;
    LONG_PTR param;
  };
  std::vector<Event> events;
  HRESULT hr = 0;
  unsigned generation;
  {
    Lock lock(m_lock);
    if (!m_pEvent || !sink) return 0;
    generation = m_nGeneration;
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    while (m_pEvent->GetEvent(&code, &param1, &param2, 0) == S_OK) {
      hr = m_pEvent->FreeEventParams(code, param1, param2);
      events.push_back({code, param1});
    }
  }
  // The sink is called with the graph unlocked: the end of a video closes the graph
  // from inside the handler.
  for (const Event& e : events) {
    {
      Lock lock(m_lock);
      if (m_nGeneration != generation) break;
    }
    sink->OnStatus(e.code, e.param);
  }
  return hr;
}
