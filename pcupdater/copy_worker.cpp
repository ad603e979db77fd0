#include "copy_worker.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "desktop/desktop.h"
#include "file_utils.h"
#include "kernel/text.h"
#include "unzip_library.h"

CStatic g_wndInstructionText;
int g_nExtractTotal = 0;
int g_nExtractCount = 0;

namespace {

constexpr UINT kExtractingText = 25;
constexpr UINT kUnzippingText = 26;
constexpr UINT kMovingText = 41;
// The library finds "GPS.zip" by adding the suffix itself.
constexpr char kArchiveBaseName[] = "GPS";

// The running copy's cancel test, for the unzip callbacks; one copy runs at a time.
const std::function<bool()>* g_cancelled = nullptr;

bool Cancelled() { return g_cancelled && *g_cancelled && (*g_cancelled)(); }

// The file entries the extraction pass named, with their sizes, to check against what it wrote.
struct ExtractedEntry {
  CString name;
  int size;
};
std::vector<ExtractedEntry> g_extracted;
// The file entries the test pass named: the entries of the update, as its archive lists them.
UpdateEntries g_listed;

void ShowInstruction(UINT id) {
  CString text;
  text.LoadString(id);
  g_wndInstructionText.SetWindowText(text);
}

void WaitCursor(int change) {
  if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(change);
}

// A folder that exists and holds no files (an earlier run's would be copied along).
bool PrepareExtractionFolder(const CString& folder) {
  return MakeDirectoryPath(folder) && EmptyFolder(folder, FALSE, nullptr, TRUE, FALSE) != 0 && IsFolder(folder) &&
         !FolderHoldsFiles(folder, false);
}

// What the extraction pass wrote is what the archive holds: the test pass counted as
// many files as were extracted, at least one, each under its own name (on the card
// names differ only by more than case), and each is there with the size its entry gave.
bool ExtractionIsWhole(const CString& folder) {
  if (g_nExtractTotal <= 0 || g_nExtractCount != g_nExtractTotal ||
      static_cast<int>(g_extracted.size()) != g_nExtractTotal)
    return false;
  std::set<std::u16string> names;
  for (const auto& entry : g_extracted) {
    CString path = folder + entry.name;
    path.Replace(u'/', u'\\');
    CString folded = path;
    folded.MakeLower();
    auto size = FileSize(path);
    // A size of 0 may only mean that the entry's header did not tell it.
    bool whole = size && (entry.size <= 0 || entry.size == INT32_MAX || *size == static_cast<ULONGLONG>(entry.size));
    if (!whole || !names.insert(folded.GetString()).second) {
      TraceCopy(u"not extracted whole: " + entry.name);
      return false;
    }
  }
  return FilesBelow(folder).size() == g_extracted.size();
}

struct Unpacked {
  bool listed = false;  // the test pass went through the archive: the listing is whole
  bool whole = false;   // both passes went through, and the files are the archive's
};

// Both passes over the archive and the check of what they left; not whole when either
// pass reports an error, the copy was cancelled, or the files are not the archive's.
Unpacked Unpack(const CString& tempFolder, const CString& extractionFolder) {
  g_nExtractTotal = g_nExtractCount = 0;
  g_extracted.clear();
  g_listed = UpdateEntries();
  auto temp = plat::desktop::HostPathOf(tempFolder.GetString());
  auto target = plat::desktop::HostPathOf(extractionFolder.GetString());
  if (!temp || !target) return {};
  CUnzipLibrary library;
  if (!library.Load(TRUE, *temp)) {
    TraceCopy(u"the unzip library cannot be loaded");
    return {};
  }
  WaitCursor(1);
  std::string archive = *temp + "/" + kArchiveBaseName;
  Unpacked unpacked;
  library.Test(archive.c_str(), target->c_str(), &g_nExtractTotal, UnzipCountCallback);
  unpacked.listed = library.GetStatus() == 0 && !Cancelled();
  if (unpacked.listed) {
    library.Extract(archive.c_str(), target->c_str(), UnzipProgressCallback);
    unpacked.whole = library.GetStatus() == 0 && !Cancelled();
  }
  CString status;
  status.Format(u"unzip status %d, %d of %d files", library.GetStatus(), g_nExtractCount, g_nExtractTotal);
  TraceCopy(status);
  library.Free();
  WaitCursor(-1);
  unpacked.whole = unpacked.whole && ExtractionIsWhole(extractionFolder);
  return unpacked;
}

// The card's own name of an entry: "E:\Version.txt" as "Version.txt".
CString OnCard(const CString& entry) {
  int colon = entry.Find(u":\\");
  return colon < 0 ? entry : entry.Mid(colon + 2);
}

}  // namespace

