// Fonts and text with FreeType: the face map, realized fonts with Windows-style metrics,
// glyph caches, and TextOut/ExtTextOut/DrawText and the measuring functions.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_SIZES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "gdi/fonts.h"
#include "gdi/gdi_internal.h"
#include "kernel/errors.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#if __has_include("kernel/files.h")
#include "kernel/files.h"
#define NAV_HAVE_FILES 1
#endif

namespace plat::gdi {

namespace {
// Paths to the installed TrueType fonts that the face map points at.
const char* kFontDir = "/usr/share/fonts/truetype/";
const char* kCjkFile = "/usr/share/fonts/truetype/arphic/uming.ttc";
constexpr long kCjkIndex = 2;  // AR PL UMing TW: traditional forms, as the device's Ming face

std::string Dir(const char* sub, const char* file) { return std::string(kFontDir) + sub + "/" + file; }

// Lowers ASCII letters only. Other characters are left as they are.
std::u16string Lower(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// Removes the suffix in place when present, so that "arial bold" becomes "arial".
bool EndsWith(std::u16string& s, const std::u16string& suffix) {
  if (s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0) {
    s.resize(s.size() - suffix.size());
    return true;
  }
  return false;
}

// Expects a lowercased name. Any non-ASCII character counts as CJK. Otherwise any of the listed
// fragments does, so "ms mincho" matches "mincho".
bool IsCjkFace(const std::u16string& f) {
  for (char16_t c : f)
    if (c >= 0x80) return true;  // a face named in Chinese or Japanese
  static const char16_t* names[] = {u"ming", u"song", u"sun", u"hei", u"kai", u"gothic", u"mincho",
                                    u"batang", u"gulim", u"jhenghei", u"yahei", u"fangsong", u"uming"};
  for (const char16_t* n : names)
    if (f.find(n) != std::u16string::npos) return true;
  return false;
}

// CJK radicals through unified ideographs, Hangul syllables, compatibility ideographs, full-width
// forms and the supplementary ideograph planes.
bool IsCjkChar(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Rounds a 26.6 fixed-point value to whole pixels. 96 (1.5 px) becomes (96 + 32) >> 6 = 2.
long Round26(long v) { return (v + 32) >> 6; }
}  // namespace

// If FreeType fails to start, lib_ stays null. Open and AddFontFile check for that.
FontEngine::FontEngine() { FT_Init_FreeType(&lib_); }

FontEngine::~FontEngine() {
  // Instances go first because their sources hold sizes of these faces, and FT_Done_Face discards
  // them.
  instances_.clear();
  for (auto& f : files_)
    if (f.second->face) FT_Done_Face(f.second->face);
  files_.clear();
  if (lib_) FT_Done_FreeType(lib_);
}

// Faces are cached by path and index. A failed open is cached with a null face, so it is not
// retried and keeps returning null.
FaceFile* FontEngine::Open(const std::string& path, long index) {
  auto key = std::make_pair(path, index);
  auto it = files_.find(key);
  if (it != files_.end()) return it->second->face ? it->second.get() : nullptr;
  auto f = std::make_unique<FaceFile>();
  f->path = path;
  f->index = index;
  // Only scalable faces are kept. The Unicode charmap is selected so lookups take code points.
  if (!lib_ || FT_New_Face(lib_, path.c_str(), index, &f->face) != 0 || !FT_IS_SCALABLE(f->face)) {
    if (f->face) FT_Done_Face(f->face);
    f->face = nullptr;
  } else {
    FT_Select_Charmap(f->face, FT_ENCODING_UNICODE);
  }
  FaceFile* raw = f.get();
  files_.emplace(key, std::move(f));
  return raw->face ? raw : nullptr;
}

// Expects a lowercased name. Common Windows faces map to Liberation files, CJK names map to one
// face of a collection with no style files, and any other name maps to DejaVu Sans.
FontEngine::Family FontEngine::Lookup(const std::u16string& face) {
  Family f;
  auto lib = [](const char* name) {
    Family r;
    r.regular = Dir("liberation2", (std::string(name) + "-Regular.ttf").c_str());
    r.bold = Dir("liberation2", (std::string(name) + "-Bold.ttf").c_str());
    r.italic = Dir("liberation2", (std::string(name) + "-Italic.ttf").c_str());
    r.boldItalic = Dir("liberation2", (std::string(name) + "-BoldItalic.ttf").c_str());
    return r;
  };
  if (face == u"arial" || face == u"helvetica" || face == u"liberation sans" || face == u"arial narrow")
    return lib("LiberationSans");
  if (face == u"times new roman" || face == u"times" || face == u"liberation serif") return lib("LiberationSerif");
  if (face == u"courier new" || face == u"courier" || face == u"liberation mono" || face == u"lucida console")
    return lib("LiberationMono");
  if (IsCjkFace(face)) {
    f.regular = kCjkFile;
    f.index = kCjkIndex;
    return f;
  }
  f.regular = Dir("dejavu", "DejaVuSans.ttf");
  f.bold = Dir("dejavu", "DejaVuSans-Bold.ttf");
  f.italic = Dir("dejavu", "DejaVuSans-Oblique.ttf");
  f.boldItalic = Dir("dejavu", "DejaVuSans-BoldOblique.ttf");
  return f;
}

std::shared_ptr<FontInstance> FontEngine::Realize(const LOGFONTW& lfIn) {
  std::u16string face;
  for (int i = 0; i < LF_FACESIZE && lfIn.lfFaceName[i]; ++i) face.push_back(lfIn.lfFaceName[i]);
  std::u16string name = Lower(face);
  while (!name.empty() && name.back() == u' ') name.pop_back();
  bool bold = lfIn.lfWeight >= 600, italic = lfIn.lfItalic != 0;
  if (EndsWith(name, u" bold")) bold = true;
  if (EndsWith(name, u" italic")) italic = true;
  // A height of 0 means -12. Negative heights give the em size and positive ones the cell height,
  // and both are limited to 2000.
  LONG height = lfIn.lfHeight == 0 ? -12 : lfIn.lfHeight;
  if (height > 2000 || height < -2000) height = height > 0 ? 2000 : -2000;

  // Primary face: a program's own font first, then the built-in map.
  FaceFile* primary = nullptr;
  bool haveBold = false, haveItalic = false;
  const Added* best = nullptr;
  int bestScore = -1;
  // Families registered by AddFontFile come before the built-in map. A style match scores 2 for
  // weight and 1 for slant, so a matching weight beats a matching slant.
  for (const Added& a : added_) {
    if (a.family != name) continue;
    int score = (a.bold == bold ? 2 : 0) + (a.italic == italic ? 1 : 0);
    if (score > bestScore) {
      best = &a;
      bestScore = score;
    }
  }
  if (best) {
    primary = Open(best->path, best->index);
    haveBold = best->bold;
    haveItalic = best->italic;
  }
  if (!primary) {
    Family fam = Lookup(name);
    const std::string* pick = &fam.regular;
    // A missing style file falls back to regular, and the style is then synthesised.
    if (bold && italic && !fam.boldItalic.empty()) pick = &fam.boldItalic;
    else if (bold && !fam.bold.empty()) pick = &fam.bold;
    else if (italic && !fam.italic.empty()) pick = &fam.italic;
    primary = Open(*pick, fam.index);
    if (primary) {
      haveBold = bold && (pick == &fam.bold || pick == &fam.boldItalic);
      haveItalic = italic && (pick == &fam.italic || pick == &fam.boldItalic);
    } else {
      // If the mapped file fails to open, DejaVu Sans regular is used. haveBold and haveItalic
      // stay false, so any style is synthesised.
      primary = Open(Dir("dejavu", "DejaVuSans.ttf"), 0);
    }
  }
  // Instances are shared by file, height and style flags. Two face names that resolve to the same
  // file share one instance.
  std::string key = (primary ? primary->path + "#" + std::to_string(primary->index) : std::string("none")) + "/" +
                    std::to_string(height) + (bold ? "b" : "") + (italic ? "i" : "") +
                    (lfIn.lfUnderline ? "u" : "") + (lfIn.lfStrikeOut ? "s" : "");
  auto it = instances_.find(key);
  if (it != instances_.end()) return it->second;

  auto inst = std::make_shared<FontInstance>();
  inst->faceName = face;
  inst->underline = lfIn.lfUnderline != 0;
  inst->strikeOut = lfIn.lfStrikeOut != 0;
  TEXTMETRICW& tm = inst->tm;
  tm.tmWeight = bold ? FW_BOLD : FW_NORMAL;
  tm.tmItalic = italic ? 1 : 0;
  tm.tmUnderlined = inst->underline;
  tm.tmStruckOut = inst->strikeOut;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  tm.tmCharSet = lfIn.lfCharSet;
  if (primary) {
    FT_Face f = primary->face;
    double upem = f->units_per_EM ? f->units_per_EM : 2048;
    // The face's ascender and descender are used unless an OS/2 table gives a nonzero Windows
    // ascent and descent.
    double winAsc = f->ascender, winDesc = -f->descender;
    double hheaGap = f->height - (f->ascender - f->descender);
    double avg = 0;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
      if (os2->usWinAscent + os2->usWinDescent > 0) {
        winAsc = os2->usWinAscent;
        winDesc = os2->usWinDescent;
      }
      avg = os2->xAvgCharWidth;
    }
    if (winAsc + winDesc <= 0) winAsc = upem;
    int em;
    // Example: with upem 2048, winAsc 1854, winDesc 434 and height 20, scale = 20 / 2288, em =
    // round(17.9) = 18, ascent = round(16.2) = 16 and descent = 20 - 16 = 4.
    if (height > 0) {
      // Cell height: ascent + descent is the requested height.
      double scale = height / (winAsc + winDesc);
      em = std::max(1, static_cast<int>(std::lround(upem * scale)));
      tm.tmAscent = static_cast<LONG>(std::lround(winAsc * scale));
      tm.tmDescent = height - tm.tmAscent;
    } else {
      // Example: at -12 with the same face, ascent = round(1854 * 12 / 2048) = 11, descent =
      // round(2.54) = 3, and height 14 gives an internal leading of 2.
      em = static_cast<int>(-height);
      double scale = em / upem;
      tm.tmAscent = static_cast<LONG>(std::lround(winAsc * scale));
      tm.tmDescent = static_cast<LONG>(std::lround(winDesc * scale));
    }
    double scale = em / upem;
    inst->emPx = em;
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - em);
    // The external leading is whatever the hhea line spacing adds beyond the Windows ascent and
    // descent, never below 0.
    double ext = (f->ascender - f->descender + std::max(0.0, hheaGap)) - (winAsc + winDesc);
    tm.tmExternalLeading = std::max<LONG>(0, static_cast<LONG>(std::lround(ext * scale)));
    tm.tmMaxCharWidth = static_cast<LONG>(std::lround(f->max_advance_width * scale));
    bool fixed = FT_IS_FIXED_WIDTH(f);
    // Bit 0 set means variable pitch, as in Windows. Bits 2 and 4 mark a vector TrueType font.
    tm.tmPitchAndFamily = static_cast<BYTE>((fixed ? 0 : 1) | 2 | 4);
    // Each source gets its own FT_Size, so one shared face can serve instances of different sizes.
    // A source whose size cannot be made is left out.
    auto addSource = [&](FaceFile* file, bool synthBold, bool synthItalic) {
      FontInstance::Source s;
      s.file = file;
      s.synthBold = synthBold;
      s.synthItalic = synthItalic;
      if (FT_New_Size(file->face, &s.size) != 0) return;
      FT_Activate_Size(s.size);
      FT_Set_Pixel_Sizes(file->face, 0, static_cast<FT_UInt>(em));
      inst->sources.push_back(s);
    };
    addSource(primary, bold && !haveBold, italic && !haveItalic);
    // Glyphs are then looked for in the CJK face and DejaVu Sans, in that order, skipping the
    // primary. For these fallbacks the style is always synthesised.
    if (FaceFile* cjk = Open(kCjkFile, kCjkIndex); cjk && cjk != primary) addSource(cjk, bold, italic);
    if (FaceFile* dv = Open(Dir("dejavu", "DejaVuSans.ttf"), 0); dv && dv != primary) addSource(dv, bold, italic);
    // The OS/2 average width is used when there is one, otherwise the advance of 'x'. The 'x'
    // advance needs the sources above. The width is at least em / 2 when both give nothing.
    tm.tmAveCharWidth = avg > 0 ? static_cast<LONG>(std::lround(avg * scale)) : inst->Advance(u'x');
    if (tm.tmAveCharWidth <= 0) tm.tmAveCharWidth = std::max(1, em / 2);
  }
  instances_[key] = inst;
  return inst;
}

// Glyphs are cached by code point. A measuring call stops before rendering, and a later rendering
// call on the same entry completes it.
const Glyph& FontInstance::Get(char32_t cp, bool render) {
  Glyph& g = glyphs[cp];
  if (g.rendered || (!render && g.measured)) return g;
  // Choose the first face that has the character; else the primary's missing glyph.
  const Source* src = nullptr;
  FT_UInt index = 0;
  // The first source that maps the character wins. If none does, glyph 0 of the primary face is
  // used.
  for (const Source& s : sources) {
    index = FT_Get_Char_Index(s.file->face, cp);
    if (index) {
      src = &s;
      break;
    }
  }
  if (!src) {
    // With no sources, for example when no face opened, the glyph is empty with an advance of 0.
    if (sources.empty()) {
      g.measured = g.rendered = true;
      return g;
    }
    src = &sources[0];
    index = 0;
  }
  FT_Face face = src->file->face;
  FT_Activate_Size(src->size);
  // The 16.16 shear 0x3400 slants by about 0.2. The transform is cleared after loading because the
  // face is shared with other instances.
  FT_Matrix shear{0x10000, 0x3400, 0, 0x10000};
  FT_Set_Transform(face, src->synthItalic ? &shear : nullptr, nullptr);
  FT_Error err = FT_Load_Glyph(face, index, FT_LOAD_DEFAULT);
  if (!err && src->synthBold) FT_GlyphSlot_Embolden(face->glyph);
  FT_Set_Transform(face, nullptr, nullptr);
  g.measured = true;
  if (err) {
    g.rendered = true;  // nothing to draw
    return g;
  }
  FT_GlyphSlot slot = face->glyph;
  g.advance = static_cast<int>(Round26(slot->advance.x));
  // Tab, CR and LF take no width. Characters below 0x20 are measured but never drawn.
  if (cp == u'\t' || cp == u'\r' || cp == u'\n') g.advance = 0;
  if (!render) return g;
  g.rendered = true;
  g.top = 0;
  if (cp < 0x20) return g;
  // Outlines are rendered to 8-bit coverage. Glyphs that are already bitmaps are used as they
  // come.
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return g;
  const FT_Bitmap& bm = slot->bitmap;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.w = static_cast<int>(bm.width);
  g.h = static_cast<int>(bm.rows);
  g.alpha.assign(static_cast<size_t>(g.w) * g.h, 0);
  for (int y = 0; y < g.h; ++y) {
    // The pitch may be negative, which is why the offset is signed. Mono bitmaps become 0 or 255
    // coverage.
    const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(bm.pitch) * y;
    for (int x = 0; x < g.w; ++x) {
      std::uint8_t a = 0;
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO) a = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) a = row[x];
      g.alpha[static_cast<size_t>(y) * g.w + x] = a;
    }
  }
  return g;
}

