// CPlayerDlg: creation, the main skin (registry location, loading, applying), skin
// changes and painting. The view interfaces are in player_views.cpp.
#include "player_dlg.h"

#include "audio_graph.h"
#include "orb_app.h"
#include "orb_resource.h"
#include "skin_helpers.h"

// The constructor empties this text, and OnSetCaption accepts a caption pointer only when it
// equals this array's address.
WCHAR g_szNowPlaying[NOW_PLAYING_CHARS];

namespace {

// CurrentSkinID sits under this key, and each skin's paths sit in a subkey named by that id in
// hex.
const WCHAR kSkinKey[] = u"Software\\ORB";

// A rectangle with no width or no height counts as empty: for example {10, 10, 10, 40} is empty,
// and its button starts hidden.
BOOL IsEmptyRect(const RECT& r) { return r.right == r.left || r.bottom == r.top; }

}  // namespace

// Two watch-thread messages share OnShowMtpScreen, IDC_MENU is the back button, and both
// IDC_MINIMIZE and IDC_SYSTIME minimize.
BEGIN_MESSAGE_MAP(CPlayerDlg, CDialog)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_ENABLE()
  ON_WM_SHOWWINDOW()
  ON_MESSAGE(WM_SKIN_CHANGED, &CPlayerDlg::OnSkinChanged)
  ON_MESSAGE(WM_SKIN_CHECK, &CPlayerDlg::OnSkinCheck)
  ON_MESSAGE(WM_PLAY_CLICK_SOUND, &CPlayerDlg::OnPlayClickSound)
  ON_MESSAGE(WM_MTP_ENDED, &CPlayerDlg::OnShowMtpScreen)
  ON_MESSAGE(WM_STORAGE_UPDATING, &CPlayerDlg::OnShowMtpScreen)
  ON_MESSAGE(WM_STORAGE_UPDATED, &CPlayerDlg::OnStorageUpdated)
  ON_COMMAND(IDC_PLAY, &CPlayerDlg::OnPlay)
  ON_COMMAND(IDC_PAUSE, &CPlayerDlg::OnPause)
  ON_COMMAND(IDC_NEXT, &CPlayerDlg::OnNext)
  ON_COMMAND(IDC_STOP, &CPlayerDlg::OnStop)
  ON_COMMAND(IDC_PREV, &CPlayerDlg::OnPrev)
  ON_COMMAND(IDC_MENU, &CPlayerDlg::OnBack)
  ON_COMMAND(IDC_MINIMIZE, &CPlayerDlg::OnMinimize)
  ON_COMMAND(IDC_SYSTIME, &CPlayerDlg::OnMinimize)
  ON_WM_TIMER()
  ON_MESSAGE(WM_HOTKEY, &CPlayerDlg::OnHotKeyMessage)
  ON_MESSAGE(WM_ACTIVATE, &CPlayerDlg::OnActivateMessage)
  ON_MESSAGE(WM_SKIN_SLIDER_MOVING, &CPlayerDlg::OnSliderMoving)
  ON_MESSAGE(WM_SKIN_SLIDER_RELEASED, &CPlayerDlg::OnSliderReleased)
  ON_MESSAGE(WM_SKIN_BUTTON_REPEAT, &CPlayerDlg::OnButtonRepeat)
  ON_MESSAGE(WM_SKIN_BUTTON_REPEAT_END, &CPlayerDlg::OnButtonRepeatEnd)
  ON_MESSAGE(WM_AUDIOGRAPH_EVENT, &CPlayerDlg::OnGraphEvent)
  ON_MESSAGE(WM_TRACK_FINISHED, &CPlayerDlg::OnTrackFinished)
  ON_MESSAGE(WM_MTP_STARTED, &CPlayerDlg::OnMtpStarted)
  ON_MESSAGE(WM_SHOW_BROWSER, &CPlayerDlg::OnShowBrowser)
  ON_MESSAGE(WM_ACK_SOURCE, &CPlayerDlg::OnAckSource)
  ON_MESSAGE(WM_SET_PLAYER_VOLUME, &CPlayerDlg::OnSetPlayerVolume)
  ON_MESSAGE(WM_RESTORE_PLAYER_VOLUME, &CPlayerDlg::OnRestorePlayerVolume)
  ON_MESSAGE(WM_SET_CAPTION, &CPlayerDlg::OnSetCaption)
  ON_COMMAND(IDC_QUIT, &CPlayerDlg::OnQuitCommand)
  ON_COMMAND(IDC_SONGINFO, &CPlayerDlg::OnSongInfoCommand)
