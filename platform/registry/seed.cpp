// The registry's text format (see registry.h): seeding, dumping, and the full-path
// helpers the runner's "reg" command uses.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/text.h"
#include "registry/registry.h"
#include "registry/registry_internal.h"

namespace plat::registry {
namespace detail {

// Compares the text before the first backslash, without case, against each root's long and short
// name. rest receives everything after that backslash, so "HKCU" alone gives an empty rest. The
// handle is the fixed value from the table.
bool ParseRoot(const std::u16string& path, HKEY* root, std::u16string* rest) {
  static const struct {
    const char16_t* longName;
    const char16_t* shortName;
    std::uintptr_t value;
  } roots[] = {{u"HKEY_CLASSES_ROOT", u"HKCR", 0x80000000u},
               {u"HKEY_CURRENT_USER", u"HKCU", 0x80000001u},
               {u"HKEY_LOCAL_MACHINE", u"HKLM", 0x80000002u},
               {u"HKEY_USERS", u"HKU", 0x80000003u}};
  // With no backslash, substr(0, npos) takes the whole path as the root name.
  size_t slash = path.find(u'\\');
  std::u16string first = path.substr(0, slash);
  for (auto& r : roots) {
    if (_wcsicmp(first.c_str(), r.longName) == 0 || _wcsicmp(first.c_str(), r.shortName) == 0) {
      *root = reinterpret_cast<HKEY>(r.value);
      *rest = slash == std::u16string::npos ? u"" : path.substr(slash + 1);
      return true;
    }
  }
  return false;
}

}  // namespace detail

namespace {

using detail::KeyRecord;
using detail::ValueRecord;

// One parsed line. Key and DeleteKey lines carry only a path, while value lines also carry the
// root and path of the [key] they follow.
struct Item {
  enum Kind { Key, DeleteKey, SetValue, DeleteValue } kind;
  int line;
  HKEY root;
  std::u16string rest;  // key path below the root
  std::u16string name;
  DWORD type = REG_NONE;
  std::string data;
};

// Low byte first, so u'A' becomes 41,00.
void PutUnit(std::string& bytes, char16_t c) {
  bytes.push_back(static_cast<char>(c & 0xFF));
  bytes.push_back(static_cast<char>(c >> 8));
}

// With terminate set, two zero bytes follow, so "ab" becomes 61,00,62,00,00,00.
std::string Utf16Bytes(const std::u16string& s, bool terminate) {
  std::string bytes;
  for (char16_t c : s) PutUnit(bytes, c);
  if (terminate) PutUnit(bytes, 0);
  return bytes;
}

// A cursor over one line. Every read except the inside of a quoted string skips blanks and tabs
// first.
class LineParser {
 public:
  explicit LineParser(std::string_view s) : s_(s) {}
  void SkipBlanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  bool AtEnd() {
    SkipBlanks();
    return i_ >= s_.size();
  }
  bool Eat(char c) {
    SkipBlanks();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  char Peek() {
    SkipBlanks();
    return i_ < s_.size() ? s_[i_] : 0;
  }
  // A quoted string, the opening quote not yet eaten.
  bool Quoted(std::u16string& out, std::string& error) {
    if (!Eat('"')) return Fail(error, "expected '\"'");
    std::string run;
    auto flush = [&] {
      out += FromUtf8(run);
      run.clear();
    };
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') {
        flush();
        return true;
      }
      if (c != '\\') {
        run.push_back(c);
        continue;
      }
      if (i_ >= s_.size()) break;
      char e = s_[i_++];
      switch (e) {
        case '"': run.push_back('"'); break;
        case '\\': run.push_back('\\'); break;
        case 'n': run.push_back('\n'); break;
        case 'r': run.push_back('\r'); break;
        case 't': run.push_back('\t'); break;
        case 'u': {
          if (i_ + 4 > s_.size()) return Fail(error, "\\u needs four hexadecimal digits");
          unsigned v = 0;
          for (int k = 0; k < 4; ++k) {
            int d = HexDigit(s_[i_++]);
            if (d < 0) return Fail(error, "\\u needs four hexadecimal digits");
            v = v * 16 + static_cast<unsigned>(d);
          }
          flush();
          out.push_back(static_cast<char16_t>(v));
          break;
        }
        default: return Fail(error, std::string("unknown escape \\") + e);
      }
    }
    // Reached when no closing quote comes, including a backslash as the line's last character.
    return Fail(error, "unterminated string");
  }
  // A bare word: up to a blank, '=' or ','.
  std::string Word() {
    SkipBlanks();
    size_t start = i_;
    // ':' also ends a word, which splits "dword:1" into its type and data. '(' and ')' do not end
    // a word, so "hex(1)" stays whole.
    while (i_ < s_.size() && s_[i_] != ' ' && s_[i_] != '\t' && s_[i_] != '=' && s_[i_] != ',' && s_[i_] != ':')
      ++i_;
    return std::string(s_.substr(start, i_ - start));
  }
  std::string Rest() {
    SkipBlanks();
    // Consumes the rest of the line and trims trailing blanks, so "dword: 1  " yields "1".
    std::string r(s_.substr(i_));
    i_ = s_.size();
    while (!r.empty() && (r.back() == ' ' || r.back() == '\t')) r.pop_back();
    return r;
  }
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  static bool Fail(std::string& error, const std::string& what) {
    // Keeps the first message, so an inner failure's reason is not overwritten by an outer one.
    if (error.empty()) error = what;
    return false;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// Parses decimal, or hex after "0x" with at least one digit. "0x" alone parses as decimal and
// fails on 'x'. The limit is checked after every digit, so v cannot overflow. For example,
// "4294967296" passes the limit only on its last digit and is refused.
bool ParseNumber(const std::string& w, std::uint64_t limit, std::uint64_t& out) {
  if (w.empty()) return false;
  size_t i = 0;
  unsigned base = 10;
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    base = 16;
    i = 2;
  }
  std::uint64_t v = 0;
  for (; i < w.size(); ++i) {
    int d = LineParser::HexDigit(w[i]);
    // HexDigit accepts a to f, so the base check is what refuses them in decimal.
    if (d < 0 || static_cast<unsigned>(d) >= base) return false;
    v = v * base + static_cast<unsigned>(d);
    if (v > limit) return false;
  }
  out = v;
  return true;
}

bool ParseValue(LineParser& p, Item& item, std::string& error) {
  // A lone "-" after '=' deletes the value.
  if (p.Peek() == '-') {
    p.Eat('-');
    if (!p.AtEnd()) return LineParser::Fail(error, "unexpected text after '-'");
    item.kind = Item::DeleteValue;
    return true;
  }
  item.kind = Item::SetValue;
  std::string type = p.Word();
  for (auto& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string hexType;
  if (type.rfind("hex(", 0) == 0) {
    // hex(N) is cut by Word() at nothing, so the whole "hex(N)" is here.
    if (type.back() != ')') return LineParser::Fail(error, "bad type '" + type + "'");
    // N is the text inside the parentheses. It is read as hex, so hex(b) means type 11.
    hexType = type.substr(4, type.size() - 5);
    type = "hex()";
  }
  if (!p.Eat(':')) return LineParser::Fail(error, "expected ':' after the type");
  if (type == "dword") {
    std::uint64_t v;
    // Rest takes the whole remainder, so trailing text such as "1 2" makes the number fail.
    std::string w = p.Rest();
    if (!ParseNumber(w, 0xFFFFFFFFu, v)) return LineParser::Fail(error, "bad dword '" + w + "'");
    item.type = REG_DWORD;
    // Stored low byte first, so 0x0B becomes 0b,00,00,00.
    for (int k = 0; k < 4; ++k) item.data.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    return true;
  }
  if (type == "sz" || type == "expand_sz") {
    std::u16string s;
    if (!p.Quoted(s, error)) return false;
    if (!p.AtEnd()) return LineParser::Fail(error, "unexpected text after the string");
    item.type = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
    item.data = Utf16Bytes(s, true);
    return true;
  }
  if (type == "multi_sz") {
    item.type = REG_MULTI_SZ;
    // Each string is stored with its terminator, and one more NUL closes the list. "a","b" becomes
    // the units a,0,b,0,0, and an empty list becomes 00,00 alone.
    if (!p.AtEnd()) {
      do {
        std::u16string s;
        if (!p.Quoted(s, error)) return false;
        item.data += Utf16Bytes(s, true);
      } while (p.Eat(','));
      if (!p.AtEnd()) return LineParser::Fail(error, "expected ',' between strings");
    }
    PutUnit(item.data, 0);
    return true;
  }
  if (type == "hex" || type == "hex()") {
    item.type = REG_BINARY;
    if (type == "hex()") {
      std::uint64_t t;
      if (!ParseNumber("0x" + hexType, 0xFFFFFFFFu, t)) return LineParser::Fail(error, "bad type in hex(" + hexType + ")");
      item.type = static_cast<DWORD>(t);
    }
    // "hex:" with nothing after it is empty data.
    if (p.AtEnd()) return true;
    do {
      std::string w = p.Word();
      if (w.size() != 2 || LineParser::HexDigit(w[0]) < 0 || LineParser::HexDigit(w[1]) < 0)
        return LineParser::Fail(error, "bad byte '" + w + "'");
      item.data.push_back(static_cast<char>(LineParser::HexDigit(w[0]) * 16 + LineParser::HexDigit(w[1])));
    } while (p.Eat(','));
    if (!p.AtEnd()) return LineParser::Fail(error, "expected ',' between bytes");
    return true;
  }
  return LineParser::Fail(error, "unknown type '" + type + "'");
}

bool Parse(std::string_view text, std::vector<Item>& items, std::string& error) {
  bool haveKey = false;
  HKEY root = nullptr;
  std::u16string rest;
  int lineNo = 0;
  size_t pos = 0;
  // Using <= makes a last line without a newline still parse. When the text ends in '\n', one
  // empty line is read and then skipped.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++lineNo;
    // A CR is stripped, so text with CRLF line ends parses the same way.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    LineParser p(line);
    char first = p.Peek();
    // Blank lines and lines starting with '#' or ';' are skipped but still counted in lineNo.
    if (first == 0 || first == '#' || first == ';') continue;
    std::string why;
    auto fail = [&](const std::string& w) {
      error = "line " + std::to_string(lineNo) + ": " + w;
      return false;
    };
    if (first == '[') {
      std::string inner = p.Rest();
      if (inner.size() < 2 || inner.back() != ']') return fail("expected ']' at the end of the key");
      inner = inner.substr(1, inner.size() - 2);
      // "[-path]" deletes the key. After a delete, haveKey is false, so a value line needs a fresh
      // [key] first.
      bool del = !inner.empty() && inner[0] == '-';
      if (del) inner.erase(0, 1);
      if (!detail::ParseRoot(FromUtf8(inner), &root, &rest)) return fail("unknown root in [" + inner + "]");
      if (del) {
        if (rest.empty()) return fail("a root cannot be deleted");
        items.push_back(Item{Item::DeleteKey, lineNo, root, rest, u"", REG_NONE, {}});
        haveKey = false;
      } else {
        items.push_back(Item{Item::Key, lineNo, root, rest, u"", REG_NONE, {}});
        haveKey = true;
      }
      continue;
    }
    if (!haveKey) return fail("a value before any [key]");
    // A value line takes the root and path of the last [key] line.
    Item item{Item::SetValue, lineNo, root, rest, u"", REG_NONE, {}};
    if (first == '"') {
      if (!p.Quoted(item.name, why)) return fail(why);
    } else if (first == '@') {
      // "@" names the default value, which has an empty name.
      p.Eat('@');
    } else {
      std::string w = p.Word();
      if (w.empty()) return fail("expected a value name");
      item.name = FromUtf8(w);
    }
    if (!p.Eat('=')) return fail("expected '=' after the value name");
    if (!ParseValue(p, item, why)) return fail(why);
    items.push_back(std::move(item));
  }
  // Parsing only builds the items, so Seed applies nothing unless every line parsed.
  return true;
}

// ---- Dumping -----------------------------------------------------------------------

std::string Quote(const std::u16string& s) {
  std::string out = "\"";
  std::u16string run;
  auto flush = [&] {
    out += ToUtf8(run);
    run.clear();
  };
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      run.push_back(c);
      run.push_back(s[++i]);
      continue;
    }
    const char* esc = nullptr;
    switch (c) {
      case u'"': esc = "\\\""; break;
      case u'\\': esc = "\\\\"; break;
      case u'\n': esc = "\\n"; break;
      case u'\r': esc = "\\r"; break;
      case u'\t': esc = "\\t"; break;
      default: break;
    }
    if (esc) {
      flush();
      out += esc;
    } else if (c < 0x20 || c == 0x7F || high || low) {
      flush();
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    } else {
      run.push_back(c);
    }
  }
  flush();
  return out + "\"";
}

