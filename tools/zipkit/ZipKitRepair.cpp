// ZipKitRepair.cpp - zipkit repair IN OUT: the members of a damaged archive that prove sound,
// copied raw into a new archive; each member kept or dropped (and why) on standard output.
#include <abzip/writer.h>

#include "ZipKitMessages.h"
#include "ZipKitTool.h"

#if ABZIP_HAS_WRITER

int RunZipKitRepair(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
  const std::string in = EscapedName(command.Archive);
  abzip::RepairOptions options;
  options.password = command.Password;
  options.code_page = command.CodePage;
  abzip::RepairReport report;
  try {
    report = abzip::repair_archive(command.Archive, command.Output, options);
  } catch (const abzip::Error& e) {
    std::fprintf(err, "zipkit: %s: not repaired: %s\n", in.c_str(), EscapedName(e.what()).c_str());
    return kExitCannotOpen;
  }
  for (const abzip::RepairedMember& m : report.members) {
    const std::string name = m.name.empty() ? "(a member at offset " + std::to_string(m.offset) + ")" : EscapedName(m.name);
    if (m.kept)
      std::fprintf(out, "kept     %s\n", name.c_str());
    else
      std::fprintf(out, "dropped  %s: %s\n", name.c_str(), EscapedName(m.reason).c_str());
  }
  std::fprintf(out, "%s: %zu of %zu members kept%s\n", EscapedName(command.Output).c_str(), report.kept(),
               report.members.size(),
               report.directory_survived ? "" : " (the central directory did not load: members found by their local headers)");
  std::fflush(out);
  return report.dropped() == 0 ? kExitOk : kExitMemberFailed;
}

#endif
