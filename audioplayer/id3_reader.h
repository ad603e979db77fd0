// The ID3 tag reader: ID3v2.2, v2.3 and v2.4 frames at the start of an MP3 file, or
// else the ID3v1 tag in its last 128 bytes.
#pragma once

#include "audioplayer/tag_text.h"
#include "audioplayer/track_info.h"

class CId3TagReader : public CTagReaderBase {
 public:
  BOOL Open(LPCWSTR path) override;

  // How a text frame was converted.
  enum TextKind {
    kTextFailed = 0,
    kTextEightBit = 1,  // left to the file-wide guess of its raw bytes
    kTextUnicode = 2,   // the frame declared its encoding; final as converted
  };
  // Frame data (encoding byte first, `size` bytes, zero-padded to at least size + 2)
  // into a field of 256 units.
  static TextKind ConvertId3Text(const BYTE* data, DWORD size, WCHAR* field);
  static BOOL IsKnownFrameId(const BYTE* id);
  static BOOL IsKnownFrameIdV22(const BYTE* id);

 private:
  struct FrameHeader {
    BYTE id[4];
    DWORD size;
  };
  BOOL ReadFrameHeader(CTagFile& file, ULONGLONG pos, int version, FrameHeader* header);
  BOOL ReadFrameHeaderV22(CTagFile& file, ULONGLONG pos, FrameHeader* header);
  void ReadTextFrame(CTagFile& file, ULONGLONG data, DWORD size, int field);
  void ReadPictureFrame(CTagFile& file, ULONGLONG data, DWORD size, bool v22);
  void ReadId3v1(CTagFile& file);
  void FinalDecode();

  BYTE m_raw[TAG_FIELD_COUNT][TAG_RAW_SLOT];
  DWORD m_rawLength[TAG_FIELD_COUNT];
};

// Turns a big-endian number of `count` bytes into a native one, in place.
void ReverseBytes(BYTE* bytes, int count);