END_MESSAGE_MAP()

CPlayerDlg::CPlayerDlg(CWnd* parent) : CDialog(IDD_ORB_DIALOG, parent) {
  m_szCaption[0] = 0;
  m_szMainPath[0] = 0;
  g_szNowPlaying[0] = 0;
  // Without an application object there is no icon; the handle stays null.
  m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr;
}

CPlayerDlg::~CPlayerDlg() = default;

// CDialog::OnInitDialog runs this exchange, so every skinned member is attached to its dialog item
// before the skin is applied; IDC_QUIT carries the battery and IDC_SONGINFO the cover picture.
void CPlayerDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_TITLE, m_lblTitle);
  DDX_Control(dx, IDC_MEDIASTATUS, m_lblMediaStatus);
  DDX_Control(dx, IDC_SONGTITLE, m_lblSong[0]);
  DDX_Control(dx, IDC_SONGARTIST, m_lblSong[1]);
  DDX_Control(dx, IDC_SONGALBUM, m_lblSong[2]);
  DDX_Control(dx, IDC_MINIMIZE, m_btnMinimize);
  DDX_Control(dx, IDC_SONGINFO, m_cover);
  DDX_Control(dx, IDC_SYSTIME, m_lblClock);
  DDX_Control(dx, IDC_TIME, m_lblTime);
  DDX_Control(dx, IDC_VOLUME, m_sliderVolume);
  DDX_Control(dx, IDC_DURATION, m_lblDuration);
  DDX_Control(dx, IDC_POSITION, m_sliderPosition);
  DDX_Control(dx, IDC_PAUSE, m_btnPause);
  DDX_Control(dx, IDC_SHUFFLE, m_btnShuffle);
  DDX_Control(dx, IDC_REPEAT, m_btnRepeat);
  DDX_Control(dx, IDC_MENU, m_btnBack);
  DDX_Control(dx, IDC_STOP, m_btnStop);
  DDX_Control(dx, IDC_QUIT, m_battery);
  DDX_Control(dx, IDC_PREV, m_btnPrev);
  DDX_Control(dx, IDC_PLAY, m_btnPlay);
  DDX_Control(dx, IDC_NEXT, m_btnNext);
}

BOOL CPlayerDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  // Order matters: the paths must be read before the main package loads, and the package must be
  // applied before the window takes its size from m_rcMain.
  ReadSkinPaths();
  if (!LoadMainSkin()) {
    MessageBox(u"LoadMainSkinPackage Failed", AfxGetAppName(), MB_OK);
    PostMessage(WM_CLOSE);
    AfxGetApp()->ExitInstance();
    // A player that could not start ends as a failed program does.
    ::TerminateProcess(::GetCurrentProcess(), kStartFailedExitCode);
    return FALSE;  // reached only where ending the process is only recorded
  }
  // The interface's ApplySkin leads to ApplyPackage with atStart TRUE, which resets sliders and
  // sets each button's visibility.
  static_cast<IPlayerWindow*>(this)->ApplySkin(&m_package);
  const RECT& main = m_package.m_rcMain;
  SetWindowPos(nullptr, main.left, main.top, main.right - main.left, main.bottom - main.top, SWP_SHOWWINDOW);

  // The child dialogs exist before the controller's Init, and both hold the controller pointer;
  // the now-playing one stays hidden for good.
  m_dlgNowPlaying.Create(this);
  m_dlgNowPlaying.SetController(m_pController);
  m_dlgNowPlaying.ShowWindow(SW_HIDE);
  m_dlgBrowser.Create(this);
  m_dlgBrowser.SetController(m_pController);
  m_dlgBrowser.ShowWindow(SW_HIDE);
  m_dlgMtp.Create();
  if (m_dlgMtp.m_lblInfo.GetSafeHwnd()) m_dlgMtp.m_lblInfo.SetText(u"");

  // Nothing plays yet, so Pause is hidden and disabled and Stop is disabled.
  m_btnPause.ShowWindow(SW_HIDE);
  m_btnPause.EnableWindow(FALSE);
  m_btnStop.EnableWindow(FALSE);

  SetWindowText(u"ORB");

  // This window serves both as the controller's window interface and as its display interface.
  if (!m_pController || !m_pController->Init(this, this, m_hWnd)) {
    // The controller has said why. WM_CLOSE alone would not end this window (OnCancel
    // does nothing), so the modal loop is ended as well: a player without a controller
    // cannot do anything.
    PostMessage(WM_CLOSE);
    EndDialog(IDABORT);
    return FALSE;
  }
  // The queue is handed over only after Init succeeds.
  m_pController->SetPlayQueue(&m_dlgNowPlaying);
  m_pController->SetTitleText(SkinString(u"Playing"));

  // ApplyElement left the volume slider at 0; the player starts at full volume.
  m_sliderVolume.SetPos(100);

  IPlayerDisplay* display = this;
  display->ShowSystemTime();
  display->UpdateBattery();
  display->ResetSongInfo();

  // The shell is looked up only once; if it is not running yet, m_hShell stays null, so caption
  // messages return early and nothing is posted to it.
  m_hShell = ::FindWindowW(nullptr, u"Tessel");
  // The same string yields the same message number in every process; a failed registration yields
  // 0, which PreTranslateMessage never matches.
  m_nMsgQueryCaptioning = ::RegisterWindowMessageW(u"WM_TESSEL_QUERY_CAPTIONING");
  m_nMsgSetCaptioning = ::RegisterWindowMessageW(u"WM_TESSEL_SET_CAPTIONING");
  m_nMsgAckCaptioning = ::RegisterWindowMessageW(u"WM_TESSEL_ACK_CAPTIONING");
  m_nMsgSetSkin = ::RegisterWindowMessageW(u"WM_TESSEL_SET_SKIN");
  m_nMsgCommandApp = ::RegisterWindowMessageW(u"WM_TESSEL_COMMAND_APP");
  m_nMsgAckApp = ::RegisterWindowMessageW(u"WM_TESSEL_ACK_APP");
  m_nMsgAckSource = ::RegisterWindowMessageW(u"WM_TESSEL_ACK_SOURCE");
  return TRUE;
}

