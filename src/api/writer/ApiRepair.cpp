// ApiRepair.cpp - abzip::repair_archive over the writer's repair (built with the writer only):
// what became of each member in the library's words, and the repair's failures as abzip::Error.
#include <algorithm>

#include "abzip/writer.h"
#include "api/ApiErrors.h"
#include "platform/CodePages.h"
#include "platform/FileMetadata.h"
#include "platform/FileTree.h"
#include "writer/AbZipRepair.h"

namespace abzip {

namespace {

// Whether both paths lead to one file (through a symbolic or hard link, or spelled otherwise).
// Where the system gives no file identity (Windows), the resolved paths are compared.
bool SameFile(const std::string& a, const std::string& b) {
  const std::string first = ResolveExistingPath(a), second = ResolveExistingPath(b);
  if (first == second) return true;
  const TPathInfo one = GetPathInfo(first), other = GetPathInfo(second);
  // A zero device and inode mean no identity was given. Without this test two different files
  // would both read 0/0 and pass for the same one.
  const bool identified = one.Device != 0 || one.Inode != 0;
  // Both must be existing files, so an output path that does not exist yet does not match by
  // identity.
  return identified && one.Kind == TPathKind::File && other.Kind == TPathKind::File && one.Device == other.Device &&
         one.Inode == other.Inode;
}

RepairedMember Reported(const TAbSalvagedMember& member, const RepairOptions& options) {
  RepairedMember reported;
  reported.name = member.Name;
  reported.offset = member.Offset;
  // A member without a stored failure is one the repair keeps; code and reason are filled in only
  // for dropped members.
  reported.kept = !member.Failure;
  if (reported.kept) return reported;
  try {
    std::rethrow_exception(member.Failure);
  } catch (const EAbSalvageDrop& e) {
    reported.code = ErrorCode::Data;
    // The salvage's own reason is already worded for the reader and is taken as it stands; other
    // exceptions are translated first.
    reported.reason = e.what();
  } catch (const std::exception& e) {
    TApiFailureContext context;
    context.Member = member.Name;
    context.Method = member.Method;
    context.Encrypted = member.Encrypted;
    context.PasswordKnown = !options.password.empty();
    try {
      // The translated Error is caught here just for its code and reason: a lost member becomes a
      // line in the report and does not end the repair.
      ThrowTranslated(e, context);
    } catch (const Error& error) {
      reported.code = error.code();
      reported.reason = error.reason();
    }
  }
  return reported;
}

TAbRepairPlan Plan(const std::string& in_path, const RepairOptions& options) {
  TApiFailureContext context;
  context.Archive = in_path;
  context.Opening = true;
  try {
    // Checked before planning, so an unknown code page is named as such and not met halfway
    // through reading names.
    if (!options.code_page.empty() && !CodePageAvailable(options.code_page))
      throw Error(ErrorCode::Other, "", "the code page \"" + options.code_page + "\" is not available on this system");
    TAbRepairOptions repair;
    repair.Password = options.password;
    repair.Names = {.AsStored = false, .CodePage = options.code_page};
    return AbPlanRepair(in_path, repair);
  } catch (const Error&) {
    throw;
  } catch (const EAbSalvageDrop& e) {
    // Here the drop concerns the archive as a whole, so it becomes an OpenError, where Reported
    // turns the same type into one member's reason.
    throw OpenError("", e.what(), {}, in_path);
  } catch (const std::exception& e) {
    // The path is looked at only after a failure, to tell a missing file or a folder from an
    // archive that cannot be read.
    context.FileMissing = GetPathInfo(in_path).Kind == TPathKind::Missing;
    context.IsFolder = GetPathInfo(in_path).Kind == TPathKind::Directory;
    ThrowTranslated(e, context);
  }
}

}  // namespace

std::size_t RepairReport::kept() const {
  return static_cast<std::size_t>(std::count_if(members.begin(), members.end(), [](const RepairedMember& m) { return m.kept; }));
}

RepairReport repair_archive(const std::string& in_path, const std::string& out_path, const RepairOptions& options) {
  // Comes before any reading or writing, so a refused pair of paths leaves both files as they
  // were.
  if (SameFile(in_path, out_path))
    throw Error(ErrorCode::Other, "", "the repaired archive would replace the damaged one: name another file", {},
                in_path);
  TAbRepairPlan plan = Plan(in_path, options);
  RepairReport report;
  report.directory_survived = plan.DirectoryLoaded;
  // Filled from the plan before the write, dropped members included, in the plan's order. If the
  // write then fails, the exception replaces the report.
  for (const TAbSalvagedMember& member : plan.Members) report.members.push_back(Reported(member, options));
  try {
    AbWriteRepair(plan, out_path);
  } catch (const std::exception& e) {
    TApiFailureContext context;
    context.Writing = true;
    ThrowTranslated(e, context);
  }
  return report;
}

}  // namespace abzip
