// The main window's popups: the hidden now-playing list, the library browser's window
// and skin, and the library-update (MTP) screen.
#include "child_dialogs.h"

#include "orb_resource.h"
#include "player_controller.h"

namespace {

// A missing key gives an empty string. The returned pointer is into one static CString, so it
// stays valid only until the next call overwrites it.
LPCWSTR SkinString(LPCWSTR key) {
  static CString value;
  if (!g_SkinStringTable.Lookup(key, value)) value.Empty();
  return value;
}

template <typename Fn>
void ForEachElement(CSkinPackage& package, Fn fn) {
  // Visits the package's elements in the map's own order; entries with a null value are skipped.
  POSITION pos = package.m_mapElements.GetStartPosition();
  while (pos) {
    void* key = nullptr;
    void* value = nullptr;
    package.m_mapElements.GetNextAssoc(pos, key, value);
    if (value) fn(static_cast<CSkinElement*>(value));
  }
}

// The folder of a skin description as the loader resolves it (program folder for a
// relative path), with its trailing backslash: pictures beside the description are
// found there whether the registry path is relative or not.
void SkinFolder(LPCWSTR path, LPWSTR folder) {
  WCHAR full[SKIN_PATH_CHARS] = {0};
  // A path beginning with a backslash is used as it is; any other is appended to the program
  // folder, and a failed folder lookup leaves it as given.
  if (path[0] != u'\\') {
    int n = GetProgramFolder(SKIN_PATH_CHARS, full);
    if (n <= 0) full[0] = 0;
  }
  size_t used = wcslen(full);
  // Copies only what still fits after the folder, and the last character is forced to the
  // terminator, so a long path is cut rather than overrunning full.
  wcsncpy(full + used, path, SKIN_PATH_CHARS - used - 1);
  full[SKIN_PATH_CHARS - 1] = 0;
  WCHAR name[SKIN_PATH_CHARS];
  // name receives the file part and is not used.
  SplitSkinPath(full, folder, name);
}

}  // namespace

// ---- CNowPlayingDlg -----------------------------------------------------------------------------

CNowPlayingDlg::CNowPlayingDlg() : CDialog(IDD_NOWPLAYING_DIALOG) { m_szSkinPath[0] = 0; }

BOOL CNowPlayingDlg::Create(CWnd* parent) { return CDialog::Create(IDD_NOWPLAYING_DIALOG, parent); }

void CNowPlayingDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_NOWPLAYING_LIST, m_list);
}

BOOL CNowPlayingDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Never shown: it sits at the main window's corner with no size.
  RECT main{0, 0, 0, 0};
  if (CWnd* parent = GetParent()) parent->GetWindowRect(&main);
  SetWindowPos(nullptr, main.left, main.top, 0, 0, SWP_HIDEWINDOW);
  // The list pages through 7 rows although the window stays hidden.
  m_list.EnablePaging(TRUE);
  m_list.m_nVisibleRows = 7;
  return TRUE;
}

// Without immediate only the list's background flag is set, so the next paint redraws it; with it
// the items are repainted at once through the list's own DC.
void CNowPlayingDlg::Redraw(BOOL immediate) {
  if (!immediate) {
    m_list.m_bDrawBackground = TRUE;
  } else if (m_list.GetSafeHwnd()) {
    if (CDC* dc = m_list.GetDC()) {
      m_list.RedrawItems(dc->GetSafeHdc());
      m_list.ReleaseDC(dc);
    }
  }
}

// Resets the queue's library, current row, shuffle and top row; the repeat mode is kept.
void CNowPlayingDlg::Clear() {
  m_pDatabase = nullptr;
  m_nCurrent = -1;
  m_nShuffle = 0;
  m_list.m_nTopIndex = 0;
}

// Selection and the row count are not kept by this list.
void CNowPlayingDlg::Select(int row) { (void)row; }
void CNowPlayingDlg::SetModes(UINT repeatMode, UINT shuffle) {
  m_nRepeat = repeatMode;
  m_nShuffle = shuffle;
}
void CNowPlayingDlg::SetCount(UINT rows) { (void)rows; }
// Keeps the first library appended after a Clear; the song index is not stored.
void CNowPlayingDlg::Append(CMediaDatabase* database, UINT songIndex) {
  (void)songIndex;
  if (!m_pDatabase) m_pDatabase = database;
}