// Every path is emptied first, so a value missing from the registry leaves an empty path instead
// of the old one; the now-playing path is never read.
void CPlayerDlg::ReadSkinPaths() {
  m_szMainPath[0] = 0;
  m_dlgBrowser.m_szSkinPath[0] = 0;
  m_dlgMtp.m_szSkinPath[0] = 0;
  m_dlgNowPlaying.m_szSkinPath[0] = 0;
  // Without a stored id, skin 0 is used.
  m_dwSkinId = ReadHkcuDword(kSkinKey, u"CurrentSkinID", 0);
  WCHAR subkey[64];
  // For example, skin id 26 gives the subkey Software\ORB\1a; even the longest hex id fits well
  // within 64 characters.
  wsprintfW(subkey, u"%s\\%x", kSkinKey, static_cast<unsigned>(m_dwSkinId));
  // Each buffer's own size goes to the reader, so a long registry value can never run
  // past it (a value that does not fit reads as empty).
  ReadHkcuString(subkey, u"MainPath", m_szMainPath);
  ReadHkcuString(subkey, u"BrowserPath", m_dlgBrowser.m_szSkinPath);
  ReadHkcuString(subkey, u"MTPPath", m_dlgMtp.m_szSkinPath);
}

// The package is emptied before loading; the result is TRUE only when the loader returns nonzero.
BOOL CPlayerDlg::LoadMainSkin() {
  m_package.Clear();
  CSkinLoader loader;
  return loader.Load(&m_package, m_szMainPath) != FALSE;
}

// Names are compared without case, so "PLAY" finds m_btnPlay; an unknown id or null gives null,
// which lets ApplyElement try the quit and songinfo names.
CSkinButton* CPlayerDlg::ButtonFromSkinId(LPCWSTR id) {
  if (!id) return nullptr;
  struct Entry {
    LPCWSTR name;
    CSkinButton* button;
  } const table[] = {
      {u"Minimize", &m_btnMinimize}, {u"Play", &m_btnPlay}, {u"Pause", &m_btnPause},
      {u"Stop", &m_btnStop},         {u"Prev", &m_btnPrev}, {u"Next", &m_btnNext},
      {u"Repeat", &m_btnRepeat},     {u"Shuffle", &m_btnShuffle}, {u"back", &m_btnBack},
  };
  for (const Entry& e : table)
    if (_wcsicmp(id, e.name) == 0) return e.button;
  return nullptr;
}

// An align of -1 keeps the label's current alignment; the label draws over m_dibBackground, so
// ApplyPackage must load the bitmap before it applies any element.
void CPlayerDlg::ApplyLabel(CSkinLabel& label, const CSkinLabelElement* element, int align) {
  if (align >= 0) label.SetAlign(align);
  label.SetStyle(1);
  label.SetStyle(5);
  label.LoadSkin(element);
  label.SetBackgroundBitmap(&m_dibBackground);
}

