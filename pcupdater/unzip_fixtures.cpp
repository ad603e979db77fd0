#include "unzip_fixtures.h"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace unzipfx {

namespace {

la_ssize_t Append(archive*, void* out, const void* bytes, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
  return static_cast<la_ssize_t>(size);
}

void Check(archive* a, int r) {
  if (r < ARCHIVE_WARN) throw std::runtime_error(std::string("zip fixture: ") + archive_error_string(a));
}

void AddEntry(archive* a, const Entry& e, bool utf8Names) {
  archive_entry* entry = archive_entry_new();
  if (utf8Names)
    archive_entry_set_pathname_utf8(entry, e.name.c_str());
  else
    archive_entry_set_pathname(entry, e.name.c_str());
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
  archive_write_set_bytes_in_last_block(a, 1);
  Check(a, archive_write_open(a, &out, nullptr, Append, nullptr));
  for (const Entry& e : entries) AddEntry(a, e, utf8Names);
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

uint32_t Peek32(const std::string& zip, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(zip.at(at + i));
  return v;
}

void Poke(std::string& zip, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) zip.at(at + i) = static_cast<char>(value >> (8 * i) & 0xFF);
}

// The plain end record: the writer leaves no comment, so it is the last 22 bytes.
size_t EndRecord(const std::string& zip) {
  if (zip.size() < 22 || Peek32(zip, zip.size() - 22) != 0x06054b50) throw std::runtime_error("zip fixture: no end record");
  return zip.size() - 22;
}

size_t FirstDirectoryHeader(const std::string& zip) { return Peek32(zip, EndRecord(zip) + 16); }

// States in the end record a directory of `count` entries in `size` bytes, where it was.
std::string Restated(std::string zip, uint32_t count, size_t size) {
  size_t end = EndRecord(zip);
  Poke(zip, end + 8, count, 2);
  Poke(zip, end + 10, count, 2);
  Poke(zip, end + 12, static_cast<uint32_t>(size), 4);
  return zip;
}

size_t Find(const std::string& zip, const std::string& data) {
  size_t at = zip.find(data);
  if (data.empty() || at == std::string::npos) throw std::runtime_error("zip fixture: data not stored verbatim");
  return at;
}

}  // namespace

std::string Zip(const std::vector<Entry>& entries, bool store) {
  return Write(entries, store ? "zip:compression=store,zip:hdrcharset=UTF-8" : "zip:hdrcharset=UTF-8", true);
}

std::string Cp437Zip(const std::vector<Entry>& entries) { return Write(entries, "zip:compression=store", false); }

std::string Zip64(const std::vector<Entry>& entries, Zip64End end) {
  std::string zip = Write(entries, "zip:compression=store,zip:zip64,zip:hdrcharset=UTF-8", true);
  size_t plain = EndRecord(zip), locator = plain - 20;
  if (Peek32(zip, locator) != 0x07064b50) throw std::runtime_error("zip fixture: no zip64 locator");
  switch (end) {
    case Zip64End::kFiguresInBoth:
      break;
    case Zip64End::kNoDiskCount:
      Poke(zip, locator + 16, 0, 4);
      break;
    case Zip64End::kFiguresInZip64Only:
      Poke(zip, plain + 8, 0xFFFF, 2);
      Poke(zip, plain + 10, 0xFFFF, 2);
      Poke(zip, plain + 12, 0xFFFFFFFF, 4);
      Poke(zip, plain + 16, 0xFFFFFFFF, 4);
      break;
  }
  return zip;
}

std::string Encrypted(const std::vector<Entry>& entries, const char* passphrase) {
  return Write(entries, "zip:encryption=zipcrypt", true, passphrase);
}

std::string WithMethod(std::string zip, uint16_t method) {
  Poke(zip, 8, method, 2);
  Poke(zip, FirstDirectoryHeader(zip) + 10, method, 2);
  return zip;
}

std::string WithBadDirectorySignature(std::string zip) {
  zip.at(FirstDirectoryHeader(zip) + 3) = 'X';
  return zip;
}

std::string WithListedCount(std::string zip, uint16_t count) {
  size_t size = EndRecord(zip) - FirstDirectoryHeader(zip);
  return Restated(std::move(zip), count, size);
}

std::string WithStatedSize(std::string zip, uint32_t size) {
  Poke(zip, FirstDirectoryHeader(zip) + 24, size, 4);
  return zip;
}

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
  return Restated(zip + kernel.substr(end), static_cast<uint32_t>(copies), header.size() * copies);
}

std::string WithBadCrc(const std::vector<Entry>& entries, const std::string& data) {
  std::string zip = Zip(entries, true);
  zip[Find(zip, data) + data.size() / 2] ^= 0x20;
  return zip;
}

std::string CutInside(const std::vector<Entry>& entries, const std::string& data) {
  std::string zip = Zip(entries, true);
  return zip.substr(0, Find(zip, data) + data.size() / 2);
}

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
  return {
      {"update.zip", Zip(tree)},
      {"stored.zip", Zip(plain, true)},
      {"empty.zip", Zip({})},
      {"bad_crc.zip", WithBadCrc(plain, "plain stored text")},
      {"cut.zip", CutInside(plain, "plain stored text")},
      {"unsafe.zip", Zip({{"../evil.txt", "x"}, {"/abs.txt", "x"}, {"C:\\x.txt", "x"}, {"link", "/etc", Entry::kLink},
                          {"ok.txt", "fine"}})},
      {"utf8_names.zip", Zip({{"Caf\xC3\xA9/\xE5\x9C\xB0\xE5\x9B\xBE.txt", "map"}})},
      {"cp437_names.zip", Cp437Zip({{"caf\x82.txt", "first"}, {"caf\x8A.txt", "second"}})},
      {"zip64.zip", Zip64(plain, Zip64End::kFiguresInBoth)},
      {"zip64_no_disk_count.zip", Zip64(plain, Zip64End::kNoDiskCount)},
      {"zip64_figures_in_zip64_only.zip", Zip64(plain, Zip64End::kFiguresInZip64Only)},
      {"bad_directory_signature.zip", WithBadDirectorySignature(Zip(plain))},
      {"more_listed_than_held.zip", WithListedCount(Zip(plain), 3)},
      {"huge_claim.zip", WithStatedSize(Zip(plain), 0xF0000000)},
      {"overlapping_bomb.zip", OverlappingBomb(20, 64 << 10)},
      {"quoting_entries.zip", QuotingEntries()},
      {"encrypted.zip", Encrypted(plain, "secret")},
      {"deflate64.zip", WithMethod(Zip(plain, true), 9)},
  };
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace unzipfx
