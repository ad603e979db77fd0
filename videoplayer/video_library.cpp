/*
 * Keeps one list of video files per storage volume and drives the browser's list view, title and
 * page buttons from them. The storage watcher's thread scans a volume that came or went into a
 * list of its own. Deliver applies that result at once on the user-interface thread; from any
 * other thread it queues it under m_lock and posts WM_WATCHER_REPORT, and DeliverReports drains
 * the queue later. Apply swaps the scanned contents into the live list, moves the current volume
 * and refreshes the view. m_current and m_pending are shared with watcher threads behind m_lock;
 * m_pStorage is read from those threads without the lock.
 */
#include "video_library.h"

#include <string>

#include "dux_app.h"
#include "dux_messages.h"
#include "dux_pages.h"
#include "framework/skin_package.h"
#include "skin_controls_ex.h"

namespace {

// A joined path must be shorter than this. For example, "\SDMMC" (6) plus "\" plus a 254-character
// name makes 261, which is rejected.
const size_t kPathChars = MAX_PATH;

// Skips the "." and ".." entries the find calls return, so the recursive scan never re-enters the
// same folder or its parent.
bool IsDots(const WCHAR* name) {
  const CString text(name);
  return text.CompareNoCase(u".") == 0 || text.CompareNoCase(u"..") == 0;
}

// folder + "\" + name, or false when it does not fit a path buffer.
bool JoinPath(const std::u16string& folder, const WCHAR* name, std::u16string& out) {
  // out is built even when it is too long, so callers must not use it after a false return.
  out = folder + u"\\" + name;
  return out.size() < kPathChars;
}

// Takes the line by value so the appended CRLF never reaches the caller's string.
void Trace(CString line) {
  line += u"\r\n";
  ::OutputDebugStringW(line.GetString());
}

const char16_t* const kTitles[] = {u"NoMediaLoaded", u"MyVideos", u"NoVideos"};

}  // namespace

void ShowBrowserTitle(const BrowserControls& browser) {
  // A missing label, or a state outside 0..2, leaves the label as it is. kTitles has only three
  // entries.
  if (!browser.title || browser.titleState < 0 || browser.titleState > 2) return;
  browser.title->SetText(GetSkinString(kTitles[browser.titleState]));
}

// ---- One volume's list ---------------------------------------------------------------------------

// The path handed to "browser_playlist" stays valid for the whole event: the event runs
// at once on this thread, and lists change only on this thread.
void CVideoFileList::OnItemChosen(int index) {
  // Ignored until the list is attached to a view, and for rows outside the path array.
  if (!GetView() || index < 0 || index >= m_saPaths.GetSize()) return;
  PostEvent(u"browser_playlist", reinterpret_cast<EventArg>(m_saPaths[index].GetString()));
}

int CVideoFileList::GetCount() { return static_cast<int>(m_saNames.GetSize()); }

CString CVideoFileList::GetItem(int index) {
  return index >= 0 && index < m_saNames.GetSize() ? m_saNames[index] : CString();
}

CString CVideoFileList::GetPath(int index) {
  return index >= 0 && index < m_saPaths.GetSize() ? m_saPaths[index] : CString();
}

void CVideoFileList::RemoveAll() {
  m_saNames.RemoveAll();
  m_saPaths.RemoveAll();
}

// The name is the text after the last backslash. A path without one, such as "Clip.avi", gets an
// empty name. SetAtGrow past the end pads both arrays with empty rows, which keeps them the same
// length.
int AddVideoFile(CVideoFileList& list, int row, const CString& path) {
  const std::u16string text(path.GetString());
  const size_t slash = text.rfind(u'\\');
  const CString name(slash == std::u16string::npos ? u"" : text.substr(slash + 1).c_str());
  list.m_saPaths.SetAtGrow(row, path);
  list.m_saNames.SetAtGrow(row, name);
  return row;
}