// atStart separates the first apply from a skin change: only at the start are buttons shown or
// hidden by their rectangles and sliders reset, while a change clears the cover picture instead.
void CPlayerDlg::ApplyElement(CSkinElement* element, BOOL atStart) {
  LPCWSTR id = element->m_szId;
  switch (element->GetType()) {
    case SKIN_ELEMENT_BUTTON: {
      auto* e = static_cast<CSkinButtonElement*>(element);
      // Prev and Next repeat while held, set whatever skin element carries their name.
      if (_wcsicmp(id, u"Prev") == 0) m_btnPrev.m_bAutoRepeat = TRUE;
      if (_wcsicmp(id, u"Next") == 0) m_btnNext.m_bAutoRepeat = TRUE;
      CWnd* shown = nullptr;
      if (CSkinButton* button = ButtonFromSkinId(id)) {
        button->LoadSkin(e);
        shown = button;
      } else if (_wcsicmp(id, u"quit") == 0) {
        m_battery.LoadSkin(e);
        shown = &m_battery;
      } else if (_wcsicmp(id, u"songinfo") == 0) {
        m_cover.LoadSkin(e);
        if (!atStart) m_cover.SetPicture(nullptr);
      }
      // The cover is never shown or hidden here, since shown stays null for it.
      if (atStart && shown) shown->ShowWindow(IsEmptyRect(e->m_rcPosition) ? SW_HIDE : SW_SHOW);
      break;
    }
    case SKIN_ELEMENT_SLIDER: {
      auto* e = static_cast<CSkinSliderElement*>(element);
      CSkinSlider* slider = nullptr;
      if (_wcsicmp(id, u"position") == 0) slider = &m_sliderPosition;
      else if (_wcsicmp(id, u"volume") == 0) slider = &m_sliderVolume;
      if (!slider) break;
      slider->LoadSkin(e);
      if (atStart) {
        // Both sliders work in percent, 0 to 100, the same range OnSliderReleased accepts.
        slider->SetRange(0, 100, FALSE);
        slider->SetPos(0);
      }
      slider->SetMargins(e->m_rcMargin.left, e->m_rcMargin.top, e->m_rcMargin.right, e->m_rcMargin.bottom);
      // Seeking stays disabled at the start.
      if (atStart && slider == &m_sliderPosition) slider->EnableWindow(FALSE);
      break;
    }
    case SKIN_ELEMENT_LABEL: {
      auto* e = static_cast<CSkinLabelElement*>(element);
      if (_wcsicmp(id, u"duration") == 0) ApplyLabel(m_lblDuration, e, -1);
      else if (_wcsicmp(id, u"time") == 0) ApplyLabel(m_lblTime, e, -1);
      else if (_wcsicmp(id, u"systemtime") == 0) ApplyLabel(m_lblClock, e, -1);
      else if (_wcsicmp(id, u"title") == 0) ApplyLabel(m_lblTitle, e, 1);
      else if (_wcsicmp(id, u"mediastatus") == 0) {
        ApplyLabel(m_lblMediaStatus, e, 1);
        // Every apply hides the media-status label; OnSkinChanged shows it again when the browser
        // is up.
        m_lblMediaStatus.ShowWindow(SW_HIDE);
      } else if (_wcsicmp(id, u"songtitle") == 0) ApplyLabel(m_lblSong[0], e, 0);
      else if (_wcsicmp(id, u"songartist") == 0) ApplyLabel(m_lblSong[1], e, 0);
      else if (_wcsicmp(id, u"songalbum") == 0) ApplyLabel(m_lblSong[2], e, 0);
      break;
    }
    default:
      break;  // misc records change nothing here
  }
}

void CPlayerDlg::ApplySkin(CSkinPackage* package) { ApplyPackage(*package, TRUE); }

void CPlayerDlg::ApplyPackage(CSkinPackage& package, BOOL atStart) {
  // The old bitmap is freed and the new one loaded before any label takes its address.
  m_dibBackground.Destroy();
  m_dibBackground.LoadBmpFile(package.m_szMainImage);
  ForEachElement(package, [this, atStart](CSkinElement* element) { ApplyElement(element, atStart); });
}

// A new package loads only when the skin id has changed; SendMessage finishes the reload before
// this returns, and the same id does nothing.
LRESULT CPlayerDlg::OnSkinCheck(WPARAM, LPARAM) {
  DWORD previous = m_dwSkinId;
  ReadSkinPaths();
  if (m_dwSkinId != previous) SendMessage(WM_SKIN_CHANGED, 0, 0);
  return 0;
}

