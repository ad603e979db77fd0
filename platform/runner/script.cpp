/*
 * Turns script text into a list of checked commands and stops at the first bad line. ParseScript
 * reads the text line by line, splits each line into words with Tokenize, takes the first word as
 * the operation and the rest as its arguments, and validates them with Check. ParseNumber is the
 * single number reader, used both by Check and outside this file. Blank and comment-only lines
 * yield no command. When it fails, `out` keeps the commands from before the bad line.
 */
#include "runner/script.h"

#include <cctype>
#include <map>
#include <sstream>

namespace plat::runner {
namespace {

// Appends the line's words in order, so a line can add any number of them, including none. A
// quoted word may be empty: `""` adds an empty argument.
bool Tokenize(const std::string& line, std::vector<std::string>& words, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      std::string word;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        // Only \" is an escape: registry keys and device paths are full of backslashes.
        if (d == '\\' && i < line.size() && line[i] == '"') {
          word += line[i++];
        } else if (d == '"') {
          closed = true;
          break;
        } else {
          word += d;
        }
      }
      if (!closed) {
        error = "unterminated quoted name";
        return false;
      }
      words.push_back(word);
    } else {
      size_t start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      words.push_back(line.substr(start, i - start));
    }
  }
  return true;
}

bool IsNumber(const std::string& w) {
  std::int64_t v;
  return ParseNumber(w, v);
}

// Checks one command's words; an empty result means it is well formed.
std::string Check(const Command& c) {
  const auto& a = c.args;
  // Both bounds are inclusive: count(2, 3) accepts two or three arguments.
  auto count = [&](size_t lo, size_t hi) { return a.size() >= lo && a.size() <= hi; };
  // Only indexes below a.size() are checked, so every caller tests the count first.
  auto numbers = [&](size_t from, size_t to) {
    for (size_t i = from; i < to && i < a.size(); ++i)
      if (!IsNumber(a[i])) return false;
    return true;
  };
  const std::string& op = c.op;
  if (op == "tap" || op == "down" || op == "move" || op == "up") {
    // Coordinates go through ParseNumber, so negative and 0x values pass here.
    if (!count(2, 2) || !numbers(0, 2)) return op + " takes X Y";
  } else if (op == "key") {
    if (!count(1, 2)) return "key takes VK [down|up]";
    if (a.size() == 2 && a[1] != "down" && a[1] != "up") return "key takes VK [down|up]";
  } else if (op == "wait") {
    std::int64_t ms;
    if (!count(1, 1) || !ParseNumber(a[0], ms) || ms < 0) return "wait takes a number of milliseconds";
  } else if (op == "idle" || op == "quit") {
    if (!a.empty()) return op + " takes nothing";
  } else if (op == "shot") {
    if (!count(1, 1) || a[0].empty() || a[0].find('/') != std::string::npos) return "shot takes a NAME";
  } else if (op == "post" || op == "send") {
    if (!count(4, 4) || !numbers(2, 4)) return op + " takes TITLE MESSAGE WPARAM LPARAM";
  } else if (op == "event") {
    if (!count(2, 2) || (a[1] != "set" && a[1] != "reset" && a[1] != "pulse")) return "event takes NAME set|reset|pulse";
  } else if (op == "power") {
    if (a.empty()) return "power takes ac|battery|charging|resume";
    const std::string& what = a[0];
    if (what == "ac" || what == "charging") {
      if (!count(2, 2) || (a[1] != "on" && a[1] != "off")) return "power " + what + " takes on|off";
    } else if (what == "battery") {
      std::int64_t p;
      if (!count(2, 2) || !ParseNumber(a[1], p) || p < 0 || p > 100) return "power battery takes a percent";
    } else if (what == "resume") {
      if (!count(1, 1)) return "power resume takes nothing";
    } else {
      return "power takes ac|battery|charging|resume";
    }
  } else if (op == "usb") {
    bool otg = !a.empty() && a[0] == "otg";
    if (otg && (!count(2, 2) || (a[1] != "on" && a[1] != "off"))) return "usb otg takes on|off";
    // Anything other than `otg` must be exactly `client NAME` with a non-empty name.
    if (!otg && (!count(2, 2) || a[0] != "client" || a[1].empty())) return "usb takes client NAME | otg on|off";
  } else if (op == "card") {
    if (!count(1, 1) || (a[0] != "insert" && a[0] != "remove")) return "card takes insert|remove";
  } else if (op == "reg") {
    if (a.empty()) return "reg takes set|delete";
    if (a[0] == "set") {
      // Five words: set, KEY, VALUE, the type and the data. Data of type sz is not checked.
      if (!count(5, 5)) return "reg set takes KEY VALUE dword N | KEY VALUE sz \"TEXT\"";
      if (a[3] == "dword") {
        if (!IsNumber(a[4])) return "reg set ... dword takes a number";
      } else if (a[3] != "sz") {
        return "reg set takes the type dword or sz";
      }
    } else if (a[0] == "delete") {
      if (!count(2, 3)) return "reg delete takes KEY [VALUE]";
    } else {
      return "reg takes set|delete";
    }
  } else if (op == "notify") {
    std::int64_t code = 0, detail = 0;
    // Hex is accepted too: 0xFFFF passes, and 0x10000 (65536) is rejected.
    if (!count(1, 2) || !ParseNumber(a[0], code) || (a.size() == 2 && !ParseNumber(a[1], detail)) || code < 0 ||
        code > 0xFFFF || detail < 0 || detail > 0xFFFF)
      return "notify takes CODE [DETAIL], each 0 to 65535";
  } else if (op == "gps") {
    std::int64_t status = 0;
    bool hold = count(2, 2) && a[0] == "hold" && (a[1] == "on" || a[1] == "off");
    // A status may use the whole 32-bit unsigned range, 0 to 0xFFFFFFFF.
    bool word = count(2, 2) && a[0] == "status" && ParseNumber(a[1], status) && status >= 0 && status <= 0xFFFFFFFF;
    if (!hold && !word) return "gps takes hold on|off or status N";
  } else if (op == "answer") {
    // Any single word is accepted, since Check does not test whether it is a number.
    if (!count(1, 1)) return "answer takes ID or hold";
  } else {
    return "unknown command '" + op + "'";
  }
  return {};
}

}  // namespace

