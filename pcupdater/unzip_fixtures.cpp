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

void AddEntry(archive* a, const Entry& e) {
  archive_entry* entry = archive_entry_new();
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

size_t Find(const std::string& zip, const std::string& data) {
  size_t at = zip.find(data);
  if (data.empty() || at == std::string::npos) throw std::runtime_error("zip fixture: data not stored verbatim");
  return at;
}

}  // namespace

std::string Zip(const std::vector<Entry>& entries, bool store) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if (store) archive_write_set_options(a, "zip:compression=store");
  archive_write_set_bytes_in_last_block(a, 1);
  Check(a, archive_write_open(a, &out, nullptr, Append, nullptr));
  for (const Entry& e : entries) AddEntry(a, e);
  archive_write_close(a);
  archive_write_free(a);
  return out;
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
