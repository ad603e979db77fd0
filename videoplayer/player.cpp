#include "player.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "dux_app.h"
#include "dux_messages.h"
#include "dux_pages.h"
#include "framework/skin_package.h"
#include "gdi/screen.h"
#include "skin_controls_ex.h"
#include "skin_page.h"
#include "video_graph.h"

namespace {

const UINT kPlayerId = 0xFFFF;
const DWORD kPauseSettleMs = 100;  // the pause reaches the screen before the screen is saved
const DWORD kRestoreSettleMs = 50;
const UINT kDelayMs = 200;  // from the first frame until a tap may pause the video
const UINT kDelayResolutionMs = 5;
const LONGLONG kKeyStep = 150000000;  // 15 s in 100 ns units
const double kVolumeStep = 0.1;
const int kLoadingStep = 40;  // the loading bar: 80 while loading, 40 while resuming

// The graph's events and the player's own codes.
const LONG kStatusComplete = 1;     // EC_COMPLETE
const LONG kStatusUserAbort = 2;    // EC_USERABORT, and a file that did not open
const LONG kStatusErrorAbort = 3;   // EC_ERRORABORT
const LONG kStatusFrameReady = 73;  // EC_VIDEOFRAMEREADY
const LONG kStatusOpening = CResumeStore::kStatusOpening;

// The media keys of the device beside the arrows.
const EventArg kKeyNextTrack = 176, kKeyPrevTrack = 177, kKeyStop = 178, kKeyPlayPause = 179;

enum GraphState { kStopped = 0, kPaused = 1, kRunning = 2 };

void Trace(CString line) {
  line += u"\r\n";
  ::OutputDebugStringW(line.GetString());
}

template <class Control>
bool HasWindow(Control* control) {
  return control && ::IsWindow(control->m_hWnd);
}

// The device's display memory: here the screen surface every window paints into, which
// the video is drawn into as well.
struct FrameBufferView {
  std::uint16_t* pixels = nullptr;
  size_t count = 0;
};

FrameBufferView ScreenView() {
  plat::gdi::Screen& screen = plat::gdi::Screen::Current();
  FrameBufferView view;
  view.pixels = screen.pixels();
  if (view.pixels) view.count = static_cast<size_t>(screen.width()) * static_cast<size_t>(screen.height());
  return view;
}

// Milliseconds of a 100 ns time, exactly: multiplying by 0.0001, in float or double,
// reads an hour as 00:59:59. Outside 0..INT_MAX it is held at the nearer end.
long long Milliseconds(LONGLONG time) {
  if (time <= 0) return 0;
  return std::min<LONGLONG>(time / 10000, INT_MAX);
}

}  // namespace

BEGIN_MESSAGE_MAP(CPlayer, CWnd)
  ON_MESSAGE(WM_VIDEOGRAPH_EVENT, &CPlayer::OnGraphEvent)
END_MESSAGE_MAP()

CPlayer::CPlayer(PlaybackControls& controls) : m_controls(controls), m_resume([this] { return ResumeWanted(); }) {
  m_hScreenSaved = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_hSync = ::CreateEventW(nullptr, FALSE, FALSE, u"_APP_SYNC_EVENT_NAME_");
  // Without room for the backup the player still plays; the paused picture is then
  // not brought back when the play page repaints.
  const FrameBufferView view = ScreenView();
  try {
    m_backup.assign(view.count, 0);
  } catch (const std::bad_alloc&) {
    m_backup.clear();
  }
}

CPlayer::~CPlayer() {
  StopDelayTimer();
  m_pGraph.reset();
  if (::IsWindow(m_hWnd)) DestroyWindow();
  if (m_hScreenSaved) ::CloseHandle(m_hScreenSaved);
  if (m_hSync) ::CloseHandle(m_hSync);
}

BOOL CPlayer::CreateVideoWindow(CWnd* parent) {
  if (!Create(u"STATIC", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, kPlayerId)) return FALSE;
  auto graph = std::make_unique<CVideoGraph>(m_hWnd);
  if (graph->Initialize()) m_pGraph = std::move(graph);
  return TRUE;
}

