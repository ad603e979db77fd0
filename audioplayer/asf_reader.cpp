/*
 * Parses the header of an ASF file in one forward walk and reads WMA tags from it.
 * WalkAsfHeaderObjects checks the top Header Object, then steps over each 24-byte object header.
 * It hands Content Description, Extended Content Description and Header Extension objects to their
 * parsers and skips the rest; the Header Extension parser looks inside for one Metadata Library
 * object. Every read goes through ReadAsfBytes into the context's single window, so a pointer from
 * one read is stale after the next. The parsers record only offsets, lengths and descriptor lists
 * in the AsfHeaderContext; CWmaTagReader::Open then reads the wanted values from those offsets and
 * takes over and frees the lists.
 */
#include "audioplayer/asf_reader.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// GUIDs in their byte order in the file.
const BYTE kHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const BYTE kContentDescription[16] = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const BYTE kExtendedContentDescription[16] = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                              0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
const BYTE kHeaderExtension[16] = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const BYTE kHeaderExtensionReserved[16] = {0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11,
                                           0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const BYTE kMetadataLibrary[16] = {0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                   0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};

// Name limit in bytes: 124 bytes of name plus the 4 bytes of type and length that follow make 128,
// one full ASF_WINDOW, so one ReadAsfBytes call fetches all three.
constexpr DWORD kMaxExtendedName = 124;

// Little-endian: bytes 0x34 0x12 give 0x1234.
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD Le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

bool HasAsfFlag(const AsfHeaderContext* c, WORD flag) { return (c->flags & flag) != 0; }
void SetAsfFlag(AsfHeaderContext* c, WORD flag) { c->flags |= flag; }

// A UTF-16LE name (bytes, terminator included) against an ASCII text.
bool NameEquals(const WCHAR* name, int bytes, const char* want, bool ignoreCase) {
  // A zero or negative byte count gives no units, so only an empty `want` can match.
  size_t units = bytes > 0 ? static_cast<size_t>(bytes) / 2 : 0;
  size_t i = 0;
  // Stops at the name's own terminator or at the end of its stated bytes, whichever comes first,
  // so a name without a terminator is still bounded.
  for (; i < units && name[i] != 0; ++i) {
    WCHAR a = name[i];
    WCHAR b = static_cast<unsigned char>(want[i]);
    if (b == 0) return false;
    if (ignoreCase) {
      a = towlower16(a);
      b = towlower16(b);
    }
    if (a != b) return false;
  }
  // Equal only when `want` ends where the name ended: "WM/Genre" stored as 18 bytes stops at unit
  // 8 on the terminator, and want[8] is 0, so it matches; "WM/Gen" would fail at want[6] == 0
  // inside the loop.
  return want[i] == 0;
}

// calloc leaves count at 0 and items null; the parsers raise count one item at a time as names are
// allocated, so FreeAsfDescriptorList frees only names that exist. A count of zero or below gives
// a list with no items, and the parse loops then run zero times.
AsfDescriptorList* NewList(long count) {
  auto* list = static_cast<AsfDescriptorList*>(std::calloc(1, sizeof(AsfDescriptorList)));
  if (!list) return nullptr;
  if (count > 0) {
    list->items = static_cast<AsfDescriptor*>(std::calloc(static_cast<size_t>(count), sizeof(AsfDescriptor)));
    if (!list->items) {
      std::free(list);
      return nullptr;
    }
  }
  return list;
}

// 24-byte object header at offset + relative; the offset moves only when relative is 0.
int ReadAsfObjectHeader(AsfHeaderContext* c, BYTE* guid, ULONGLONG* size, ULONGLONG relative) {
  const BYTE* p = nullptr;
  // The header lies `relative` bytes past the walk position; the Header Extension passes a nonzero
  // value to look inside its content without moving the walk.
  if (ReadAsfBytes(c, c->offset + relative, 24, &p) != 24) return ASF_READ_ERROR;
  std::memcpy(guid, p, 16);
  *size = Le32(p + 16);  // only the low 32 bits count
  // The size includes these 24 bytes, so anything smaller cannot be an object; this also keeps
  // every later `size - 24` from wrapping.
  if (*size < 24) return ASF_BAD_OBJECT;
  if (relative == 0) c->offset += 24;
  return ASF_OK;
}

int ParseAsfHeaderObject(AsfHeaderContext* c) {
  const BYTE* p = nullptr;
  // The fixed part is 30 bytes: identifier (16), size (8), object count (4) and two single bytes
  // at 28 and 29 that must be 1 and 2.
  if (ReadAsfBytes(c, c->offset, 30, &p) != 30) return ASF_READ_ERROR;
  c->offset += 30;
  if (std::memcmp(p, kHeaderObject, 16) != 0 || p[28] != 1 || p[29] != 2) return ASF_BAD_OBJECT;
  // Only the low 32 bits of the header size are kept.
  c->headerLimit = Le32(p + 16);
  return ASF_OK;
}

int ParseAsfContentDescription(AsfHeaderContext* c, ULONGLONG size) {
  // 24 bytes of object header plus the five 16-bit string lengths.
  if (size < 34) return ASF_READ_ERROR;
  const BYTE* p = nullptr;
  if (ReadAsfBytes(c, c->offset, 10, &p) != 10) return ASF_READ_ERROR;
  for (int i = 0; i < 5; ++i) c->lengths[i] = Le16(p + 2 * i);
  // The strings lie back to back right after the ten length bytes; they are read later by
  // ReadAsfContentDescription, not here.
  c->contentOffset = static_cast<DWORD>(c->offset + 10);
  // Moves past the whole object whatever the string lengths say.
  c->offset += size - 24;
  return ASF_OK;
}

int ParseAsfExtendedContentDescription(AsfHeaderContext* c, ULONGLONG size) {
  // The object's end, used on both success paths so the walk resumes at the next object.
  ULONGLONG end = c->offset + size - 24;
  // A second Extended Content Description is skipped; the first list is kept.
  if (c->extended) {
    c->offset = end;
    return ASF_OK;
  }
  const BYTE* p = nullptr;
  if (ReadAsfBytes(c, c->offset, 2, &p) != 2) return ASF_READ_ERROR;
  // Read as signed: a stored 0x8000 becomes -32768, giving an empty list and no loop passes.
  SHORT count = static_cast<SHORT>(Le16(p));
  c->extended = NewList(count);
  if (!c->extended) return ASF_NO_MEMORY;
  // Bytes of content left after the 24-byte header and the 2-byte count.
  LONGLONG left = static_cast<LONGLONG>(size) - 26;
  ULONGLONG pos = c->offset + 2;
  for (SHORT i = 0; i < count; ++i) {
    if (ReadAsfBytes(c, pos, 2, &p) != 2) return ASF_READ_ERROR;
    DWORD nameLength = Le16(p);
    left -= 2;
    // Each descriptor needs at least its name plus the 2-byte type and 2-byte value length.
    if (left < static_cast<LONGLONG>(nameLength) + 4) return ASF_READ_ERROR;
    // The name and the two fields after it must fit the read window.
    if (nameLength > kMaxExtendedName) return ASF_READ_ERROR;
    if (ReadAsfBytes(c, pos + 2, nameLength + 4, &p) != nameLength + 4) return ASF_READ_ERROR;
    AsfDescriptor& d = c->extended->items[i];
    // One unit more than the name holds, zeroed, so the copy is always terminated even when the
    // stored name lacks a 0 unit or has an odd length.
    d.name = static_cast<WCHAR*>(std::calloc(nameLength / 2 + 1, sizeof(WCHAR)));
    if (!d.name) return ASF_NO_MEMORY;
    // Raised right after allocation so that a failing return below still lets
    // FreeAsfDescriptorList free this name.
    c->extended->count = static_cast<SHORT>(i + 1);
    for (DWORD u = 0; u < nameLength / 2; ++u) d.name[u] = Le16(p + 2 * u);
    d.nameLength = static_cast<SHORT>(nameLength);
    d.valueType = Le16(p + nameLength);
    d.valueLength = Le16(p + nameLength + 2);
    // Absolute file position: the 2-byte length field, the name, then the 4 bytes of type and
    // length.
    d.valueOffset = static_cast<DWORD>(pos + 2 + nameLength + 4);
    if (left < static_cast<LONGLONG>(nameLength) + 4 + d.valueLength) return ASF_READ_ERROR;
    // Case is ignored here but not in Open; the flag makes the walk skip later Header Extension
    // objects and makes GetAsfMetadataLibrary return no list.
    if (NameEquals(d.name, d.nameLength, "WM/PICTURE", true)) SetAsfFlag(c, ASF_FLAG_PICTURE_SEEN);
    // Next descriptor: for an 18-byte name and a 10-byte value, pos advances 2 + 18 + 4 + 10 = 34.
    pos += 2 + nameLength + 4 + d.valueLength;
    left -= nameLength + 4 + d.valueLength;
  }
  c->offset = end;
  return ASF_OK;
}

// `position` is relative to c->offset, which stands at the start of the Header Extension's
// content; the extra 24 skips the library's own object header.
int ParseAsfMetadataLibrary(AsfHeaderContext* c, ULONGLONG position, ULONGLONG size) {
  const BYTE* p = nullptr;
  ULONGLONG at = c->offset + position + 24;
  if (ReadAsfBytes(c, at, 2, &p) != 2) return ASF_READ_ERROR;
  SHORT count = static_cast<SHORT>(Le16(p));
  c->metadata = NewList(count);
  if (!c->metadata) return ASF_NO_MEMORY;
  // Content left after the library's 24-byte header and its 2-byte record count.
  LONGLONG left = static_cast<LONGLONG>(size) - 26;
  at += 2;
  for (SHORT i = 0; i < count; ++i) {
    // Each record opens with 12 fixed bytes: the name length at 4, the data type at 6 and a 32-bit
    // data length at 8.
    if (ReadAsfBytes(c, at, 12, &p) != 12) return ASF_READ_ERROR;
    DWORD nameLength = Le16(p + 4);
    WORD dataType = Le16(p + 6);
    DWORD dataLength = Le32(p + 8);
    left -= 12;
    if (left < static_cast<LONGLONG>(nameLength)) return ASF_READ_ERROR;
    AsfDescriptor& d = c->metadata->items[i];
    d.name = static_cast<WCHAR*>(std::calloc(nameLength / 2 + 1, sizeof(WCHAR)));
    if (!d.name) return ASF_NO_MEMORY;
    c->metadata->count = static_cast<SHORT>(i + 1);
    // The name can exceed the 128-byte window, so it is copied into its own buffer with
    // ReadAsfRange.
    std::unique_ptr<BYTE[]> raw(new (std::nothrow) BYTE[nameLength + 1]);
    if (!raw) return ASF_NO_MEMORY;
    if (ReadAsfRange(c, at + 12, nameLength, raw.get()) != nameLength) return ASF_READ_ERROR;
    for (DWORD u = 0; u < nameLength / 2; ++u) d.name[u] = Le16(raw.get() + 2 * u);
    d.nameLength = static_cast<SHORT>(nameLength);
    // The value must fit in what is left after this record's name.
    if (left - static_cast<LONGLONG>(nameLength) < static_cast<LONGLONG>(dataLength)) return ASF_READ_ERROR;
    d.valueType = dataType;
    d.valueLength = dataLength;
    d.valueOffset = static_cast<DWORD>(at + 12 + nameLength);
    // Next record: 12 fixed bytes, the name, then the data.
    at += 12 + static_cast<ULONGLONG>(nameLength) + dataLength;
    left -= static_cast<LONGLONG>(nameLength) + dataLength;
  }
  return ASF_OK;
}

int ParseAsfHeaderExtension(AsfHeaderContext* c, ULONGLONG size) {
  // The object's end, where the walk resumes on every path that sets the offset.
  ULONGLONG end = c->offset + size - 24;
  // 24 bytes of object header plus 18 of fixed content (a 16-byte identifier and a 16-bit field).
  if (size < 42) return ASF_READ_ERROR;
  const BYTE* p = nullptr;
  if (ReadAsfBytes(c, c->offset, 18, &p) != 18) return ASF_READ_ERROR;
  // An unexpected identifier or a 16-bit field other than 6 moves past the object, but the non-OK
  // result still ends the walk.
  if (std::memcmp(p, kHeaderExtensionReserved, 16) != 0 || Le16(p + 16) != 6) {
    c->offset = end;
    return ASF_BAD_OBJECT;
  }
  // Content bytes after the object header; the fixed part takes 22 of them (18 plus a 4-byte data
  // size).
  ULONGLONG content = size - 24;
  if (content < 22) return ASF_READ_ERROR;
  if (ReadAsfBytes(c, c->offset + 18, 4, &p) != 4) return ASF_READ_ERROR;
  DWORD dataSize = Le32(p);
  // A data size below 24 cannot hold one object header, so the extension is passed over as empty.
  if (dataSize < 24 || content < 23) {
    c->offset = end;
    return ASF_OK;
  }
  int result = ASF_OK;
  // pos counts from the start of the content, past the 22 fixed bytes; each object size is at
  // least 24, so pos always grows and the loop ends.
  for (ULONGLONG pos = 22; pos < content && result == ASF_OK;) {
    BYTE guid[16];
    ULONGLONG objectSize = 0;
    result = ReadAsfObjectHeader(c, guid, &objectSize, pos);
    if (result != ASF_OK) return result;
    if (std::memcmp(guid, kMetadataLibrary, 16) == 0) {
      // The library must lie wholly inside the extension, and a second one is refused.
      if (pos + objectSize > content || c->metadata) return ASF_BAD_OBJECT;
      result = ParseAsfMetadataLibrary(c, pos, objectSize);
    }
    pos += objectSize;
  }
  c->offset = end;
  return result;
}

int WalkAsfHeaderObjects(AsfHeaderContext* c) {
  // Only the walk position and Content Description record are reset; flags and lists must come
  // cleared from the caller.
  c->offset = 0;
  c->contentOffset = 0;
  std::memset(c->lengths, 0, sizeof c->lengths);
  int result = ParseAsfHeaderObject(c);
  if (result != ASF_OK) return result;
  ULONGLONG headerSize = c->headerLimit;
  // Parsed objects may end up to 50 bytes past the stated header size; skipped objects are not
  // checked against this.
  c->headerLimit = c->walkLimit = headerSize + 50;
  while (c->offset < headerSize) {
    BYTE guid[16];
    ULONGLONG size = 0;
    result = ReadAsfObjectHeader(c, guid, &size, 0);
    if (result != ASF_OK) return result;
    bool content = std::memcmp(guid, kContentDescription, 16) == 0;
    bool extended = std::memcmp(guid, kExtendedContentDescription, 16) == 0;
    // Once a descriptor named like WM/Picture has been seen, a Header Extension is skipped like
    // any unknown object.
    bool extension = std::memcmp(guid, kHeaderExtension, 16) == 0 && !HasAsfFlag(c, ASF_FLAG_PICTURE_SEEN);
    if (content || extended || extension) {
      // offset now stands after the object header, so offset + size - 24 is the object's end.
      if (c->offset + size - 24 > c->walkLimit) return ASF_PAST_HEADER;
      result = content    ? ParseAsfContentDescription(c, size)
               : extended ? ParseAsfExtendedContentDescription(c, size)
                          : ParseAsfHeaderExtension(c, size);
      if (result != ASF_OK) return result;
    } else {
      c->offset += size - 24;
    }
  }
  // The walk must land exactly on the header size: a header stated 10 bytes short passes the
  // 50-byte slack above but ends here 10 bytes past it.
  return c->offset == headerSize ? ASF_OK : ASF_PAST_HEADER;
}

}  // namespace