int UnzipCountCallback(UnzCallbackRecord* record) {
  NoteUnzipError(record);
  if (record && record->action == kUnzActionEntry && record->text && record->text[0])
    g_listed.Add(plat::FromUtf8(record->text).c_str());
  return Cancelled() ? 1 : 0;
}

int UnzipProgressCallback(UnzCallbackRecord* record) {
  NoteUnzipError(record);
  if (record && record->action == kUnzActionEntry && record->text && record->text[0]) {
    ++g_nExtractCount;
    g_extracted.push_back({plat::FromUtf8(record->text).c_str(), record->size});
    CString unzipping, text;
    unzipping.LoadString(kUnzippingText);
    text.Format(u"%s [%d of %d] %.2f KB", unzipping.GetString(), g_nExtractCount, g_nExtractTotal,
                record->size / 1024.0);
    g_wndInstructionText.SetWindowText(text);
    TraceCopy(text);
  }
  return Cancelled() ? 1 : 0;
}

namespace {

// The software on the card may be a mix of two copies: an earlier copy's leftovers were
// handled without a record that said which copy they were.
bool SoftwareUncertain(const CopyResult& result) { return result.leftoversCleared; }

// Up to three entries of the card by their names there, quoted.
CString NamedEntries(const std::vector<CString>& entries) {
  CString names;
  for (size_t i = 0; i < entries.size() && i < 3; ++i)
    names += CString(i ? u", " : u"") + u"\"" + OnCard(entries[i]) + u"\"";
  if (entries.size() > 3) {
    CString more;
    more.Format(u" and %u more", static_cast<unsigned>(entries.size() - 3));
    names += more;
  }
  return names;
}

// What the names of a copy that could not be undone hold, and what is beside them; `copy`
// is "that copy" (an earlier one) or "this copy".
CString WhatTheCardHolds(const CopyResult& result, const CString& copy) {
  CString text;
  switch (result.atTheNames) {
    case AtTheNames::kBefore:
      text = u"the card has the software it had before " + copy;
      break;
    case AtTheNames::kThatCopy:
      text = u"the card has " + copy + u"'s new software";
      break;
    case AtTheNames::kPartly:
      text = u"the card has parts of " + copy + u"'s new software and parts of the software it had before";
      break;
    case AtTheNames::kNone:
      break;
  }
  const bool neither = !result.atNeither.empty();
  if (neither)
    text += CString(text.IsEmpty() ? u"" : u", but ") + NamedEntries(result.atNeither) +
            (result.atNeither.size() == 1 ? u" holds" : u" hold") + u" neither " + copy +
            u"'s new software nor the software it had before" +
            (result.onlyDevicesData ? u", only the folders the device keeps its data in" : u"");
  if (result.asideRemains)
    text += neither                                      ? u"; what it had there before is set aside beside it"
            : result.atTheNames == AtTheNames::kThatCopy ? u", with the software it had before set aside beside it"
                                                         : u", with the rest of that set aside beside them";
  if (result.stagedRemains)
    text += CString(result.asideRemains ? u", and parts of " : u", with parts of ") + copy + u" beside it";
  if (!result.madeLeft.empty())
    text += (result.madeLeft.size() == 1 ? u"; the empty folder " : u"; the empty folders ") +
            NamedEntries(result.madeLeft) + u" " + copy +
            (result.madeLeft.size() == 1 ? u" made stays" : u" made stay");
  return text;
}

}  // namespace

CString CopyRepairText(const CopyResult& result) {
  CString text;
  switch (result.repair) {
    case CardRepair::kUndone:
      text =
          u"\n\nAn earlier copy to the SD card had been cut short; it was undone: the card has the software it "
          u"had before that copy.";
      break;
    case CardRepair::kCompleted:
      text =
          u"\n\nAn earlier copy to the SD card had been cut short; it was completed: the card has the new "
          u"software.";
      if (result.finishedForDevicesData)
        text +=
            u" It could not be undone without losing the device's data: a file or folder of the software the card "
            u"had before stands where that data goes.";
      break;
    case CardRepair::kMixed:
      text =
          u"\n\nAn earlier copy to the SD card had been cut short; each file it had changed is now as it was "
          u"before that copy or, where that copy could no longer be undone, as that copy made it.";
      break;
    case CardRepair::kUnreadable:
      text = u"\n\nThe SD card had a record of an earlier copy that this updater cannot read.";
      break;
    case CardRepair::kNotUndone:
      text = u"\n\nAn earlier copy to the SD card had been cut short and could not be undone: " +
             WhatTheCardHolds(result, u"that copy") +
             u". The record of that copy stays on the card, so that the next copy undoes it first.";
      break;
    case CardRepair::kNotCompleted:
      text = u"\n\nAn earlier copy to the SD card had been cut short and could not be completed: " +
             WhatTheCardHolds(result, u"that copy") +
             u". The record of that copy stays on the card, so that the next copy completes it first.";
      break;
    case CardRepair::kNone:
      break;
  }
  if (!result.keptApart.empty())
    text += u" The device's data that could not go back in its place is kept under another name: " +
            NamedEntries(result.keptApart) + u".";
  if (!result.leftAsTheyStand.empty())
    text += u" It named what the card does not hold as it says, left as it stands: " +
            NamedEntries(result.leftAsTheyStand) + u".";
  if (result.leftoversCleared)
    text += CString(text.IsEmpty() ? u"\n\n" : u" ") +
            u"What an earlier copy had left beside the software was put back or removed.";
  if (SoftwareUncertain(result)) text += u" The software on the SD card may be incomplete until a copy completes.";
  return text;
}

