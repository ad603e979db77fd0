// The desktop updater's application object and its registration with the runner: a
// program of the computer, in a window of its dialog's size.
#include "desktop/desktop.h"
#include "runner/runner.h"
#include "updater_app.h"

namespace {

// Dialog 102 (429 x 296 dialog units) in pixels.
constexpr int kWindowWidth = 670;
constexpr int kWindowHeight = 430;

int RunUpdater() {
  plat::desktop::UseDesktopPaths();
  return plat::mfc::RunApplication();
}

const bool registered =
    (plat::runner::SetProgramEntry(RunUpdater), plat::runner::SetProgramScreen(kWindowWidth, kWindowHeight), true);

}  // namespace

CUpdaterApp theApp;
