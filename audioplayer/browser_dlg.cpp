// CLibraryBrowserDlg: the window itself (skin, placement, buttons, repeat and shuffle
// switches, storage indicators, keys, skin change). What the list shows and what a
// tapped row does are in browser_lists.cpp.
#include "browser_dlg.h"

#include <cmath>

#include "orb_resource.h"
#include "player_controller.h"
#include "player_dlg.h"
#include "skin_helpers.h"

// Button commands, skin changes, list scrolling and auto-repeat messages reach this dialog through
// this map.
BEGIN_MESSAGE_MAP(CLibraryBrowserDlg, CDialog)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_SHOWWINDOW()
  ON_WM_ENABLE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_MESSAGE(WM_SKIN_CHANGED, &CLibraryBrowserDlg::OnSkinChanged)
  ON_MESSAGE(WM_SKIN_BUTTON_REPEAT, &CLibraryBrowserDlg::OnButtonRepeat)
  ON_MESSAGE(WM_SKINLIST_SCROLLED, &CLibraryBrowserDlg::OnListScrolled)
  ON_COMMAND(IDC_BR_ALBUM, &CLibraryBrowserDlg::OnAlbumButton)
  ON_COMMAND(IDC_BR_ARTIST, &CLibraryBrowserDlg::OnArtistButton)
  ON_COMMAND(IDC_BR_GENRE, &CLibraryBrowserDlg::OnGenreButton)
  ON_COMMAND(IDC_BR_PLAYLIST, &CLibraryBrowserDlg::OnPlaylistButton)
  ON_COMMAND(IDC_BR_SONG, &CLibraryBrowserDlg::OnSongButton)
  ON_COMMAND(IDC_BR_HOME, &CLibraryBrowserDlg::OnHomeButton)
  ON_COMMAND(IDC_BR_BACK, &CLibraryBrowserDlg::OnBackCommand)
  ON_COMMAND(IDC_BR_REPEAT_OFF, &CLibraryBrowserDlg::OnRepeatOff)
  ON_COMMAND(IDC_BR_REPEAT_TRACK, &CLibraryBrowserDlg::OnRepeatTrack)
  ON_COMMAND(IDC_BR_REPEAT_ALL, &CLibraryBrowserDlg::OnRepeatAll)
  ON_COMMAND(IDC_BR_UP, &CLibraryBrowserDlg::OnUpButton)
  ON_COMMAND(IDC_BR_DOWN, &CLibraryBrowserDlg::OnDownButton)
END_MESSAGE_MAP()

CLibraryBrowserDlg::CLibraryBrowserDlg() : CDialog(IDD_BROWSER_DIALOG) { m_szSkinPath[0] = 0; }

CLibraryBrowserDlg::~CLibraryBrowserDlg() = default;

BOOL CLibraryBrowserDlg::Create(CWnd* parent) { return CDialog::Create(IDD_BROWSER_DIALOG, parent); }

// Binds each skinned child control to its member; ButtonFromSkinId relies on these members being
// attached.
void CLibraryBrowserDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_BR_UP, m_btnUp);
  DDX_Control(dx, IDC_BR_DOWN, m_btnDown);
  DDX_Control(dx, IDC_BR_LIST, m_list);
  DDX_Control(dx, IDC_BR_SONG, m_btnSong);
  DDX_Control(dx, IDC_BR_PLAYLIST, m_btnPlaylist);
  DDX_Control(dx, IDC_BR_GENRE, m_btnGenre);
  DDX_Control(dx, IDC_BR_ARTIST, m_btnArtist);
  DDX_Control(dx, IDC_BR_ALBUM, m_btnAlbum);
  DDX_Control(dx, IDC_BR_HOME, m_btnHome);
  DDX_Control(dx, IDC_BR_BACK, m_btnBack);
  DDX_Control(dx, IDC_BR_ADD, m_btnAdd);
  DDX_Control(dx, IDC_BR_HDD, m_btnHdd);
  DDX_Control(dx, IDC_BR_SDMMC, m_btnSdmmc);
  DDX_Control(dx, IDC_BR_SCARD, m_btnSCard);
  DDX_Control(dx, IDC_BR_SHUFFLE, m_btnShuffle);
  DDX_Control(dx, IDC_BR_REPEAT_TRACK, m_btnRepeatTrack);
  DDX_Control(dx, IDC_BR_REPEAT_OFF, m_btnRepeatOff);
  DDX_Control(dx, IDC_BR_REPEAT_ALL, m_btnRepeatAll);
}

