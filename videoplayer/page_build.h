// What the skin loader needs from page building: the context of one build or skin
// switch, the page map lookup, and the two operations that turn a loaded skin into a
// page's controls.
#pragma once

#include <map>
#include <string>

#include "framework/skin_package.h"

class CSkinPage;
class CSkinPackageEx;

// Lives for one page build or one skin reload; the five paths are filled from the
// registry's skin set.
struct PageBuildContext {
  std::map<std::u16string, int> volumes;  // volume name -> window, for the event wiring
  WCHAR skinPath[SKIN_PATH_CHARS] = {};
  WCHAR browserFile[SKIN_PATH_CHARS] = {};
  WCHAR controlFile[SKIN_PATH_CHARS] = {};
  WCHAR playFile[SKIN_PATH_CHARS] = {};
  WCHAR mtpFile[SKIN_PATH_CHARS] = {};
};

// The page of that name in the application's page map, or NULL.
CSkinPage* FindPage(LPCWSTR pageName);
// Builds the page's background and controls from a freshly loaded package.
void CreateControlsFromItems(PageBuildContext& context, CSkinPage* page, CSkinPackageEx& package);
// Applies a freshly loaded package to the page's existing controls.
void ReskinControls(PageBuildContext& context, CSkinPage* page, CSkinPackageEx& package, BOOL repaint);
