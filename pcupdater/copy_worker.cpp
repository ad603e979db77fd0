#include "copy_worker.h"

#include <cstdint>
#include <memory>
#include <optional>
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

void Trace(const CString& text) { OutputDebugStringW(u"CopyWorker: " + text + u"\n"); }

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

// The size of a file, or nothing when the path names none.
std::optional<ULONGLONG> FileSize(const CString& path) {
  WIN32_FIND_DATA data{};
  HANDLE find = FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(find);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Every file below a folder, hidden and system ones too.
std::vector<CString> FilesBelow(const CString& folder) {
  CStringList files;
  ListFiles(folder, nullptr, TRUE, nullptr, files, TRUE, nullptr);
  std::vector<CString> out;
  for (POSITION pos = files.GetHeadPosition(); pos;) out.push_back(files.GetNext(pos));
  return out;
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
      Trace(u"not extracted whole: " + entry.name);
      return false;
    }
  }
  return FilesBelow(folder).size() == g_extracted.size();
}

// Both passes over the archive and the check of what they left; false when either
// pass reports an error, the copy was cancelled, or the files are not the archive's.
bool Unpack(const CString& tempFolder, const CString& extractionFolder) {
  auto temp = plat::desktop::HostPathOf(tempFolder.GetString());
  auto target = plat::desktop::HostPathOf(extractionFolder.GetString());
  if (!temp || !target) return false;
  CUnzipLibrary library;
  if (!library.Load(TRUE, *temp)) {
    Trace(u"the unzip library cannot be loaded");
    return false;
  }
  WaitCursor(1);
  std::string archive = *temp + "/" + kArchiveBaseName;
  g_nExtractTotal = g_nExtractCount = 0;
  g_extracted.clear();
  library.Test(archive.c_str(), target->c_str(), &g_nExtractTotal, UnzipCountCallback);
  bool unpacked = library.GetStatus() == 0 && !Cancelled();
  if (unpacked) {
    library.Extract(archive.c_str(), target->c_str(), UnzipProgressCallback);
    unpacked = library.GetStatus() == 0 && !Cancelled();
  }
  CString status;
  status.Format(u"unzip status %d, %d of %d files", library.GetStatus(), g_nExtractCount, g_nExtractTotal);
  Trace(status);
  library.Free();
  WaitCursor(-1);
  return unpacked && ExtractionIsWhole(extractionFolder);
}

// ---- The card ----------------------------------------------------------------------------

bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// A file, or a folder with everything in it.
void RemoveEntry(const CString& path) {
  if (IsFolder(path))
    EmptyFolder(path, TRUE, nullptr, TRUE, FALSE);
  else
    DeleteFileForced(path);
}

// Puts the checked extraction folder onto the card: stage every new entry beside its
// target, then swap; on a failure or a cancel on the way, undo. The application folder
// is one entry (it ends with exactly the new files), every other file is one.
class CardUpdate {
 public:
  CardUpdate(const CString& source, const CString& cardRoot, const std::function<bool()>& cancelled)
      : source_(source), root_(cardRoot), cancelled_(cancelled) {}

  CopyResult Run() {
    if (Plan() && Stage() && Swap()) {
      RemoveAsides();
      return result_;
    }
    Undo();
    return result_;
  }

 private:
  struct Entry {
    CString target;  // on the card, without a trailing "\"
    CString from;    // in the extraction folder
    bool folder;
  };

  bool Stop() {
    if (!cancelled_ || !cancelled_()) return false;
    result_.outcome = CopyOutcome::kCancelled;
    return true;
  }

  bool Fail(CopyOutcome outcome, const CString& entry, DWORD error = 0) {
    result_.outcome = outcome;
    result_.entry = entry;
    result_.error = error;
    return false;
  }

  // A failed write, named by what the system said.
  bool WriteFailed(const CString& entry) {
    DWORD error = GetLastError();
    switch (error) {
      case ERROR_DISK_FULL:
        return Fail(CopyOutcome::kNoRoom, entry, error);
      case ERROR_ACCESS_DENIED:
      case ERROR_WRITE_PROTECT:
        return Fail(CopyOutcome::kWriteProtected, entry, error);
      default:
        return Fail(CopyOutcome::kCardFailed, entry, error);
    }
  }

