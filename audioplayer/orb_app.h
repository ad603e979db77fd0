// CPlayerApp: the audio player's application object. InitInstance runs the whole
// program: single instance, device preparation, the main window as a modal dialog, and
// the way back.
#pragma once

#include "mfc.h"

// The exit code of a player that could not start (its main skin or its controller).
constexpr UINT kStartFailedExitCode = 1;

class CPlayerApp : public CWinApp {
 public:
  CPlayerApp();
  BOOL InitInstance() override;
  int ExitInstance() override;

 private:
  bool m_bStartFailed = false;
};
