#include "swap_record.h"

#include <algorithm>

#include "kernel/text.h"

namespace {

constexpr char kRecordHeader[] = "pcupdater card update";
constexpr char kPlanEnd[] = "plan end";
constexpr char kCopyId[] = "copy ";

// A name of the card's, below its root, as the record may hold it.
bool IsCardName(const CString& name) {
  if (name.IsEmpty() || name.Find(u':') >= 0 || name.Find(u'/') >= 0) return false;
  for (int start = 0; start <= name.GetLength();) {
    int end = name.Find(u'\\', start);
    if (end < 0) end = name.GetLength();
    CString part = name.Mid(start, end - start);
    if (part.IsEmpty() || part == u"." || part == u"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string PlaceLines(SwapRecord& record) {
  std::string text = std::string(kRecordHeader) + "\n";
  if (!record.id.empty()) text += std::string(kCopyId) + record.id + "\n";
  for (const CString& folder : record.made) text += "made " + plat::ToUtf8(folder.GetString()) + "\n";
  for (auto& e : record.entries) {
    e.at = text.size();
    text += std::string("entry ") +
            (!e.old           ? "new "
             : e.madeByRepair ? "OLD "
                              : "old ") +
            plat::ToUtf8(e.name.GetString()) + "\n";
  }
  for (auto& k : record.kept) {
    k.at = text.size();
    text += std::string("kept ") + (k.back ? "back " : "name ") + plat::ToUtf8(k.name.GetString()) + "\n";
  }
  for (const auto& b : record.brought)
    text += std::string("brought ") + (b.old ? "old " : "new ") + plat::ToUtf8(b.name.GetString()) + "\n";
  return text + kPlanEnd + "\n";
}

std::string PlanText(const SwapRecord& record) {
  SwapRecord copy = record;
  return PlaceLines(copy);
}

// The record's text read back; false when it is not a record of ours.
bool ParseRecord(const std::string& text, SwapRecord& record) {
  if (text.size() > kRecordLimit) return false;
  record = SwapRecord{};
  record.phase = SwapRecord::Phase::kPlanning;  // until its plan is seen whole
  bool planned = false;
  size_t start = 0;
  for (int line = 0; start < text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // cut short: not written whole
    const size_t lineStart = start;
    std::string item = text.substr(start, end - start);
    start = end + 1;
    // A record passed through a tool that writes Windows line ends reads the same.
    if (!item.empty() && item.back() == '\r') item.pop_back();
    if (planned) {  // marks; anything else is a torn one
      if ((item == kSwapMark || item == kSwapGoesOn || item == kSwapGoesBack) &&
          record.phase == SwapRecord::Phase::kStaging) {
        record.phase = SwapRecord::Phase::kSwapping;
        record.goesOn = item == kSwapGoesOn;
        record.goesBack = item == kSwapGoesBack;
        record.swapAt = lineStart;
      }
      if (item == kCommitMark && record.phase == SwapRecord::Phase::kSwapping)
        record.phase = SwapRecord::Phase::kCommitted;
      continue;
    }
    if (line == 0) {
      if (item != kRecordHeader) return false;
      continue;
    }
    if (item == kPlanEnd) {
      planned = true;
      record.phase = SwapRecord::Phase::kStaging;
      continue;
    }
    // No name of ours holds a control character; a NUL would cut one short.
    if (std::any_of(item.begin(), item.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      return false;
    CString name;
    if (line == 1 && item.compare(0, 5, kCopyId) == 0) {
      record.id = item.substr(5);
    } else if (item.compare(0, 5, "made ") == 0) {
      name = plat::FromUtf8(item.substr(5)).c_str();
      if (!IsCardName(name)) return false;
      record.made.push_back(name);
    } else if (item.compare(0, 10, "entry old ") == 0 || item.compare(0, 10, "entry new ") == 0 ||
               item.compare(0, 10, "entry OLD ") == 0) {
      name = plat::FromUtf8(item.substr(10)).c_str();
      if (!IsCardName(name)) return false;
      record.entries.push_back({name, item[kEntryWordAt] != 'n', item[kEntryWordAt] == 'O', lineStart});
    } else if (item.compare(0, 10, "kept name ") == 0 || item.compare(0, 10, "kept back ") == 0) {
      name = plat::FromUtf8(item.substr(10)).c_str();
      if (!IsCardName(name)) return false;
      record.kept.push_back({name, item[kKeptWordAt] == 'b', lineStart});
    } else if (item.compare(0, 12, "brought old ") == 0 || item.compare(0, 12, "brought new ") == 0) {
      name = plat::FromUtf8(item.substr(12)).c_str();
      if (!IsCardName(name)) return false;
      record.brought.push_back({name, item[8] == 'o'});
    } else {
      return false;
    }
  }
  // Lost or cut short before its end: nothing was staged yet, there is nothing to undo.
  if (!planned) {
    record = SwapRecord{};
    record.phase = SwapRecord::Phase::kPlanning;
  }
  return true;
}
