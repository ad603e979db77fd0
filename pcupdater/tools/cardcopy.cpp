// pcupdater_cardcopy: the wizard's copy alone, as its worker runs it, for runs that cut
// the power in the middle of it (DESKTOP_POWER_CUT) without walking the wizard each time.
//
//   pcupdater_cardcopy [--journal FILE] --temp TEMP CARD       the whole copy
//   pcupdater_cardcopy [--journal FILE] --unpacked FOLDER CARD  the card's part of it
//   pcupdater_cardcopy [--journal FILE] --repair FOLDER CARD    only the repair
//
// The card's part is that of an update already unpacked into FOLDER; the repair finishes
// or undoes what an interrupted update left of that update's entries. The journal (with DESKTOP_POWER_CUT, the card's
// changes, numbered) goes to FILE.
//
// TEMP holds "GPS.zip", "UNZIP.dll" and the language library as the updater leaves
// them; CARD is the card's folder, drive E:. Prints the outcome's name and, for a
// failure, the text of the wizard's box. Exit status 0 when copied (or repaired), 1 when not, 2 for bad
// arguments; a power cut ends it with its own status.
#include <cstdio>
#include <string>

#include "copy_worker.h"
#include "desktop/desktop.h"
#include "kernel/device.h"
#include "kernel/text.h"
#include "updater_app.h"

int main(int argc, char** argv) {
  plat::DeviceOptions options;  // no device folder: every path goes through the drive table
  options.program = "pcupdater_cardcopy";
  if (argc > 2 && std::string(argv[1]) == "--journal") {
    options.journalFile = argv[2];
    argc -= 2;
    argv += 2;
  }
  std::string mode = argc > 1 ? argv[1] : "";
  if (!(mode == "--temp" || mode == "--unpacked" || mode == "--repair") || argc != 4) {
    std::fprintf(stderr,
                 "usage: pcupdater_cardcopy [--journal FILE] (--temp TEMP | --unpacked FOLDER | --repair FOLDER) "
                 "CARD\n");
    return 2;
  }
  plat::DeviceScope scope(options);
  if (!plat::desktop::SetDriveOverrides(std::string("E:=") + argv[argc - 1])) {
    std::fprintf(stderr, "pcupdater_cardcopy: the card folder must be an absolute path\n");
    return 2;
  }
  plat::desktop::UseDesktopPaths();
  CString folder = CString(plat::desktop::DrivePathOf(argv[2]).c_str()) + u"\\";
  // The progress texts come from the language library the updater leaves beside the archive.
  if (mode == "--temp")
    if (HMODULE language = CUpdaterApp::LoadLanguageLibrary(folder)) AfxSetResourceHandle(language);
  CopyResult result = mode == "--temp"       ? CopyUpdateToCard(folder, u"E:\\")
                      : mode == "--unpacked" ? CopyUnpackedToCard(folder, u"E:\\")
                                             : RepairInterruptedCopy(folder, u"E:\\");
  std::printf("%s\n", plat::ToUtf8(CopyOutcomeName(result.outcome)).c_str());
  if (const CString notice = CopyNoticeText(result); result.outcome == CopyOutcome::kCopied && !notice.IsEmpty())
    std::printf("%s\n", plat::ToUtf8(notice.GetString()).c_str());
  if (result.outcome != CopyOutcome::kCopied) {
    CString text = result.outcome == CopyOutcome::kExtractionFailed
                       ? u"Error extracting files to the PND" + CopyRepairText(result)
                       : CopyFailureText(result);
    std::printf("%s\n", plat::ToUtf8(text.GetString()).c_str());
  }
  return result.outcome == CopyOutcome::kCopied ? 0 : 1;
}