DWORD ReadAsfBytes(AsfHeaderContext* c, ULONGLONG offset, DWORD count, const BYTE** out) {
  *out = nullptr;
  // Offsets are limited to 32 bits because the file reads take a DWORD position.
  if (!c || !c->file || count > ASF_WINDOW || offset > 0xFFFFFFFFull) return 0;
  DWORD got = c->file->ReadAt(static_cast<DWORD>(offset), c->window, count);
  *out = c->window;
  return got;
}

// Copies in window-sized pieces: 300 bytes take 128, 128, then 44. Any short piece gives 0, so
// callers compare the result with `count`; a count of 0 returns 0, which equals it.
DWORD ReadAsfRange(AsfHeaderContext* c, ULONGLONG offset, DWORD count, BYTE* destination) {
  DWORD done = 0;
  while (done < count) {
    DWORD piece = count - done < ASF_WINDOW ? count - done : ASF_WINDOW;
    const BYTE* p = nullptr;
    if (ReadAsfBytes(c, offset + done, piece, &p) != piece) return 0;
    std::memcpy(destination + done, p, piece);
    done += piece;
  }
  return count;
}

int ParseAsfHeader(AsfHeaderContext* context) {
  if (!context) return ASF_BAD_CONTEXT;
  // Every walk failure is reported as ASF_READ_ERROR, so callers see only OK, READ_ERROR or
  // BAD_CONTEXT.
  return WalkAsfHeaderObjects(context) == ASF_OK ? ASF_OK : ASF_READ_ERROR;
}

