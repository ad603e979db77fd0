#include "unzip_dll_dictionary.h"

#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace unzdll {

namespace {

constexpr uint16_t kMethodLzma = 14;
constexpr uint16_t kMethodXz = 95;
// ZIP's LZMA header: the encoder's version (2 bytes), the properties' size (2 bytes, 5), then
// the properties: the lc/lp/pb byte and the dictionary size.
constexpr size_t kLzmaHeaderSize = 9;
constexpr size_t kLzmaDictionaryAt = 5;

// The most one compressed byte of LZMA or xz is taken to unpack to. LZMA's cheapest step
// repeats the last match at its longest, 273 bytes, in 14 coded bits, each costing at least
// about 0.022 bits at the range coder's 11-bit probabilities: at most about 7,100 bytes a
// compressed byte (liblzma gives 6,800 on 16 MiB of one byte; xz's LZMA2 chunks add their
// own bytes). 2^15 is over four times that, so no sound entry is held below what it
// unpacks to, while a small entry stating gigabytes asks for megabytes.
constexpr uint64_t kMostUnpackedPerByte = uint64_t{1} << 15;

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t Be16(const unsigned char* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

std::string Le32Bytes(uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
          static_cast<char>(v >> 24)};
}

// An entry's stored data, read through a window, so that walking an xz stream's small
// chunks costs few reads.
class EntryData {
 public:
  EntryData(int fd, uint64_t fileOffset, uint64_t size) : fd_(fd), fileOffset_(fileOffset), size_(size) {}

