// STAND-IN for the update wizard, until the wizard itself is built: shows the wizard's
// dialog with its first step picture and nothing else, so that start-up can be seen
// through to its end. Replace RunUpdateWizard's body with the real wizard.
#pragma once

#include "mfc.h"

// Runs the wizard modally as the application's main window; returns when it closes.
void RunUpdateWizard(CWinApp* app, const CString& tempFolder);
