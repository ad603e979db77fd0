// CSkinSwitchApp: the skin switch's application object; its one dialog is the program.
#pragma once

#include "mfc.h"

class CSkinSwitchApp : public CWinApp {
 public:
  CSkinSwitchApp();
  BOOL InitInstance() override;
};
