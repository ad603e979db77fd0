// The library browser: its window, skin, category and storage buttons, repeat and
// shuffle switches, and the lists of songs, artists, albums, genres and playlists.
#pragma once

#include <vector>

#include "dib_image.h"
#include "mfc.h"
#include "skin_controls.h"
#include "skin_package.h"

#include "media_database.h"
#include "orb_messages.h"

class IPlayerController;

// Media-status texts of the browser's content state.
enum BrowserMediaState { MEDIA_STATE_NO_SONG = 0, MEDIA_STATE_DEMO = 1, MEDIA_STATE_NULL = 2 };

// What a list shows: a category's names, its songs, or (as a drill step) play the row.
enum BrowseCategory {
  BROWSE_SONG = 0,
  BROWSE_ARTIST = 1,
  BROWSE_ALBUM = 2,
  BROWSE_GENRE = 3,
  BROWSE_PLAYLIST = 4,
  BROWSE_END = 5,
};
#define BROWSE_CATEGORIES 5

// Skin string keys and button skin ids of the categories, in category order.
extern const LPCWSTR g_BrowseCategoryNames[BROWSE_CATEGORIES];
// Per category: its top list, what a tap on a top-list row shows, what a tap on a
// second-level row shows (BROWSE_END: the row is played).
extern const BYTE g_DrillTable[BROWSE_CATEGORIES][3];

// The parent of FillList's top list.
#define BROWSE_TOP_LIST (reinterpret_cast<LPCWSTR>(static_cast<INT_PTR>(-1)))

class CLibraryBrowserDlg : public CDialog {
 public:
  CLibraryBrowserDlg();
  ~CLibraryBrowserDlg() override;
  using CDialog::Create;
  BOOL Create(CWnd* parent);
  void SetController(IPlayerController* controller) { m_pController = controller; }

  // Main-window operations.
  // A storage's library is rebuilt: mode 0 the storage is gone, 1 its content changed,
  // 2 the first build; storage 0 internal, 1 card.
  void OnStorageChanged(int mode, UINT storage);
  void SelectSongByName(LPCWSTR path);
  void RestoreCategoryTitle();
  BOOL PreTranslateMessage(MSG* msg) override;
  CSkinButton* ButtonFromSkinId(LPCWSTR id);
  UINT GetRepeatMode() const { return m_nRepeatMode; }
  BOOL IsShuffleOn() const { return m_btnShuffle.m_bChecked; }
  int GetMediaState() const { return m_nMediaState; }
  // The text the main window's title shows for the browser's list.
  LPCWSTR GetTitle() const { return m_strTitle; }

  // The list (user-interface thread).
  void FillList(int category, LPCWSTR parent, BOOL redraw);
  void OnBackButton();
  void PlayShownSongs(int row);
  void SelectStorage(UINT storage);
  void HomeAction();
  int GetCategory() const { return m_nCategory; }
  int GetDrillLevel() const { return static_cast<int>(m_drillPath.size()); }
  BOOL IsShowingSongs() const { return m_bSongsShown; }
  // The text of a shown row ("" past the rows).
  LPCWSTR RowText(int row) const;

  WCHAR m_szSkinPath[SKIN_PATH_CHARS];
  UINT m_nRepeatMode = 0;

  CSkinButton m_btnUp, m_btnDown;
  CSkinListCtrl m_list;
  CSkinButton m_btnSong, m_btnPlaylist, m_btnGenre, m_btnArtist, m_btnAlbum;
  CSkinButton m_btnHome, m_btnBack, m_btnAdd;
  CSkinButton m_btnHdd, m_btnSdmmc, m_btnSCard;
  CSkinButton m_btnShuffle, m_btnRepeatTrack, m_btnRepeatOff, m_btnRepeatAll;

 protected:
  // Where the play queue's rows came from, to find the queue's song again.
  struct QueueSource {
    CMediaDatabase* database = nullptr;
    int storage = 2;
    std::vector<LPCWSTR> drillPath;
    int category = BROWSE_END;
  };

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnOK() override {}
  void OnCancel() override {}
  BOOL LoadSkin();
  void ApplySkin();
  void LoadScrollPictures();
  CSkinButton* CategoryButton(int category);
  // The controller's library of the current storage (none while there is none).
  CMediaDatabase* CurrentDatabase();
  void FreeRows();
  void ClearList();
  void ForgetQueueSource();
  void RedrawList();
  void ShowMediaStatus(UINT storage);
  void ReleaseStorage(UINT storage);
  void PublishStorage(int mode, UINT storage);
  // The synthetic tap point of the selected row, in screen coordinates.
  POINT SelectedRowPoint();
  // A touch on the browser's own background (not one the list passed on).
  BOOL IsOwnTouch() const;

  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnEnable(BOOL enable);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg LRESULT OnSkinChanged(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnButtonRepeat(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnListScrolled(WPARAM wParam, LPARAM lParam);
  afx_msg void OnSongButton();
  afx_msg void OnArtistButton();
  afx_msg void OnAlbumButton();
  afx_msg void OnGenreButton();
  afx_msg void OnPlaylistButton();
  afx_msg void OnCategoryButton(int category);
  afx_msg void OnHomeButton();
  afx_msg void OnBackCommand();
  afx_msg void OnUpButton();
  afx_msg void OnDownButton();
  afx_msg void OnRepeatOff();
  afx_msg void OnRepeatTrack();
  afx_msg void OnRepeatAll();

  CWnd* m_pMainWnd = nullptr;
  // List state (user-interface thread only).
  std::vector<SongRow> m_songRows;
  std::vector<LPCWSTR> m_names;
  BOOL m_bSongsShown = FALSE;
  std::vector<LPCWSTR> m_drillPath;
  int m_nCategory = BROWSE_END;
  QueueSource m_source;
  POINT m_ptEnter = {0, 0};
  BOOL m_bKeyTap = FALSE;

  CDibImage m_dibBackground;
  CSkinPackage m_package;
  IPlayerController* m_pController = nullptr;
  CString m_strTitle;
  int m_nMediaState = -1;
  DECLARE_MESSAGE_MAP()
};