CString CopyNoticeText(const CopyResult& result) {
  if (result.keptApart.empty()) return CString();
  return u"The new software was copied to the SD card of the GPS device." + CopyRepairText(result);
}

CString CopyFailureText(const CopyResult& result) {
  CString what;
  switch (result.outcome) {
    case CopyOutcome::kNoRoom:
      what.Format(u"There is not enough room on the SD card for the new software: it needs %.1f MB free.",
                  static_cast<double>(result.neededBytes) / 1e6 + 0.05);
      break;
    case CopyOutcome::kWriteProtected:
      what = u"The SD card is write-protected: the new software cannot be copied to it.";
      break;
    case CopyOutcome::kInTheWay:
      what = u"\"" + OnCard(result.entry) +
             u"\" on the SD card is in the way of the new software: a folder stands "
             u"where a file goes, or a file where a folder goes.";
      break;
    case CopyOutcome::kUnreachable:
      what = u"\"" + OnCard(result.entry) +
             u"\" on the SD card cannot be opened; it may be a link to a place outside the card.";
      break;
    case CopyOutcome::kTooManyFiles:
      what.Format(
          u"The new software holds too many files to be copied to the SD card safely (the record of the "
          u"copy would need more than %u MB).",
          static_cast<unsigned>(kRecordLimit >> 20));
      break;
    case CopyOutcome::kNameTooLong:
      what = u"The new software cannot be copied to the SD card safely: the name \"" + OnCard(result.entry) +
             u"\" is too long for the card while the copy runs.";
      break;
    case CopyOutcome::kCardChanged:
      // Nothing is known of the card now in the drive but that this copy left its
      // software alone; what the copy began on the other is that card's record.
      return u"The SD card was changed while the new software was being copied to it, so the copy stopped: the "
             u"software on the SD card now in the GPS device was not changed. Click Next to copy again.";
    case CopyOutcome::kSourceFailed:
      what.Format(u"The new software could not be read on this computer: \"%s\" cannot be opened (error %u).",
                  result.entry.GetString(), static_cast<unsigned>(result.error));
      break;
    default: {
      CString place = OnCard(result.entry);
      if (!place.IsEmpty()) place = u"\"" + place + u"\", ";
      what.Format(u"Error copying the new software to the SD card of the GPS device (%serror %u).", place.GetString(),
                  static_cast<unsigned>(result.error));
      break;
    }
  }
  // Copying again cannot help an update that will always be too large or too deep.
  const bool hopeless = result.outcome == CopyOutcome::kTooManyFiles || result.outcome == CopyOutcome::kNameTooLong;
  const CString again = hopeless ? u"" : u" Click Next to copy again.";
  CString before = CopyRepairText(result);
  switch (result.card) {
    case CardState::kAsItWas:
      if (before.IsEmpty()) return what + u"\n\nNothing on the SD card was changed." + again;
      if (SoftwareUncertain(result)) return what + before + u" Click Next to copy again before you use the device.";
      return what + before + u" Nothing else on the SD card was changed." + again;
    case CardState::kLeftovers:
      return what + before +
             u"\n\nThe software on the SD card is as it was, but parts of the new copy could not be removed from "
             u"the card; the next copy removes them." +
             again;
    case CardState::kNewWithLeftovers:
      return what + before +
             u"\n\nThe new software is on the SD card, but the old software could not be removed from beside it; "
             u"the next copy removes it." +
             again;
    case CardState::kInterrupted:
      return what + before + again;
    case CardState::kUndoStopped:
      return what + before + u"\n\nThe copy could not be undone: " + WhatTheCardHolds(result, u"this copy") +
             (result.recordStays ? u". The record of this copy stays on the card, so that the next copy undoes it "
                                   u"first."
                                 : u".") +
             u" Click Next to copy again before you use the device.";
    case CardState::kIncomplete:
    default:
      return what + before +
             u"\n\nThe SD card could not be put back as it was: the software on it may be incomplete. Click Next "
             u"to copy again before you use the device.";
  }
}

