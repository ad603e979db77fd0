// The skin switch's application object and its registration with the program runner.
#include "runner/runner.h"
#include "skinswitch_app.h"

CSkinSwitchApp theApp;

namespace {
const bool registered = (plat::runner::SetProgramEntry(plat::mfc::RunApplication), true);
}  // namespace
