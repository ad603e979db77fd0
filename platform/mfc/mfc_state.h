// Per-device state of the MFC layer (not part of the programs' interface).
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "kernel/device.h"
#include "mfc/afxwin.h"

namespace plat::mfc {

class MfcState {
 public:
  explicit MfcState(plat::Device&) {}
  ~MfcState();

  std::recursive_mutex mutex;
  std::unordered_map<HWND, CWnd*> permanent;
  std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
  HINSTANCE resourceHandle = nullptr;
  std::set<std::u16string> registeredClasses;
};

MfcState& State();

}  // namespace plat::mfc
