/*
 * Builds zip archives for tests in memory and writes them to disk. Sound archives come from
 * libarchive's writer (Zip, Cp437Zip, Zip64, Encrypted) or are laid out byte by byte by RawZip,
 * whose entries are packed by the encoder for their method. Damaged variants are then made by
 * poking fields at fixed offsets of the plain end record and the first directory header. Those
 * offsets hold because the writer leaves no padding or archive comment, so the end record is
 * always the last 22 bytes. SeedArchives gathers the named sound and damaged archives, and most
 * failures throw std::runtime_error.
 */
#include "unzip_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace unzipfx {

namespace {

// libarchive's write callback. It appends each block to the std::string given as client data and
// reports every byte as written, so the whole archive collects in that string.
la_ssize_t Append(archive*, void* out, const void* bytes, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
  return static_cast<la_ssize_t>(size);
}

// Throws only below ARCHIVE_WARN, that is on ARCHIVE_FAILED or ARCHIVE_FATAL. Warnings pass, so an
// entry libarchive merely warns about still gets written.
void Check(archive* a, int r) {
  if (r < ARCHIVE_WARN) throw std::runtime_error(std::string("zip fixture: ") + archive_error_string(a));
}

void AddEntry(archive* a, const Entry& e, bool utf8Names) {
  archive_entry* entry = archive_entry_new();
  if (utf8Names)
    archive_entry_set_pathname_utf8(entry, e.name.c_str());
  else
    archive_entry_set_pathname(entry, e.name.c_str());
  // A fixed mtime, so the same entries always give the same bytes.
  archive_entry_set_mtime(entry, 1700000000, 0);
  switch (e.kind) {
    case Entry::kFile:
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
      break;
    case Entry::kFolder:
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
      break;
    case Entry::kLink:
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_perm(entry, 0777);
      archive_entry_set_symlink(entry, e.data.c_str());
      break;
  }
  Check(a, archive_write_header(a, entry));
  // Only non-empty files carry data. A negative return is turned into a fatal status so that Check
  // throws with libarchive's own error text.
  if (e.kind == Entry::kFile && !e.data.empty() && archive_write_data(a, e.data.data(), e.data.size()) < 0)
    Check(a, ARCHIVE_FATAL);
  archive_entry_free(entry);
}

// libarchive's zip writer with `options` (and the passphrase they may need); names in UTF-8
// (flagged where they need it) or written as their bytes.
std::string Write(const std::vector<Entry>& entries, const char* options, bool utf8Names,
                  const char* passphrase = nullptr) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  Check(a, archive_write_set_options(a, options));
  if (passphrase) Check(a, archive_write_set_passphrase(a, passphrase));
  // No padding to a block size. Without it the end record would not be the file's last bytes, and
  // EndRecord would find nothing.
  archive_write_set_bytes_in_last_block(a, 1);
  Check(a, archive_write_open(a, &out, nullptr, Append, nullptr));
  for (const Entry& e : entries) AddEntry(a, e, utf8Names);
  // Closing writes the directory and end records into `out`; it must come before freeing.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Reads four bytes little-endian, taking the highest byte first; e.g. bytes 50 4B 05 06 give
// 0x06054b50. at() throws std::out_of_range past the end.
uint32_t Peek32(const std::string& zip, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(zip.at(at + i));
  return v;
}

// Overwrites `bytes` bytes at `at` with the low bytes of `value`, little-endian.
void Poke(std::string& zip, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) zip.at(at + i) = static_cast<char>(value >> (8 * i) & 0xFF);
}

// The plain end record: the writer leaves no comment, so it is the last 22 bytes.
size_t EndRecord(const std::string& zip) {
  if (zip.size() < 22 || Peek32(zip, zip.size() - 22) != 0x06054b50)
    throw std::runtime_error("zip fixture: no end record");
  return zip.size() - 22;
}

// The end record's offset field (+16) gives the directory's start. This is only right for archives
// beginning at byte 0 whose figures are not zip64 marks.
size_t FirstDirectoryHeader(const std::string& zip) { return Peek32(zip, EndRecord(zip) + 16); }