const char16_t* CopyOutcomeName(CopyOutcome outcome) {
  static const char16_t* const kNames[] = {u"copied",          u"extraction failed", u"cancelled",     u"no room",
                                           u"write-protected", u"in the way",        u"unreachable",   u"card failed",
                                           u"too many files",  u"source unreadable", u"name too long", u"card changed"};
  return kNames[static_cast<int>(outcome)];
}

namespace {

void TraceOutcome(const CopyResult& result) {
  static const char16_t* const kStates[] = {u"",
                                            u"; parts of the new copy are left on the card",
                                            u"; the old software is left beside the new",
                                            u"; the card is not as it was",
                                            u"; an interrupted update and its record stay on the card",
                                            u"; its undo stopped midway"};
  static const char16_t* const kRepairs[] = {u"",
                                             u"; an interrupted update was undone first",
                                             u"; an interrupted update was completed first",
                                             u"; an interrupted update was undone in part and completed in part first",
                                             u"; a record of an earlier copy could not be read",
                                             u"; an interrupted update could not be undone",
                                             u"; an interrupted update could not be completed"};
  CString outcome = CopyOutcomeName(result.outcome);
  if (!result.entry.IsEmpty()) outcome += u": " + result.entry;
  outcome += kStates[static_cast<int>(result.card)];
  outcome += kRepairs[static_cast<int>(result.repair)];
  if (result.leftoversCleared) outcome += u"; an earlier copy's leftovers were put back or removed";
  for (const CString& apart : result.keptApart) outcome += u"; the device's data is kept as " + apart;
  TraceCopy(outcome);
}

}  // namespace

CopyResult RepairInterruptedCopy(const CString& folder, const CString& cardRoot) {
  CardUpdate card(cardRoot, UpdateEntries::Below(folder), {});
  card.Repair();
  TraceOutcome(card.result());
  return card.result();
}

CopyResult CopyUnpackedToCard(const CString& folder, const CString& cardRoot) {
  CopyResult result = CardUpdate(cardRoot, UpdateEntries::Below(folder), {}).Run(folder);
  TraceOutcome(result);
  return result;
}

CopyResult CopyUpdateToCard(const CString& tempFolder, const CString& cardRoot,
                            const std::function<bool()>& cancelled) {
  struct CancelScope {  // the callbacks ask the same test while this copy runs
    explicit CancelScope(const std::function<bool()>& f) { g_cancelled = &f; }
    ~CancelScope() { g_cancelled = nullptr; }
  } scope(cancelled);
  CString extractionFolder = tempFolder + kExtractionFolder;
  CopyResult result;
  if (!PrepareExtractionFolder(extractionFolder)) {
    TraceCopy(u"the extraction folder cannot be prepared");
    result.outcome = CopyOutcome::kExtractionFailed;
    TraceOutcome(result);
    return result;
  }
  ShowInstruction(kExtractingText);
  Unpacked unpacked = Unpack(tempFolder, extractionFolder);
  // The card is repaired and updated only now, so that it is the card in the drive now
  // (one put in during the unpacking too), and only for the entries the archive lists.
  CardUpdate card(cardRoot, std::move(g_listed), cancelled);
  if (unpacked.whole) {
    ShowInstruction(kMovingText);
    result = card.Run(extractionFolder);
  } else {
    // What an interrupted copy left is mended all the same, once the archive has told
    // which entries are the update's.
    if (unpacked.listed) card.Repair();
    result = card.result();
    result.outcome = Cancelled() ? CopyOutcome::kCancelled : CopyOutcome::kExtractionFailed;
  }
  EmptyFolder(extractionFolder, FALSE, nullptr, TRUE, FALSE);
  TraceOutcome(result);
  return result;
}

UINT CopyWorkerThread(LPVOID param) {
  std::shared_ptr<CopyJob> job = std::move(*static_cast<std::shared_ptr<CopyJob>*>(param));
  delete static_cast<std::shared_ptr<CopyJob>*>(param);
  std::function<bool()> cancelled = [&job] { return job->cancel.load(); };
  job->result = CopyUpdateToCard(job->tempFolder, job->cardRoot, cancelled);
  // The wizard carries on on its own thread; a wizard already gone gets nothing.
  PostMessageW(job->wizard, WM_COPY_FINISHED, 0, 0);
  return 0;
}