int ReadAsfContentDescription(AsfHeaderContext* c, AsfContentRequest* request) {
  if (!c || !request) return ASF_BAD_CONTEXT;
  // No Content Description was met: every requested length comes back as 0.
  if (c->contentOffset == 0) {
    std::memset(request->lengths, 0, sizeof request->lengths);
    return ASF_OK;
  }
  ULONGLONG at = c->contentOffset;
  for (int i = 0; i < 5; ++i) {
    WORD length = c->lengths[i];
    // The strings are read only where the caller asked for bytes and gave a buffer.
    if (request->lengths[i] > 0 && request->destinations[i]) {
      if (length == 0) {
        // An empty string is written as one 0 unit, so the destination must hold at least two
        // bytes.
        request->destinations[i][0] = 0;
        request->destinations[i][1] = 0;
      } else {
        // Copies the smaller of stored and wanted bytes: a 600-byte title with 512 wanted copies
        // 512, and the request then reports 600.
        DWORD want = length < request->lengths[i] ? length : request->lengths[i];
        if (ReadAsfRange(c, at, want, request->destinations[i]) != want) return ASF_READ_ERROR;
      }
      request->lengths[i] = length;
    }
    // Advances by each stored length, wanted or not, since the strings are packed in order.
    at += length;
  }
  return ASF_OK;
}