// The extension runs from the last dot, so "clip.wmv.txt" is rejected. A name with no dot, or a
// null name, is never a video.
bool IsVideoFileName(LPCWSTR name) {
  const std::u16string text(name ? name : u"");
  const size_t dot = text.rfind(u'.');
  if (dot == std::u16string::npos) return false;
  const CString extension(text.substr(dot).c_str());
  return extension.CompareNoCase(u".avi") == 0 || extension.CompareNoCase(u".wmv") == 0;
}

void ScanVideoFolder(LPCWSTR folder, CVideoFileList& list, HANDLE stop) {
  const std::u16string base(folder ? folder : u"");
  std::u16string pattern;
  // If even the search pattern would not fit a path buffer, nothing is scanned.
  if (!JoinPath(base, u"*.*", pattern)) return;
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    // The stop event is polled before each entry, so a signalled stop leaves the list partly
    // filled.
    if (stop && ::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) break;
    if (IsDots(data.cFileName)) continue;
    std::u16string path;
    if (!JoinPath(base, data.cFileName, path)) continue;
    // Directories are tested first, so a folder named "x.avi" is descended into but never listed.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ScanVideoFolder(path.c_str(), list, stop);
    else if (IsVideoFileName(data.cFileName))
      AddVideoFile(list, list.GetCount(), CString(path.c_str()));
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
}

// ---- The volumes ---------------------------------------------------------------------------------

CVideoLibrary::CVideoLibrary(BrowserControls& browser) : m_browser(browser), m_uiThread(::GetCurrentThreadId()) {}

CVideoLibrary::~CVideoLibrary() { Shutdown(); }

void CVideoLibrary::SetNotifyWindow(HWND window) {
  m_hNotify = window;
  m_uiThread = ::GetCurrentThreadId();
}

// Clears the atomic pointer before freeing the watcher, so WatchedPath returns empty rather than
// reach a freed watcher. Queued reports are dropped before the lists they would touch are freed.
void CVideoLibrary::Shutdown() {
  m_pStorage = nullptr;
  m_storage.reset();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_pending.clear();
  }
  m_volumes.clear();
}

void CVideoLibrary::ForgetView() {
  for (auto& volume : m_volumes) volume.second->ForgetView();
  m_browser.videoList = nullptr;
}

bool CVideoLibrary::OnUiThread() const { return ::GetCurrentThreadId() == m_uiThread; }

CVideoFileList* CVideoLibrary::FindList(LPCWSTR volume) {
  auto it = m_volumes.find(volume ? volume : u"");
  return it == m_volumes.end() ? nullptr : it->second.get();
}

CString CVideoLibrary::CurrentVolume() const {
  // Locked because watcher threads read the current volume in OnRaise while the user-interface
  // thread may change it.
  std::lock_guard<std::mutex> hold(m_lock);
  return m_current;
}

bool CVideoLibrary::CurrentIs(LPCWSTR volume) const { return CurrentVolume().Compare(volume) == 0; }

void CVideoLibrary::SetCurrent(const CString& volume) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_current = volume;
}

void CVideoLibrary::AddVolume(LPCWSTR volume) {
  // The calling thread becomes the one on which reports are applied directly.
  m_uiThread = ::GetCurrentThreadId();
  auto list = std::make_unique<CVideoFileList>();
  list->Attach(m_browser.videoList);
  m_volumes[volume] = std::move(list);
  // The watcher is created on the first volume, with the stop event as it is now. SetStopEvent
  // must therefore come before the first AddVolume.
  if (!m_storage) {
    m_storage = std::make_unique<CStorageWatcher>(m_hStop, this);
    m_pStorage = m_storage.get();
  }
  // The slot the path will take. Its report code is WATCH_VOLUME_FIRST plus this index.
  const int index = m_storage->GetPathCount();
  // A volume that is absent stays watched but is neither made current nor scanned now.
  if (!m_storage->AddPath(volume)) return;
  SetCurrent(volume);
  // Runs on this thread, so Deliver sees the user-interface thread and applies the scan at once.
  OnRaise(WATCH_VOLUME_FIRST + index);
}

