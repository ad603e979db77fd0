// Feeds arbitrary bytes to the tag text decoders, each field in a buffer of exactly its
// size so that any read past a field is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "audioplayer/tag_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Four fields, cut from the input at its first bytes' lengths.
  BYTE raw[TAG_FIELD_COUNT][TAG_RAW_SLOT] = {};
  DWORD lengths[TAG_FIELD_COUNT] = {};
  WCHAR text[TAG_FIELD_COUNT][TAG_TEXT_UNITS] = {};
  WCHAR* dest[TAG_FIELD_COUNT] = {text[0], text[1], text[2], text[3]};
  size_t at = size >= 4 ? 4 : size;
  for (int i = 0; i < TAG_FIELD_COUNT && i < static_cast<int>(at); ++i) {
    size_t n = data[i] % 256;
    if (n > size - at) n = size - at;
    if (n > 255) n = 255;
    std::memcpy(raw[i], data + at, n);
    lengths[i] = static_cast<DWORD>(n);
    at += n;

    std::vector<BYTE> field(data + at - n, data + at);
    std::vector<WCHAR> out(n + 1);
    Big5ToUtf16(field.data(), static_cast<DWORD>(n), out.data());
    Gb2312ToUtf16(field.data(), static_cast<DWORD>(n), out.data());
    if (n > 0) Utf8ToUtf16(field.data(), out.data(), static_cast<DWORD>(n));
    GuessTagEncoding(field.data(), static_cast<DWORD>(n));
  }
  DecodeTagText(&raw[0][0], TAG_FIELD_COUNT, lengths, dest);
  ConvertUtf8Fields(&raw[0][0], TAG_FIELD_COUNT, lengths, dest);
  return 0;
}