// Case-insensitive lookup of a skin element id; "Repeat" maps to the repeat-off button. Unknown or
// null ids give null.
CSkinButton* CLibraryBrowserDlg::ButtonFromSkinId(LPCWSTR id) {
  if (!id) return nullptr;
  struct Entry {
    LPCWSTR name;
    CSkinButton* button;
  } const table[] = {
      {u"Home", &m_btnHome},         {u"Back", &m_btnBack},           {u"Add", &m_btnAdd},
      {u"HDD", &m_btnHdd},           {u"SDMMC", &m_btnSdmmc},         {u"SCard", &m_btnSCard},
      {u"Shuffle", &m_btnShuffle},   {u"Repeat", &m_btnRepeatOff},    {u"RepeatAll", &m_btnRepeatAll},
      {u"RepeatTrack", &m_btnRepeatTrack}, {u"Album", &m_btnAlbum},   {u"Artist", &m_btnArtist},
      {u"Genre", &m_btnGenre},       {u"Playlist", &m_btnPlaylist},   {u"Song", &m_btnSong},
      {u"Up", &m_btnUp},             {u"Down", &m_btnDown},
  };
  for (const Entry& e : table)
    if (_wcsicmp(id, e.name) == 0) return e.button;
  return nullptr;
}

// The category names double as skin button ids.
CSkinButton* CLibraryBrowserDlg::CategoryButton(int category) {
  if (category < 0 || category >= BROWSE_CATEGORIES) return nullptr;
  return ButtonFromSkinId(g_BrowseCategoryNames[category]);
}

BOOL CLibraryBrowserDlg::LoadSkin() {
  // Cleared first so elements of an earlier skin do not linger when the load fails.
  m_package.Clear();
  CSkinLoader loader;
  return loader.Load(&m_package, m_szSkinPath);
}

void CLibraryBrowserDlg::ApplySkin() {
  // The background is loaded afresh; the list uses it as its backdrop.
  m_dibBackground.Destroy();
  m_dibBackground.LoadBmpFile(m_package.m_szMainImage);
  // Only button elements with a known id and the label named "songlist" are applied; other
  // elements are ignored.
  ForEachElement(m_package, [this](CSkinElement* element) {
    if (element->GetType() == SKIN_ELEMENT_BUTTON) {
      if (CSkinButton* button = ButtonFromSkinId(element->m_szId))
        button->LoadSkin(static_cast<CSkinButtonElement*>(element));
    } else if (element->GetType() == SKIN_ELEMENT_LABEL && _wcsicmp(element->m_szId, u"songlist") == 0) {
      m_list.LoadSkin(static_cast<CSkinLabelElement*>(element));
      m_list.SetBackgroundBitmap(&m_dibBackground);
    }
  });
}

void CLibraryBrowserDlg::LoadScrollPictures() {
  // The folder of the description as the loader found it, so a relative skin path finds
  // its pictures beside the description too.
  WCHAR folder[SKIN_PATH_CHARS];
  SkinFolder(m_szSkinPath, folder);
  auto path = [&folder](LPWSTR out, LPCWSTR name) {
    out[0] = 0;
    // A path too long for the buffer stays empty.
    if (wcslen(folder) + wcslen(name) < SKIN_PATH_CHARS) {
      wcscpy(out, folder);
      wcscat(out, name);
    }
  };
  CSkinSliderElement track;
  track.m_bVert = TRUE;
  path(track.m_szBarImage, u"orb_VerticleScrollBarUpArrow.bmp");
  path(track.m_szThumbImage, u"orb_VerticleScrollBarThumb.bmp");
  path(track.m_szFillImage, u"orb_VerticleScrollBarDownArrow.bmp");
  m_list.m_scrollBar.LoadSkin(&track);
  CSkinSliderElement thumb;
  thumb.m_bVert = TRUE;
  path(thumb.m_szBarImage, u"orb_thumbup.bmp");
  path(thumb.m_szThumbImage, u"orb_thumbdown.bmp");
  path(thumb.m_szFillImage, u"orb_thumbbleb.bmp");
  m_list.m_scrollBar.LoadThumbSkin(&thumb);
  WCHAR selection[SKIN_PATH_CHARS];
  path(selection, u"orb_list_active.bmp");
  CDibImage picture;
  // The selection picture is set only when it loads.
  if (picture.LoadBmpFile(selection)) m_list.SetSelectionBitmap(&picture);
}