  // An entry of the card that the update will replace or add: it may be missing, but
  // it must be reachable and of the update's kind, as must every folder above it.
  bool Check(const CString& target, bool folder) {
    for (int i = root_.GetLength(); i <= target.GetLength(); ++i) {
      if (i < target.GetLength() && target[i] != u'\\') continue;
      CString path = target.Left(i);
      bool last = i == target.GetLength();
      DWORD attributes = GetFileAttributesW(path);
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;  // new from here on
        return Fail(CopyOutcome::kUnreachable, path, error);
      }
      bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (isFolder != (last ? folder : true)) return Fail(CopyOutcome::kInTheWay, path);
    }
    return true;
  }

  // The entries, checked, and what an interrupted earlier copy left beside them.
  bool Plan() {
    if (!IsFolder(root_)) return Fail(CopyOutcome::kCardFailed, root_, ERROR_PATH_NOT_FOUND);
    CString appSource = source_ + kApplicationFolder + u"\\";
    entries_.push_back({root_ + kApplicationFolder, appSource, true});
    for (const CString& file : FilesBelow(source_)) {
      result_.neededBytes += FileSize(file).value_or(0);
      if (file.Left(appSource.GetLength()).CompareNoCase(appSource) != 0)
        entries_.push_back({root_ + file.Mid(source_.GetLength()), file, false});
    }
    for (const Entry& e : entries_) {
      if (!Check(e.target, e.folder)) return false;
      RemoveEntry(e.target + kStagedSuffix);
      if (Exists(e.target)) RemoveEntry(e.target + kAsideSuffix);
    }
    return true;
  }

  bool Copy(const CString& from, const CString& to) {
    staged_.push_back(to);
    return CopyFileW(from, to, TRUE) || WriteFailed(to);
  }

  // Missing folders above a new file, noted so that an undo removes them again.
  bool MakeFolders(const CString& target) {
    for (int i = root_.GetLength(); i < target.GetLength(); ++i) {
      if (target[i] != u'\\') continue;
      CString folder = target.Left(i);
      if (IsFolder(folder)) continue;
      if (!CreateDirectoryW(folder, nullptr)) return WriteFailed(folder);
      madeFolders_.push_back(folder);
    }
    return true;
  }

  // Every new entry beside its target; nothing old is touched.
  bool Stage() {
    for (const Entry& e : entries_) {
      if (Stop()) return false;
      CString staged = e.target + kStagedSuffix;
      if (!e.folder) {
        if (!MakeFolders(e.target) || !Copy(e.from, staged)) return false;
        continue;
      }
      staged_.push_back(staged);
      if (!CreateDirectoryW(staged, nullptr)) return WriteFailed(staged);
      for (const CString& file : FilesBelow(e.from)) {
        if (Stop()) return false;
        CString to = staged + u"\\" + file.Mid(e.from.GetLength());
        if (!MakeDirectoryPath(to)) return WriteFailed(GetDirectoryPart(to));
        if (!Copy(file, to)) return false;
      }
    }
    return true;
  }

  bool Rename(const CString& from, const CString& to) {
    if (!MoveFileW(from, to)) return WriteFailed(from);
    renames_.emplace_back(from, to);
    return true;
  }

  // Folders marked system stay in the application folder, as emptying it keeps them.
  bool KeepSystemFolders(const CString& aside, const CString& target) {
    WIN32_FIND_DATA data{};
    HANDLE find = FindFirstFileW(aside + u"\\*", &data);
    if (find == INVALID_HANDLE_VALUE) return true;
    std::vector<CString> kept;
    do {
      CString name = data.cFileName;
      bool systemFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                          (data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) && name != u"." && name != u"..";
      if (systemFolder && !Exists(target + u"\\" + name)) kept.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const CString& name : kept)
      if (!Rename(aside + u"\\" + name, target + u"\\" + name)) return false;
    return true;
  }

  // The old entries aside, the new ones in; past the first rename there is no stopping.
  bool Swap() {
    if (Stop()) return false;
    for (const Entry& e : entries_) {
      CString aside = e.target + kAsideSuffix;
      bool setAside = Exists(e.target);
      if (setAside && !Rename(e.target, aside)) return false;
      if (setAside || Exists(aside)) asides_.push_back(aside);  // an interrupted copy's goes too
      if (!Rename(e.target + kStagedSuffix, e.target)) return false;
      if (e.folder && setAside && !KeepSystemFolders(aside, e.target)) return false;
    }
    return true;
  }

  // The update is complete; an old entry that will not go is only a leftover.
  void RemoveAsides() {
    for (const CString& aside : asides_) {
      RemoveEntry(aside);
      if (Exists(aside)) Trace(u"left on the card: " + aside);
    }
  }

  void Undo() {
    for (auto it = renames_.rbegin(); it != renames_.rend(); ++it)
      if (!MoveFileW(it->second, it->first)) {
        result_.cardRestored = false;
        Trace(u"cannot put back " + it->first);
      }
    for (auto it = staged_.rbegin(); it != staged_.rend(); ++it) RemoveEntry(*it);
    for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) RemoveDirectoryW(*it);
  }

  const CString source_, root_;
  const std::function<bool()>& cancelled_;
  CopyResult result_;
  std::vector<Entry> entries_;
  std::vector<CString> staged_;
  std::vector<CString> madeFolders_;
  std::vector<std::pair<CString, CString>> renames_;
  std::vector<CString> asides_;
};