std::string Name(const std::u16string& name) {
  // An empty name prints as "@", which Parse reads back as the default value.
  if (name.empty()) return "@";
  // A name stays bare only if its first character cannot be read as a key, comment, default or
  // delete marker. It must also hold nothing that ends a word or needs escaping, so "Name with
  // blanks" is quoted.
  bool bare = name[0] != u'[' && name[0] != u'#' && name[0] != u';' && name[0] != u'@' && name[0] != u'-';
  for (char16_t c : name)
    if (c <= 0x20 || c == u'=' || c == u'"' || c == u',' || c == u':' || c >= 0x7F) bare = false;
  return bare ? ToUtf8(name) : Quote(name);
}

std::u16string Units(const std::string& bytes) {
  std::u16string s;
  // Pairs bytes low byte first, dropping any odd trailing byte. Data checks for an even size
  // before calling this.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    s.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
  return s;
}

std::string HexList(const std::string& bytes) {
  std::string out;
  // Four bytes hold ",ff" plus its NUL. Empty data gives an empty list.
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s%02x", i ? "," : "", static_cast<unsigned char>(bytes[i]));
    out += buf;
  }
  return out;
}

// A readable form is used only when parsing it back gives the same type and bytes; anything else
// falls back to hex(type). A two-byte REG_DWORD prints as hex(4):01,02.
std::string Data(const ValueRecord& v) {
  const std::string& b = v.data;
  if (v.type == REG_DWORD && b.size() == 4) {
    DWORD d = 0;
    for (int k = 3; k >= 0; --k) d = d << 8 | static_cast<unsigned char>(b[k]);
    return "dword:" + std::to_string(d);
  }
  if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && b.size() >= 2 && b.size() % 2 == 0) {
    std::u16string s = Units(b);
    // sz needs exactly one NUL, at the end. "A" with no terminator stays hex(1), and "a\0b\0" in
    // an sz stays hex.
    if (s.back() == 0 && s.find(u'\0') == s.size() - 1) {
      s.pop_back();
      return (v.type == REG_SZ ? "sz:" : "expand_sz:") + Quote(s);
    }
  }
  if (v.type == REG_MULTI_SZ && b.size() >= 2 && b.size() % 2 == 0) {
    std::u16string s = Units(b);
    std::vector<std::u16string> parts;
    size_t start = 0;
    // Every string must be non-empty and terminated, and the list must be closed, so a,0,b,0,0
    // prints as "a","b". A bare 00,00 prints as "multi_sz:", which seeds back to 00,00.
    bool ok = s.back() == 0;
    s.pop_back();  // the list's closing terminator
    while (ok && start < s.size()) {
      size_t end = s.find(u'\0', start);
      if (end == std::u16string::npos || end == start) ok = false;  // unterminated or empty string
      else parts.push_back(s.substr(start, end - start));
      start = end + 1;
    }
    if (ok) {
      std::string out = "multi_sz:";
      for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + Quote(parts[i]);
      return out;
    }
  }
  if (v.type == REG_BINARY) return "hex:" + HexList(b);
  char type[16];
  // The type prints in hex, matching how Parse reads hex(N).
  std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(v.type));
  return type + HexList(b);
}