// Opening with index -1 only reads the face count. Up to 64 faces are registered under key,
// skipping those without a family name. Instances are cleared so the next Realize sees the new
// families.
int FontEngine::AddFontFile(const std::string& hostPath, const std::u16string& key) {
  if (!lib_) return 0;
  FT_Face probe = nullptr;
  if (FT_New_Face(lib_, hostPath.c_str(), -1, &probe) != 0) return 0;
  long count = probe->num_faces;
  FT_Done_Face(probe);
  int added = 0;
  for (long i = 0; i < count && i < 64; ++i) {
    FaceFile* f = Open(hostPath, i);
    if (!f || !f->face->family_name) continue;
    Added a;
    a.key = key;
    a.family = Lower(plat::FromUtf8(f->face->family_name));
    a.path = hostPath;
    a.index = i;
    a.bold = (f->face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    a.italic = (f->face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    added_.push_back(a);
    ++added;
  }
  if (added) instances_.clear();
  return added;
}

// Drops every face registered under key. The files stay open in files_ and instances are cleared.
bool FontEngine::RemoveFontFile(const std::u16string& key) {
  size_t before = added_.size();
  added_.erase(std::remove_if(added_.begin(), added_.end(), [&](const Added& a) { return a.key == key; }),
               added_.end());
  if (added_.size() == before) return false;
  instances_.clear();
  return true;
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

// Holds the GDI state's recursive mutex for the scope of a call.
struct Locked {
  GdiState& g;
  std::lock_guard<std::recursive_mutex> lock;
  Locked() : g(State()), lock(g.mu) {}
};

// A DC with no font selected uses the stock SYSTEM_FONT. The realized instance is kept on the
// FontObj, so it stays in use even after the engine clears its cache.
FontInstance* FontOf(GdiState& g, DcObj& dc) {
  FontObj* f = dc.st.font.get();
  if (!f) {
    auto stock = g.As<FontObj>(g.stockObjects[SYSTEM_FONT], Kind::Font);
    f = stock.get();
  }
  if (!f) return nullptr;
  if (!f->instance) f->instance = g.fonts().Realize(f->lf);
  return f->instance.get();
}

// Decodes UTF-16 into code points with the index of each one's first unit.
void Decode(const WCHAR* s, int n, std::vector<char32_t>& cps, std::vector<int>& at) {
  cps.clear();
  at.clear();
  for (int i = 0; i < n; ++i) {
    char32_t c = s[i];
    at.push_back(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    cps.push_back(c);
  }
}

// Sums glyph advances, combining surrogate pairs the same way as Decode.
int Width(FontInstance& f, const WCHAR* s, int n) {
  int w = 0;
  for (int i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    w += f.Advance(c);
  }
  return w;
}

// Blends each channel separately and rounds. Red 31 over 0 at a = 128 gives (31 * 128 + 127) / 255
// = 16.
inline std::uint32_t Blend565(std::uint32_t d, std::uint32_t t, unsigned a) {
  unsigned ia = 255 - a;
  unsigned r = (((t >> 11) & 31) * a + ((d >> 11) & 31) * ia + 127) / 255;
  unsigned g = (((t >> 5) & 63) * a + ((d >> 5) & 63) * ia + 127) / 255;
  unsigned b = ((t & 31) * a + (d & 31) * ia + 127) / 255;
  return (r << 11) | (g << 5) | b;
}

// One row of a glyph's coverage onto a 5-6-5 row: the screen's case, kept free of the
// per-pixel format switch of the general one below. Most coverage is none or full.
void BlendRow565(std::uint16_t* p, const std::uint8_t* alpha, int n, std::uint16_t tpix) {
  for (int i = 0; i < n; ++i) {
    unsigned a = alpha[i];
    // Full coverage writes the text pixel and zero coverage leaves the pixel alone, so only edge
    // pixels pay for a blend.
    if (a == 255) p[i] = tpix;
    else if (a) p[i] = static_cast<std::uint16_t>(Blend565(p[i], tpix, a));
  }
}

// One row of a glyph's coverage onto a surface of any format.
void BlendRow(Surface& s, int x, int y, const std::uint8_t* alpha, int n, std::uint32_t tpix, COLORREF tc) {
  for (int i = 0; i < n; ++i) {
    unsigned a = alpha[i];
    if (!a) continue;
    // Mono surfaces have no blending: coverage of 128 or more sets the text pixel. Partial
    // coverage elsewhere mixes in COLORREF space and converts back.
    if (s.kind == PixKind::Mono) {
      if (a >= 128) WritePixel(s, x + i, y, tpix);
    } else if (a == 255) {
      WritePixel(s, x + i, y, tpix);
    } else {
      COLORREF d = PixelToColor(s, ReadPixel(s, x + i, y));
      unsigned ia = 255 - a;
      COLORREF m = RGB((GetRValue(tc) * a + GetRValue(d) * ia + 127) / 255,
                       (GetGValue(tc) * a + GetGValue(d) * ia + 127) / 255,
                       (GetBValue(tc) * a + GetBValue(d) * ia + 127) / 255);
      WritePixel(s, x + i, y, ColorToPixel(s, m));
    }
  }
}

// Draws code points with their glyphs; x, baseline in surface units; clip in surface units.
void DrawGlyphs(DcObj& dc, Surface& s, FontInstance& f, int x, int baseline, const WCHAR* text, int n,
                const INT* dx, const RECT* clip, COLORREF color) {
  std::vector<char32_t> cps;
  std::vector<int> at;
  Decode(text, n, cps, at);
  std::uint32_t tpix = SolidPixel(s, color);
  COLORREF tc = ResolveColor(color);
  int pen = x;
  std::vector<RECT> clips;
  // The DC's clip rectangles are cut to the optional rectangle once, before any glyphs.
  for (const RECT& c : dc.Clip()) {
    RECT q = clip ? Intersect(c, *clip) : c;
    if (!EmptyRect(q)) clips.push_back(q);
  }
  for (size_t k = 0; k < cps.size(); ++k) {
    const Glyph& g = f.Get(cps[k], true);
    int gx = pen + g.left, gy = baseline - g.top;
    // With dx, the pen moves by the code point's first unit's entry, plus the next unit's entry
    // for a surrogate pair. A pair at units 3 and 4 moves by dx[3] + dx[4].
    pen += dx ? dx[at[k]] + ((k + 1 < cps.size() && at[k + 1] == at[k] + 2) ? dx[at[k] + 1] : 0) : g.advance;
    // Glyphs with no bitmap, such as the space, still move the pen.
    if (g.w == 0 || g.h == 0) continue;
    RECT box{gx, gy, gx + g.w, gy + g.h};
    for (const RECT& c : clips) {
      RECT q = Intersect(box, c);
      if (EmptyRect(q)) continue;
      for (int y = q.top; y < q.bottom; ++y) {
        // The coverage row starts at the clipped rectangle's offset inside the glyph bitmap.
        const std::uint8_t* alpha = g.alpha.data() + static_cast<size_t>(y - gy) * g.w + (q.left - gx);
        int n = q.right - q.left;
        if (s.kind == PixKind::Rgb565)
          BlendRow565(reinterpret_cast<std::uint16_t*>(s.Row(y)) + q.left, alpha, n, static_cast<std::uint16_t>(tpix));
        else
          BlendRow(s, q.left, y, alpha, n, tpix, tc);
      }
    }
  }
  s.Touch();
}

// Fills with a colour rather than the DC's brush, as PATCOPY inside each DC clip rectangle, cut
// further by clip when given.
void FillSolid(DcObj& dc, Surface& s, const RECT& r, COLORREF c, const RECT* clip) {
  BrushPainter p;
  p.null = false;
  p.solid = true;
  p.pix = SolidPixel(s, c);
  p.dst = &s;
  for (const RECT& cr : dc.Clip()) {
    RECT q = Intersect(r, cr);
    if (clip) q = Intersect(q, *clip);
    if (!EmptyRect(q)) FillSurfaceRect(s, q, p, 0xF0);
  }
}

// One run of text at a logical point with the DC's alignment. Returns its width.
int TextRun(GdiState& g, DcObj& dc, int x, int y, UINT options, const RECT* rect, const WCHAR* text, int n,
            const INT* dx, bool updateCp = true) {
  Surface* s = dc.surface();
  FontInstance* f = FontOf(g, dc);
  if (!s || !f) return 0;
  int width = 0;
  // The width is the sum of dx when given, otherwise the glyph advances.
  if (dx) {
    for (int i = 0; i < n; ++i) width += dx[i];
  } else {
    width = Width(*f, text, n);
  }
  UINT align = dc.st.align;
  // With TA_UPDATECP the run starts at the current position, ignoring x and y. It moves that
  // position by the width, leftwards for TA_RIGHT, unless updateCp is false.
  if (align & TA_UPDATECP) {
    x = dc.st.pos.x;
    y = dc.st.pos.y;
  }
  UINT h = align & (TA_CENTER | TA_RIGHT | TA_LEFT);
  if (h == TA_CENTER) x -= width / 2;
  else if (h == TA_RIGHT) x -= width;
  UINT v = align & (TA_BASELINE | TA_BOTTOM);
  const TEXTMETRICW& tm = f->tm;
  int top = y;
  // TA_TOP is the default. Baseline alignment lifts the top by the ascent, and bottom alignment
  // lifts it by the cell height.
  if (v == TA_BASELINE) top = y - tm.tmAscent;
  else if (v == TA_BOTTOM) top = y - tm.tmHeight;
  if ((align & TA_UPDATECP) && updateCp) dc.st.pos.x += (h == TA_RIGHT ? -width : width);
  int ox = dc.offX(), oy = dc.offY();
  RECT clipS{}, *clip = nullptr;
  if (rect) {
    // The rectangle is normalised and moved into surface coordinates. ETO_OPAQUE fills it with the
    // background colour and ETO_CLIPPED makes it the clip.
    clipS = RECT{std::min(rect->left, rect->right) + ox, std::min(rect->top, rect->bottom) + oy,
                 std::max(rect->left, rect->right) + ox, std::max(rect->top, rect->bottom) + oy};
    if (options & ETO_OPAQUE) FillSolid(dc, *s, clipS, dc.st.bk, nullptr);
    if (options & ETO_CLIPPED) clip = &clipS;
  }
  RECT box{x + ox, top + oy, x + ox + width, top + oy + tm.tmHeight};
  // The OPAQUE background mode fills only the text box, and is skipped when ETO_OPAQUE has filled
  // the rectangle already.
  if (dc.st.bkMode == OPAQUE && !(rect && (options & ETO_OPAQUE))) FillSolid(dc, *s, box, dc.st.bk, clip);
  if (n > 0) DrawGlyphs(dc, *s, *f, x + ox, top + oy + tm.tmAscent, text, n, dx, clip, dc.st.text);
  if (f->underline || f->strikeOut) {
    // Lines are em / 14 thick, at least 1 (1 at em 18). Underline sits half the descent below the
    // baseline and strike-out em / 3 above it.
    int th = std::max(1, f->emPx / 14);
    if (f->underline) {
      int uy = top + oy + tm.tmAscent + std::max(1, tm.tmDescent / 2);
      FillSolid(dc, *s, RECT{box.left, uy, box.right, uy + th}, dc.st.text, clip);
    }
    if (f->strikeOut) {
      int sy = top + oy + tm.tmAscent - f->emPx / 3;
      FillSolid(dc, *s, RECT{box.left, sy, box.right, sy + th}, dc.st.text, clip);
    }
  }
  return width;
}

// A negative count means the text is NUL-terminated. Null text has length 0.
int Length(LPCWSTR text, int count) {
  if (!text) return 0;
  if (count >= 0) return count;
  int n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

// The face name is terminated at its last slot, so later scans stay inside it.
HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto f = std::make_shared<FontObj>();
  f->lf = *lf;
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  Locked l;
  return static_cast<HFONT>(l.g.Add(f));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // At most LF_FACESIZE - 1 characters are copied, and the zeroed LOGFONTW supplies the
  // terminator.
  for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

namespace {
// Maps the program's path to a host file. An absolute path to an existing host file is taken as it
// is. An empty result means not found.
std::string FontHostPath(LPCWSTR path) {
  std::u16string p(path);
#ifdef NAV_HAVE_FILES
  if (auto host = plat::HostPath(p, false)) return *host;
#endif
  std::string h = plat::ToUtf8(p);
  std::error_code ec;
  if (!h.empty() && h[0] == '/' && std::filesystem::is_regular_file(h, ec)) return h;
  return std::string();
}
// Backslashes and lowercase make different spellings of one path give the same key, as
// RemoveFontResourceW needs.
std::u16string FontKey(LPCWSTR path) {
  std::u16string k(path);
  for (auto& c : k)
    if (c == u'/') c = u'\\';
  return Lower(k);
}
}  // namespace

int AddFontResourceW(LPCWSTR path) {
  if (!path || !*path) return 0;
  std::string host = FontHostPath(path);
  if (host.empty()) return 0;
  Locked l;
  return l.g.fonts().AddFontFile(host, FontKey(path));
}

BOOL RemoveFontResourceW(LPCWSTR path) {
  if (!path) return FALSE;
  Locked l;
  return l.g.fonts().RemoveFontFile(FontKey(path)) ? TRUE : FALSE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
  // A count of 0 still runs TextRun, which can fill the opaque background and move the current
  // position by 0.
  if (count < 0 || (count > 0 && !text)) return FALSE;
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) return FALSE;
  TextRun(l.g, *dc, x, y, 0, nullptr, text, count, nullptr);
  return TRUE;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
  if (count > 0 && !text) return FALSE;
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) return FALSE;
  TextRun(l.g, *dc, x, y, options, rect, text, static_cast<int>(count), dx);
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
  if (!size || count < 0 || (count > 0 && !text)) return FALSE;
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  FontInstance* f = dc ? FontOf(l.g, *dc) : nullptr;
  if (!f) return FALSE;
  size->cx = Width(*f, text, count);
  size->cy = f->tm.tmHeight;
  return TRUE;
}

// dx gets the running extent after each UTF-16 unit, and both units of a pair get the same value.
// fit counts units until the first one past maxExtent, and a negative maxExtent fits everything.
// Advances 5, 6 and 7 with maxExtent 12 give extents 5, 11 and 18 and a fit of 2.
BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx, LPSIZE size) {
  if (count < 0 || (count > 0 && !text)) return FALSE;
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  FontInstance* f = dc ? FontOf(l.g, *dc) : nullptr;
  if (!f) return FALSE;
  int cum = 0, nfit = 0;
  bool fitting = true;
  for (int i = 0; i < count; ++i) {
    char32_t c = text[i];
    bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    cum += f->Advance(c);
    int units = pair ? 2 : 1;
    for (int k = 0; k < units; ++k) {
      if (dx) dx[i + k] = cum;
    }
    if (fitting && (maxExtent < 0 || cum <= maxExtent)) nfit += units;
    else fitting = false;
    i += units - 1;
  }
  if (fit) *fit = nfit;
  if (size) {
    size->cx = cum;
    size->cy = f->tm.tmHeight;
  }
  return TRUE;
}

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW metrics) {
  if (!metrics) return FALSE;
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  FontInstance* f = dc ? FontOf(l.g, *dc) : nullptr;
  if (!f) return FALSE;
  *metrics = f->tm;
  return TRUE;
}

// Returns the stored face name. A null buffer gets its length plus the terminator, and a short
// buffer gets count - 1 characters, terminated.
int GetTextFaceW(HDC hdc, int count, LPWSTR face) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc || !dc->st.font) return 0;
  const WCHAR* name = dc->st.font->lf.lfFaceName;
  int n = 0;
  while (n < LF_FACESIZE && name[n]) ++n;
  if (!face) return n + 1;
  if (count <= 0) return 0;
  int k = std::min(n, count - 1);
  std::memcpy(face, name, static_cast<size_t>(k) * sizeof(WCHAR));
  face[k] = 0;
  return k + 1;
}

BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, LPINT widths) {
  // At most 0x10001 widths, for first through last inclusive.
  if (!widths || last < first || last - first > 0x10000) return FALSE;
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  FontInstance* f = dc ? FontOf(l.g, *dc) : nullptr;
  if (!f) return FALSE;
  for (UINT c = first; c <= last; ++c) widths[c - first] = f->Advance(c);
  return TRUE;
}

// ---- DrawText -----------------------------------------------------------------------------------------
namespace {

struct Line {
  std::u16string text;
  int underline = -1;  // index of the prefixed character, -1 for none
  int width = 0;
};

// Lines may break before or after any CJK character, and before the first non-space after a space.
bool BreakBefore(char32_t prev, char32_t c) {
  // Between ideographs, and after a space run.
  return IsCjkChar(c) || IsCjkChar(prev) || (prev == u' ' && c != u' ');
}

// Splits one paragraph (no line feeds) into lines no wider than `limit` where it can;
// a word wider than the line stays whole unless the edit-control rule breaks it.
void Wrap(FontInstance& f, const std::u16string& para, int limit, bool editControl, std::vector<Line>& out,
          int underline) {
  size_t start = 0;
  size_t n = para.size();
  auto emit = [&](size_t a, size_t b) {
    Line l;
    l.text = para.substr(a, b - a);
    while (!l.text.empty() && l.text.back() == u' ') l.text.pop_back();
    if (underline >= static_cast<int>(a) && underline < static_cast<int>(a + l.text.size()))
      l.underline = underline - static_cast<int>(a);
    l.width = Width(f, l.text.data(), static_cast<int>(l.text.size()));
    out.push_back(std::move(l));
  };
  // An empty paragraph still gives one empty line, so blank lines take up height.
  if (n == 0) {
    emit(0, 0);
    return;
  }
  while (start < n) {
    int w = 0;
    size_t lastBreak = start;  // 0-length: none yet
    size_t i = start;
    for (; i < n; ++i) {
      if (i > start && BreakBefore(para[i - 1], para[i])) lastBreak = i;
      int adv = f.Advance(para[i]);
      if (para[i] != u' ' && w + adv > limit && i > start) {
        // Trailing spaces do not count against the width.
        break;
      }
      w += adv;
    }
    if (i >= n) {
      emit(start, n);
      return;
    }
    size_t end = lastBreak > start ? lastBreak : i;
    if (lastBreak <= start && !editControl) {
      // No break opportunity: the word runs on to the next one.
      size_t j = i;
      while (j < n && !(BreakBefore(para[j - 1], para[j]))) ++j;
      end = j;
    }
    emit(start, end);
    start = end;
    while (start < n && para[start] == u' ') ++start;
    if (start >= n) return;
  }
}

}  // namespace

