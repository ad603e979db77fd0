// Page building: the context of one build or skin switch, the page map lookup, and the
// operations that turn a loaded skin into a page's controls.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "framework/skin_package.h"

class CSkinPage;
class CSkinPackageEx;
class CVideoPlayerApp;
class CVideoPlayerDlg;

// Lives for one page build or one skin reload; the five paths are filled from the
// registry's skin set.
struct PageBuildContext {
  explicit PageBuildContext(CVideoPlayerApp* owner = nullptr, CVideoPlayerDlg* mainDialog = nullptr)
      : app(owner), dialog(mainDialog) {}

  CVideoPlayerApp* app = nullptr;
  CVideoPlayerDlg* dialog = nullptr;
  std::map<std::u16string, int> volumes;  // volume name -> window, for the event wiring
  WCHAR skinPath[SKIN_PATH_CHARS] = {};
  WCHAR browserFile[SKIN_PATH_CHARS] = {};
  WCHAR controlFile[SKIN_PATH_CHARS] = {};
  WCHAR playFile[SKIN_PATH_CHARS] = {};
  WCHAR mtpFile[SKIN_PATH_CHARS] = {};
};

// The page of that name in the application's page map, or NULL.
CSkinPage* FindPage(LPCWSTR pageName);
// Creates the page (hidden, owned by the main dialog), names it and enters it in the
// page map; FALSE, with nothing entered, when its window cannot be made.
BOOL CreatePage(CVideoPlayerApp& app, CVideoPlayerDlg* owner, std::unique_ptr<CSkinPage> page, LPCWSTR name);
// Fills the context's skin path and member names from the registry's current skin set.
void ReadSkinSet(PageBuildContext& context);
// Builds the page's background and controls from a freshly loaded package.
void CreateControlsFromItems(PageBuildContext& context, CSkinPage* page, CSkinPackageEx& package);
// Applies a freshly loaded package to the page's existing controls; never creates or
// removes one.
void ReskinControls(PageBuildContext& context, CSkinPage* page, CSkinPackageEx& package, BOOL repaint);