LONG OpenRoot(HKEY root, const std::u16string& rest, bool create, HKEY* result) {
  // An empty path means the root itself. Its handle is returned as it is, and the tests show a
  // predefined key accepts RegCloseKey.
  if (rest.empty()) {
    *result = root;
    return ERROR_SUCCESS;
  }
  return create ? RegCreateKeyExW(root, rest.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, result, nullptr)
                : RegOpenKeyExW(root, rest.c_str(), 0, KEY_ALL_ACCESS, result);
}

}  // namespace

bool Seed(std::string_view text, std::string* error) {
  // The whole text is parsed before the batch starts, so a syntax error touches nothing. A failing
  // call returns while the batch is still uncommitted, and the batch then rolls back.
  std::string why;
  std::vector<Item> items;
  if (!Parse(text, items, why)) {
    if (error) *error = why;
    return false;
  }
  detail::Batch batch;
  if (batch.status()) {
    if (error) *error = "the registry cannot be opened (error " + std::to_string(batch.status()) + ")";
    return false;
  }
  HKEY current = nullptr;
  auto closeCurrent = [&] {
    if (current) RegCloseKey(current);
    current = nullptr;
  };
  for (const Item& item : items) {
    LONG e = ERROR_SUCCESS;
    switch (item.kind) {
      case Item::Key:
        // The previous key's handle is closed before the next opens, so at most one handle is
        // open. After a DeleteKey, current stays null, and Parse allows no value lines until the
        // next [key].
        closeCurrent();
        e = OpenRoot(item.root, item.rest, true, &current);
        break;
      case Item::DeleteKey:
        closeCurrent();
        e = RegDeleteKeyW(item.root, item.rest.c_str());
        // A missing key counts as deleted, so the same seed can run again on a registry it already
        // seeded.
        if (e == ERROR_FILE_NOT_FOUND) e = ERROR_SUCCESS;
        break;
      case Item::SetValue:
        e = RegSetValueExW(current, item.name.c_str(), 0, item.type,
                           reinterpret_cast<const BYTE*>(item.data.data()), static_cast<DWORD>(item.data.size()));
        break;
      case Item::DeleteValue:
        e = RegDeleteValueW(current, item.name.c_str());
        if (e == ERROR_FILE_NOT_FOUND) e = ERROR_SUCCESS;
        break;
    }
    if (e) {
      // The handle is closed before returning. The batch then goes out of scope uncommitted, and
      // it rolls back.
      closeCurrent();
      if (error) *error = "line " + std::to_string(item.line) + ": the registry call failed (error " + std::to_string(e) + ")";
      return false;
    }
  }
  closeCurrent();
  // Nothing applied above is kept unless this commit succeeds.
  if (LONG e = batch.Commit()) {
    if (error) *error = "the registry could not commit the seed (error " + std::to_string(e) + ")";
    return false;
  }
  return true;
}

