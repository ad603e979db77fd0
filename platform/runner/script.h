// The runner's script: one command a line, '#' starts a comment, numbers are decimal
// or 0x hexadecimal, names in double quotes may hold blanks (\" is a quote inside
// them). Parsed completely before anything runs, so a bad line stops the run before
// the device starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::runner {

struct Command {
  int line = 0;
  std::string op;                 // "tap", "wait", "reg", ...
  std::vector<std::string> args;  // the words after it, quotes removed
};

struct ParseError {
  int line = 0;
  std::string message;
};

// Splits and checks every line; false with the first bad line's number and reason.
bool ParseScript(const std::string& text, std::vector<Command>& out, ParseError& error);

// "123", "0x7B", "-5"; false when the word is not a whole number.
bool ParseNumber(const std::string& word, std::int64_t& value);

}  // namespace plat::runner
