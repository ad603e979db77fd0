// LZMA and xz entries state the size of the dictionary their decoder allocates, whole,
// before it unpacks a byte, and nothing ties it to the entry: a 142-byte archive may ask
// liblzma for 4 GiB. A dictionary larger than what the entry unpacks to is never used,
// since a match reaches back only into bytes already unpacked. So a pass shows libarchive
// each such entry with its dictionary lowered to what the entry's stated size needs
// (DictionaryFor): an entry within its stated size unpacks exactly as before, and one that
// would unpack to more fails anyway (the pass refuses data past the stated size). A stated
// size is only a claim, and a 460-byte archive may state 2 GiB; so the dictionary is also
// held to what the entry's compressed bytes can unpack to, with a wide margin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unzip_dll_directory.h"

namespace unzdll {

// Bytes shown to libarchive in place of the archive's own.
struct Patch {
  uint64_t at = 0;  // from the archive's start
  std::string bytes;
};

// The smallest dictionary holding `size` bytes that LZMA headers state: 2^n or
// 2^n + 2^(n-1) bytes, 4 KiB at least (the LZMA2 filter of xz states no other size,
// and LZMA decoders round a smaller one up to 4 KiB). 0xFFFFFFFF past 3 GiB.
uint32_t DictionaryFor(uint64_t size);

// The patches lowering each dictionary an LZMA (method 14) or xz (method 95) entry of
// `directory` states to DictionaryFor(the entry's stated size, or what its compressed
// bytes can unpack to when that is less), in the order of their places: for LZMA the
// properties before its data; for xz the LZMA2 filter of each block header libarchive's
// decoder meets in the entry's stream (the header's CRC rewritten).
// Parts that the decoder would refuse anyway are left as they are.
std::vector<Patch> DictionaryPatches(int fd, const CentralDirectory& directory);

}  // namespace unzdll