BOOL CLibraryBrowserDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_pMainWnd = GetParent();
  // The list state starts empty even when the skin fails below.
  m_nCategory = BROWSE_END;
  ForgetQueueSource();
  if (!LoadSkin()) {
    MessageBox(u"LoadBrowserSkinPackage Failed", AfxGetAppName(), MB_OK);
    // A failed skin load returns FALSE from OnInitDialog.
    return FALSE;
  }
  ApplySkin();
  RECT main{0, 0, 0, 0};
  if (m_pMainWnd) m_pMainWnd->GetWindowRect(&main);
  const RECT& r = m_package.m_rcMain;
  // Placed at the skin's rectangle relative to the parent window, and kept hidden.
  SetWindowPos(nullptr, main.left + r.left, main.top + r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_HIDEWINDOW);
  m_btnUp.m_nFirstDelay = 200;
  m_btnUp.m_bAutoRepeat = TRUE;
  m_btnDown.m_nFirstDelay = 200;
  m_btnDown.m_bAutoRepeat = TRUE;
  for (CSkinButton* b : {&m_btnAlbum, &m_btnArtist, &m_btnGenre, &m_btnPlaylist, &m_btnSong, &m_btnHdd, &m_btnSdmmc,
                         &m_btnSCard}) {
    // Redrawn only when the type actually changes.
    if (b->m_nType != 2) {
      b->m_nType = 2;
      b->Redraw();
    }
  }
  if (m_btnShuffle.m_nType != 1) {
    m_btnShuffle.m_nType = 1;
    m_btnShuffle.Redraw();
  }
  // Only the repeat-off button shows at first; the repeat handlers swap which one is visible.
  m_btnRepeatTrack.ShowWindow(SW_HIDE);
  m_btnRepeatAll.ShowWindow(SW_HIDE);
  // SelectedRowPoint divides the list height by this row count.
  m_list.m_nVisibleRows = 4;
  m_list.InsertColumn(0, u"Song Name", LVCFMT_LEFT, 150);
  m_list.CreateScrollBar();
  LoadScrollPictures();
  return TRUE;
}

LRESULT CLibraryBrowserDlg::OnSkinChanged(WPARAM, LPARAM) {
  // On a failed load the old skin stays in place.
  if (!LoadSkin()) {
    MessageBox(u"ChangeBrowserSkinPackage Failed", AfxGetAppName(), MB_OK);
    return 0;
  }
  ApplySkin();
  LoadScrollPictures();
  if (CDC* dc = GetDC()) {
    if (m_dibBackground.m_hBitmap) m_dibBackground.Draw(dc->GetSafeHdc(), 0, 0);
    ReleaseDC(dc);
  }
  // The children were drawn before the background covered them; let them paint again.
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  return 0;
}

void CLibraryBrowserDlg::OnPaint() {
  CPaintDC dc(this);
  if (m_dibBackground.m_hBitmap) m_dibBackground.Draw(dc.GetSafeHdc(), 0, 0);
}

// Returning 0 leaves the background to OnPaint alone.
BOOL CLibraryBrowserDlg::OnEraseBkgnd(CDC*) { return 0; }

// Hidden, or beneath a box, the browser gets no more keys (the window manager ends the
// presses of keys made here): a press held on its buttons ends too.
void CLibraryBrowserDlg::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  if (!show) EndButtonPressIn(m_hWnd);
}

void CLibraryBrowserDlg::OnEnable(BOOL enable) {
  CDialog::OnEnable(enable);
  if (!enable) EndButtonPressIn(m_hWnd);
}

// ---- Buttons ---------------------------------------------------------------------------------------

void CLibraryBrowserDlg::OnSongButton() { OnCategoryButton(BROWSE_SONG); }
void CLibraryBrowserDlg::OnArtistButton() { OnCategoryButton(BROWSE_ARTIST); }
void CLibraryBrowserDlg::OnAlbumButton() { OnCategoryButton(BROWSE_ALBUM); }
void CLibraryBrowserDlg::OnGenreButton() { OnCategoryButton(BROWSE_GENRE); }
void CLibraryBrowserDlg::OnPlaylistButton() { OnCategoryButton(BROWSE_PLAYLIST); }