// ---- CLibraryBrowserDlg ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLibraryBrowserDlg, CDialog)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_MESSAGE(WM_SKIN_CHANGED, &CLibraryBrowserDlg::OnSkinChanged)
  ON_COMMAND(IDC_BR_REPEAT_OFF, &CLibraryBrowserDlg::OnRepeatOff)
  ON_COMMAND(IDC_BR_REPEAT_TRACK, &CLibraryBrowserDlg::OnRepeatTrack)
  ON_COMMAND(IDC_BR_REPEAT_ALL, &CLibraryBrowserDlg::OnRepeatAll)
END_MESSAGE_MAP()

CLibraryBrowserDlg::CLibraryBrowserDlg() : CDialog(IDD_BROWSER_DIALOG) { m_szSkinPath[0] = 0; }

BOOL CLibraryBrowserDlg::Create(CWnd* parent) { return CDialog::Create(IDD_BROWSER_DIALOG, parent); }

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

// Matched case-insensitively against the skin's button ids; "Repeat" names the repeat-off button,
// and an unknown id gives nullptr so ApplySkin skips that element.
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

// The package is emptied first, so a reload starts from an empty package; the result is the
// loader's.
BOOL CLibraryBrowserDlg::LoadSkin() {
  m_package.Clear();
  CSkinLoader loader;
  return loader.Load(&m_package, m_szSkinPath);
}

