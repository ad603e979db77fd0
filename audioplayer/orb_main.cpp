// ORB's application object and its registration with the program runner.
#include "orb_app.h"
#include "runner/runner.h"

CPlayerApp theApp;

namespace {
const bool registered = (plat::runner::SetProgramEntry(plat::mfc::RunApplication), true);
}  // namespace
