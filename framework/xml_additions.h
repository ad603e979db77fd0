// The program's additions to the XML reader: a "/"-separated path lookup with optional
// creation, a first-child match by path segment, and the skipping of CDATA sections.
#pragma once

#include <string>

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