int GetAsfExtendedDescriptors(AsfHeaderContext* c, AsfDescriptorList** list) {
  if (!c || !list) return ASF_BAD_CONTEXT;
  *list = c->extended;
  // The context forgets the list, so FreeAsfContext does not free it a second time.
  c->extended = nullptr;
  return ASF_OK;
}

int GetAsfMetadataLibrary(AsfHeaderContext* c, AsfDescriptorList** list) {
  if (!c || !list) return ASF_BAD_CONTEXT;
  *list = HasAsfFlag(c, ASF_FLAG_PICTURE_SEEN) ? nullptr : c->metadata;
  if (*list) c->metadata = nullptr;
  return ASF_OK;
}

void FreeAsfDescriptorList(AsfDescriptorList** list) {
  if (!list || !*list) return;
  if ((*list)->items) {
    // Only the first `count` names were allocated, as the parsers raise count per allocation.
    for (SHORT i = 0; i < (*list)->count; ++i) std::free((*list)->items[i].name);
    std::free((*list)->items);
  }
  std::free(*list);
  *list = nullptr;
}

void FreeAsfContext(AsfHeaderContext* c) {
  if (!c) return;
  // Frees only the lists still held; the file is left to its owner.
  FreeAsfDescriptorList(&c->extended);
  FreeAsfDescriptorList(&c->metadata);
}