bool ParseNumber(const std::string& word, std::int64_t& value) {
  if (word.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (word[0] == '-' || word[0] == '+') {
    negative = word[0] == '-';
    i = 1;
  }
  int base = 10;
  // The prefix counts only when a digit follows it, so "0x" is read as decimal and fails at 'x'.
  if (word.size() > i + 2 && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= word.size()) return false;
  std::uint64_t v = 0;
  for (; i < word.size(); ++i) {
    int d;
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return false;
    // Rejects the digit if v * base + d would pass UINT64_MAX, before the multiplication wraps.
    if (v > (UINT64_MAX - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return false;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  // Hexadecimal words may name any 32- or 64-bit pattern; decimal ones must fit.
  constexpr std::uint64_t kMostPositive = static_cast<std::uint64_t>(INT64_MAX);
  // Only the negative decimal limit may be one more: "-9223372036854775808" passes and
  // "9223372036854775808" fails. Hex is not limited, so "0xFFFFFFFFFFFFFFFF" gives -1.
  if (base == 10 && v > kMostPositive + (negative ? 1 : 0)) return false;
  // Negated as unsigned: the most negative number has no positive counterpart.
  value = static_cast<std::int64_t>(negative ? 0 - v : v);
  return true;
}

bool ParseScript(const std::string& text, std::vector<Command>& out, ParseError& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // `out` is cleared first, so no commands from an earlier call remain.
  out.clear();
  while (std::getline(in, line)) {
    ++number;
    // Lines ending in CRLF read the same as lines ending in LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> words;
    std::string problem;
    if (!Tokenize(line, words, problem)) {
      error = {number, problem};
      return false;
    }
    if (words.empty()) continue;
    Command c;
    c.line = number;
    c.op = words[0];
    c.args.assign(words.begin() + 1, words.end());
    // Check runs only on lines that have words, and `number` counts every line, so blank and
    // comment lines still count toward error line numbers.
    problem = Check(c);
    if (!problem.empty()) {
      error = {number, problem};
      return false;
    }
    out.push_back(std::move(c));
  }
  return true;
}

}  // namespace plat::runner
