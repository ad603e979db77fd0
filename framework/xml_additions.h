// The program's additions to the XML reader: a "/"-separated path lookup with optional
// creation, a first-child match by path segment, the skipping of CDATA sections, and the
// one way descriptions reach the reader, with the limits that keep a hostile one harmless.
#pragma once

#include <cstddef>
#include <string>

#include "win32.h"

#include <tinyxml.h>

// The first child of `node` (any node type) whose value begins with the first segment of
// `path` (the text before its first "/"), compared case-sensitively over the segment's
// length; NULL when none does.
TiXmlNode* FirstChildBySegment(TiXmlNode* node, const char* path);

// The element at `path` below `node`, segment by segment. With `create`, missing elements
// are added as last children (a segment is cut at 259 characters). NULL when not found.
TiXmlElement* FindElementByPath(TiXmlNode* node, const char* path, bool create);

// Blanks every CDATA section of the markup (from "<![CDATA[" through the next "]]>")
// with spaces, so the reader skips it and nothing inside it is parsed. Text inside
// attribute values and comments is left alone. An unterminated section is blanked to
// the end of the text, which can then hold no further markup.
void BlankCdataSections(std::string& xml);

// Descriptions longer or deeper than these are refused before the reader sees them. The
// authored ones nest about 4 elements deep and hold a few KB. The reader descends one call
// per level, and keeps some 200 bytes per element: a 1 MB file of empty elements costs it
// about 30 MB, which is as far as its memory should go for a skin.
constexpr size_t kMaxSkinXmlUnits = 512 * 1024;  // UTF-16 units: a 1 MB file
constexpr int kMaxSkinXmlDepth = 256;

// The deepest element nesting the reader reaches in `xml` (well-formed UTF-8, as the
// conversion makes it; CDATA blanked or not).
// It follows the reader's own reading of comments, CDATA, declarations, other "<!" and
// "<?" markup, quoted attribute values, character references and self-closing tags, so
// it is never below the depth the reader descends to. Stops counting past `limit`.
int SkinXmlNestingDepth(const char* xml, int limit = kMaxSkinXmlDepth);

// Parses a UTF-16 description (without its byte-order mark) of `length` units into `doc`:
// converted to UTF-8, CDATA sections blanked, then read. FALSE, leaving `doc` empty, for
// a NULL text or one beyond kMaxSkinXmlUnits or kMaxSkinXmlDepth. Otherwise TRUE: the
// reader's own parse errors are not examined, its tree is what callers walk.
bool ParseSkinXml(TiXmlDocument& doc, const WCHAR* text, size_t length);