LRESULT CPlayerDlg::OnSkinChanged(WPARAM wParam, LPARAM lParam) {
  // The browser reloads synchronously, before the main package, while the MTP screen is posted to
  // and reloads after this handler returns.
  if (m_dlgBrowser.GetSafeHwnd()) m_dlgBrowser.SendMessage(WM_SKIN_CHANGED, wParam, lParam);
  if (m_dlgMtp.GetSafeHwnd()) m_dlgMtp.PostMessage(WM_SKIN_CHANGED, wParam, lParam);
  // On failure ApplyPackage is skipped, so the controls keep what the last apply gave them.
  if (!LoadMainSkin()) {
    MessageBox(u"ChangeMainSkinPackage Failed", AfxGetAppName(), MB_OK);
    return 0;
  }
  // atStart is FALSE here, so positions, visibility and slider values stay as they were.
  ApplyPackage(m_package, FALSE);
  m_dlgBrowser.RestoreCategoryTitle();
  // Over the browser the browser's title stays; the playing title comes back only when the browser
  // is hidden.
  if (!m_dlgBrowser.IsWindowVisible() && m_pController) m_pController->SetTitleText(SkinString(u"Playing"));
  // The status text is looked up again in the new skin's strings for the browser's media state;
  // any other state leaves the label as it is.
  switch (m_dlgBrowser.GetMediaState()) {
    case MEDIA_STATE_NO_SONG: m_lblMediaStatus.SetText(SkinString(u"NoSong")); break;
    case MEDIA_STATE_DEMO: m_lblMediaStatus.SetText(SkinString(u"DisplayDemo")); break;
    case MEDIA_STATE_NULL: m_lblMediaStatus.SetText(SkinString(u"NULL")); break;
    default: break;
  }
  // The new skin's labels came with the media-status label hidden; over the browser the
  // strip shows again what it showed for the list.
  if (m_dlgBrowser.GetSafeHwnd() && m_dlgBrowser.IsWindowVisible()) ShowTitleOrMediaStatus();
  // The new background is drawn at once, and then the children are told to paint over it.
  if (CDC* dc = GetDC()) {
    if (m_dibBackground.m_hBitmap) m_dibBackground.Draw(dc->GetSafeHdc(), 0, 0);
    ReleaseDC(dc);
  }
  // The children were drawn before the background covered them; let them paint again.
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  return 0;
}

void CPlayerDlg::OnPaint() {
  CPaintDC dc(this);
  if (m_dibBackground.m_hBitmap) m_dibBackground.Draw(dc.GetSafeHdc(), 0, 0);
}

// Nothing is erased; OnPaint's bitmap at 0,0 is the only fill, so there is no erase before each
// paint.
BOOL CPlayerDlg::OnEraseBkgnd(CDC*) { return 0; }

// A box answered: the labels show what changed beneath it. Beneath a box, or hidden, the
// window gets no more keys (the window manager ends the presses of keys made here): a
// press held on its buttons ends too.
void CPlayerDlg::OnEnable(BOOL enable) {
  CDialog::OnEnable(enable);
  if (enable)
    CSkinLabel::RepaintHeld();
  else
    EndButtonPressIn(m_hWnd);
}

// Hiding ends any held button press, just as disabling does.
void CPlayerDlg::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  if (!show) EndButtonPressIn(m_hWnd);
}

// The sound plays asynchronously, so the message returns without waiting for it to end.
LRESULT CPlayerDlg::OnPlayClickSound(WPARAM, LPARAM) {
  ::PlaySoundW(MAKEINTRESOURCEW(IDR_WAVE_CLICK), ::GetModuleHandleW(nullptr), SND_RESOURCE | SND_ASYNC);
  return 1;
}

// Both the MTP-end and the library-rebuild messages land here; the info text is emptied each time
// before the screen shows.
LRESULT CPlayerDlg::OnShowMtpScreen(WPARAM, LPARAM) {
  if (m_dlgMtp.GetSafeHwnd()) {
    if (m_dlgMtp.m_lblInfo.GetSafeHwnd()) m_dlgMtp.m_lblInfo.SetText(u"");
    m_dlgMtp.ShowWindow(SW_SHOW);
  }
  return 1;
}

// Focus comes back to the main window only when it is visible.
LRESULT CPlayerDlg::OnStorageUpdated(WPARAM, LPARAM) {
  if (m_dlgMtp.GetSafeHwnd()) m_dlgMtp.ShowWindow(SW_HIDE);
  if (IsWindowVisible()) SetFocus();
  return 1;
}
