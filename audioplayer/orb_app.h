// CPlayerApp: the audio player's application object. InitInstance runs the whole
// program: single instance, device preparation, the main window as a modal dialog, and
// the way back.
#pragma once

#include "mfc.h"

class CPlayerApp : public CWinApp {
 public:
  CPlayerApp();
  BOOL InitInstance() override;
};