// States in the end record a directory of `count` entries in `size` bytes, where it was.
std::string Restated(std::string zip, uint32_t count, size_t size) {
  // Counts at +8 (this disk) and +10 (total) are 16-bit and the size at +12 is 32-bit. The
  // directory offset is left alone.
  size_t end = EndRecord(zip);
  Poke(zip, end + 8, count, 2);
  Poke(zip, end + 10, count, 2);
  Poke(zip, end + 12, static_cast<uint32_t>(size), 4);
  return zip;
}

// Locates stored entry bodies, so the data must be stored verbatim. Empty data is refused because
// it would match at offset 0.
size_t Find(const std::string& zip, const std::string& data) {
  size_t at = zip.find(data);
  if (data.empty() || at == std::string::npos) throw std::runtime_error("zip fixture: data not stored verbatim");
  return at;
}

}  // namespace

namespace {

// Appends `value`'s low `bytes` bytes little-endian.
void Put(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

uint32_t Crc(const std::string& data) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Window bits of -15 give a raw deflate stream with no zlib header or trailer, as ZIP method 8
// stores it. deflateBound sizes the buffer so that one Z_FINISH call finishes the stream.
std::string Deflated(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zip fixture: deflate");
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw std::runtime_error("zip fixture: deflate");
  out.resize(z.total_out);
  return out;
}

// The buffer is the input plus 1% plus 600 bytes, libbzip2's bound for one-shot compression. The
// call uses block size 9, no verbosity and the default work factor.
std::string Bzip2(const std::string& data) {
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  auto size = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()), static_cast<unsigned>(data.size()), 9,
                               0, 0) != BZ_OK)
    throw std::runtime_error("zip fixture: bzip2");
  out.resize(size);
  return out;
}

// Runs an initialised liblzma encoder over `data`.
std::string Encode(lzma_stream* z, lzma_ret init, const std::string& data) {
  // The init status is checked here so each caller can pass its init call straight in.
  if (init != LZMA_OK) throw std::runtime_error("zip fixture: lzma");
  std::string out(data.size() + 1024, '\0');
  z->next_in = reinterpret_cast<const uint8_t*>(data.data());
  z->avail_in = data.size();
  z->next_out = reinterpret_cast<uint8_t*>(out.data());
  z->avail_out = out.size();
  lzma_ret r = lzma_code(z, LZMA_FINISH);
  // The output is trimmed to what was produced before the stream is ended. A stream that did not
  // reach LZMA_STREAM_END throws.
  out.resize(z->total_out);
  lzma_end(z);
  if (r != LZMA_STREAM_END) throw std::runtime_error("zip fixture: lzma");
  return out;
}

// ZIP's LZMA: the encoder's version (two bytes), the size of its properties (two bytes),
// the properties, then the raw stream. An "lzma alone" stream is the properties, eight
// bytes of unpacked size (unknown: the end marker follows the data) and the raw stream.
std::string Lzma(const std::string& data) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("zip fixture: lzma");
  lzma_stream z = LZMA_STREAM_INIT;
  std::string alone = Encode(&z, lzma_alone_encoder(&z, &options), data);
  // Thirteen bytes is the "lzma alone" header (5 bytes of properties, 8 of size), so anything
  // shorter has no raw stream.
  if (alone.size() < 13) throw std::runtime_error("zip fixture: lzma");
  // The alone stream's 5 property bytes are kept and its 8 size bytes (offsets 5 to 12) dropped.
  // The prefix gives two version bytes and a properties size of 5.
  return std::string("\x09\x04\x05\x00", 4) + alone.substr(0, 5) + alone.substr(13);
}

// A full .xz stream at preset 6 with a CRC64 check, as method 95 stores it.
std::string Xz(const std::string& data) {
  lzma_stream z = LZMA_STREAM_INIT;
  return Encode(&z, lzma_easy_encoder(&z, 6, LZMA_CHECK_CRC64), data);
}

