// The main window's three popups as far as the main window reaches them: the hidden
// now-playing list (the play queue), the library browser and the library-update (MTP)
// screen. The browser's lists and the queue's navigation are filled in by later work;
// what is here is their window, their skin and the operations the main window calls.
#pragma once

#include "mfc.h"
#include "play_queue.h"
#include "skin_controls.h"
#include "skin_package.h"

#define WM_SKIN_CHANGED 0x800C

class IPlayerController;

// Media-status texts of the browser's content state.
enum BrowserMediaState { MEDIA_STATE_NO_SONG = 0, MEDIA_STATE_DEMO = 1, MEDIA_STATE_NULL = 2 };

class CNowPlayingDlg : public CDialog, public IPlayQueue {
 public:
  CNowPlayingDlg();
  using CDialog::Create;
  BOOL Create(CWnd* parent);
  void SetController(IPlayerController* controller) { m_pController = controller; }

  // IPlayQueue (an empty queue until the queue's navigation is built).
  void Redraw(BOOL immediate) override;
  void Clear() override;
  void Select(int row) override;
  LPCWSTR NextPath() override { return nullptr; }
  LPCWSTR PrevPath() override { return nullptr; }
  LPCWSTR CurrentPath() override { return nullptr; }
  int CurrentIndex() override { return m_nCurrent; }
  void SetModes(UINT repeatMode, UINT shuffle) override;
  void SetCount(UINT rows) override;
  void Append(CMediaDatabase* database, UINT songIndex) override;
  CMediaDatabase* GetDatabase() override { return m_pDatabase; }

  // Never filled: the now-playing list keeps its look.
  WCHAR m_szSkinPath[SKIN_PATH_CHARS];
  CSkinListCtrl m_list;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}

  IPlayerController* m_pController = nullptr;
  CMediaDatabase* m_pDatabase = nullptr;
  int m_nCurrent = -1;
  UINT m_nRepeat = 0;
  UINT m_nShuffle = 0;
};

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

class CMtpModeDlg : public CDialog {
 public:
  CMtpModeDlg();
  using CDialog::Create;
  BOOL Create();

  CSkinLabel m_lblInfo;
  WCHAR m_szSkinPath[SKIN_PATH_CHARS];

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void ApplySkin();
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg LRESULT OnSkinChanged(WPARAM wParam, LPARAM lParam);

  CSkinPackage m_package;
  CDibImage m_dibBackground;
  DECLARE_MESSAGE_MAP()
};
