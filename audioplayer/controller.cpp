// CPlayerController: start-up, the playback commands, the current song's display, the
// end of a track and the media libraries. The tick, Next/Prev and keys are in
// controller_tick.cpp, the watch and power threads in controller_threads.cpp.
#include "controller.h"

#include <new>
#include <vector>

#include "media_database.h"
#include "orb_resource.h"
#include "skin_controls.h"
#include "track_info.h"

namespace {

const WCHAR kSinkClass[] = u"ORBControllerSink";
// A tag may claim any picture size; nothing larger than this is read into memory.
constexpr int kMaxPictureBytes = 8 * 1024 * 1024;

// Leading and trailing white space off a copy of `text`.
CString Trimmed(LPCWSTR text) {
  CString s(text ? text : u"");
  s.Trim();
  return s;
}

LRESULT CALLBACK SinkProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* controller = reinterpret_cast<CPlayerController*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (controller) return controller->OnSinkMessage(message, wParam, lParam);
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

CPlayerController::CPlayerController() {
  wcscpy(m_szRoots[0], u"\\DataStorage");
  wcscpy(m_szRoots[1], u"\\SDMMC");
}

CPlayerController::~CPlayerController() {
  Shutdown();
  for (UINT i = 0; i < kStorageCount; ++i) {
    delete m_pDatabases[i];
    m_pDatabases[i] = nullptr;
    delete m_pPrepared[i];
    m_pPrepared[i] = nullptr;
  }
  delete m_pGraph;
  m_pGraph = nullptr;
}

BOOL CPlayerController::CreateSink() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = SinkProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kSinkClass;
  ::RegisterClassW(&wc);  // a second controller finds the class already there
  m_hSink = ::CreateWindowExW(0, kSinkClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  if (!m_hSink) return FALSE;
  ::SetWindowLongPtrW(m_hSink, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return TRUE;
}

BOOL CPlayerController::Init(IPlayerWindow* window, IPlayerDisplay* display, HWND mainWindow) {
  m_pObservers[0] = window;
  m_pDisplay = display;
  m_hMain = mainWindow;
  if (!window) return FALSE;

  if (CSkinLabel* labels = window->GetSongLabels())
    for (int i = 0; i < 3; ++i) labels[i].EnablePaging(TRUE);

  // The other threads hand their window work to this thread through it.
  if (!CreateSink()) return FALSE;

  if (!StartPowerWatch()) return FALSE;

  m_pGraph = new (std::nothrow) CAudioGraph(m_hMain);
  if (!m_pGraph) {
    ::MessageBoxW(m_hMain, u"Memory allocation failed.", AfxGetAppName(), MB_OK);
    return FALSE;
  }
  if (!m_pGraph->GetGraphBuilder()) {
    ::MessageBoxW(m_hMain, u"Initialize DirectShow Failed", AfxGetAppName(), MB_OK);
    delete m_pGraph;
    m_pGraph = nullptr;
    return FALSE;
  }

  m_hStopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_hWatchThread = m_hStopEvent ? ::CreateThread(nullptr, 0, StorageWatchThreadProc, this, 0, nullptr) : nullptr;
  if (!m_hWatchThread) {
    StopThreads();
    ::MessageBoxW(m_hMain, u"CreateThread failed.", AfxGetAppName(), MB_OK);
    return FALSE;
  }

  if (m_hMain) ::SetTimer(m_hMain, kTickTimerId, 100, nullptr);
  SetTickPeriod(1, 50000);
  m_nTick = 0;
  if (m_hMain) ::RegisterHotKey(m_hMain, kHotKeyId, 0, kHotKeyId);
  return TRUE;
}

void CPlayerController::Shutdown() {
  CancelDelayedPlay();
  if (m_hWatchThread) {
    ::SetEvent(m_hStopEvent);
    if (::WaitForSingleObject(m_hWatchThread, 200) != WAIT_OBJECT_0) {
      // Blocked in a send to this thread, or deep in a scan: it is asked to end and
      // unwinds at its next wait. Nothing it uses may go before it has.
      ::TerminateThread(m_hWatchThread, 0);
      ::WaitForSingleObject(m_hWatchThread, INFINITE);
    }
  }
  StopThreads();
  if (m_hSink) {
    ::SetWindowLongPtrW(m_hSink, GWLP_USERDATA, 0);
    ::DestroyWindow(m_hSink);
    m_hSink = nullptr;
  }
}

int CPlayerController::GraphState() { return m_pGraph ? m_pGraph->GetState() : 0; }

void CPlayerController::ReadOrbVolume() {
  static const int kPercent[7] = {67, 17, 33, 50, 67, 83, 100};
  int percent = 67;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\SORELL", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD type = 0, level = 0, size = sizeof(level);
    if (::RegQueryValueExW(key, u"ORBVol", nullptr, &type, reinterpret_cast<BYTE*>(&level), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && level >= 1 && level <= 6)
      percent = kPercent[level];
    ::RegCloseKey(key);
  }
  m_pGraph->SetVolume(static_cast<float>(percent) * 0.01f);
}

void CPlayerController::Play() {
  if (!m_pGraph || !m_pQueue || !m_pDisplay || !m_pQueue->CurrentPath() || !m_bIdle) return;
  m_bIdle = FALSE;
  const int before = GraphState();

  if (before == 0) {
    const int start = m_pQueue->CurrentIndex();
    for (;;) {
      LPCWSTR current = m_pQueue->CurrentPath();
      // The queue's path buffer changes with the next request: keep a copy.
      CString opened(current ? current : u"");
      if (!current || !m_pGraph->Open(opened)) {
        LPCWSTR next = current ? m_pQueue->NextPath() : nullptr;
        if (!next || m_pQueue->CurrentIndex() == start) {
          // Nothing in the queue opens: stop rather than go round again.
          ShowCurrentSong();
          Stop(FALSE);
          m_bIdle = TRUE;
          return;
        }
        ShowCurrentSong();
        continue;
      }
      LPCWSTR now = m_pQueue->CurrentPath();
      if (now && _wcsicmp(now, opened) != 0 && m_pQueue->CurrentIndex() != start) continue;
      break;
    }
    if (!m_pGraph->Run()) {
      // Try the next entry, as a press of Next would.
      if (m_hMain) ::PostMessageW(m_hMain, WM_COMMAND, IDC_NEXT, 0);
      m_bIdle = TRUE;
      return;
    }
    if (m_nState == 1)
      m_pGraph->TogglePause();  // paused by the user: the new track waits, loaded
    else
      m_nState = 2;
    m_pDisplay->SetDuration(m_pGraph->GetDurationInMediaTime());
    ReadOrbVolume();
    if (m_pDisplay->SetPositionPos(0)) m_pDisplay->SetTime(0);
    SetTickPeriod(0, 500);
  } else if (before == 1) {
    m_pDisplay->SetDuration(m_pGraph->GetDurationInMediaTime());
    SetTickPeriod(0, 500);
    m_pGraph->Run();
    m_nState = 2;
  }

  const BOOL running = GraphState() == 2;
  for (IPlayerWindow* observer : m_pObservers) {
    if (!observer) continue;
    if (running)
      observer->ShowPlayingControls(before);
    else
      observer->ShowPausedControls();
  }
  m_bIdle = TRUE;
  if (m_hMain) ::SendMessageW(m_hMain, WM_SET_CAPTION, reinterpret_cast<WPARAM>(g_szNowPlaying), 1);
}

void CPlayerController::TogglePause() {
  if (m_pGraph && m_pGraph->TogglePause() >= 0)
    for (IPlayerWindow* observer : m_pObservers)
      if (observer) observer->ShowPausedControls();
  m_nState = 1;
  if (m_pDisplay && m_hMain) ::SendMessageW(m_hMain, WM_SET_CAPTION, 0, 0);
}

void CPlayerController::Stop(BOOL reset) {
  // A Next or Prev pressed just before would otherwise start its song after the stop.
  CancelDelayedPlay();
  SetTickPeriod(0, 0);
  if (m_pGraph && m_pGraph->Stop())
    for (IPlayerWindow* observer : m_pObservers)
      if (observer) observer->ShowStoppedControls();
  if (m_hMain) ::SetTimer(m_hMain, kTickTimerId, 100, nullptr);
  if (reset && m_pDisplay && m_pQueue) {
    UINT repeat = 0, shuffle = 0;
    m_pDisplay->GetRepeatShuffle(&repeat, &shuffle);
    if (!shuffle) m_pQueue->Select(0);
  }
  m_nState = 0;
}

void CPlayerController::PlayCurrent() {
  if (!m_pQueue || !m_pDisplay) return;
  if (m_pGraph) m_pGraph->Stop();
  ShowCurrentSong();
  Play();
}

void CPlayerController::ShowCurrentSong() {
  if (!m_pQueue || !m_pDisplay) return;
  LPCWSTR current = m_pQueue->CurrentPath();
  if (!current) return;
  CString path(current);
  CTrackInfo track;
  track.Open(path);

  BOOL shown = FALSE;
  DWORD type = TAG_PICTURE_NONE;
  int size = 0;
  if (track.PictureInfo(&type, &size) && size > 0 && size <= kMaxPictureBytes &&
      (type == TAG_PICTURE_JPEG || type == TAG_PICTURE_PNG)) {
    std::vector<BYTE> buffer;
    try {
      buffer.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      buffer.clear();
    }
    CDibImage* cover = m_pDisplay->GetCoverDib();
    if (cover && !buffer.empty() && track.ReadPicture(buffer.data())) {
      BOOL decoded = type == TAG_PICTURE_JPEG ? cover->LoadJpegFromMemory(buffer.data(), size, 120)
                                              : cover->LoadPngFromMemory(buffer.data(), size);
      if (decoded) {
        m_pDisplay->RedrawCover();
        shown = TRUE;
      }
    }
  }
  if (!shown) m_pDisplay->SetCoverPicture(nullptr);

  LPCWSTR title = track.Title();
  wcsncpy(g_szNowPlaying, title ? title : u"", NOW_PLAYING_CHARS - 1);
  g_szNowPlaying[NOW_PLAYING_CHARS - 1] = 0;
  ShowSongTexts(title, track.Artist(), track.Album());
  track.Close();
}

void CPlayerController::ShowSongTexts(LPCWSTR title, LPCWSTR artist, LPCWSTR album) {
  if (!m_pObservers[0]) return;
  CSkinLabel* labels = m_pObservers[0]->GetSongLabels();
  if (!labels) return;
  LPCWSTR texts[3] = {title, artist, album};
  for (int i = 0; i < 3; ++i)
    if (labels[i].GetSafeHwnd()) labels[i].SetText(Trimmed(texts[i]));
}

void CPlayerController::OnMtpStarted() {
  // A pending delayed start would play from a queue that is about to be emptied.
  CancelDelayedPlay();
  if (m_pGraph) Stop(FALSE);
  if (m_pQueue) m_pQueue->Clear();
  if (m_pDisplay) m_pDisplay->ResetSongInfo();
}

void CPlayerController::Minimize() {
  if (m_hMain) ::ShowWindow(m_hMain, SW_MINIMIZE);
}

void CPlayerController::NotifyVolume(int percent) {
  for (IPlayerWindow* observer : m_pObservers)
    if (observer) observer->OnVolumeChanged(percent);
}

void CPlayerController::SetVolumePercent(int percent) {
  // Other programs send this value: keep it a percentage.
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (m_pGraph) m_pGraph->SetVolume(static_cast<float>(percent) * 0.01f);
  NotifyVolume(percent);
}

LRESULT CPlayerController::OnGraphEvent(BOOL loop) {
  if (m_pGraph) m_pGraph->HandleEvents(loop);
  return 0;
}

void CPlayerController::OnTrackFinished() {
  if (!m_pQueue || !m_pDisplay) return;
  UINT repeat = 0, shuffle = 0;
  m_pDisplay->GetRepeatShuffle(&repeat, &shuffle);
  m_pQueue->SetModes(repeat, shuffle);
  if (m_pQueue->NextPath()) {
    PlayCurrent();
    m_pDisplay->SyncBrowserSelection();
  } else {
    Stop(FALSE);
    m_pQueue->Select(0);
    ShowCurrentSong();
    m_pDisplay->SyncBrowserSelection();
  }
}

BOOL CPlayerController::OnHotKey(UINT hotKeyId) {
  if (hotKeyId == kHotKeyId) {
    if (m_hMain) ::SetForegroundWindow(m_hMain);
    return TRUE;
  }
  return m_pDisplay ? m_pDisplay->IsMtpScreenVisible() : FALSE;
}

BOOL CPlayerController::IsObserverForeground(int index) {
  if (index < 0 || index > 1 || !m_pObservers[index]) return FALSE;
  return m_pObservers[index]->IsForeground();
}

void CPlayerController::SetTitleText(LPCWSTR text) {
  if (m_pDisplay) m_pDisplay->SetTitleText(text);
}

void CPlayerController::DeleteDatabase(UINT storage) {
  if (storage >= kStorageCount) return;
  CMediaDatabase* library = m_pDatabases[storage];
  // The queue reads its rows from the library: it goes first.
  if (library && m_pQueue && m_pQueue->GetDatabase() == library) OnMtpStarted();
  delete library;
  m_pDatabases[storage] = nullptr;
}

void CPlayerController::CreateDatabase(UINT storage) {
  if (storage >= kStorageCount) return;
  // One left in place would be lost (and the queue may read from it).
  if (m_pDatabases[storage]) DeleteDatabase(storage);
  if (m_pPrepared[storage]) {
    // Scanned by the watch thread for this rebuild.
    m_pDatabases[storage] = m_pPrepared[storage];
    m_pPrepared[storage] = nullptr;
    return;
  }
  m_pDatabases[storage] = new (std::nothrow) CMediaDatabase(m_szRoots[storage]);
}

UINT CPlayerController::GetStorageIndex(int delta) {
  UINT index = static_cast<UINT>(static_cast<int>(m_nStorage) + delta);
  return index < kStorageCount ? index : 0;
}

CMediaDatabase* CPlayerController::GetDatabase() { return m_pDatabases[m_nStorage]; }

// ---- The message-only window ------------------------------------------------------------

LRESULT CPlayerController::CallOnUiThread(SinkCall call, LPARAM arg) {
  return m_hSink ? ::SendMessageW(m_hSink, WM_CONTROLLER_CALL, call, arg) : 0;
}

void CPlayerController::PostToUiThread(SinkCall call, LPARAM arg) {
  if (m_hSink) ::PostMessageW(m_hSink, WM_CONTROLLER_CALL, call, arg);
}

LRESULT CPlayerController::OnSinkMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kDelayedPlayTimer) {
    // The last Next or Prev press was a second ago: play what it chose, once.
    CancelDelayedPlay();
    Play();
    return 0;
  }
  if (message != WM_CONTROLLER_CALL) return ::DefWindowProcW(m_hSink, message, wParam, lParam);
  switch (wParam) {
    case CALL_STOP:
      Stop(FALSE);
      return 1;
    case CALL_MTP_STARTED:
      OnMtpStarted();
      return 1;
    case CALL_RELEASE_STORAGE: {
      UINT storage = static_cast<UINT>(lParam);
      if (storage < kStorageCount && m_pDatabases[storage] && m_pQueue &&
          m_pQueue->GetDatabase() == m_pDatabases[storage])
        OnMtpStarted();
      return 1;
    }
    case CALL_STORAGE_CHANGED: {
      int action = LOWORD(lParam);
      UINT storage = HIWORD(lParam);
      if (storage >= kStorageCount) return 0;
      if (m_pDisplay) m_pDisplay->OnStorageChanged(action, storage);
      // Nobody took the scanned library (no browser): it is not kept.
      delete m_pPrepared[storage];
      m_pPrepared[storage] = nullptr;
      return 1;
    }
    case CALL_POWER:
      HandlePowerMessage(static_cast<DWORD>(lParam));
      return 1;
    default:
      return 0;
  }
}