// A zstd frame of one raw (uncompressed) block, its content size stated in the header.
std::string Zstd(const std::string& data) {
  // The content size field is a single byte, so 255 is the most it can state.
  if (data.size() > 255) throw std::runtime_error("zip fixture: zstd frames here hold up to 255 bytes");
  std::string out("\x28\xB5\x2F\xFD\x20", 5);  // magic; single segment, one-byte content size
  Put(&out, data.size(), 1);
  // Three bytes: bit 0 marks the last block, bits 1-2 hold the type (0, raw) and the size sits
  // from bit 3. E.g. 10 bytes gives 1 | 80 = 0x51, 0, 0.
  Put(&out, 1 | data.size() << 3, 3);  // the last block, raw
  return out + data;
}

// The LZMA2 filter's one property byte stating `dictionary`.
uint8_t Lzma2DictionaryByte(uint32_t dictionary) {
  if (dictionary == UINT32_MAX) return 40;
  for (uint8_t b = 0; b < 40; ++b)
    if ((uint32_t{2} | (b & 1)) << (b / 2 + 11) == dictionary) return b;
  throw std::runtime_error("zip fixture: LZMA2 cannot state that dictionary");
}

}  // namespace

std::string WithLzmaDictionary(std::string lzma, uint32_t dictionary) {
  // Accepts only ZIP's LZMA with a properties size of 5; the dictionary size then lies at offsets
  // 5 to 8.
  if (lzma.size() < 9 || lzma.compare(2, 2, std::string("\x05\x00", 2)) != 0)
    throw std::runtime_error("zip fixture: not ZIP's LZMA");
  Poke(lzma, 5, dictionary, 4);  // after version, properties size and the lc/lp/pb byte
  return lzma;
}

// Encodes each part as its own block, since LZMA_FULL_FLUSH ends a block. It then rewrites every
// block header's dictionary byte and that header's CRC32, so the headers state `dictionary`
// whatever the encoder actually used.
std::string XzBlocks(const std::vector<std::string>& parts, uint32_t dictionary) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 0)) throw std::runtime_error("zip fixture: xz");
  size_t total = 0;
  for (const std::string& part : parts) total += part.size();
  // The real dictionary is at least the whole input, so the data decodes with the dictionary the
  // encoder used.
  options.dict_size = static_cast<uint32_t>(std::max<size_t>(options.dict_size, total));
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_stream_encoder(&z, filters, LZMA_CHECK_CRC64) != LZMA_OK) throw std::runtime_error("zip fixture: xz");
  std::string out(1024, '\0');
  std::vector<size_t> blocks;  // where each block header lies
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) throw std::runtime_error("zip fixture: an empty xz block");
    // The first block follows the 12-byte stream header; each later block starts where the output
    // stood when its part began.
    blocks.push_back(i == 0 ? 12 : z.total_out);
    z.next_in = reinterpret_cast<const uint8_t*>(parts[i].data());
    z.avail_in = parts[i].size();
    const lzma_action action = i + 1 < parts.size() ? LZMA_FULL_FLUSH : LZMA_FINISH;
    lzma_ret r;
    do {
      // Doubles the buffer whenever it fills, since lzma_code stops with LZMA_OK once output space
      // runs out.
      if (z.total_out == out.size()) out.resize(out.size() * 2);
      z.next_out = reinterpret_cast<uint8_t*>(out.data()) + z.total_out;
      z.avail_out = out.size() - z.total_out;
      r = lzma_code(&z, action);
    } while (r == LZMA_OK);
    if (r != LZMA_STREAM_END) throw std::runtime_error("zip fixture: xz");
  }
  out.resize(z.total_out);
  lzma_end(&z);
  for (size_t at : blocks) {
    // One filter, no sizes: the LZMA2 filter's ID, property size and property follow the flags.
    const size_t size = (static_cast<unsigned char>(out.at(at)) + 1) * 4;
    if (out.compare(at + 1, 3, std::string("\x00\x21\x01", 3)) != 0)
      throw std::runtime_error("zip fixture: an unexpected xz block header");
    out.at(at + 4) = static_cast<char>(Lzma2DictionaryByte(dictionary));
    // A block header's last four bytes are the CRC32 of the bytes before them, so changing the
    // property byte needs a new CRC.
    Poke(out, at + size - 4, Crc(out.substr(at, size - 4)), 4);
  }
  return out;
}

