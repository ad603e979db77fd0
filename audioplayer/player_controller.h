// The player controller as the windows see it: the abstract interface through which the
// main window, the browser and the now-playing list drive playback and the libraries.
#pragma once

#include "win32.h"

class IPlayerWindow;
class IPlayerDisplay;
class IPlayQueue;
class CMediaDatabase;

// Operations in the order of the controller's table; there is no virtual destructor:
// the owner deletes the concrete controller.
class IPlayerController {
 public:
  virtual BOOL Init(IPlayerWindow* window, IPlayerDisplay* display, HWND mainWindow) = 0;
  virtual void OnMtpStarted() = 0;
  virtual void SetPlayQueue(IPlayQueue* queue) = 0;
  virtual IPlayQueue* GetPlayQueue() = 0;
  virtual void OnTick() = 0;
  virtual void SetDeadline(UINT milliseconds) = 0;
  virtual void PlayCurrent() = 0;
  virtual void ShowCurrentSong() = 0;
  virtual void Spare1() = 0;
  virtual void TogglePause() = 0;
  virtual void Prev(int unused) = 0;
  virtual void Play() = 0;
  virtual void Next(int unused) = 0;
  virtual void Stop(BOOL reset) = 0;
  virtual void Minimize() = 0;
  virtual void Spare2() = 0;
  virtual int GetState() = 0;
  virtual void BeginSeek(int sliderValue) = 0;
  virtual void NotifyVolume(int percent) = 0;
  virtual void SeekPercent(int percent) = 0;
  virtual void SetVolumePercent(int percent) = 0;
  virtual void OnButtonRepeat(UINT controlId) = 0;
  virtual void OnButtonRepeatEnd(UINT controlId) = 0;
  virtual BOOL OnKeyDown(UINT virtualKey) = 0;
  virtual BOOL OnKeyUp(UINT virtualKey) = 0;
  virtual LRESULT OnGraphEvent(BOOL loop) = 0;
  virtual void OnTrackFinished() = 0;
  virtual BOOL OnHotKey(UINT hotKeyId) = 0;
  virtual LRESULT OnActivate(WPARAM wParam) = 0;
  virtual BOOL IsObserverForeground(int index) = 0;
  virtual BOOL IsIdle() = 0;
  virtual void SetTitleText(LPCWSTR text) = 0;
  virtual void ShowSongTexts(LPCWSTR title, LPCWSTR artist, LPCWSTR album) = 0;
  virtual void Spare3() = 0;
  virtual void DeleteDatabase(UINT storage) = 0;
  virtual void CreateDatabase(UINT storage) = 0;
  virtual void SetStorage(UINT storage) = 0;
  virtual UINT GetStorageIndex(int delta) = 0;
  virtual CMediaDatabase* GetDatabase() = 0;

 protected:
  ~IPlayerController() = default;
};