  // The `count` bytes at `at` in the data; null when the data ends before them.
  const unsigned char* At(uint64_t at, size_t count) {
    if (at > size_ || count > size_ - at) return nullptr;
    if (at < windowAt_ || at - windowAt_ > window_.size() || count > window_.size() - (at - windowAt_)) {
      window_.resize(static_cast<size_t>(std::min<uint64_t>(std::max(count, kWindow), size_ - at)));
      windowAt_ = at;
      for (size_t done = 0; done < window_.size();) {
        ssize_t got =
            pread(fd_, window_.data() + done, window_.size() - done, static_cast<off_t>(fileOffset_ + at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          window_.clear();
          return nullptr;
        }
        done += static_cast<size_t>(got);
      }
    }
    return window_.data() + (at - windowAt_);
  }

 private:
  static constexpr size_t kWindow = 4096;
  int fd_;
  uint64_t fileOffset_;
  uint64_t size_;
  std::vector<unsigned char> window_;
  uint64_t windowAt_ = 0;
};

// ZIP's LZMA: one dictionary, in the properties before the data. libarchive refuses
// properties of another size than 5 before reading them.
void LowerLzma(EntryData* data, uint64_t dataOffset, uint32_t bound, std::vector<Patch>* patches) {
  const unsigned char* header = data->At(0, kLzmaHeaderSize);
  if (!header || header[2] != 5 || header[3] != 0 || Le32(header + kLzmaDictionaryAt) <= bound) return;
  patches->push_back({dataOffset + kLzmaDictionaryAt, Le32Bytes(bound)});
}

// Decodes the block header at `p` as the stream decoder does. False when the decoder refuses
// it, or when its filters do not end in LZMA2, the only filter an xz block's data may end
// with (so the decoder refuses the chain too). Else `lowered` is the header with every LZMA2
// dictionary above `bound` lowered to it (empty when none is), and `compressedSize` the size
// of the block's data the header states, or LZMA_VLI_UNKNOWN.
bool ReadBlockHeader(const unsigned char* p, uint32_t size, lzma_check check, uint32_t bound, std::string* lowered,
                     lzma_vli* compressedSize) {
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block{};
  block.version = 1;
  block.header_size = size;
  block.check = check;
  block.filters = filters;
  if (lzma_block_header_decode(&block, nullptr, p) != LZMA_OK) return false;
  bool endsInLzma2 = false, lower = false;
  for (const lzma_filter* f = filters; f->id != LZMA_VLI_UNKNOWN; ++f) {
    endsInLzma2 = f->id == LZMA_FILTER_LZMA2;
    auto* options = static_cast<lzma_options_lzma*>(f->options);
    if (endsInLzma2 && options->dict_size > bound) {
      options->dict_size = bound;
      lower = true;
    }
  }
  lowered->clear();
  bool sound = endsInLzma2;
  if (sound && lower) {
    // In the header's own size, which it fits as read: the property stays one byte, and the
    // rest is written as it was read. (Were it refused, the walk would stop unsure.)
    lowered->resize(size);
    sound = lzma_block_header_encode(&block, reinterpret_cast<uint8_t*>(lowered->data())) == LZMA_OK;
  }
  *compressedSize = block.compressed_size;
  lzma_filters_free(filters, nullptr);
  return sound;
}

// The end of the LZMA2 data starting at `at`: past its end marker. LZMA2 data is chunks,
// each stating its sizes in its header, which the decoder holds the chunk to, so the ends
// of a block's data that the decoder accepts are found without decoding. False where the
// decoder would stop with an error (an invalid control byte, or the data cut short).
bool Lzma2End(EntryData* data, uint64_t at, uint64_t* end) {
  for (;;) {
    const unsigned char* chunk = data->At(at, 1);
    if (!chunk) return false;
    const unsigned char control = *chunk;
    if (control == 0x00) {
      *end = at + 1;
      return true;
    }
    if (control == 0x01 || control == 0x02) {  // stored: its size follows
      if (!(chunk = data->At(at, 3))) return false;
      at += 3 + Be16(chunk + 1) + 1;
    } else if (control >= 0x80) {  // LZMA: unpacked and packed sizes, new properties from 0xC0
      if (!(chunk = data->At(at, 5))) return false;
      at += (control >= 0xC0 ? 6 : 5) + Be16(chunk + 3) + 1;
    } else {
      return false;
    }
  }
}

// xz: a dictionary in each block header, under the header's CRC. libarchive decodes one
// stream, from the entry's start, and fails the entry when anything follows it, so the
// headers the decoder meets are that stream's, one after another: each block ends with its
// LZMA2 data, padding to four bytes and the check. The walk goes from block to block as the
// decoder does, and stops where the decoder would stop with an error, so that every block
// header the decoder reads is one the walk has seen.
void LowerXz(EntryData* data, uint64_t dataOffset, uint32_t bound, std::vector<Patch>* patches) {
  const unsigned char* p = data->At(0, LZMA_STREAM_HEADER_SIZE);
  lzma_stream_flags stream;
  if (!p || lzma_stream_header_decode(&stream, p) != LZMA_OK) return;
  uint64_t at = LZMA_STREAM_HEADER_SIZE;
  std::string lowered;
  for (;;) {
    if (!(p = data->At(at, 1)) || *p == 0x00) return;  // 0x00: the index, after the last block
    const uint32_t headerSize = lzma_block_header_size_decode(*p);
    lzma_vli stated;
    if (!(p = data->At(at, headerSize)) || !ReadBlockHeader(p, headerSize, stream.check, bound, &lowered, &stated))
      return;
    if (!lowered.empty()) patches->push_back({dataOffset + at, lowered});
    uint64_t end;
    if (!Lzma2End(data, at + headerSize, &end)) return;
    // The block decoder holds the data to a size its header states.
    if (stated != LZMA_VLI_UNKNOWN && stated != end - at - headerSize) return;
    at = ((end + 3) & ~uint64_t{3}) + lzma_check_size(stream.check);
  }
}

}  // namespace

uint32_t DictionaryFor(uint64_t size) {
  for (uint64_t power = 4096; power <= uint64_t{1} << 31; power <<= 1) {
    if (size <= power) return static_cast<uint32_t>(power);
    if (size <= power + power / 2) return static_cast<uint32_t>(power + power / 2);
  }
  return UINT32_MAX;
}

std::vector<Patch> DictionaryPatches(int fd, const CentralDirectory& directory) {
  std::vector<Patch> patches;
  for (const DirectoryEntry& e : directory.entries) {
    // Encrypted ones too: libarchive goes by the local header's flags, which may say otherwise
    // (and lowering a dictionary in data it does not unpack changes nothing).
    if (e.method != kMethodLzma && e.method != kMethodXz) continue;
    // libarchive feeds the decoder no more than the entry's compressed bytes.
    const uint64_t mostFromData =
        e.compressedSize > UINT64_MAX / kMostUnpackedPerByte ? UINT64_MAX : e.compressedSize * kMostUnpackedPerByte;
    const uint32_t bound = DictionaryFor(std::min(e.size, mostFromData));
    EntryData data(fd, directory.start + e.dataOffset, e.compressedSize);
    if (e.method == kMethodLzma)
      LowerLzma(&data, e.dataOffset, bound, &patches);
    else
      LowerXz(&data, e.dataOffset, bound, &patches);
  }
  return patches;
}

}  // namespace unzdll