// Both ends are the same 16 letters and the middle is size - 32 bytes of 'a' to 'd' (or only 'a').
// The ends' only long match is therefore the one size - 16 bytes back. A fixed seed for the
// generator keeps the data the same on every call.
std::string FarMatch(size_t size, bool oneLetter) {
  if (size < 32) throw std::runtime_error("zip fixture: too small for a far match");
  const std::string ends = "QZXJVKWYPGFBMHQD";  // letters the middle never holds
  if (oneLetter) return ends + std::string(size - 2 * ends.size(), 'a') + ends;
  std::string data = ends;
  uint32_t state = 12345;
  while (data.size() < size - ends.size()) {
    state = state * 1103515245 + 12345;
    data.push_back(static_cast<char>('a' + (state >> 16) % 4));
  }
  return data + ends;
}

// Twelve lines of "turn left\n", 120 bytes, built on first use.
const std::string& LzmaDictionaryText() {
  static const std::string text = [] {
    std::string directions;
    for (int i = 0; i < 12; ++i) directions += "turn left\n";
    return directions;
  }();
  return text;
}

// One Unix-host LZMA entry whose stored stream states `dictionary` but was encoded with the
// preset's own.
std::string LzmaDictionaryZip(uint32_t dictionary) {
  RawEntry text("go.txt", LzmaDictionaryText(), 14, 3);
  text.stored = WithLzmaDictionary(Compressed(14, text.data), dictionary);
  return RawZip({text});
}

std::string LzmaOverstatedZip() {
  RawEntry entry("x", FarMatch(824), 14, 3);
  entry.stored = WithLzmaDictionary(Compressed(14, entry.data), UINT32_MAX);
  // The stated unpacked size becomes INT32_MAX, in the directory and in the local header, for 824
  // bytes of real data.
  return WithStatedSize(RawZip({entry}), INT32_MAX);
}

// Method numbers: 0 stored, 8 deflate, 12 bzip2, 14 LZMA, 93 zstd, 95 xz. Anything else throws.
std::string Compressed(uint16_t method, const std::string& data) {
  switch (method) {
    case 0:
      return data;
    case 8:
      return Deflated(data);
    case 12:
      return Bzip2(data);
    case 14:
      return Lzma(data);
    case 93:
      return Zstd(data);
    case 95:
      return Xz(data);
  }
  throw std::runtime_error("zip fixture: no encoder for method " + std::to_string(method));
}

