/*
 * Writes and reads back a journal of one flat JSON-like object per line. Each line carries "t"
 * (NowMs while a device exists, else 0), "kind" and the caller's fields. It is appended to an
 * optional file, optionally echoed to stderr, and always kept in memory. Entries and ParseFile
 * read lines back through Reader into JournalEntry, setting t and kind apart from the other fields
 * and silently dropping lines that do not parse.
 */
#include "kernel/journal.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "kernel/device.h"
#include "kernel/sched.h"
#include "kernel/text.h"

namespace plat {
namespace {

void AppendEscaped(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void AppendValue(std::string& out, const JValue& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          AppendEscaped(out, x);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += x ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          char buf[64];
          // Seventeen significant digits let the value read back exactly; a whole double such as
          // 2.0 prints as "2", which Reader then takes as an integer.
          std::snprintf(buf, sizeof buf, "%.17g", x);
          out += buf;
        } else {
          out += std::to_string(x);
        }
      },
      v.value());
}

// A small reader for the flat objects the journal writes.
struct Reader {
  const std::string& s;
  size_t i = 0;
  // Only spaces and tabs count as blanks, which suffices for the lines Write produces.
  void Skip() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool Eat(char c) {
    Skip();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool String(std::string& out) {
    Skip();
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) return false;
      char e = s[i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        // Takes exactly four hex digits as one UTF-16 unit. stoul throws when no hex digit leads,
        // and ParseLine catches that.
        case 'u': {
          if (i + 4 > s.size()) return false;
          unsigned cp = std::stoul(s.substr(i, 4), nullptr, 16);
          i += 4;
          out += ToUtf8(std::u16string(1, static_cast<char16_t>(cp)));
          break;
        }
        default: out += e;
      }
    }
    if (i >= s.size()) return false;
    ++i;
    return true;
  }
  bool Value(JValue& out) {
    Skip();
    if (i >= s.size()) return false;
    if (s[i] == '"') {
      std::string str;
      if (!String(str)) return false;
      out = JValue(str);
      return true;
    }
    if (s.compare(i, 4, "true") == 0) {
      i += 4;
      out = JValue(true);
      return true;
    }
    if (s.compare(i, 5, "false") == 0) {
      i += 5;
      out = JValue(false);
      return true;
    }
    size_t start = i;
    while (i < s.size() && std::strchr("+-0123456789.eE", s[i])) ++i;
    std::string num = s.substr(start, i - start);
    if (num.empty()) return false;
    // A '.', 'e' or 'E' makes the value a double, otherwise an integer: "1e3" yields 1000.0, while
    // "42" yields 42.
    if (num.find_first_of(".eE") != std::string::npos)
      out = JValue(std::stod(num));
    else
      out = JValue(static_cast<long long>(std::stoll(num)));
    return true;
  }
};

}  // namespace

JValue::JValue(const char16_t* s) : v_(ToUtf8(s ? std::u16string_view(s) : std::u16string_view())) {}
JValue::JValue(const std::u16string& s) : v_(ToUtf8(s)) {}

bool JournalEntry::Has(std::string_view name) const {
  for (auto& f : fields)
    if (f.first == name) return true;
  return false;
}

std::string JournalEntry::Str(std::string_view name) const {
  for (auto& f : fields)
    if (f.first == name)
      if (auto* p = std::get_if<std::string>(&f.second.value())) return *p;
  return {};
}

// Returns the first field of that name holding an integer or a double, truncating a double, and 0
// otherwise.
std::int64_t JournalEntry::Int(std::string_view name) const {
  for (auto& f : fields)
    if (f.first == name) {
      if (auto* p = std::get_if<std::int64_t>(&f.second.value())) return *p;
      if (auto* d = std::get_if<double>(&f.second.value())) return static_cast<std::int64_t>(*d);
    }
  return 0;
}

bool JournalEntry::Bool(std::string_view name) const {
  for (auto& f : fields)
    if (f.first == name)
      if (auto* p = std::get_if<bool>(&f.second.value())) return *p;
  return false;
}

// With an empty name, or when the open fails, lines are still kept in memory and optionally
// echoed.
Journal::Journal(std::string file) : file_(std::move(file)) {
  if (!file_.empty()) {
    out_ = std::fopen(file_.c_str(), "w");
    if (!out_) std::cerr << "journal: cannot write " << file_ << "\n";
  }
}

Journal::~Journal() {
  if (out_) std::fclose(out_);
}

void Journal::Write(std::string_view kind, std::initializer_list<JField> fields) {
  Write(kind, std::vector<JField>(fields));
}

void Journal::Write(std::string_view kind, const std::vector<JField>& fields) {
  std::string line = "{\"t\":" + std::to_string(HasDevice() ? NowMs() : 0) + ",\"kind\":";
  AppendEscaped(line, std::string(kind));
  for (const auto& f : fields) {
    line += ',';
    AppendEscaped(line, f.name);
    line += ':';
    AppendValue(line, f.value);
  }
  line += '}';
  // The line is built before locking, so the lock covers only output and storage, keeping lines
  // whole and in order.
  std::lock_guard<std::mutex> lock(mutex_);
  if (out_) {
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    // Flushed after each line, so the file holds every line written so far even before the journal
    // closes.
    std::fflush(out_);
  }
  if (echo_) std::cerr << line << "\n";
  lines_.push_back(std::move(line));
}

bool Journal::ParseLine(const std::string& line, JournalEntry& out) {
  Reader r{line};
  out = JournalEntry();
  out.line = line;
  if (!r.Eat('{')) return false;
  // An empty object parses successfully and yields an entry without fields.
  if (r.Eat('}')) return true;
  do {
    std::string name;
    JValue value(0);
    if (!r.String(name) || !r.Eat(':')) return false;
    try {
      if (!r.Value(value)) return false;
    } catch (...) {
      return false;
    }
    if (name == "t") {
      // "t" is kept only when it reads as an integer; a double there gives 0.
      out.t = static_cast<std::uint64_t>(std::get_if<std::int64_t>(&value.value()) ? std::get<std::int64_t>(value.value()) : 0);
    } else if (name == "kind") {
      if (auto* p = std::get_if<std::string>(&value.value())) out.kind = *p;
    } else {
      out.fields.emplace_back(std::move(name), std::move(value));
    }
  } while (r.Eat(','));
  // Text after the closing brace is not checked.
  return r.Eat('}');
}

std::vector<JournalEntry> Journal::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<JournalEntry> out;
  out.reserve(lines_.size());
  for (auto& l : lines_) {
    JournalEntry e;
    if (ParseLine(l, e)) out.push_back(std::move(e));
  }
  return out;
}

// Parses every stored line, then keeps those of the given kind.
std::vector<JournalEntry> Journal::Entries(std::string_view kind) const {
  std::vector<JournalEntry> out;
  for (auto& e : Entries())
    if (e.kind == kind) out.push_back(std::move(e));
  return out;
}

// shrink_to_fit releases the memory, not just the entries.
void Journal::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
  lines_.shrink_to_fit();
}

std::string Journal::Text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  for (auto& l : lines_) out += l + "\n";
  return out;
}

std::vector<JournalEntry> Journal::ParseFile(const std::string& path) {
  std::vector<JournalEntry> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    JournalEntry e;
    if (ParseLine(line, e)) out.push_back(std::move(e));
  }
  return out;
}

// Goes to the current device's journal, so a device must be current.
void Log(std::string_view kind, std::initializer_list<JField> fields) { CurrentDevice().journal().Write(kind, fields); }

}  // namespace plat
