// The library browser: its window, skin, category and storage buttons, repeat and
// shuffle switches, and the lists of songs, artists, albums, genres and playlists.
#pragma once

#include "dib_image.h"
#include "mfc.h"
#include "skin_controls.h"
#include "skin_package.h"

#include "orb_messages.h"

class IPlayerController;

// Media-status texts of the browser's content state.
enum BrowserMediaState { MEDIA_STATE_NO_SONG = 0, MEDIA_STATE_DEMO = 1, MEDIA_STATE_NULL = 2 };

class CLibraryBrowserDlg : public CDialog {
 public:
  CLibraryBrowserDlg();
  using CDialog::Create;
  BOOL Create(CWnd* parent);
  void SetController(IPlayerController* controller) { m_pController = controller; }

  // Main-window operations.
  void OnStorageChanged(int action, UINT storage);
  void SelectSongByName(LPCWSTR path);
  void RestoreCategoryTitle();
  CSkinButton* ButtonFromSkinId(LPCWSTR id);
  UINT GetRepeatMode() const { return m_nRepeatMode; }
  BOOL IsShuffleOn() const { return m_btnShuffle.m_bChecked; }
  int GetMediaState() const { return m_nMediaState; }

  WCHAR m_szSkinPath[SKIN_PATH_CHARS];
  UINT m_nRepeatMode = 0;

  CSkinButton m_btnUp, m_btnDown;
  CSkinListCtrl m_list;
  CSkinButton m_btnSong, m_btnPlaylist, m_btnGenre, m_btnArtist, m_btnAlbum;
  CSkinButton m_btnHome, m_btnBack, m_btnAdd;
  CSkinButton m_btnHdd, m_btnSdmmc, m_btnSCard;
  CSkinButton m_btnShuffle, m_btnRepeatTrack, m_btnRepeatOff, m_btnRepeatAll;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  BOOL LoadSkin();
  void ApplySkin();
  void LoadScrollPictures();
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg LRESULT OnSkinChanged(WPARAM wParam, LPARAM lParam);
  afx_msg void OnRepeatOff();
  afx_msg void OnRepeatTrack();
  afx_msg void OnRepeatAll();

  CWnd* m_pMainWnd = nullptr;
  CDibImage m_dibBackground;
  CSkinPackage m_package;
  IPlayerController* m_pController = nullptr;
  int m_nMediaState = MEDIA_STATE_NO_SONG;
  DECLARE_MESSAGE_MAP()
};