// ---- CWmaTagReader -------------------------------------------------------------------

namespace {

void BytesToText(const BYTE* bytes, DWORD count, WCHAR* field) {
  // Whole units only, capped at TAG_TEXT_UNITS - 1 so the terminator always fits; an odd last byte
  // is dropped.
  DWORD units = count / 2;
  if (units > TAG_TEXT_UNITS - 1) units = TAG_TEXT_UNITS - 1;
  for (DWORD u = 0; u < units; ++u) field[u] = Le16(bytes + 2 * u);
  field[units] = 0;
}

// Index after a UTF-16 string's terminator in p[from..n), or -1.
long SkipWide(const BYTE* p, long from, long n) {
  // Steps in whole units from `from`, so the search stays aligned to the string's start.
  for (long i = from; i + 1 < n; i += 2)
    if (p[i] == 0 && p[i + 1] == 0) return i + 2;
  return -1;
}

}  // namespace

BOOL CWmaTagReader::ReadTextValue(AsfHeaderContext* c, const AsfDescriptor& d, WCHAR* field) {
  BYTE bytes[2 * TAG_TEXT_UNITS];
  // At most two bytes below the buffer, which BytesToText then caps to TAG_TEXT_UNITS - 1 units.
  DWORD want = d.valueLength < sizeof bytes - 2 ? d.valueLength : static_cast<DWORD>(sizeof bytes - 2);
  if (ReadAsfRange(c, d.valueOffset, want, bytes) != want) return FALSE;
  // Cleared first so a shorter value leaves no text from an earlier one.
  std::memset(field, 0, TAG_TEXT_UNITS * sizeof(WCHAR));
  BytesToText(bytes, want, field);
  return TRUE;
}

