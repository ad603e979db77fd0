#include "browser_dlg.h"

#include "orb_resource.h"
#include "player_controller.h"
#include "skin_helpers.h"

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

BOOL CLibraryBrowserDlg::LoadSkin() {
  m_package.Clear();
  CSkinLoader loader;
  return loader.Load(&m_package, m_szSkinPath);
}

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
  if (picture.LoadBmpFile(selection)) m_list.SetSelectionBitmap(&picture);
}

BOOL CLibraryBrowserDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_pMainWnd = GetParent();
  if (!LoadSkin()) {
    MessageBox(u"LoadBrowserSkinPackage Failed", AfxGetAppName(), MB_OK);
    return FALSE;
  }
  ApplySkin();
  RECT main{0, 0, 0, 0};
  if (m_pMainWnd) m_pMainWnd->GetWindowRect(&main);
  const RECT& r = m_package.m_rcMain;
  SetWindowPos(nullptr, main.left + r.left, main.top + r.top, r.right - r.left, r.bottom - r.top, SWP_HIDEWINDOW);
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
  m_btnRepeatTrack.ShowWindow(SW_HIDE);
  m_btnRepeatAll.ShowWindow(SW_HIDE);
  m_list.m_nVisibleRows = 4;
  m_list.CreateScrollBar();
  LoadScrollPictures();
  return TRUE;
}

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

BOOL CLibraryBrowserDlg::OnEraseBkgnd(CDC*) { return 0; }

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
