// Skin descriptions for tests and fuzz seeds, written as readable UTF-8 and stored as
// skin files are: a byte-order mark, then UTF-16 little-endian.
#pragma once

#include <string>

#include "kernel/text.h"

namespace skinfx {

inline std::string Utf16File(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (char16_t unit : plat::FromUtf8(utf8)) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

// A page description: `controls` follow `main` inside `player_window`.
inline std::string Description(const std::string& controls, const std::string& rootAttributes = "version=\"1\"",
                               const std::string& root = "player_skin") {
  return "<?xml version=\"1.0\"?>\n<" + root + " " + rootAttributes +
         ">\n <player_window>\n  <main image=\"bg.bmp\" transparent_color=\"#FF00FF\" position=\"0,0,480,272\"/>\n" +
         controls + " </player_window>\n</" + root + ">\n";
}

inline std::string DescriptionFile(const std::string& controls) { return Utf16File(Description(controls)); }

}  // namespace skinfx
