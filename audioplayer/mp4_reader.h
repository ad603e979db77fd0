// The MP4 tag reader: the items of moov/udta/meta/ilst of an M4A file.
#pragma once

#include "audioplayer/tag_text.h"
#include "audioplayer/track_info.h"

class CM4aTagReader : public CTagReaderBase {
 public:
  BOOL Open(LPCWSTR path) override;

 private:
  struct Atom {
    DWORD size;
    BYTE type[4];
  };
  // FALSE when the 8-byte header does not come whole.
  static BOOL ReadAtom(CTagFile& file, ULONGLONG pos, Atom* atom);
  // Walks the children from `pos` within `budget` bytes until one of type `want`;
  // on success `pos` is that child's position and `budget` what is left with it.
  static BOOL FindChild(CTagFile& file, ULONGLONG& pos, LONGLONG& budget, const char* want, Atom* found);
  // TRUE to go on with the next item.
  BOOL ParseItem(CTagFile& file, ULONGLONG& pos, LONGLONG& budget);

  BYTE m_raw[TAG_FIELD_COUNT][TAG_RAW_SLOT];
  DWORD m_rawLength[TAG_FIELD_COUNT];
};