// Writes each local header, data and descriptor, then the directory and a plain end record. Every
// local field can be set apart from the directory through the entry's optional overrides, while
// the directory always states the true figures.
std::string RawZip(const std::vector<RawEntry>& entries) {
  constexpr uint64_t kNo32 = 0xFFFFFFFF;
  std::string out, directory;
  for (const RawEntry& e : entries) {
    const std::string stored = e.stored ? *e.stored : Compressed(e.method, e.data);
    const uint32_t crc = e.crc.value_or(Crc(e.data));
    // LZMA entries get flag bit 1, which says an end marker closes the stream, as Lzma's streams
    // do.
    const uint16_t flags = e.flags | (e.method == 14 ? 1 << 1 : 0);
    const bool descriptor = flags & (1 << 3);
    const std::string localName = e.localName.value_or(e.name);
    // With a data descriptor the local CRC and sizes default to 0, unless overridden.
    uint64_t localSize = e.localSize.value_or(descriptor ? 0 : e.data.size());
    uint64_t localCompressed = e.localCompressedSize.value_or(descriptor ? 0 : stored.size());
    std::string extra;
    // A zip64 extra carries both local sizes when asked for or when either is 0xFFFFFFFF or more.
    // E.g. 2^32 + 10 goes into the extra and the header fields become 0xFFFFFFFF.
    if (e.localZip64 || localSize >= kNo32 || localCompressed >= kNo32) {
      Put(&extra, 0x0001, 2);
      Put(&extra, 16, 2);
      Put(&extra, localSize, 8);
      Put(&extra, localCompressed, 8);
      localSize = localCompressed = kNo32;
    }
    const uint64_t offset = out.size();
    Put(&out, 0x04034b50, 4);
    Put(&out, 63, 2);  // version needed: the methods past deflate
    Put(&out, e.localFlags.value_or(flags), 2);
    Put(&out, e.localMethod.value_or(e.method), 2);
    Put(&out, 0x5A210000, 4);  // 2025-01-01 00:00
    Put(&out, e.localCrc.value_or(descriptor ? 0 : crc), 4);
    Put(&out, localCompressed, 4);
    Put(&out, localSize, 4);
    Put(&out, localName.size(), 2);
    Put(&out, extra.size(), 2);
    out += localName + extra + stored;
    // The descriptor follows the data with its signature, the true CRC and 32-bit sizes.
    if (descriptor) {
      Put(&out, 0x08074b50, 4);
      Put(&out, crc, 4);
      Put(&out, stored.size(), 4);
      Put(&out, e.data.size(), 4);
    }
    Put(&directory, 0x02014b50, 4);
    // Version made by: the host in the high byte, 63 in the low.
    Put(&directory, e.host << 8 | 63, 2);
    Put(&directory, 63, 2);
    Put(&directory, flags, 2);
    Put(&directory, e.method, 2);
    Put(&directory, 0x5A210000, 4);
    Put(&directory, crc, 4);
    Put(&directory, stored.size(), 4);
    Put(&directory, e.data.size(), 4);
    Put(&directory, e.name.size(), 2);
    // The directory never gets a zip64 extra, so sizes and offsets are written as their low 32
    // bits.
    Put(&directory, 0, 2);                                                    // extra
    Put(&directory, e.comment.size(), 2);                                     // comment
    Put(&directory, 0, 2);                                                    // disk
    Put(&directory, 0, 2);                                                    // internal attributes
    Put(&directory, e.host == 3 || e.host == 19 ? 0100644u << 16 : 0x20, 4);  // a file, by the host's kind
    Put(&directory, offset, 4);
    // The entry's comment directly follows its name, as the directory extra is empty.
    directory += e.name + e.comment;
  }
  const uint64_t directoryOffset = out.size();
  out += directory;
  Put(&out, 0x06054b50, 4);
  Put(&out, 0, 4);
  // Entry counts are 16-bit, and the disk numbers before them are 0.
  Put(&out, entries.size(), 2);
  Put(&out, entries.size(), 2);
  Put(&out, directory.size(), 4);
  Put(&out, directoryOffset, 4);
  // No archive comment, so the end record stays the last 22 bytes.
  Put(&out, 0, 2);
  return out;
}

std::string Zip(const std::vector<Entry>& entries, bool store) {
  // Names are sent as UTF-8 and flagged where needed. Entries are deflated unless `store` asks for
  // them stored.
  return Write(entries, store ? "zip:compression=store,zip:hdrcharset=UTF-8" : "zip:hdrcharset=UTF-8", true);
}

// Stored entries whose names are written as their raw bytes, with no UTF-8 charset, for CP437
// names.
std::string Cp437Zip(const std::vector<Entry>& entries) { return Write(entries, "zip:compression=store", false); }

namespace {

// The zip64 locator of a zip64 archive, just before its plain end record.
size_t Zip64LocatorOf(const std::string& zip) {
  // The 20-byte zip64 locator stands right before the plain end record.
  size_t locator = EndRecord(zip) - 20;
  if (Peek32(zip, locator) != 0x07064b50) throw std::runtime_error("zip fixture: no zip64 locator");
  return locator;
}

// The plain end record's figures at the marks that send a reader to the zip64 record.
std::string MarkedForZip64(std::string zip) {
  // 0xFFFF counts and 0xFFFFFFFF size and offset send a reader to the zip64 record for every
  // figure.
  size_t plain = EndRecord(zip);
  Poke(zip, plain + 8, 0xFFFF, 2);
  Poke(zip, plain + 10, 0xFFFF, 2);
  Poke(zip, plain + 12, 0xFFFFFFFF, 4);
  Poke(zip, plain + 16, 0xFFFFFFFF, 4);
  return zip;
}

}  // namespace

