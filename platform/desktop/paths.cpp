// Bridges between the programs' drive paths and the host's.
#include <algorithm>

#include "desktop/desktop.h"
#include "kernel/files.h"
#include "kernel/text.h"

namespace plat::desktop {

std::optional<std::string> HostPathOf(std::u16string_view drivePath) {
  // The file calls' own mapping (UseDesktopPaths), so both always agree.
  std::u16string path(drivePath);
  while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  auto host = plat::HostPath(path, false);
  if (!host) return std::nullopt;
  // A drive whose folder is "/" gives "//a": one separator between names is enough.
  std::string clean;
  for (char c : *host)
    if (c != '/' || clean.empty() || clean.back() != '/') clean += c;
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

std::u16string DrivePathOf(const std::string& hostPath) {
  char best = 'C';
  size_t bestLength = 0;
  for (const auto& [letter, folder] : DriveTable()) {
    std::string root = folder == "/" ? folder : folder + "/";
    bool holds = hostPath == folder || hostPath.compare(0, root.size(), root) == 0;
    if (holds && folder.size() >= bestLength) {
      best = letter;
      bestLength = folder.size();
    }
  }
  std::string rest = bestLength > 1 ? hostPath.substr(std::min(bestLength, hostPath.size())) : hostPath;
  if (rest.empty() || rest.front() != '/') rest.insert(rest.begin(), '/');
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return std::u16string(1, static_cast<char16_t>(best)) + u":" + plat::FromUtf8(rest);
}

}  // namespace plat::desktop
