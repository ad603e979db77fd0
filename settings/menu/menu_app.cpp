#include "menu_app.h"

#include "main_menu_dlg.h"
#include "settings_messages.h"
#include "settings_state.h"


CMenuApp::CMenuApp() : CWinApp(nullptr) {}

BOOL CMenuApp::InitInstance() {
  // Done here rather than at static construction: the device exists from here on.
  RegisterSettingsMessages();
  g_hShellWnd = ::FindWindowW(nullptr, u"TESSEL");
  CMainMenuDlg menu;
  m_pMainWnd = &menu;
  menu.DoModal();
  m_pMainWnd = nullptr;
  return FALSE;
}
