// libFuzzer target: the program runner's scripts. Every input is taken or refused
// whole; a refusal names a line of the input, and each command taken has its line and
// a known operation.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64u << 10)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  std::vector<plat::runner::Command> commands;
  plat::runner::ParseError error;
  if (!plat::runner::ParseScript(text, commands, error)) {
    if (error.line < 1 || error.line > lines || error.message.empty()) std::abort();
    return 0;
  }
  int previous = 0;
  for (const plat::runner::Command& c : commands) {
    if (c.line <= previous || c.line > lines || c.op.empty()) std::abort();
    previous = c.line;
    std::int64_t value = 0;
    for (const std::string& word : c.args) plat::runner::ParseNumber(word, value);
  }
  return 0;
}
