// libFuzzer target: the desktop updater's record of a card update under way, as the next
// run reads it back from the card. A record read whole, written out again and read once
// more, gives the same plan, and each entry's place, and the swap mark's, is where its line
// starts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "swap_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SwapRecord record;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!ParseRecord(text, record)) return 0;
  if (record.phase == SwapRecord::Phase::kPlanning) return 0;
  for (const auto& e : record.entries)
    if (text.compare(e.at, kEntryWordAt, "entry ") != 0) std::abort();
  for (const auto& k : record.kept)
    if (text.compare(k.at, kKeptWordAt, "kept ") != 0) std::abort();
  // The swap mark's place holds its word as read: a note written there lands on it.
  if (record.phase >= SwapRecord::Phase::kSwapping &&
      text.compare(record.swapAt, 4, record.goesOn ? kSwapGoesOn : record.goesBack ? kSwapGoesBack : kSwapMark) != 0)
    std::abort();
  SwapRecord again;
  if (!ParseRecord(PlanText(record), again) || again.phase != SwapRecord::Phase::kStaging ||
      again.made != record.made || again.entries.size() != record.entries.size() ||
      again.kept.size() != record.kept.size() || again.brought.size() != record.brought.size())
    std::abort();
  // Placed anew, each line's place is where the written text has it.
  const std::string placed = PlaceLines(again);
  for (const auto& e : again.entries)
    if (placed.compare(e.at, kEntryWordAt, "entry ") != 0) std::abort();
  for (const auto& k : again.kept)
    if (placed.compare(k.at, kKeptWordAt, "kept ") != 0 || k.back != record.kept[&k - again.kept.data()].back)
      std::abort();
  for (size_t i = 0; i < record.entries.size(); ++i)
    if (again.entries[i].name != record.entries[i].name || again.entries[i].old != record.entries[i].old ||
        again.entries[i].madeByRepair != record.entries[i].madeByRepair)
      std::abort();
  return 0;
}
