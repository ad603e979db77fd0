#include "skinswitch_app.h"

#include "skinswitch_dlg.h"

// No name of its own: the application name is the program's.
CSkinSwitchApp::CSkinSwitchApp() : CWinApp(nullptr) {}

// FALSE: the program ends when the dialog does, without a message loop of the application.
BOOL CSkinSwitchApp::InitInstance() {
  CSkinSwitchDlg dialog;
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  return FALSE;
}
