// The font engine: the face map, FreeType faces, realized fonts and their glyph caches.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gdi/gdi_internal.h"

namespace plat::gdi {

struct Glyph {
  int advance = 0;
  bool measured = false;
  bool rendered = false;
  int left = 0, top = 0, w = 0, h = 0;  // bitmap placement from the pen position on the baseline
  std::vector<std::uint8_t> alpha;
};

struct FaceFile {
  std::string path;
  long index = 0;
  FT_Face face = nullptr;
};

struct FontInstance {
  struct Source {
    FaceFile* file = nullptr;
    FT_Size size = nullptr;
    bool synthBold = false;
    bool synthItalic = false;
  };
  std::vector<Source> sources;  // primary face first, then the fallbacks
  TEXTMETRICW tm{};
  int emPx = 0;
  bool underline = false;
  bool strikeOut = false;
  std::u16string faceName;
  std::unordered_map<char32_t, Glyph> glyphs;

  // The glyph for a code point, rendered if asked. Never fails: a missing glyph is the
  // primary face's .notdef (or an empty glyph when no face could be loaded).
  const Glyph& Get(char32_t cp, bool render);
  int Advance(char32_t cp) { return Get(cp, false).advance; }
};

class FontEngine {
 public:
  FontEngine();
  ~FontEngine();
  std::shared_ptr<FontInstance> Realize(const LOGFONTW& lf);
  // Faces added by programs: returns the number of faces in the file (0: not a font).
  int AddFontFile(const std::string& hostPath, const std::u16string& key);
  bool RemoveFontFile(const std::u16string& key);

 private:
  struct Family {
    std::string regular, bold, italic, boldItalic;
    long index = 0;
  };
  FaceFile* Open(const std::string& path, long index);
  Family Lookup(const std::u16string& face);

  FT_Library lib_ = nullptr;
  std::map<std::pair<std::string, long>, std::unique_ptr<FaceFile>> files_;
  struct Added {
    std::u16string key;
    std::u16string family;  // lower case
    std::string path;
    long index;
    bool bold, italic;
  };
  std::vector<Added> added_;
  // Realized fonts stay for the device's life (programs use a handful); their FT_Size
  // objects belong to the faces and go with them.
  std::map<std::string, std::shared_ptr<FontInstance>> instances_;
};

}  // namespace plat::gdi
