#include "setup_app.h"

#include "language_pages.h"
#include "settings_helpers.h"
#include "settings_state.h"

#ifndef WIZARD_REGION
#define WIZARD_REGION 0  // North America; the European build exists for its tests
#endif

CSetupApp::CSetupApp() : CWinApp(nullptr) {}

namespace {

template <class Page>
void RunFirstPage(CWinApp& app, HKEY key) {
  Page page(key, nullptr);
  app.m_pMainWnd = &page;
  INT_PTR result = page.DoModal();
  app.m_pMainWnd = nullptr;
  if (result == IDOK || result == IDCANCEL) ::RegCloseKey(key);
}

}  // namespace

BOOL CSetupApp::InitInstance() {
  HKEY key = nullptr;
  // Without the settings key there is nothing to set up: no window, no pictures.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 3, &key) != ERROR_SUCCESS) return FALSE;
  g_nRegion = WIZARD_REGION;
  g_hSkinDll = ::LoadLibraryExW(kDayLibraryPath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (g_nRegion == 0)
    RunFirstPage<CWizardLanguagePage>(*this, key);
  else if (g_nRegion == 1)
    RunFirstPage<CWizardLanguageListPage>(*this, key);
  if (g_hSkinDll) ::FreeLibrary(g_hSkinDll);
  g_hSkinDll = nullptr;
  return FALSE;
}
