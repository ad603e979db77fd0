/*
 * Helpers the player's windows share: a liveness test for controls, the key commands routed to the
 * browser, a skin-string lookup that returns a pointer into one static copy, and resolution of a
 * skin description's folder.
 */
#include "skin_helpers.h"

#include "mfc.h"

BOOL IsLive(const CWnd& wnd) { return wnd.GetSafeHwnd() && wnd.IsWindowVisible() && wnd.IsWindowEnabled(); }

BOOL IsBrowserKey(DWORD command) {
  switch (command) {
    case KEYCMD_UP:
    case KEYCMD_DOWN:
    case KEYCMD_PAGE_DOWN:
    case KEYCMD_PAGE_UP:
    case KEYCMD_BACK:
    case KEYCMD_ENTER:
      return TRUE;
    default:
      return FALSE;
  }
}

LPCWSTR SkinString(LPCWSTR key) {
  // The CString the map hands back is copied here; one call's text at a time.
  static CString value;
  value = GetSkinString(key);
  return value;
}

void SkinFolder(LPCWSTR path, LPWSTR folder) {
  WCHAR full[SKIN_PATH_CHARS] = {0};
  // Only a relative path gets the program folder in front; if that folder cannot be read the path
  // is used alone.
  if (path[0] != u'\\') {
    int n = GetProgramFolder(SKIN_PATH_CHARS, full);
    if (n <= 0) full[0] = 0;
  }
  size_t used = wcslen(full);
  wcsncpy(full + used, path, SKIN_PATH_CHARS - used - 1);
  full[SKIN_PATH_CHARS - 1] = 0;
  WCHAR name[SKIN_PATH_CHARS];
  SplitSkinPath(full, folder, name);
}
