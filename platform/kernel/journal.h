// The device journal: one JSON object a line, each with the device time "t", a "kind"
// and that kind's fields. Every effect a person or a test would check is written here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plat {

// A field value: text (UTF-8 or UTF-16, written as UTF-8), integer, real or boolean.
class JValue {
 public:
  JValue(const char* s) : v_(std::string(s ? s : "")) {}
  JValue(std::string s) : v_(std::move(s)) {}
  JValue(std::string_view s) : v_(std::string(s)) {}
  JValue(const char16_t* s);
  JValue(const std::u16string& s);
  JValue(bool b) : v_(b) {}
  JValue(int i) : v_(static_cast<std::int64_t>(i)) {}
  JValue(long i) : v_(static_cast<std::int64_t>(i)) {}
  JValue(long long i) : v_(static_cast<std::int64_t>(i)) {}
  JValue(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
  JValue(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
  JValue(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
  JValue(double d) : v_(d) {}
  const std::variant<std::string, std::int64_t, double, bool>& value() const { return v_; }

 private:
  std::variant<std::string, std::int64_t, double, bool> v_;
};

struct JField {
  const char* name;
  JValue value;
};

// One parsed journal line, for tests.
struct JournalEntry {
  std::uint64_t t = 0;
  std::string kind;
  std::vector<std::pair<std::string, JValue>> fields;  // in written order, without t and kind
  std::string line;                                    // the raw JSON line

  bool Has(std::string_view name) const;
  std::string Str(std::string_view name) const;   // "" when absent or not text
  std::int64_t Int(std::string_view name) const;  // 0 when absent or not a number
  bool Bool(std::string_view name) const;         // false when absent or not a boolean
};

class Journal {
 public:
  explicit Journal(std::string file);  // empty: memory only
  ~Journal();

  void Write(std::string_view kind, std::initializer_list<JField> fields);
  void Write(std::string_view kind, const std::vector<JField>& fields);

  std::vector<JournalEntry> Entries() const;                     // everything so far
  std::vector<JournalEntry> Entries(std::string_view kind) const;  // of one kind
  std::string Text() const;                                      // all lines
  void SetEcho(bool echo) { echo_ = echo; }                      // also to standard error
  // Drops the entries kept in memory (a journal file keeps them): for long runs, such as
  // a fuzzer's, that read none of them back.
  void Forget();

  static std::vector<JournalEntry> ParseFile(const std::string& path);
  static bool ParseLine(const std::string& line, JournalEntry& out);

 private:
  mutable std::mutex mutex_;
  std::string file_;
  std::FILE* out_ = nullptr;
  std::vector<std::string> lines_;
  bool echo_ = false;
};

// Shorthand: CurrentDevice().journal().Write(...)
void Log(std::string_view kind, std::initializer_list<JField> fields);

}  // namespace plat
