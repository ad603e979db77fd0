// DUX's application and main dialog made in-process, on the test's own thread: the main
// dialog builds the pages as the program does; Stop takes them down as its exit does.
#pragma once

#include <memory>

#include "dux_app.h"
#include "dux_dlg.h"
#include "dux_resource.h"

namespace duxtest {

struct InProcessDux {
  // FALSE when the main dialog could not be made.
  bool Start() {
    app = std::make_unique<CVideoPlayerApp>();
    dialog = std::make_unique<CVideoPlayerDlg>();
    app->m_pMainWnd = dialog.get();
    return dialog->Create(IDD_DUX_DIALOG) != FALSE;
  }
  void Stop() {
    if (!app) return;
    app->Cleanup();
    dialog->DestroyWindow();
    app->m_pMainWnd = nullptr;
    dialog.reset();
    app.reset();
  }

  std::unique_ptr<CVideoPlayerApp> app;
  std::unique_ptr<CVideoPlayerDlg> dialog;
};

}  // namespace duxtest
