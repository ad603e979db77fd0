// The settings program's application object and its registration with the runner.
#include "menu_app.h"
#include "runner/runner.h"

CMenuApp theApp;

namespace {
const bool registered = (plat::runner::SetProgramEntry(plat::mfc::RunApplication), true);
}  // namespace
