// Between the registry's Win32 calls and its text format (seeding and dumping).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry/registry.h"

namespace plat::registry::detail {

struct ValueRecord {
  std::u16string name;
  DWORD type = REG_NONE;
  std::string data;  // the exact bytes
};

struct KeyRecord {
  std::string path;  // full path as first written, UTF-8
  std::vector<ValueRecord> values;
};

// Every key (roots only when they hold values) sorted by path without case, each with
// its values sorted by name without case. False (and *error) when the database fails.
bool ReadAll(std::vector<KeyRecord>& keys, LONG* error);

// Runs a batch of Win32 registry calls as one transaction, without journaling them:
// everything commits when Commit() is called, else the batch rolls back. Holds the
// registry lock of this process for its lifetime.
class Batch {
 public:
  Batch();
  ~Batch();
  LONG status() const { return status_; }  // ERROR_SUCCESS when the batch began
  LONG Commit();

 private:
  LONG status_;
  bool done_ = false;
};

// Splits "HKEY_CURRENT_USER\\Software\\X" (or HKCU\\...) into its root and the rest.
bool ParseRoot(const std::u16string& path, HKEY* root, std::u16string* rest);

}  // namespace plat::registry::detail