std::string Zip64(const std::vector<Entry>& entries, Zip64End end) {
  std::string zip = Write(entries, "zip:compression=store,zip:zip64,zip:hdrcharset=UTF-8", true);
  size_t locator = Zip64LocatorOf(zip);
  switch (end) {
    case Zip64End::kFiguresInBoth:
      break;
    case Zip64End::kNoDiskCount:
      // Offset 16 of the locator is its total disk count.
      Poke(zip, locator + 16, 0, 4);
      break;
    case Zip64End::kFiguresInZip64Only:
      return MarkedForZip64(std::move(zip));
  }
  return zip;
}

// Twenty bytes: signature, the record's disk (0), the record's 8-byte offset and a disk count of
// 1.
std::string Zip64Locator(uint64_t recordOffset) {
  std::string out;
  Put(&out, 0x07064b50, 4);
  Put(&out, 0, 4);  // the record's disk
  Put(&out, recordOffset, 8);
  Put(&out, 1, 4);  // disks
  return out;
}

std::string WithZip64LocatorOffset(std::string zip64, uint64_t recordOffset) {
  // Overwrites the existing locator in place, so nothing shifts.
  return zip64.replace(Zip64LocatorOf(zip64), 20, Zip64Locator(recordOffset));
}

std::string PointingIntoAnEntry(const std::string& nested, bool marked) {
  // Reads only the low 32 bits of the nested archive's zip64 record offset.
  const uint64_t nestedRecord = Peek32(nested, Zip64LocatorOf(nested) + 8);
  RawEntry second("second.txt", "the second entry");
  // As the last entry's comment, these 20 bytes stand just before the end record, where
  // Zip64LocatorOf looks, and are then rewritten to point into the first entry.
  second.comment = Zip64Locator(0);
  std::string zip = RawZip({{"nested.zip", nested}, second});
  // The nested archive must be stored verbatim for Find; the new locator aims at its zip64 record
  // inside the outer archive's first entry.
  const uint64_t record = Find(zip, nested) + nestedRecord;
  zip = WithZip64LocatorOffset(std::move(zip), record);
  return marked ? MarkedForZip64(std::move(zip)) : zip;
}

// Traditional ZipCrypto encryption with `passphrase`.
std::string Encrypted(const std::vector<Entry>& entries, const char* passphrase) {
  return Write(entries, "zip:encryption=zipcrypt", true, passphrase);
}

// Changes the method in the first entry's local header (+8) and directory header (+10) only.
std::string WithMethod(std::string zip, uint16_t method) {
  Poke(zip, 8, method, 2);
  Poke(zip, FirstDirectoryHeader(zip) + 10, method, 2);
  return zip;
}

std::string WithBadDirectorySignature(std::string zip) {
  // Breaks the fourth byte of the first directory header's signature.
  zip.at(FirstDirectoryHeader(zip) + 3) = 'X';
  return zip;
}

std::string WithListedCount(std::string zip, uint16_t count) {
  // The stated size stays the directory's real span; only the count changes.
  size_t size = EndRecord(zip) - FirstDirectoryHeader(zip);
  return Restated(std::move(zip), count, size);
}

std::string WithStatedSize(std::string zip, uint32_t size) {
  // Offset 24 of a directory header is the unpacked size. Offset 22 of the first local header is
  // the same field there, left alone when 0, as with a data descriptor.
  Poke(zip, FirstDirectoryHeader(zip) + 24, size, 4);
  if (Peek32(zip, 22) != 0) Poke(zip, 22, size, 4);
  return zip;
}