bool SeedFile(const std::string& path, std::string* error) {
  // Reads the whole file in binary, so a CR before each newline reaches Parse, which strips it.
  // Errors from Seed get the file path as a prefix.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string why;
  if (Seed(ss.str(), &why)) return true;
  if (error) *error = path + ": " + why;
  return false;
}

std::string Dump() {
  std::vector<KeyRecord> keys;
  LONG e;
  // A failed read gives a '#' line, which Parse would skip as a comment.
  if (!detail::ReadAll(keys, &e)) return "# the registry cannot be read (error " + std::to_string(e) + ")\n";
  std::string out;
  // Keys arrive from ReadAll already sorted. A blank line separates keys, none follows the last,
  // and an empty registry gives "".
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) out += "\n";
    out += "[" + keys[i].path + "]\n";
    for (const ValueRecord& v : keys[i].values) out += Name(v.name) + " = " + Data(v) + "\n";
  }
  return out;
}

// Turns a full UTF-8 path into a handle. An unknown root gives ERROR_BADKEY, and create decides
// whether missing keys are made.
LONG OpenPath(std::string_view key, bool create, HKEY* result) {
  HKEY root;
  std::u16string rest;
  if (!detail::ParseRoot(FromUtf8(key), &root, &rest)) return ERROR_BADKEY;
  return OpenRoot(root, rest, create, result);
}

