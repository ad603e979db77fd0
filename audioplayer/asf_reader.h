// The ASF header parser and the WMA tag reader. The parser walks the header objects
// once and records where the Content Description strings lie and the descriptors of
// the Extended Content Description and Metadata Library objects; the reader then reads
// the values it wants straight from the file.
#pragma once

#include "audioplayer/tag_text.h"
#include "audioplayer/track_info.h"

enum AsfResult {
  ASF_OK = 0,
  ASF_PAST_HEADER = 1,
  ASF_BAD_CONTEXT = 2,
  ASF_READ_ERROR = 3,
  ASF_BAD_OBJECT = 4,
  ASF_NO_MEMORY = 5,
};

constexpr WORD ASF_FLAG_PICTURE_SEEN = 2;
constexpr DWORD ASF_WINDOW = 128;

struct AsfDescriptor {
  SHORT nameLength;  // bytes, terminator included
  WCHAR* name;       // malloc'ed copy
  WORD valueType;    // 0 UTF-16 text, 1 bytes
  DWORD valueLength;
  DWORD valueOffset;  // absolute file offset
};

struct AsfDescriptorList {
  SHORT count;
  AsfDescriptor* items;
};

// One per parse; the caller clears it and sets the file handle.
struct AsfHeaderContext {
  HANDLE hFile;
  ULONGLONG offset;       // where the walk stands
  ULONGLONG headerLimit;  // header size, then header size + 50
  ULONGLONG walkLimit;    // header size + 50
  DWORD contentOffset;    // first Content Description string, 0 when none was met
  WORD lengths[5];        // title, author, copyright, description, rating
  WORD flags;
  AsfDescriptorList* extended;
  AsfDescriptorList* metadata;
  // The parse's own read window, so that parses on different threads never share one.
  BYTE window[ASF_WINDOW];
  CTagFile* file;  // set by ParseAsfHeader for the duration of the context's use
};

struct AsfContentRequest {
  WORD lengths[5];  // in: bytes wanted (0 = not wanted); out: the string's length
  BYTE* destinations[5];
};

int ParseAsfHeader(AsfHeaderContext* context);
int ReadAsfContentDescription(AsfHeaderContext* context, AsfContentRequest* request);
// Hands the list over to the caller, who frees it.
int GetAsfExtendedDescriptors(AsfHeaderContext* context, AsfDescriptorList** list);
int GetAsfMetadataLibrary(AsfHeaderContext* context, AsfDescriptorList** list);
void FreeAsfDescriptorList(AsfDescriptorList** list);
// Frees the lists the context still holds.
void FreeAsfContext(AsfHeaderContext* context);
// Bytes read into the context's window (count at most ASF_WINDOW); *out is the window,
// or null with 0 bytes when nothing could be read.
DWORD ReadAsfBytes(AsfHeaderContext* context, ULONGLONG offset, DWORD count, const BYTE** out);
// `count` when all bytes came, else 0.
DWORD ReadAsfRange(AsfHeaderContext* context, ULONGLONG offset, DWORD count, BYTE* destination);

class CWmaTagReader : public CTagReaderBase {
 public:
  BOOL Open(LPCWSTR path) override;

 private:
  BOOL ReadTextValue(AsfHeaderContext* context, const AsfDescriptor& d, WCHAR* field);
  BOOL PictureStep(AsfHeaderContext* context, DWORD valueOffset, DWORD valueLength);
};
