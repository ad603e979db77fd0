// The settings program's application object: registers the shell's messages, finds the
// shell and runs the main menu.
#pragma once

#include "mfc.h"

class CMenuApp : public CWinApp {
 public:
  CMenuApp();
  BOOL InitInstance() override;
};
