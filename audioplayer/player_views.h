// The main window's two faces towards the controller: IPlayerWindow (the window as an
// observer of playback) and IPlayerDisplay (what the controller writes to it).
#pragma once

#include "win32.h"

class CSkinPackage;
class CSkinLabel;
class CDibImage;
class IPlayerController;

class IPlayerWindow {
 public:
  virtual void ApplySkin(CSkinPackage* package) = 0;
  // previousState: 0 started from stopped, 1 resumed from pause.
  virtual void ShowPlayingControls(int previousState) = 0;
  virtual void ShowPausedControls() = 0;
  virtual void ShowStoppedControls() = 0;
  virtual int Spare1() = 0;
  virtual void SetController(IPlayerController* controller) = 0;
  // The first of the three song labels (title, artist, album).
  virtual CSkinLabel* GetSongLabels() = 0;
  virtual int Spare2() = 0;
  virtual void RedrawSongLabels() = 0;
  virtual void OnVolumeChanged(int percent) = 0;
  virtual BOOL IsForeground() = 0;

 protected:
  ~IPlayerWindow() = default;
};

class IPlayerDisplay {
 public:
  virtual int GetVolumePos() = 0;
  virtual BOOL SetVolumePos(int pos) = 0;
  virtual int GetPositionPos() = 0;
  virtual BOOL SetPositionPos(int pos) = 0;
  virtual void SyncBrowserSelection() = 0;
  // 100-nanosecond units.
  virtual void SetDuration(LONGLONG duration) = 0;
  // Milliseconds; -1 derives the time from the position slider and the duration.
  virtual void SetTime(LONGLONG milliseconds) = 0;
  virtual void ShowSystemTime() = 0;
  virtual BOOL ClickItem(UINT controlId) = 0;
  virtual BOOL PressButton(LPCWSTR skinId) = 0;
  virtual BOOL ReleaseButton(LPCWSTR skinId) = 0;
  virtual BOOL StepVolume(int delta, BOOL onlyWhenFocused) = 0;
  virtual BOOL StepPosition(int delta, BOOL onlyWhenFocused) = 0;
  virtual BOOL GetRepeatShuffle(UINT* repeatMode, UINT* shuffle) = 0;
  virtual void SetCoverPicture(const CDibImage* picture) = 0;
  virtual CDibImage* GetCoverDib() = 0;
  virtual void RedrawCover() = 0;
  // action: 0 storage gone, 1 rebuild, 2 first build; storage: 0 internal, 1 card.
  virtual void OnStorageChanged(int action, UINT storage) = 0;
  virtual void SetTitleText(LPCWSTR text) = 0;
  virtual void UpdateBattery() = 0;
  virtual void ResetSongInfo() = 0;
  virtual BOOL IsMtpScreenVisible() = 0;

 protected:
  ~IPlayerDisplay() = default;
};

// "%02d:%02d:%02d" of a count of seconds; hours are not reduced to a day.
void FormatPlayerTime(ULONGLONG seconds, LPWSTR buffer, int capacity);