// Copies of one directory header all point at the same entry's data, each under another name. E.g.
// copy 7 is named "zeros/00007", with the digits placed at 46, the fixed header length, plus the
// prefix.
std::string OverlappingBomb(int copies, size_t size) {
  const std::string prefix = "zeros/";
  std::string kernel = Zip({{prefix + "00000", std::string(size, '\0')}});
  size_t end = EndRecord(kernel), directory = FirstDirectoryHeader(kernel);
  const std::string header = kernel.substr(directory, end - directory);
  std::string zip = kernel.substr(0, directory);
  for (int i = 0; i < copies; ++i) {
    std::string copy = header;
    std::string number = std::to_string(100000 + i).substr(1);  // five digits, as in the kernel's name
    copy.replace(46 + prefix.size(), number.size(), number);
    zip += copy;
  }
  // The end record restates the count and total size; the directory offset is unchanged.
  return Restated(zip + kernel.substr(end), static_cast<uint32_t>(copies), header.size() * copies);
}

std::string WithBadCrc(const std::vector<Entry>& entries, const std::string& data) {
  std::string zip = Zip(entries, true);
  // Flips bit 0x20 of the middle byte of the stored data, so the CRC no longer matches.
  zip[Find(zip, data) + data.size() / 2] ^= 0x20;
  return zip;
}

std::string CutInside(const std::vector<Entry>& entries, const std::string& data) {
  std::string zip = Zip(entries, true);
  // Cuts the archive halfway through the data, so no directory or end record remains.
  return zip.substr(0, Find(zip, data) + data.size() / 2);
}

// The outer entry's data is the inner archive's local header and data. The inner directory header
// is appended with its offset (+42) pointing inside that data, so two entries lie one within the
// other.
std::string QuotingEntries() {
  std::string inner = Zip({{"inner.txt", "quoted entry"}}, true);
  size_t innerEnd = EndRecord(inner), innerDirectory = FirstDirectoryHeader(inner);
  const std::string quoted = inner.substr(0, innerDirectory);
  std::string outer = Zip({{"outer.bin", quoted}}, true);
  size_t outerEnd = EndRecord(outer), outerDirectory = FirstDirectoryHeader(outer);
  std::string innerHeader = inner.substr(innerDirectory, innerEnd - innerDirectory);
  Poke(innerHeader, 42, static_cast<uint32_t>(Find(outer, quoted)), 4);
  const std::string headers = outer.substr(outerDirectory, outerEnd - outerDirectory) + innerHeader;
  return Restated(outer.substr(0, outerDirectory) + headers + outer.substr(outerEnd), 2, headers.size());
}

std::vector<Entry> UpdateTree() {
  return {
      {"NK.BIN", std::string(3000, 'k')},
      {"EBOOT.NB0", "boot image"},
      {"{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/", "", Entry::kFolder},
      {"{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/Nav.exe", "program"},
      {"{BDB23F4C-AF46-4148-8BEA-39989953A2FE}/Skins/Day/Back.bmp", "BM picture"},
  };
}