CString CVideoLibrary::WatchedPath(DWORD code) const {
  CStorageWatcher* storage = m_pStorage;
  // Turns a report code back into a slot. No watcher, or a slot out of range, gives an empty path.
  return storage ? storage->GetPath(static_cast<int>(code - WATCH_VOLUME_FIRST)) : CString();
}

// ---- The sink: the slow part here, the rest on the user-interface thread -------------------------

void CVideoLibrary::OnRaise(DWORD code) {
  Report report{true, code, nullptr};
  if (code >= WATCH_VOLUME_FIRST) {
    const CString path = WatchedPath(code);
    if (path.IsEmpty()) return;
    // The mtp page serves as the busy screen while the volume is read.
    if (CurrentIs(VOLUME_NAND)) PostEvent(u"ShowMTP");
    if (m_pPlayback && m_pPlayback->IsPlaying()) PostEvent(u"control_back_async");
    report.found = std::make_unique<CVideoFileList>();
    // Scans on the calling thread into a private list, so the lists the view reads stay untouched
    // until Apply.
    ScanVideoFolder(path, *report.found, m_hStop);
  }
  Deliver(std::move(report));
}

void CVideoLibrary::OnClear(DWORD code) {
  Report report{false, code, nullptr};
  if (code >= WATCH_VOLUME_FIRST) {
    const CString path = WatchedPath(code);
    if (path.IsEmpty()) return;
    report.found = std::make_unique<CVideoFileList>();
    // A volume that has gone usually scans to nothing, so the replacement empties its list.
    ScanVideoFolder(path, *report.found, m_hStop);
  }
  Deliver(std::move(report));
}

void CVideoLibrary::Deliver(Report report) {
  if (OnUiThread()) {
    Apply(report);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_pending.push_back(std::move(report));
  }
  // One message per queued report. With no notify window, reports wait for an explicit
  // DeliverReports.
  if (m_hNotify) ::PostMessageW(m_hNotify, WM_WATCHER_REPORT, 0, 0);
}

void CVideoLibrary::DeliverReports() {
  // Each report is applied outside the lock, because Apply takes m_lock again through CurrentIs
  // and SetCurrent, and std::mutex is not recursive.
  for (;;) {
    Report report;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (m_pending.empty()) return;
      report = std::move(m_pending.front());
      m_pending.pop_front();
    }
    Apply(report);
  }
}

size_t CVideoLibrary::PendingReports() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_pending.size();
}

void CVideoLibrary::Apply(Report& report) {
  if (report.code >= WATCH_VOLUME_FIRST) {
    const CString path = WatchedPath(report.code);
    if (path.IsEmpty() || !report.found) return;
    if (report.raise)
      ApplyVolumeRaise(path, *report.found);
    else
      ApplyVolumeClear(path, *report.found);
    return;
  }
  if (report.raise && report.code == WATCH_POWER_STATUS) UpdateBatteryIcon(m_browser.battery);
  if (!report.raise && report.code == WATCH_MTP) PostEvent(u"RefreshFiles");
  // Pausing at AC removal is window work too, so it runs here rather than on the
  // power watcher's thread.
  if (!report.raise && report.code == WATCH_AC_POWER && m_pPlayback && m_pPlayback->IsRunning()) PostEvent(u"play");
}

// What a scan found is the whole volume: it takes the list's place. The list may hold
// the volume already, as the rescan at MTP's end reads a card that went in meanwhile.
void CVideoLibrary::ReplaceList(const CString& path, CVideoFileList& found) {
  CVideoFileList* list = FindList(path);
  if (!list) return;
  list->RemoveAll();
  // Only the paths are copied, and names are derived again through AddVideoFile.
  for (int i = 0; i < found.GetCount(); ++i) AddVideoFile(*list, list->GetCount(), found.GetPath(i));
}