BOOL CWmaTagReader::PictureStep(AsfHeaderContext* c, DWORD valueOffset, DWORD valueLength) {
  // The value: picture type (1), data length (4), MIME type and description as UTF-16
  // with terminators, then the picture.
  BYTE head[512];
  DWORD want = valueLength < sizeof head ? valueLength : static_cast<DWORD>(sizeof head);
  // A value cut short by the end of the file still tells its type; one that does not
  // reach its type letter is a failing read.
  DWORD got = c->file->ReadAt(valueOffset, head, want);
  // Under 18 bytes there is no type letter: a whole value that short is accepted as no picture,
  // while one cut short by the file is a failure.
  if (got < 18) return valueLength < 18 && got == valueLength ? TRUE : FALSE;
  want = got;
  // 1 byte of picture type plus 4 of data length, then six UTF-16 units of "image/" (12 bytes),
  // put the seventh character at 5 + 12 = 17.
  BYTE letter = head[17];  // the MIME type's seventh character: image/jpeg or image/png
  DWORD type = letter == 'j' || letter == 'J'   ? TAG_PICTURE_JPEG
               : letter == 'p' || letter == 'P' ? TAG_PICTURE_PNG
                                                : TAG_PICTURE_NONE;
  if (type == TAG_PICTURE_NONE) return TRUE;
  // The MIME type starts at byte 5; the picture data begins after the description's terminator.
  long mimeEnd = SkipWide(head, 5, static_cast<long>(want));
  long start = mimeEnd < 0 ? -1 : SkipWide(head, mimeEnd, static_cast<long>(want));
  // Terminators not found within the first 512 bytes: no picture is offered, yet reading goes on.
  if (start < 0) return TRUE;
  SetPicture(type, static_cast<LONGLONG>(valueOffset) + start, static_cast<LONGLONG>(valueLength) - start,
             c->file->Size());
  return TRUE;
}