void CLibraryBrowserDlg::OnCategoryButton(int category) {
  // The checked button is the category already shown (its names or the songs of one).
  CSkinButton* button = CategoryButton(category);
  // Pressing the category already shown does nothing.
  if (button && button->m_bChecked) return;
  // Any other category is filled from its top list.
  FillList(category, BROWSE_TOP_LIST, TRUE);
}

void CLibraryBrowserDlg::OnHomeButton() { HomeAction(); }

void CLibraryBrowserDlg::HomeAction() {
  // Hidden first, then focus returns to the main window, whose title label is shown again.
  ShowWindow(SW_HIDE);
  if (CWnd* main = GetAppMainWnd()) {
    main->SetFocus();
    main->UpdateWindow();
  }
  if (auto* player = dynamic_cast<CPlayerDlg*>(m_pMainWnd)) {
    if (player->m_lblMediaStatus.GetSafeHwnd()) player->m_lblMediaStatus.ShowWindow(SW_HIDE);
    if (player->m_lblTitle.GetSafeHwnd()) player->m_lblTitle.ShowWindow(SW_SHOW);
  }
  if (m_pController) m_pController->SetTitleText(SkinString(u"Playing"));
}

void CLibraryBrowserDlg::OnBackCommand() { OnBackButton(); }

void CLibraryBrowserDlg::OnUpButton() {
  // Pages the list; the up and down buttons also auto-repeat through OnButtonRepeat.
  if (m_list.GetSafeHwnd()) m_list.SendMessage(WM_SKINLIST_SCROLL, SKINLIST_PAGE_UP, 0);
}

void CLibraryBrowserDlg::OnDownButton() {
  if (m_list.GetSafeHwnd()) m_list.SendMessage(WM_SKINLIST_SCROLL, SKINLIST_PAGE_DOWN, 0);
}

LRESULT CLibraryBrowserDlg::OnButtonRepeat(WPARAM wParam, LPARAM) {
  // Auto-repeat messages carry the button's id in wParam.
  if (wParam == IDC_BR_UP) OnUpButton();
  else if (wParam == IDC_BR_DOWN) OnDownButton();
  return 0;
}

LRESULT CLibraryBrowserDlg::OnListScrolled(WPARAM, LPARAM) { return TRUE; }

// One repeat button is shown at a time; each cycles to the next mode.
void CLibraryBrowserDlg::OnRepeatOff() {
  // Each handler shows the next mode's button and hides its own, cycling off, track, all.
  m_nRepeatMode = 1;
  m_btnRepeatTrack.ShowWindow(SW_SHOW);
  m_btnRepeatOff.ShowWindow(SW_HIDE);
}
void CLibraryBrowserDlg::OnRepeatTrack() {
  m_nRepeatMode = 2;
  m_btnRepeatAll.ShowWindow(SW_SHOW);
  m_btnRepeatTrack.ShowWindow(SW_HIDE);
}
void CLibraryBrowserDlg::OnRepeatAll() {
  m_nRepeatMode = 0;
  m_btnRepeatOff.ShowWindow(SW_SHOW);
  m_btnRepeatAll.ShowWindow(SW_HIDE);
}

void CLibraryBrowserDlg::SelectStorage(UINT storage) {
  if (m_pController) m_pController->SetStorage(storage);
  // Only the chosen storage's button stays visible.
  m_btnHdd.ShowWindow(storage == 0 ? SW_SHOW : SW_HIDE);
  m_btnSdmmc.ShowWindow(storage == 1 ? SW_SHOW : SW_HIDE);
  m_btnSCard.ShowWindow(storage == 2 ? SW_SHOW : SW_HIDE);
  // Refills the current category, or Songs when none is shown yet.
  FillList(m_nCategory == BROWSE_END ? BROWSE_SONG : m_nCategory, BROWSE_TOP_LIST, TRUE);
}

void CLibraryBrowserDlg::RestoreCategoryTitle() {
  // Only at the top level; a drilled-down list keeps its own title.
  if (!m_drillPath.empty() || !m_pController) return;
  const int category = m_nCategory == BROWSE_END ? BROWSE_SONG : m_nCategory;
  m_pController->SetTitleText(SkinString(g_BrowseCategoryNames[category]));
}

// ---- Taps and keys ---------------------------------------------------------------------------------