void CVideoLibrary::ApplyVolumeRaise(const CString& path, CVideoFileList& found) {
  ReplaceList(path, found);
  // Pairs with the ShowMTP posted in OnRaise. Any volume raised while the internal store is
  // current takes its place.
  if (CurrentIs(VOLUME_NAND)) {
    PostEvent(u"HideMTP");
    // A card inserted while the internal store is shown becomes current.
    SetCurrent(path);
  }
  if (CurrentIs(path)) ShowCurrentList();
}

void CVideoLibrary::ApplyVolumeClear(const CString& path, CVideoFileList& found) {
  ReplaceList(path, found);
  SetTitle(0);
  // Only the card falls back to the internal store; another current volume stays.
  if (CurrentIs(VOLUME_SDMMC)) SetCurrent(VOLUME_NAND);
  RefreshView(CurrentVolume());
  UpdatePageButtons();
  if (m_pPlayback) m_pPlayback->LeaveIfPlayingFrom(path);
}

// ---- The browser ---------------------------------------------------------------------------------

// Each list shown and each title is traced: what the browser shows, in words.
void CVideoLibrary::RefreshView(const CString& volume) {
  CVideoFileList* list = FindList(volume);
  if (!list) return;
  list->Refresh();
  CString trace = CString(u"DUX: ") + volume + u" listed:";
  for (int i = 0; i < list->GetCount(); ++i) trace += CString(u" ") + list->GetItem(i);
  Trace(trace);
}

void CVideoLibrary::ShowCurrentList() {
  RefreshView(CurrentVolume());
  CGenericLstView* view = m_browser.videoList;
  if (view && view->m_hWnd) view->SetFocus();
  // The internal store always shows title 0. Other volumes show 1 when the view has rows, else 2.
  if (CurrentIs(VOLUME_NAND))
    SetTitle(0);
  else
    SetTitle(view && view->GetItemCount() > 0 ? 1 : 2);
  UpdatePageButtons();
}

void CVideoLibrary::SetTitle(int state) {
  m_browser.titleState = state;
  // Callers pass 0, 1 or 2, since kTitles is indexed here before ShowBrowserTitle checks the
  // range.
  Trace(CString(u"DUX: title ") + kTitles[state]);
  ShowBrowserTitle(m_browser);
}

void CVideoLibrary::UpdatePageButtons() {
  CGenericLstView* view = m_browser.videoList;
  // Paging is enabled only when there are more rows than the view shows at once.
  const BOOL more = view && view->GetItemCount() > view->GetVisibleRows();
  for (CSkinButtonEx* button : {m_browser.pageUp, m_browser.pageDown})
    if (button && button->m_hWnd) button->EnableWindow(more);
}

// ---- The router's actions ------------------------------------------------------------------------

void CVideoLibrary::RescanAllVolumes(DWORD, EventArg) {
  CStorageWatcher* storage = m_pStorage;
  if (!storage) return;
  for (int i = 0; i < storage->GetPathCount(); ++i) {
    const CString path = storage->GetPath(i);
    CVideoFileList* list = FindList(path);
    if (!list) continue;
    list->RemoveAll();
    // Scans synchronously on the router's thread after emptying the list, so the list is refilled
    // rather than appended to.
    ScanVideoFolder(path, *list, m_hStop);
    Trace(CString(u"DUX: ") + path + u" rescanned");
    if (CurrentIs(path)) RefreshView(path);
  }
}

void CVideoLibrary::SwitchVolume(DWORD, EventArg) {
  if (m_volumes.empty()) return;
  // m_volumes is ordered by key, so this steps to the next volume and wraps around. With
  // "\DataStorage" and "\SDMMC", it alternates. A current volume that is not found starts at the
  // first key.
  auto it = m_volumes.find(CurrentVolume().GetString());
  if (it != m_volumes.end()) ++it;
  if (it == m_volumes.end()) it = m_volumes.begin();
  SetCurrent(it->first.c_str());
  RefreshView(it->first.c_str());
}

void CVideoLibrary::RefreshFileList(DWORD, EventArg) {
  CGenericLstView* view = m_browser.videoList;
  // Focuses the view only when it has rows.
  if (view && view->m_hWnd && view->GetItemCount() != 0) view->SetFocus();
}
