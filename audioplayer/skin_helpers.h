// Small helpers the audio player's windows share over their skin packages.
#pragma once

#include "mfc.h"
#include "skin_package.h"

// The current skin's text for a key of the skin string table ("" when the skin has none).
// The pointer stays valid until the next call.
LPCWSTR SkinString(LPCWSTR key);

// The folder of a skin description as the loader resolves it (program folder for a
// relative path), with its trailing backslash: pictures beside the description are
// found there whether the registry path is relative or not.
void SkinFolder(LPCWSTR path, LPWSTR folder);

// A control the user can reach: created, shown and enabled.
BOOL IsLive(const CWnd& wnd);

// The key commands the main window hands the browser while it is open.
BOOL IsBrowserKey(DWORD command);

// Calls fn(CSkinElement*) for every element record of a package, in map order.
template <typename Fn>
void ForEachElement(CSkinPackage& package, Fn fn) {
  POSITION pos = package.m_mapElements.GetStartPosition();
  while (pos) {
    void* key = nullptr;
    void* value = nullptr;
    package.m_mapElements.GetNextAssoc(pos, key, value);
    if (value) fn(static_cast<CSkinElement*>(value));
  }
}
