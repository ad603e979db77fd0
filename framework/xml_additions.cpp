#include "xml_additions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "kernel/text.h"

namespace {

const char kCdataOpen[] = "<![CDATA[";
const char kCdataClose[] = "]]>";

// Length of the first segment of a path.
size_t SegmentLength(const char* path) {
  const char* slash = std::strchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) : std::strlen(path);
}

}  // namespace

TiXmlNode* FirstChildBySegment(TiXmlNode* node, const char* path) {
  if (!node || !path) return nullptr;
  size_t n = SegmentLength(path);
  for (TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
    const char* value = child->Value();
    if (value && std::strncmp(value, path, n) == 0) return child;
  }
  return nullptr;
}

TiXmlElement* FindElementByPath(TiXmlNode* node, const char* path, bool create) {
  while (node && path) {
    TiXmlNode* child = FirstChildBySegment(node, path);
    // A text or comment node that happens to match: look on for an element named by the
    // whole remaining path.
    while (child && !child->ToElement()) child = child->NextSibling(path);
    const char* slash = std::strchr(path, '/');
    if (child) {
      if (!slash) return child->ToElement();
      node = child;
      path = slash + 1;
      continue;
    }
    if (!create || !node->ToElement()) return nullptr;
    std::string segment(path, SegmentLength(path));
    if (segment.size() > 259) segment.resize(259);
    TiXmlElement fresh(segment.c_str());
    TiXmlNode* added = node->InsertEndChild(fresh);
    if (!added) return nullptr;
    if (!slash) return added->ToElement();
    node = added;
    path = slash + 1;
  }
  return nullptr;
}

void BlankCdataSections(std::string& xml) {
  size_t i = 0;
  const size_t n = xml.size();
  while (i < n) {
    if (xml[i] != '<') {
      ++i;
      continue;
    }
    if (xml.compare(i, sizeof(kCdataOpen) - 1, kCdataOpen) == 0) {
      size_t end = xml.find(kCdataClose, i + sizeof(kCdataOpen) - 1);
      end = end == std::string::npos ? n : end + sizeof(kCdataClose) - 1;
      for (size_t k = i; k < end; ++k) {
        if (xml[k] != '\n') xml[k] = ' ';
      }
      i = end;
      continue;
    }
    if (xml.compare(i, 4, "<!--") == 0) {
      size_t end = xml.find("-->", i + 4);
      i = end == std::string::npos ? n : end + 3;
      continue;
    }
    // Any other markup: skip to its end, passing over quoted attribute values.
    char quote = 0;
    for (++i; i < n; ++i) {
      char c = xml[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        ++i;
        break;
      }
    }
  }
}

// ---- Nesting depth as the reader sees it ----------------------------------------------------
//
// The reader descends one call per nested element, so a deep enough description exhausts
// the stack. The scan below reads the text the way the reader does wherever the reader
// goes on, so its depth is never lower than the reader's. Where the reader gives up (a
// malformed tag, a stray quote), the scan just carries on: counting more than the reader
// would is harmless.

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes from 127 up count as letters to the reader, so any UTF-8 name is a name.
bool IsNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 127 || std::isalpha(u) || c == '_';
}
bool IsNameChar(char c) {
  return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ':';
}

bool StartsWith(const char* p, std::string_view prefix) { return std::strncmp(p, prefix.data(), prefix.size()) == 0; }

bool StartsWithNoCase(const char* p, std::string_view prefix) {
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (!p[i] || std::tolower(static_cast<unsigned char>(p[i])) != prefix[i]) return false;
  }
  return true;
}

// Blanks, and the three byte-order-mark-like sequences the reader skips with them.
const char* SkipSpace(const char* p) {
  for (;;) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] == 0xEF && ((u[1] == 0xBB && u[2] == 0xBF) || (u[1] == 0xBF && (u[2] == 0xBE || u[2] == 0xBF)))) {
      p += 3;
    } else if (IsSpace(*p)) {
      ++p;
    } else {
      return p;
    }
  }
}

// Past `end`, or at the text's end when it never comes.
const char* SkipPast(const char* p, const char* end) {
  const char* found = std::strstr(p, end);
  return found ? found + std::strlen(end) : p + std::strlen(p);
}

bool IsDigit(char c, bool hex) {
  const auto u = static_cast<unsigned char>(c);
  return hex ? std::isxdigit(u) : std::isdigit(u);
}

// One pass over the text. Every step moves forward, and what a step looks ahead for (a
// ";", a quote, an end of markup) is found once, so the scan stays linear in the text
// whatever it holds.
class NestingScan {
 public:
  explicit NestingScan(const char* text) : m_pBegin(text), m_pEnd(text + std::strlen(text)) {}