// The card's own name of an entry: "E:\Version.txt" as "Version.txt".
CString OnCard(const CString& entry) {
  int colon = entry.Find(u":\\");
  return colon < 0 ? entry : entry.Mid(colon + 2);
}

}  // namespace

int UnzipCountCallback(UnzCallbackRecord* record) {
  NoteUnzipError(record);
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
    Trace(text);
  }
  return Cancelled() ? 1 : 0;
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
      what = u"\"" + OnCard(result.entry) + u"\" on the SD card is in the way of the new software: a folder stands "
                                            u"where a file goes, or a file where a folder goes.";
      break;
    case CopyOutcome::kUnreachable:
      what = u"\"" + OnCard(result.entry) +
             u"\" on the SD card cannot be opened; it may be a link to a folder outside the card.";
      break;
    default: {
      CString place = OnCard(result.entry);
      if (!place.IsEmpty()) place = u"\"" + place + u"\", ";
      what.Format(u"Error copying the new software to the SD card of the GPS device (%serror %u).",
                  place.GetString(), static_cast<unsigned>(result.error));
      break;
    }
  }
  return what + (result.cardRestored
                     ? u"\n\nNothing on the SD card was changed. Click Next to copy again."
                     : u"\n\nThe SD card could not be put back as it was: the software on it may be incomplete. "
                       u"Click Next to copy again before you use the device.");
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
    Trace(u"the extraction folder cannot be prepared");
    result.outcome = CopyOutcome::kExtractionFailed;
    return result;
  }
  ShowInstruction(kExtractingText);
  if (!Unpack(tempFolder, extractionFolder)) {
    result.outcome = Cancelled() ? CopyOutcome::kCancelled : CopyOutcome::kExtractionFailed;
  } else {
    // Only now is the card touched.
    ShowInstruction(kMovingText);
    result = CardUpdate(extractionFolder, cardRoot, cancelled).Run();
  }
  EmptyFolder(extractionFolder, FALSE, nullptr, TRUE, FALSE);
  static const char16_t* const kOutcomes[] = {u"copied",        u"extraction failed", u"cancelled",
                                              u"no room",       u"write-protected",   u"in the way",
                                              u"unreachable",   u"card failed"};
  CString outcome = kOutcomes[static_cast<int>(result.outcome)];
  if (!result.entry.IsEmpty()) outcome += u": " + result.entry;
  if (!result.cardRestored) outcome += u"; the card is not as it was";
  Trace(outcome);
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
