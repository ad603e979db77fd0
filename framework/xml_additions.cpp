#include "xml_additions.h"

#include <cstring>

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