bool CPlayer::ResumeWanted() const {
  CSkinButtonEx* toggle = m_controls.resumeButton;
  return toggle && toggle->IsChecked();
}

// ---- Playing, pausing, closing ------------------------------------------------------------------

// Resumes a paused video; a stopped one has no file to start (files are opened by
// OpenSelected), and only the page's text is set.
void CPlayer::Play(DWORD, EventArg) {
  if (!m_pGraph || m_pGraph->GetState() == kRunning) return;
  if (m_pGraph->GetState() == kPaused) m_pGraph->Run();
  SetPageText(u"play");
}

// A tap on the play page pauses once the first frame is up; the page's text then
// makes the next tap resume.
void CPlayer::TogglePause(DWORD, EventArg) {
  CSingleLock hold(&m_playbackLock, TRUE);
  if (!m_bReady) return;
  HideTitleAndLoading();
  if (!m_pGraph || m_pGraph->GetState() != kRunning) return;
  m_pGraph->TogglePause();
  ::Sleep(kPauseSettleMs);
  SetPageText(u"control_play");
}

void CPlayer::Close(DWORD, EventArg) {
  CSingleLock hold(&m_playbackLock, TRUE);
  if (!m_pGraph) return;
  if (m_pGraph->GetState() != kStopped) m_pGraph->Stop();
  m_pGraph->ReleaseAll();
  m_bPausedByKey = false;
  SetPageText(u"play");
}

// The stop itself is Close's, which the way back runs next.
void CPlayer::StopAndSave(DWORD, EventArg) {
  CSingleLock hold(&m_playbackLock, TRUE);
  if (m_pGraph) m_resume.SaveResumePosition(*m_pGraph);
}

// The path lives in the chosen row of the file list, which does not change while the
// event runs.
void CPlayer::OpenSelected(DWORD, EventArg path) {
  m_bReady = FALSE;
  if (CSkinPage* play = m_controls.playPage) play->EnableClickEvent(FALSE);
  if (CSkinPage* control = m_controls.controlPage) control->m_bShowOnEnter = FALSE;
  const auto* file = reinterpret_cast<LPCWSTR>(path);
  if (!file || !*file) return;
  if (!m_pGraph) {
    // Nothing can play: the start fails as a file that does not open.
    OnStatus(kStatusOpening, 1);
    OnStatus(kStatusUserAbort, 0);
    return;
  }
  m_resume.OpenWithResume(*m_pGraph, *this, file);
  if (!m_pGraph->GetCurrentFile().empty()) SetPageText(u"play");
}

void CPlayer::LockOpen(DWORD, EventArg) { m_openLock.Lock(); }

void CPlayer::UnlockOpen(DWORD, EventArg) { m_openLock.Unlock(); }

void CPlayer::SetPageText(LPCWSTR text) {
  CSkinPage* page = m_controls.playPage;
  if (HasWindow(page)) page->SetWindowText(text);
}

// ---- What the library asks ----------------------------------------------------------------------

bool CPlayer::IsPlaying() {
  CSingleLock hold(&m_openLock, TRUE);
  return m_pGraph && !m_pGraph->GetCurrentFile().empty();
}

bool CPlayer::IsRunning() { return m_pGraph && m_pGraph->GetState() == kRunning; }

// An empty volume matches every file.
void CPlayer::LeaveIfPlayingFrom(LPCWSTR volume) {
  if (!m_pGraph || !volume) return;
  const std::u16string file = m_pGraph->GetCurrentFile();
  const size_t length = wcslen(volume);
  if (file.size() < length) return;
  if (_wcsnicmp(file.c_str(), volume, length) == 0) PostEvent(u"control_back_async");
}

// ---- Time labels and the position slider --------------------------------------------------------

