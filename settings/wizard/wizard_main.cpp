// The first-start program's application object and its registration with the runner.
#include "runner/runner.h"
#include "setup_app.h"

CSetupApp theApp;

namespace {
const bool registered = (plat::runner::SetProgramEntry(plat::mfc::RunApplication), true);
}  // namespace