// Strips prefixes, splits paragraphs, expands tabs, wraps, adds ellipses, then measures or draws
// each line with TextRun.
int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
  if (!rect) return 0;
  int n = Length(text, count);
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) return 0;
  FontInstance* f = FontOf(l.g, *dc);
  if (!f) return 0;
  const TEXTMETRICW& tm = f->tm;
  int lineH = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  if (n == 0) {
    if (format & DT_CALCRECT) {
      rect->right = rect->left;
      rect->bottom = rect->top;
    }
    return 0;
  }
  // Prefixes and tabs.
  std::u16string s;
  int underline = -1;
  int tabW = 8 * tm.tmAveCharWidth;
  // With DT_TABSTOP, bits 8 to 15 of format give the tab spacing in average character widths. 4
  // gives 4 * tmAveCharWidth.
  if (format & DT_TABSTOP) tabW = static_cast<int>((format >> 8) & 0xFF) * tm.tmAveCharWidth;
  bool prefix = !(format & DT_NOPREFIX);
  for (int i = 0; i < n; ++i) {
    WCHAR c = text[i];
    // "&&" becomes "&". A single '&' is dropped and marks the next character's index in s for
    // underlining. A trailing '&' is just dropped.
    if (prefix && c == u'&') {
      if (i + 1 < n && text[i + 1] == u'&') {
        s.push_back(u'&');
        ++i;
        continue;
      }
      if (i + 1 < n) underline = static_cast<int>(s.size());
      continue;
    }
    s.push_back(c);
  }
  if (format & DT_HIDEPREFIX) underline = -1;
  // Paragraphs.
  std::vector<std::u16string> paras;
  std::vector<int> paraStart;
  // A single line loses its CR and LF. Otherwise CR, LF and CRLF each end a paragraph, and
  // paraStart maps the underline index into its paragraph.
  if (format & DT_SINGLELINE) {
    std::u16string one;
    for (char16_t c : s)
      if (c != u'\r' && c != u'\n') one.push_back(c);
    paras.push_back(one);
    paraStart.push_back(0);
  } else {
    std::u16string cur;
    int startAt = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == u'\r' || s[i] == u'\n') {
        paras.push_back(cur);
        paraStart.push_back(startAt);
        cur.clear();
        if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
        startAt = static_cast<int>(i + 1);
        continue;
      }
      cur.push_back(s[i]);
    }
    paras.push_back(cur);
    paraStart.push_back(startAt);
  }
  int limit = rect->right - rect->left;
  std::vector<Line> lines;
  for (size_t p = 0; p < paras.size(); ++p) {
    std::u16string para = paras[p];
    int ul = underline >= paraStart[p] && underline < paraStart[p] + static_cast<int>(para.size())
                 ? underline - paraStart[p]
                 : -1;
    if (format & DT_EXPANDTABS) {
      // Expand to spaces-equivalent runs later: keep tab positions by measuring.
      std::u16string out;
      int x = 0;
      for (size_t i = 0; i < para.size(); ++i) {
        if (para[i] == u'\t' && tabW > 0) {
          // A tab becomes enough spaces to reach the next stop. With x = 10, tabW = 32 and a space
          // of 4, the stop is 32 and k = (22 + 3) / 4 = 6 spaces.
          int next = (x / tabW + 1) * tabW;
          int sp = std::max(1, f->Advance(u' '));
          int k = std::max(1, (next - x + sp - 1) / sp);
          out.append(static_cast<size_t>(k), u' ');
          if (ul > static_cast<int>(out.size())) ul += k - 1;
          x = next;
          continue;
        }
        out.push_back(para[i]);
        x += f->Advance(para[i]);
      }
      para = out;
    }
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
      Wrap(*f, para, limit, (format & DT_EDITCONTROL) != 0, lines, ul);
    } else {
      Line line;
      line.text = para;
      line.underline = ul;
      line.width = Width(*f, para.data(), static_cast<int>(para.size()));
      lines.push_back(std::move(line));
    }
  }
  // All three ellipsis styles cut characters from the end until the text plus "..." fits.
  if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) {
    int dots = Width(*f, u"...", 3);
    for (Line& line : lines) {
      if (line.width <= limit) continue;
      while (!line.text.empty() && Width(*f, line.text.data(), static_cast<int>(line.text.size())) + dots > limit)
        line.text.pop_back();
      line.text += u"...";
      line.width = Width(*f, line.text.data(), static_cast<int>(line.text.size()));
    }
  }
  int maxW = 0;
  for (const Line& line : lines) maxW = std::max(maxW, line.width);
  int total = lineH * static_cast<int>(lines.size());
  // DT_CALCRECT only measures: the rectangle becomes the widest line by the total line height, and
  // that height is returned.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + maxW;
    rect->bottom = rect->top + total;
    return total;
  }
  int y = rect->top;
  bool single = (format & DT_SINGLELINE) != 0;
  if (single && (format & DT_VCENTER)) y = rect->top + (rect->bottom - rect->top - lineH) / 2;
  else if (single && (format & DT_BOTTOM)) y = rect->bottom - lineH;
  int firstY = y;
  UINT savedAlign = dc->st.align;
  // Lines are laid out from their top-left corner, so alignment is forced for the loop and
  // restored after it. updateCp = false leaves the current position alone.
  dc->st.align = TA_LEFT | TA_TOP;
  RECT clip = *rect;
  for (const Line& line : lines) {
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + (limit - line.width) / 2;
    else if (format & DT_RIGHT) x = rect->right - line.width;
    TextRun(l.g, *dc, x, y, (format & DT_NOCLIP) ? 0 : ETO_CLIPPED, (format & DT_NOCLIP) ? nullptr : &clip,
            line.text.data(), static_cast<int>(line.text.size()), nullptr, false);
    // The prefixed character gets a 1-pixel line one row below the baseline, clipped like the text
    // unless DT_NOCLIP.
    if (line.underline >= 0 && line.underline < static_cast<int>(line.text.size()) && dc->surface()) {
      int ux = x + Width(*f, line.text.data(), line.underline);
      int uw = f->Advance(line.text[static_cast<size_t>(line.underline)]);
      int uy = y + tm.tmAscent + 1;
      RECT u{ux + dc->offX(), uy + dc->offY(), ux + uw + dc->offX(), uy + 1 + dc->offY()};
      RECT c{clip.left + dc->offX(), clip.top + dc->offY(), clip.right + dc->offX(), clip.bottom + dc->offY()};
      FillSolid(*dc, *dc->surface(), u, dc->st.text, (format & DT_NOCLIP) ? nullptr : &c);
    }
    y += lineH;
  }
  dc->st.align = savedAlign;
  // A vertically centred or bottom-aligned single line returns the distance from the rectangle's
  // top to the bottom of the line.
  if (single && (format & (DT_VCENTER | DT_BOTTOM))) return firstY + lineH - rect->top;
  return total;
}

int DrawTextExW(HDC hdc, LPWSTR text, int count, LPRECT rect, UINT format, DRAWTEXTPARAMS* params) {
  // Margins narrow the rectangle for layout. DT_CALCRECT adds the right margin back, and
  // uiLengthDrawn is always the whole length.
  if (params && rect) {
    RECT r = *rect;
    r.left += params->iLeftMargin;
    r.right -= params->iRightMargin;
    int h = DrawTextW(hdc, text, count, &r, format);
    if (format & DT_CALCRECT) {
      rect->right = r.right + params->iRightMargin;
      rect->bottom = r.bottom;
    }
    params->uiLengthDrawn = static_cast<UINT>(Length(text, count));
    return h;
  }
  return DrawTextW(hdc, text, count, rect, format);
}