// The background is loaded first because the list takes it as its background bitmap below.
void CLibraryBrowserDlg::ApplySkin() {
  m_dibBackground.Destroy();
  m_dibBackground.LoadBmpFile(m_package.m_szMainImage);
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

// The scroll bar, its thumb and the selection picture come from fixed file names beside the skin
// description; a name whose full path would not fit gets an empty path.
void CLibraryBrowserDlg::LoadScrollPictures() {
  WCHAR folder[SKIN_PATH_CHARS];
  SkinFolder(m_szSkinPath, folder);
  auto path = [&folder](LPWSTR out, LPCWSTR name) {
    out[0] = 0;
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
  // A skin that fails to load ends initialisation with a message and FALSE.
  if (!LoadSkin()) {
    MessageBox(u"LoadBrowserSkinPackage Failed", AfxGetAppName(), MB_OK);
    return FALSE;
  }
  ApplySkin();
  RECT main{0, 0, 0, 0};
  if (m_pMainWnd) m_pMainWnd->GetWindowRect(&main);
  const RECT& r = m_package.m_rcMain;
  // Placed at the skin's main rectangle, offset by the main window's screen position, and left
  // hidden.
  SetWindowPos(nullptr, main.left + r.left, main.top + r.top, r.right - r.left, r.bottom - r.top, SWP_HIDEWINDOW);
  // Up and Down repeat while held, after a first delay of 200.
  m_btnUp.m_nFirstDelay = 200;
  m_btnUp.m_bAutoRepeat = TRUE;
  m_btnDown.m_nFirstDelay = 200;
  m_btnDown.m_bAutoRepeat = TRUE;
  for (CSkinButton* b : {&m_btnAlbum, &m_btnArtist, &m_btnGenre, &m_btnPlaylist, &m_btnSong, &m_btnHdd, &m_btnSdmmc,
                         &m_btnSCard}) {
    if (b->m_nType != 2) {
      b->m_nType = 2;
      b->Redraw();
    }
  }
  if (m_btnShuffle.m_nType != 1) {
    m_btnShuffle.m_nType = 1;
    m_btnShuffle.Redraw();
  }
  // Of the three repeat buttons only repeat-off starts visible, matching m_nRepeatMode 0.
  m_btnRepeatTrack.ShowWindow(SW_HIDE);
  m_btnRepeatAll.ShowWindow(SW_HIDE);
  // The list shows 4 rows; the scroll bar is created before LoadScrollPictures skins it.
  m_list.m_nVisibleRows = 4;
  m_list.CreateScrollBar();
  LoadScrollPictures();
  return TRUE;
}

// Same load and apply as initialisation, but a failure keeps the window open; the background is
// drawn at once, then every child is repainted without waiting.
LRESULT CLibraryBrowserDlg::OnSkinChanged(WPARAM, LPARAM) {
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
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  return 0;
}

void CLibraryBrowserDlg::OnPaint() {
  CPaintDC dc(this);
  if (m_dibBackground.m_hBitmap) m_dibBackground.Draw(dc.GetSafeHdc(), 0, 0);
}

// Returning 0 leaves the background unerased; OnPaint covers it with the skin bitmap.
BOOL CLibraryBrowserDlg::OnEraseBkgnd(CDC*) { return 0; }

// The three repeat buttons cycle with one visible at a time: pressing off gives mode 1 and shows
// track, track gives 2 and shows all, all gives 0 and shows off again.
void CLibraryBrowserDlg::OnRepeatOff() {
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

void CLibraryBrowserDlg::OnStorageChanged(int action, UINT storage) {
  // The libraries and the lists come with the browser's own work.
  (void)action;
  (void)storage;
}

void CLibraryBrowserDlg::SelectSongByName(LPCWSTR path) { (void)path; }

void CLibraryBrowserDlg::RestoreCategoryTitle() {
  // Only the top list of the Song category exists so far.
  if (m_pController) m_pController->SetTitleText(SkinString(u"Song"));
}

// ---- CMtpModeDlg ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMtpModeDlg, CDialog)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_MESSAGE(WM_SKIN_CHANGED, &CMtpModeDlg::OnSkinChanged)
END_MESSAGE_MAP()

CMtpModeDlg::CMtpModeDlg() : CDialog(IDD_MTP_DIALOG) { m_szSkinPath[0] = 0; }

// Created without a parent, so OnInitDialog offsets the window only if GetParent still finds one.
BOOL CMtpModeDlg::Create() { return CDialog::Create(IDD_MTP_DIALOG, nullptr); }

void CMtpModeDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_MTP_SHOWINFO, m_lblInfo);
}

// Only the "showinfo" label takes a skin element; every other element of the package is ignored.
void CMtpModeDlg::ApplySkin() {
  m_dibBackground.Destroy();
  m_dibBackground.LoadBmpFile(m_package.m_szMainImage);
  ForEachElement(m_package, [this](CSkinElement* element) {
    if (element->GetType() != SKIN_ELEMENT_LABEL || _wcsicmp(element->m_szId, u"showinfo") != 0) return;
    m_lblInfo.SetAlign(1);
    m_lblInfo.SetStyle(1);
    m_lblInfo.SetStyle(5);
    m_lblInfo.LoadSkin(static_cast<CSkinLabelElement*>(element));
    m_lblInfo.SetBackgroundBitmap(&m_dibBackground);
  });
}

// Unlike the browser it is shown at once, at the skin's rectangle offset by the parent's position
// when there is one; its info text starts empty.
BOOL CMtpModeDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_package.Clear();
  CSkinLoader loader;
  if (!loader.Load(&m_package, m_szSkinPath)) {
    MessageBox(u"LoadMTPSkinPackage Failed", AfxGetAppName(), MB_OK);
    return FALSE;
  }
  ApplySkin();
  m_lblInfo.SetText(u"");
  RECT r = m_package.m_rcMain;
  if (CWnd* parent = GetParent()) {
    RECT p;
    parent->GetWindowRect(&p);
    r.left += p.left;
    r.right += p.left;
    r.top += p.top;
    r.bottom += p.top;
  }
  SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
  return TRUE;
}

// The package is cleared before loading, so on failure the old background and label skin stay as
// they were.
LRESULT CMtpModeDlg::OnSkinChanged(WPARAM, LPARAM) {
  m_package.Clear();
  CSkinLoader loader;
  if (!loader.Load(&m_package, m_szSkinPath)) {
    MessageBox(u"ChangeMTPSkinPackage Failed", AfxGetAppName(), MB_OK);
    return 0;
  }
  ApplySkin();
  if (CDC* dc = GetDC()) {
    if (m_dibBackground.m_hBitmap) m_dibBackground.Draw(dc->GetSafeHdc(), 0, 0);
    ReleaseDC(dc);
  }
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  return 0;
}

void CMtpModeDlg::OnPaint() {
  CPaintDC dc(this);
  if (m_dibBackground.m_hBitmap) m_dibBackground.Draw(dc.GetSafeHdc(), 0, 0);
}

BOOL CMtpModeDlg::OnEraseBkgnd(CDC*) { return 0; }