std::vector<std::pair<std::string, std::string>> SeedArchives() {
  std::vector<Entry> tree = UpdateTree();
  std::vector<Entry> plain = {{"readme.txt", "plain stored text"}, {"ErrorIcon.bmp", "BM icon"}};
  RawEntry localClaim("big.bin", "0123456789", 0, 3);
  // Only the local zip64 extra claims 2^32 + 10 bytes; the directory states 10.
  localClaim.localSize = localClaim.localCompressedSize = (uint64_t{1} << 32) + 10;
  RawEntry localName("big.bin", "0123456789", 0, 3);
  localName.localName = "evil.bin";
  RawEntry locatorInComment("readme.txt", "plain stored text", 0, 3);
  locatorInComment.comment = Zip64Locator(0);
  const std::string nested = Zip64(plain, Zip64End::kFiguresInBoth);
  // Past PATH_MAX: 25 folders of 200 characters.
  std::string longPath;
  // 25 folders of 200 letters plus slashes give 5025 characters before "map.txt".
  for (char folder = 'a'; folder < 'a' + 25; ++folder) longPath += std::string(200, folder) + "/";
  std::vector<std::pair<std::string, std::string>> seeds = {
      {"update.zip", Zip(tree)},
      {"stored.zip", Zip(plain, true)},
      {"empty.zip", Zip({})},
      {"bad_crc.zip", WithBadCrc(plain, "plain stored text")},
      {"cut.zip", CutInside(plain, "plain stored text")},
      {"unsafe.zip", Zip({{"../evil.txt", "x"},
                          {"/abs.txt", "x"},
                          {"C:\\x.txt", "x"},
                          {"link", "/etc", Entry::kLink},
                          {"ok.txt", "fine"}})},
      {"utf8_names.zip", Zip({{"Caf\xC3\xA9/\xE5\x9C\xB0\xE5\x9B\xBE.txt", "map"}})},
      {"cp437_names.zip", Cp437Zip({{"caf\x82.txt", "first"}, {"caf\x8A.txt", "second"}})},
      {"zip64.zip", Zip64(plain, Zip64End::kFiguresInBoth)},
      {"zip64_no_disk_count.zip", Zip64(plain, Zip64End::kNoDiskCount)},
      {"zip64_figures_in_zip64_only.zip", Zip64(plain, Zip64End::kFiguresInZip64Only)},
      {"zip64_behind_a_prefix.zip", std::string(1000, 'x') + Zip64(plain, Zip64End::kFiguresInZip64Only)},
      {"locator_in_entry_comment.zip", RawZip({locatorInComment})},
      {"pointing_into_an_entry.zip", PointingIntoAnEntry(nested, false)},
      {"pointing_into_an_entry_marked.zip", PointingIntoAnEntry(nested, true)},
      {"long_path.zip", Zip({{longPath + "map.txt", "deep"}})},
      {"bad_directory_signature.zip", WithBadDirectorySignature(Zip(plain))},
      {"more_listed_than_held.zip", WithListedCount(Zip(plain), 3)},
      {"huge_claim.zip", WithStatedSize(Zip(plain), 0xF0000000)},
      {"overlapping_bomb.zip", OverlappingBomb(20, 64 << 10)},
      {"quoting_entries.zip", QuotingEntries()},
      {"encrypted.zip", Encrypted(plain, "secret")},
      {"deflate64.zip", WithMethod(Zip(plain, true), 9)},
      {"local_claims_4gib.zip", RawZip({localClaim})},
      {"local_name_differs.zip", RawZip({localName})},
      {"unix_utf8_names.zip", RawZip({{"\xC3\xBCml\xC3\xA4ut.txt", "umlaut", 8, 3}, {"caf\x82.txt", "cp437", 0, 3}})},
  };
  // Dictionaries of 4 GiB, stated for a few bytes of text.
  RawEntry xz("go.txt", LzmaDictionaryText(), 95, 3);
  // The xz stream's block header states 4 GiB less one for 120 bytes of text.
  xz.stored = XzBlocks({LzmaDictionaryText()}, UINT32_MAX);
  RawEntry xzBlocks("blocks.txt", "first block, second block, third block", 95, 3);
  xzBlocks.stored = XzBlocks({"first block, ", "second block, ", "third block"}, UINT32_MAX);
  seeds.push_back({"lzma_4gib_dictionary.zip", LzmaDictionaryZip(UINT32_MAX)});
  seeds.push_back({"lzma_overstated_2gib.zip", LzmaOverstatedZip()});
  seeds.push_back({"xz_4gib_dictionary.zip", RawZip({xz})});
  seeds.push_back({"xz_blocks_4gib_dictionary.zip", RawZip({xzBlocks})});
  xz.localFlags = xz.flags;  // the local header says "not encrypted", which libarchive follows
  // Only the directory marks the entry encrypted.
  xz.flags |= 1 << 0;
  seeds.push_back({"xz_4gib_dictionary_encrypted_in_directory.zip", RawZip({xz})});
  // For each method, an empty entry follows a non-empty one.
  for (uint16_t method : {0, 8, 12, 14, 93, 95})
    seeds.push_back({"empty_entry_method_" + std::to_string(method) + ".zip",
                     RawZip({{"a.txt", "hello", method, 3}, {"empty.txt", "", method, 3}})});
  return seeds;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Truncates any earlier file and throws when the bytes cannot be flushed.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// Reports no error: a path it cannot open yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace unzipfx