LONG SetDword(std::string_view key, std::string_view value, DWORD data) {
  HKEY h;
  if (LONG e = OpenPath(key, true, &h)) return e;
  // Stored low byte first. The handle is closed whether or not the set succeeded.
  BYTE bytes[4] = {static_cast<BYTE>(data), static_cast<BYTE>(data >> 8), static_cast<BYTE>(data >> 16),
                   static_cast<BYTE>(data >> 24)};
  LONG e = RegSetValueExW(h, FromUtf8(value).c_str(), 0, REG_DWORD, bytes, 4);
  RegCloseKey(h);
  return e;
}

LONG SetString(std::string_view key, std::string_view value, std::string_view text) {
  HKEY h;
  if (LONG e = OpenPath(key, true, &h)) return e;
  // UTF-8 is converted to UTF-16 and stored with its terminator.
  std::string bytes = Utf16Bytes(FromUtf8(text), true);
  LONG e = RegSetValueExW(h, FromUtf8(value).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
  RegCloseKey(h);
  return e;
}

LONG Delete(std::string_view key, std::string_view value) {
  HKEY root;
  std::u16string rest;
  if (!detail::ParseRoot(FromUtf8(key), &root, &rest)) return ERROR_BADKEY;
  // An empty value name deletes the whole key, and the tests show its subtree goes with it.
  // Otherwise the key is opened without creating it, so a missing key is reported rather than
  // made.
  if (value.empty()) return RegDeleteKeyW(root, rest.c_str());
  HKEY h;
  if (LONG e = OpenRoot(root, rest, false, &h)) return e;
  LONG e = RegDeleteValueW(h, FromUtf8(value).c_str());
  RegCloseKey(h);
  return e;
}

}  // namespace plat::registry