BOOL CWmaTagReader::Open(LPCWSTR path) {
  // Reset runs first so fields left over from an earlier file stay empty when this one fails.
  Reset();
  if (!OpenFile(path)) return FALSE;
  CTagFile file(m_hFile);
  AsfHeaderContext context;
  std::memset(&context, 0, sizeof context);
  context.hFile = m_hFile;
  context.file = &file;
  // Frees the lists still in the context on every return, including the early failures below.
  struct Freer {
    AsfHeaderContext* c;
    ~Freer() { FreeAsfContext(c); }
  } freer{&context};

  if (ParseAsfHeader(&context) != ASF_OK) return FALSE;

  BYTE title[2 * TAG_TEXT_UNITS] = {};
  BYTE artist[2 * TAG_TEXT_UNITS] = {};
  AsfContentRequest request = {};
  // 512 bytes, 256 units, for each of title and artist; the other three strings are not wanted.
  request.lengths[0] = request.lengths[1] = 512;
  request.destinations[0] = title;
  request.destinations[1] = artist;
  if (ReadAsfContentDescription(&context, &request) != ASF_OK) return FALSE;
  // request.lengths now holds each string's full stored length, so it is capped at the 512 bytes
  // copied; a 300-unit title yields 512 bytes and then at most TAG_TEXT_UNITS - 1 units.
  BytesToText(title, request.lengths[0] < 512 ? request.lengths[0] : 512, m_szTitle);
  BytesToText(artist, request.lengths[1] < 512 ? request.lengths[1] : 512, m_szArtist);

  bool pictureFound = false;
  AsfDescriptorList* list = nullptr;
  GetAsfExtendedDescriptors(&context, &list);
  // The list now belongs to this method; the deleter frees it and nulls the pointer on every
  // return.
  std::unique_ptr<AsfDescriptorList*, void (*)(AsfDescriptorList**)> extended(&list, FreeAsfDescriptorList);
  for (SHORT i = 0; list && i < list->count; ++i) {
    const AsfDescriptor& d = list->items[i];
    // Names must match exactly in case here, unlike the picture flag in the parser; type 0 is
    // UTF-16 text and 1 is bytes.
    if (d.valueType == 0 && NameEquals(d.name, d.nameLength, "WM/AlbumTitle", false)) {
      if (!ReadTextValue(&context, d, m_szAlbum)) return FALSE;
    } else if (d.valueType == 0 && NameEquals(d.name, d.nameLength, "WM/Genre", false)) {
      if (!ReadTextValue(&context, d, m_szGenre)) return FALSE;
      ApplyGenreNumber(m_szGenre);
    } else if (d.valueType == 1 && NameEquals(d.name, d.nameLength, "WM/Picture", false)) {
      if (!PictureStep(&context, d.valueOffset, d.valueLength)) return FALSE;
      // Counts as found only when PictureStep left a picture type set.
      pictureFound = pictureFound || m_dwPictureType != TAG_PICTURE_NONE;
    }
  }

  AsfDescriptorList* library = nullptr;
  GetAsfMetadataLibrary(&context, &library);
  std::unique_ptr<AsfDescriptorList*, void (*)(AsfDescriptorList**)> metadata(&library, FreeAsfDescriptorList);
  // The Metadata Library is searched only when the extended descriptors gave no picture.
  for (SHORT i = 0; library && !pictureFound && i < library->count; ++i) {
    const AsfDescriptor& d = library->items[i];
    if (d.valueType == 1 && NameEquals(d.name, d.nameLength, "WM/Picture", false)) {
      if (!PictureStep(&context, d.valueOffset, d.valueLength)) return FALSE;
    }
  }

  // Each field counts as present when its first character is set.
  m_bTitle = m_szTitle[0] != 0;
  m_bArtist = m_szArtist[0] != 0;
  m_bAlbum = m_szAlbum[0] != 0;
  m_bGenre = m_szGenre[0] != 0;
  return TRUE;
}
