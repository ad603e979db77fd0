// The first-start program's application object: opens the settings key, loads the day
// pictures and runs the language page of the region. It has no window of its own.
#pragma once

#include "mfc.h"

class CSetupApp : public CWinApp {
 public:
  CSetupApp();
  BOOL InitInstance() override;
};
