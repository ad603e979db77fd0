// DUX's application object and its registration with the program runner.
#include "dux_app.h"
#include "runner/runner.h"

CVideoPlayerApp theApp;

namespace {
const bool registered = (plat::runner::SetProgramEntry(plat::mfc::RunApplication), true);
}  // namespace