std::u16string CPlayer::FormatTime(LONGLONG time) {
  const long long ms = Milliseconds(time);
  const long long hours = ms / 3600000, minutes = ms / 60000 - hours * 60, seconds = ms / 1000 - (ms / 60000) * 60;
  WCHAR text[32] = {};
  swprintf(text, 32, u"%02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(seconds));
  return text;
}

void CPlayer::UpdateTimeLabels(LONGLONG duration, LONGLONG position) {
  const std::u16string total = FormatTime(duration), now = FormatTime(position);
  if (CSkinLabelEx* label = m_controls.durationLabel) label->SetText(total.c_str());
  if (CSkinLabelEx* label = m_controls.timeLabel) label->SetText(now.c_str());
  Trace(CString(u"DUX: time ") + now.c_str() + u" of " + total.c_str());
  CSkinSliderEx* slider = m_controls.positionSlider;
  if (!slider) return;
  // No duration yet (or none at all): the slider stays at the start.
  int percent = 0;
  if (duration > 0) {
    const float share = static_cast<float>(position) / static_cast<float>(duration) * 100;
    percent = static_cast<int>(std::clamp(share, 0.0f, 100.0f));
  }
  slider->SetPos(percent);
}

LONGLONG CPlayer::SliderTime() {
  CSkinSliderEx* slider = m_controls.positionSlider;
  if (!slider || !m_pGraph) return 0;
  const LONGLONG duration = m_pGraph->GetDuration();
  if (duration <= 0) return 0;
  return duration * slider->GetPos() / 100;
}

void CPlayer::ShowGraphPosition(DWORD, EventArg) {
  if (m_pGraph) UpdateTimeLabels(m_pGraph->GetDuration(), m_pGraph->GetPosition());
}

// The labels follow the thumb while the video keeps playing.
void CPlayer::PreviewSliderTime(DWORD, EventArg) {
  if (m_pGraph) UpdateTimeLabels(m_pGraph->GetDuration(), SliderTime());
}

void CPlayer::SeekToSlider(DWORD, EventArg) {
  if (m_pGraph) m_pGraph->SeekTo(SliderTime());
}

// ---- Keys ---------------------------------------------------------------------------------------

void CPlayer::ChangeVolume(double step) {
  m_fVolume = static_cast<float>(std::clamp(m_fVolume + step, 0.0, 1.0));
  if (m_pGraph) m_pGraph->SetVolume(m_fVolume);
}

void CPlayer::OnPlayKeyDown(DWORD, EventArg key) {
  switch (key) {
    case VK_UP:
      ChangeVolume(kVolumeStep);
      break;
    case VK_DOWN:
      ChangeVolume(-kVolumeStep);
      break;
    case VK_LEFT:
    case VK_RIGHT:
      // Paused while the key is down; its release seeks and plays on.
      if (IsRunning()) {
        TogglePause(0, 0);
        m_bPausedByKey = m_pGraph && m_pGraph->GetState() == kPaused;
      }
      break;
    default:
      break;
  }
}

// 15 s from where the video is, to that very time: the slider only follows the video
// while it is paused, and its whole percents are 36 s on an hour. The slider shows the
// target's percent. Forward past the end seeks nowhere and leaves the video as it was
// before the key.
void CPlayer::SeekByKey(EventArg key, bool resume) {
  const bool pausedByKey = m_bPausedByKey;
  m_bPausedByKey = false;
  if (!m_pGraph) return;
  const LONGLONG duration = m_pGraph->GetDuration();
  const bool back = key == VK_LEFT || key == kKeyPrevTrack;
  const LONGLONG position = m_pGraph->GetPosition();
  LONGLONG target = back ? std::max<LONGLONG>(position - kKeyStep, 0) : position + kKeyStep;
  if (!back && target > duration) {
    if (resume && pausedByKey) Play(0, 0);
    return;
  }
  UpdateTimeLabels(duration, target);
  m_pGraph->SeekTo(target);
  if (resume) Play(0, 0);
}

// The play/pause key taps the play page itself, as a tap on its corner would: the
// page's text says whether that pauses or resumes.
void CPlayer::TapPlayPage() {
  CSkinPage* page = m_controls.playPage;
  if (!HasWindow(page)) return;
  page->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
  page->PostMessage(WM_LBUTTONUP, 0, 0);
}

void CPlayer::OnPlayKeyUp(DWORD, EventArg key) { OnKeyUp(key, true); }

// The arrows' press paused the video for the seek their release was to make; a box came
// over the play page, or the page went, and the release will not come: the video plays
// on as before the press, its picture drawn again.
void CPlayer::OnPlayKeyCancel(DWORD, EventArg key) {
  if (key != VK_LEFT && key != VK_RIGHT) return;
  const bool pausedByKey = m_bPausedByKey;
  m_bPausedByKey = false;
  if (pausedByKey && m_pGraph && m_pGraph->GetState() == kPaused) Play(0, 0);
}

void CPlayer::OnControlKeyDown(DWORD, EventArg) {}

void CPlayer::OnControlKeyUp(DWORD, EventArg key) { OnKeyUp(key, false); }

// The same keys on both pages, except that a seek on the control page leaves a paused
// video paused, and play/pause there is the page's own play button.
void CPlayer::OnKeyUp(EventArg key, bool onPlayPage) {
  if (key == VK_LEFT || key == kKeyPrevTrack || key == VK_RIGHT || key == kKeyNextTrack)
    SeekByKey(key, onPlayPage);
  else if (key == kKeyStop)
    PostEvent(u"control_back");
  else if (key == kKeyPlayPause && onPlayPage)
    TapPlayPage();
  else if (key == kKeyPlayPause)
    PostEvent(u"control_play");
}

// ---- The screen kept while paused -----------------------------------------------------------------

void CPlayer::SaveScreen(DWORD, EventArg) {
  CSingleLock hold(&m_screenLock, TRUE);
  const FrameBufferView view = ScreenView();
  if (!view.pixels || m_backup.empty() || view.count != m_backup.size()) return;
  std::memcpy(m_backup.data(), view.pixels, m_backup.size() * sizeof(std::uint16_t));
  m_bSaved = TRUE;
  if (m_hScreenSaved) ::SetEvent(m_hScreenSaved);
}

void CPlayer::ClearScreenSaved(DWORD, EventArg) {
  CSingleLock hold(&m_screenLock, TRUE);
  m_bSaved = FALSE;
}

// Through the page's paint DC, so only what the page may paint gets the saved picture:
// the control page above it keeps its own.
BOOL CPlayer::RestoreScreen(HDC dc, POINT origin) {
  CSingleLock hold(&m_screenLock, TRUE);
  plat::gdi::Screen& screen = plat::gdi::Screen::Current();
  if (!m_bSaved || !dc || m_backup.empty() || ScreenView().count != m_backup.size()) return FALSE;
  ::Sleep(kRestoreSettleMs);
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = screen.width();
  info.header.biHeight = -screen.height();  // top-down, as the screen
  info.header.biPlanes = 1;
  info.header.biBitCount = 16;
  info.header.biCompression = BI_BITFIELDS;
  info.masks[0] = 0xF800;
  info.masks[1] = 0x07E0;
  info.masks[2] = 0x001F;
  ::SetDIBitsToDevice(dc, -origin.x, -origin.y, static_cast<DWORD>(screen.width()), static_cast<DWORD>(screen.height()),
                      0, 0, 0, static_cast<UINT>(screen.height()), m_backup.data(),
                      reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
  return TRUE;
}

void CPlayer::SignalSysDialog(DWORD, EventArg) {
  if (m_hSync) ::SetEvent(m_hSync);
}

// ---- The graph's events ---------------------------------------------------------------------------

LRESULT CPlayer::OnGraphEvent(WPARAM, LPARAM) {
  if (m_pGraph) m_pGraph->DrainEvents(this);
  return 0;
}

void CPlayer::OnStatus(LONG code, LONG_PTR param) {
  switch (code) {
    case kStatusComplete:
      PostEvent(u"control_back");
      break;
    case kStatusUserAbort:
    case kStatusErrorAbort:
      ShowFailure();
      break;
    case kStatusFrameReady:
      if (CSkinPage* play = m_controls.playPage; HasWindow(play)) {
        play->SetFocus();
        play->SetForegroundWindow();
      }
      StartDelayTimer();
      HideTitleAndLoading();
      Trace(u"DUX: first frame");
      break;
    case kStatusOpening:
      ShowTitle(GetSkinString(param != 0 ? u"LOADING" : u"RESUMING") + u"\r\n\r\n");
      ShowLoading(static_cast<int>(param + 1) * kLoadingStep);
      // Shown at once: the open that follows keeps this thread busy.
      if (CWnd* main = GetParent()) main->UpdateWindow();
      if (CSkinPage* play = m_controls.playPage; HasWindow(play))
        ::RedrawWindow(play->m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
      break;
    default:
      break;
  }
}

// After a failed start the tap on the play page is the way back: the control page is
// not entered, and the tap leaves playback.
void CPlayer::ShowFailure() {
  if (CSkinSliderEx* loading = m_controls.loadingSlider; HasWindow(loading)) loading->ShowWindow(SW_HIDE);
  ShowTitle(GetSkinString(u"MSG_FAIL"));
  if (CSkinPage* play = m_controls.playPage) play->EnableClickEvent(TRUE);
  if (CSkinPage* control = m_controls.controlPage) control->m_bShowOnEnter = FALSE;
  if (m_pGraph && m_pGraph->GetState() != kStopped) m_pGraph->Stop();
}

void CPlayer::ShowTitle(const CString& text) {
  {
    std::lock_guard<std::mutex> hold(m_titleLock);
    if (CSkinLabelEx* title = m_controls.titleLabel) title->SetText(text);
  }
  if (CSkinLabelEx* title = m_controls.titleLabel; HasWindow(title)) title->ShowWindow(SW_SHOW);
  CString trace = text;
  trace.TrimRight();
  Trace(CString(u"DUX: play title ") + trace);
}

void CPlayer::HideTitleAndLoading() {
  if (CSkinLabelEx* title = m_controls.titleLabel; HasWindow(title)) title->ShowWindow(SW_HIDE);
  if (CSkinSliderEx* loading = m_controls.loadingSlider; HasWindow(loading)) loading->ShowWindow(SW_HIDE);
}

void CPlayer::ShowLoading(int value) {
  CSkinSliderEx* loading = m_controls.loadingSlider;
  if (!loading) return;
  loading->SetPos(value);
  loading->SetDisplayOnly(TRUE);
  if (HasWindow(loading)) loading->ShowWindow(SW_SHOW);
  WCHAR trace[48] = {};
  swprintf(trace, 48, u"DUX: loading bar %d", value);
  Trace(trace);
}

bool CPlayer::ShowsFailure() {
  std::lock_guard<std::mutex> hold(m_titleLock);
  CSkinLabelEx* title = m_controls.titleLabel;
  return title && title->m_strText == GetSkinString(u"MSG_FAIL");
}

// One shot: the "delay" event 200 ms after the first frame. A new first frame starts it
// anew.
void CPlayer::StartDelayTimer() {
  StopDelayTimer();
  std::lock_guard<std::mutex> hold(m_timerLock);
  m_delayTimer = timeSetEvent(kDelayMs, kDelayResolutionMs, OnClockTimer,
                              reinterpret_cast<DWORD_PTR>(m_delayEventName.c_str()), TIME_ONESHOT);
}

void CPlayer::StopDelayTimer() {
  UINT timer;
  {
    std::lock_guard<std::mutex> hold(m_timerLock);
    timer = m_delayTimer;
    m_delayTimer = 0;
  }
  if (timer) timeKillEvent(timer);
}
