// pcupdater_cardcopy: the wizard's copy alone, as its worker runs it, for runs that cut
// the power in the middle of it (DESKTOP_POWER_CUT) without walking the wizard each time.
//
//   pcupdater_cardcopy TEMP CARD [--repair]
//
// TEMP holds "GPS.zip" and "UNZIP.dll" as the updater leaves them; CARD is the card's
// folder, drive E:. With --repair only an interrupted earlier update is finished or
// undone. Prints the outcome's name and, for a failure, the text of the wizard's box.
// Exit status 0 when copied (or repaired), 1 when not, 2 for bad arguments; a power cut
// ends it with its own status.
#include <cstdio>
#include <string>

#include "copy_worker.h"
#include "desktop/desktop.h"
#include "kernel/device.h"
#include "kernel/text.h"

int main(int argc, char** argv) {
  bool repairOnly = argc == 4 && std::string(argv[3]) == "--repair";
  if (argc != 3 && !repairOnly) {
    std::fprintf(stderr, "usage: pcupdater_cardcopy TEMP CARD [--repair]\n");
    return 2;
  }
  plat::DeviceOptions options;  // no device folder: every path goes through the drive table
  options.program = "pcupdater_cardcopy";
  plat::DeviceScope scope(options);
  if (!plat::desktop::SetDriveOverrides(std::string("E:=") + argv[2])) {
    std::fprintf(stderr, "pcupdater_cardcopy: the card folder must be an absolute path\n");
    return 2;
  }
  plat::desktop::UseDesktopPaths();
  CString temp = plat::desktop::DrivePathOf(argv[1]).c_str();
  CopyResult result = repairOnly ? RepairInterruptedCopy(u"E:\\") : CopyUpdateToCard(temp + u"\\", u"E:\\");
  static const char* const kOutcomes[] = {"copied",         "extraction failed", "cancelled",   "no room",
                                          "write-protected", "in the way",        "unreachable", "card failed"};
  std::printf("%s\n", kOutcomes[static_cast<int>(result.outcome)]);
  if (result.outcome != CopyOutcome::kCopied) {
    CString text = result.outcome == CopyOutcome::kExtractionFailed ? u"Error extracting files to the PND" +
                                                                          CopyRepairText(result)
                                                                    : CopyFailureText(result);
    std::printf("%s\n", plat::ToUtf8(text.GetString()).c_str());
  }
  return result.outcome == CopyOutcome::kCopied ? 0 : 1;
}