  int Deepest(int limit) {
    int depth = 0, deepest = 0;
    const char* p = SkipSpace(m_pBegin);
    while (*p && deepest <= limit) {
      if (*p != '<') {
        p = SkipCharacterData(p, '<');
      } else if (StartsWithNoCase(p, "<?xml")) {
        p = SkipDeclaration(p);
      } else if (StartsWith(p, "<!--")) {
        p = SkipPast(p + 4, "-->");
      } else if (StartsWith(p, "<![CDATA[")) {
        p = SkipPast(p + 9, "]]>");
      } else if (StartsWith(p, "</")) {
        depth = std::max(depth - 1, 0);
        p = SkipPast(p + 2, ">");
      } else if (IsNameStart(p[1])) {
        bool opens = false;
        p = SkipStartTag(p, &opens);
        deepest = std::max(deepest, depth + 1);
        if (opens) ++depth;
      } else {
        // "<!DOCTYPE", "<?other" and the like: up to the first ">", quotes or not.
        p = SkipPast(p + 1, ">");
      }
      p = SkipSpace(p);
    }
    return deepest;
  }

 private:
  // Past a "&" the way the reader takes it. A numeric reference "&#...;" is checked only
  // back from its ";" to the nearest "#" (or "x"), so the reader can jump over markup
  // that lies between: the scan jumps with it.
  const char* SkipReference(const char* p) {
    if (p[1] != '#' || !p[2]) return p + 1;
    const bool hex = p[2] == 'x';
    const char* semicolon = NextSemicolon(p + (hex ? 3 : 2));
    if (!*semicolon) return p + 1;
    return (hex ? m_cBeforeHex : m_cBeforeDecimal) == (hex ? 'x' : '#') ? semicolon + 1 : p + 1;
  }

  // The first ";" from `from` (the text's end when none), with the characters standing
  // before the decimal and the hexadecimal digits that lead up to it.
  const char* NextSemicolon(const char* from) {
    if (m_pSemicolon && m_pSemicolon >= from) return m_pSemicolon;
    const char* found = std::strchr(from, ';');
    m_pSemicolon = found ? found : m_pEnd;
    if (found) {
      m_cBeforeDecimal = CharBeforeDigits(found, false);
      m_cBeforeHex = CharBeforeDigits(found, true);
    }
    return m_pSemicolon;
  }

  // The first character before the run of digits that ends at `end`. The reference
  // looking for it has its "#" before `end`, so the walk stops there at the latest.
  char CharBeforeDigits(const char* end, bool hex) const {
    const char* q = end - 1;
    while (q > m_pBegin && IsDigit(*q, hex)) --q;
    return *q;
  }

  // Character data up to `end` (a quote or "<"), references included; at `end` or the
  // text's end.
  const char* SkipCharacterData(const char* p, char end) {
    while (*p && *p != end) p = *p == '&' ? SkipReference(p) : p + 1;
    return p;
  }

  // One attribute, "name = value", the value quoted or bare: past it, with `ok` FALSE
  // where the reader gives up (the scan then goes on from there).
  const char* SkipAttribute(const char* p, bool* ok) {
    *ok = false;
    if (!IsNameStart(*p)) return p + 1;
    while (IsNameChar(*p)) ++p;
    p = SkipSpace(p);
    if (*p != '=') return p;
    p = SkipSpace(p + 1);
    if (*p == '"' || *p == '\'') {
      p = SkipCharacterData(p + 1, *p);
      if (!*p) return p;
      *ok = true;
      return p + 1;
    }
    for (; *p && !IsSpace(*p) && *p != '/' && *p != '>'; ++p) {
      if (*p == '"' || *p == '\'') return p + 1;
    }
    *ok = true;
    return p;
  }

  // "<?xml ...>": only its version, encoding and standalone values are read as quoted
  // attributes; anything else is passed over word by word up to the first ">".
  const char* SkipDeclaration(const char* p) {
    p += 5;
    while (*p) {
      if (*p == '>') return p + 1;
      p = SkipSpace(p);
      if (StartsWithNoCase(p, "version") || StartsWithNoCase(p, "encoding") || StartsWithNoCase(p, "standalone")) {
        bool ok = false;
        p = SkipAttribute(p, &ok);
      } else {
        while (*p && *p != '>' && !IsSpace(*p)) ++p;
      }
    }
    return p;
  }

  // An element's start tag from its "<": past its ">", with `opens` telling whether
  // content follows (FALSE for "/>").
  const char* SkipStartTag(const char* p, bool* opens) {
    *opens = false;
    ++p;
    while (IsNameChar(*p)) ++p;
    for (;;) {
      p = SkipSpace(p);
      if (!*p) return p;
      if (*p == '/') return p[1] == '>' ? p + 2 : p + 1;
      if (*p == '>') {
        *opens = true;
        return p + 1;
      }
      // A malformed attribute ends the reader's work; the scan goes on after it.
      bool ok = false;
      p = SkipAttribute(p, &ok);
    }
  }

  const char* m_pBegin;
  const char* m_pEnd;
  const char* m_pSemicolon = nullptr;
  char m_cBeforeDecimal = 0;
  char m_cBeforeHex = 0;
};

}  // namespace

int SkinXmlNestingDepth(const char* xml, int limit) {
  if (!xml) return 0;
  return NestingScan(xml).Deepest(limit);
}

bool ParseSkinXml(TiXmlDocument& doc, const WCHAR* text, size_t length) {
  doc.Clear();
  if (!text || length > kMaxSkinXmlUnits) return false;
  std::string xml = plat::ToUtf8(std::u16string_view(text, length));
  BlankCdataSections(xml);
  if (SkinXmlNestingDepth(xml.c_str()) > kMaxSkinXmlDepth) return false;
  doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
  return true;
}
