// CPlayerDlg: the audio player's main window (dialog 129). It owns every control of
// the player screen, the main skin package and the three popups, and it is the
// controller's view through IPlayerWindow and IPlayerDisplay.
#pragma once

#include "child_dialogs.h"
#include "mfc.h"
#include "orb_messages.h"
#include "player_controller.h"
#include "player_views.h"
#include "skin_controls.h"
#include "skin_package.h"

// The last playback command that reached the window.
enum COMMAND_STATE {
  COMMAND_PLAYED = 3,
  COMMAND_RESUMED = 4,
  COMMAND_PAUSED = 5,
  COMMAND_EXTERNAL_PAUSED = 6,
  COMMAND_STOPPED = 7,
};

class CPlayerDlg : public CDialog, public IPlayerWindow, public IPlayerDisplay {
 public:
  explicit CPlayerDlg(CWnd* parent = nullptr);
  ~CPlayerDlg() override;

  INT_PTR DoModal() override { return CDialog::DoModal(); }
  BOOL PreTranslateMessage(MSG* msg) override;

  void ReadSkinPaths();
  BOOL LoadMainSkin();
  CSkinButton* ButtonFromSkinId(LPCWSTR id);

  // IPlayerWindow
  void ApplySkin(CSkinPackage* package) override;
  void ShowPlayingControls(int previousState) override;
  void ShowPausedControls() override;
  void ShowStoppedControls() override;
  int Spare1() override { return 0; }
  void SetController(IPlayerController* controller) override { m_pController = controller; }
  CSkinLabel* GetSongLabels() override { return m_lblSong; }
  int Spare2() override { return 0; }
  void RedrawSongLabels() override;
  void OnVolumeChanged(int) override {}
  BOOL IsForeground() override;

  // IPlayerDisplay
  int GetVolumePos() override { return m_sliderVolume.GetPos(); }
  BOOL SetVolumePos(int pos) override;
  int GetPositionPos() override { return m_sliderPosition.GetPos(); }
  BOOL SetPositionPos(int pos) override;
  void SyncBrowserSelection() override;
  void SetDuration(LONGLONG duration) override;
  void SetTime(LONGLONG milliseconds) override;
  void ShowSystemTime() override;
  BOOL ClickItem(UINT controlId) override;
  BOOL PressButton(LPCWSTR skinId) override;
  BOOL ReleaseButton(LPCWSTR skinId) override;
  BOOL StepVolume(int delta, BOOL onlyWhenFocused) override;
  BOOL StepPosition(int delta, BOOL onlyWhenFocused) override;
  BOOL GetRepeatShuffle(UINT* repeatMode, UINT* shuffle) override;
  void SetCoverPicture(const CDibImage* picture) override;
  CDibImage* GetCoverDib() override { return &m_cover.m_dibPicture; }
  void RedrawCover() override;
  void OnStorageChanged(int action, UINT storage) override;
  void SetTitleText(LPCWSTR text) override;
  void UpdateBattery() override;
  void ResetSongInfo() override;
  BOOL IsMtpScreenVisible() override;

  // Shell protocol messages, registered in OnInitDialog.
  UINT m_nMsgQueryCaptioning = 0, m_nMsgSetCaptioning = 0, m_nMsgAckCaptioning = 0, m_nMsgSetSkin = 0,
       m_nMsgAckSource = 0, m_nMsgCommandApp = 0, m_nMsgAckApp = 0;
  HWND m_hShell = nullptr;
  WCHAR m_szCaption[260];
  DWORD m_dwSkinId = 0;
  WCHAR m_szMainPath[SKIN_PATH_CHARS];

  CSkinLabel m_lblTitle;
  CSkinLabel m_lblMediaStatus;
  CSkinButton m_btnMinimize;
  CCoverView m_cover;
  CSkinLabel m_lblClock;
  CSkinLabel m_lblTime;
  CSkinSlider m_sliderVolume;
  CSkinLabel m_lblDuration;
  CSkinSlider m_sliderPosition;
  CSkinButton m_btnPause;
  CSkinButton m_btnShuffle;
  CSkinButton m_btnRepeat;
  CSkinButton m_btnBack;
  CSkinButton m_btnStop;
  CSkinProgress m_battery;
  CSkinButton m_btnPrev;
  CSkinButton m_btnPlay;
  CSkinButton m_btnNext;
  CSkinLabel m_lblSong[3];  // title, artist, album

  CDibImage m_dibBackground;
  HICON m_hIcon = nullptr;
  CNowPlayingDlg m_dlgNowPlaying;
  CLibraryBrowserDlg m_dlgBrowser;
  CMtpModeDlg m_dlgMtp;
  CSkinPackage m_package;
  IPlayerController* m_pController = nullptr;
  LONGLONG m_llDuration = 0;
  // The volume slider's value before the last outside override; -1 while there was none.
  int m_nSavedVolume = -1;
  COMMAND_STATE m_nCommandState = COMMAND_STOPPED;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}

  // Hands one element to the control it names; `showHide` at start, not at a skin change.
  // The background and every element of a package (atStart: the first time).
  void ApplyPackage(CSkinPackage& package, BOOL atStart);
  void ApplyElement(CSkinElement* element, BOOL atStart);
  void ApplyLabel(CSkinLabel& label, const CSkinLabelElement* element, int align);

  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnEnable(BOOL enable);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg LRESULT OnSkinChanged(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSkinCheck(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnPlayClickSound(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnShowMtpScreen(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnStorageUpdated(WPARAM wParam, LPARAM lParam);

  // Commands, controls' and threads' messages, the shell protocol (player_commands.cpp).
  afx_msg void OnPlay();
  afx_msg void OnPause();
  afx_msg void OnNext();
  afx_msg void OnStop();
  afx_msg void OnPrev();
  afx_msg void OnBack();
  afx_msg void OnMinimize();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg LRESULT OnHotKeyMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnActivateMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSliderMoving(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSliderReleased(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnButtonRepeat(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnButtonRepeatEnd(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGraphEvent(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnTrackFinished(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnMtpStarted(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnShowBrowser(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnAckSource(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetPlayerVolume(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnRestorePlayerVolume(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetCaption(WPARAM wParam, LPARAM lParam);
  void ToggleBrowser();
  // The title strip shows the media-status text when it has one to read, else the title.
  void ShowTitleOrMediaStatus();
  // An outside volume override: the graph and the slider take `percent`; the slider's
  // value before it is kept for the restore.
  void OverrideVolume(int percent);
  void ShellQueryCaptioning(WPARAM wParam);
  void ExternalPause(WPARAM wParam);
  BOOL RouteKey(MSG* msg);

  afx_msg void OnQuitCommand() {}
  afx_msg void OnSongInfoCommand() {}
  DECLARE_MESSAGE_MAP()
};