BOOL CLibraryBrowserDlg::IsOwnTouch() const {
  // The list's taps come in screen coordinates, but a touch on the browser's background
  // (a gap between the dock's buttons) arrives here too, in client coordinates; read as
  // a screen point it would land on a row and play it. The touch itself was where the
  // message says the pointer was.
  if (m_bKeyTap) return FALSE;
  const DWORD pos = ::GetMessagePos();
  // Cast through short so negative screen coordinates stay negative.
  POINT p{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
  return ::WindowFromPoint(p) == m_hWnd;
}

void CLibraryBrowserDlg::OnLButtonDown(UINT, CPoint point) {
  // The list posts its taps here in screen coordinates: the row is highlighted on the
  // way down and acted on on the way up.
  if (IsOwnTouch()) {
    Default();
    return;
  }
  int row = -1;
  POINT screen{point.x, point.y};
  // A tap only highlights a row that was hit, has text and is not already selected; otherwise
  // default handling runs.
  if (m_list.GetSafeHwnd() && m_list.HitTestItem(screen, &row) && RowText(row)[0] != 0 && row != m_list.m_nSelected) {
    m_list.m_nSelected = row;
    m_list.m_bDrawBackground = FALSE;
    // Drawn without the background so only the rows change.
    RedrawList();
    if (m_list.m_scrollBar.GetSafeHwnd()) m_list.m_scrollBar.Redraw();
    return;
  }
  Default();
}

// Middle of the selected row in screen coordinates, x at the list's left edge. With a 200-pixel
// list and 4 rows each row is 50; selected 6 with top 4 gives y = 50 × 2.5 = 125, then converted
// to the screen.
POINT CLibraryBrowserDlg::SelectedRowPoint() {
  POINT p{0, 0};
  if (!m_list.GetSafeHwnd()) return p;
  RECT rc;
  m_list.GetClientRect(&rc);
  const float rowHeight = static_cast<float>(rc.bottom - rc.top) / static_cast<float>(m_list.m_nVisibleRows);
  p.y = static_cast<LONG>(rowHeight * (static_cast<float>(m_list.m_nSelected - m_list.m_nTopIndex) + 0.5f));
  m_list.ClientToScreen(&p);
  return p;
}

BOOL CLibraryBrowserDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN && msg->message != WM_KEYUP) return CDialog::PreTranslateMessage(msg);
  const bool down = msg->message == WM_KEYDOWN;
  const DWORD command = KeyCommandOf(static_cast<DWORD>(msg->wParam));
  // Key presses are dropped while a touch button is held.
  if (down && g_bTouchButtonHeld) return FALSE;
  if (!IsBrowserKey(command)) return CDialog::PreTranslateMessage(msg);
  // Back is dropped when the back button is not live.
  if (command == KEYCMD_BACK && !IsLive(m_btnBack)) return FALSE;
  // A key's repeats and its release act here only after a press made here: an Enter that
  // answered a box, or went to the player window, taps no row, however long it is held.
  if (!plat::user::TakeKey(m_hWnd, *msg)) return TRUE;
  switch (command) {
    case KEYCMD_ENTER:
      // Makes IsOwnTouch answer FALSE, so the posted point is handled as a list tap.
      m_bKeyTap = TRUE;
      if (down) {
        // Kept from the press, so the release acts on the same point even if the selection has
        // moved.
        m_ptEnter = SelectedRowPoint();
        SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(m_ptEnter.x, m_ptEnter.y));
      } else if (!g_bTouchButtonHeld) {
        SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(m_ptEnter.x, m_ptEnter.y));
      }
      m_bKeyTap = FALSE;
      return TRUE;
    case KEYCMD_BACK:
      if (down) {
        // The state check keeps a held key's repeats from sending more presses.
        if (m_btnBack.m_nState != 2) m_btnBack.SendMessage(WM_LBUTTONDOWN, static_cast<WPARAM>(-1), 0);
      } else if (m_btnBack.m_nState == 2) {
        m_btnBack.SendMessage(WM_LBUTTONUP, static_cast<WPARAM>(-1), 0);
      }
      return TRUE;
    case KEYCMD_UP:
    case KEYCMD_DOWN:
    case KEYCMD_PAGE_UP:
    case KEYCMD_PAGE_DOWN:
      // Releases of the scroll keys go on to the dialog.
      if (!down) break;
      // Relies on the four commands being consecutive and in the same order as the list's scroll
      // codes.
      if (m_list.GetSafeHwnd()) m_list.SendMessage(WM_SKINLIST_SCROLL, command - KEYCMD_UP, 0);
      return TRUE;
    default:
      break;
  }
  return CDialog::PreTranslateMessage(msg);
}
