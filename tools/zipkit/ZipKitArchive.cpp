// ZipKitArchive.cpp - the members a command's masks choose.
#include "ZipKitArchive.h"

#include "ZipKitMessages.h"

abzip::MaskSelection SelectionOf(const TZipKitCommand& command) {
  return abzip::MaskSelection(command.Masks, command.Excludes, {.ignore_case = command.IgnoreCase});
}

int ReportUnmatched(const abzip::MaskSelection& selection, std::FILE* err) {
  const std::vector<std::string> unmatched = selection.unmatched();
  for (const std::string& mask : unmatched) std::fprintf(err, "zipkit: %s: no member matches\n", EscapedName(mask).c_str());
  return static_cast<int>(unmatched.size());
}
