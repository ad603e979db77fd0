// CPlayerApp::InitInstance: the whole run of the audio player.
#include "orb_app.h"

#include "controller.h"
#include "player_dlg.h"
#include "registry_key.h"
#include "skin_package.h"

namespace {

const WCHAR kVolumeKey[] = u"ControlPanel\\Volume";

}  // namespace

// No name of its own: the application name is the program's (ORB).
CPlayerApp::CPlayerApp() : CWinApp(nullptr) {}

BOOL CPlayerApp::InitInstance() {
  HANDLE instance = ::CreateSemaphoreW(nullptr, 1, 1, m_pszAppName);
  if (instance && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(instance);
    if (HWND first = ::FindWindowW(nullptr, u"ORB")) ::SetForegroundWindow(first);
    return FALSE;
  }

  ::ShowCursor(FALSE);

  CRegistryKey volume(CRegistryKey::kCreate);
  if (volume.Open(kVolumeKey, HKEY_CURRENT_USER, 0)) {
    CRegistryValue* screen = volume.GetValue(u"Screen");
    if (screen && screen->GetNumber() != 0) {
      const DWORD silent = 0;
      screen->SetDword(&silent);
      volume.Close();
      AudioUpdateFromRegistry();
    }
  }

  WCHAR font[SKIN_PATH_CHARS] = {0};
  if (GetProgramFolder(SKIN_PATH_CHARS, font) > 0 && wcslen(font) + 16 < SKIN_PATH_CHARS)
    wcscat(font, u"Font\\msming.ttf");
  else
    font[0] = 0;
  ::AddFontResourceW(font);

  CPlayerController* controller = new CPlayerController();
  {
    CPlayerDlg dialog;
    dialog.SetController(controller);
    m_pMainWnd = &dialog;
    // IDABORT: the controller did not start (it has said why in a box).
    m_bStartFailed = dialog.DoModal() == IDABORT;

    ::RemoveFontResourceW(font);
    if (volume.Open(kVolumeKey, HKEY_CURRENT_USER, 0)) {
      if (CRegistryValue* screen = volume.GetValue(u"Screen")) {
        const DWORD normal = 2;
        screen->SetDword(&normal);
      }
      volume.Close();
      AudioUpdateFromRegistry();
    }
    ::ShowCursor(TRUE);
    if (instance) ::CloseHandle(instance);
    // The controller's threads call the dialog, so they stop before it goes.
    controller->Shutdown();
    m_pMainWnd = nullptr;
  }
  delete controller;
  return FALSE;
}

int CPlayerApp::ExitInstance() {
  const int code = CWinApp::ExitInstance();
  return m_bStartFailed ? static_cast<int>(kStartFailedExitCode) : code;
}
