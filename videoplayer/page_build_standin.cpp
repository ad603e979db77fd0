// STAND-IN until the pages exist: no page map yet, so no page is found and nothing is
// built. Replaced by the real page building.
#include "page_build.h"

CSkinPage* FindPage(LPCWSTR) { return nullptr; }

void CreateControlsFromItems(PageBuildContext&, CSkinPage*, CSkinPackageEx&) {}

void ReskinControls(PageBuildContext&, CSkinPage*, CSkinPackageEx&, BOOL) {}
