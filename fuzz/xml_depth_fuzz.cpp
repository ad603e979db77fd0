// libFuzzer target: the skin descriptions' nesting scan against the XML reader it
// guards. A description the scan lets through must never make the reader descend deeper
// than the scan counted (a deeper one could exhaust the stack). A small limit keeps the
// inputs that reach it short.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/text.h"
#include "xml_additions.h"

namespace {

constexpr int kLimit = 8;

int TreeDepth(const TiXmlNode* node) {
  int deepest = 0;
  for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
    if (child->ToElement()) deepest = std::max(deepest, 1 + TreeDepth(child));
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  // The first byte chooses whether CDATA is blanked first, as descriptions are.
  const bool blank = data[0] & 1;
  std::string xml(reinterpret_cast<const char*>(data + 1), size - 1);
  xml = plat::ToUtf8(plat::FromUtf8(xml.c_str()));  // well-formed UTF-8, as the conversion makes it
  if (blank) BlankCdataSections(xml);
  const int scanned = SkinXmlNestingDepth(xml.c_str(), kLimit);
  if (scanned > kLimit) return 0;
  TiXmlDocument doc;
  doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (TreeDepth(&doc) > scanned) std::abort();
  return 0;
}
