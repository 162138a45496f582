// ZipKitCreate.cpp - zipkit create: a new archive from files and folders through the archive
// writer, with exclude masks, junked paths, a compression level, worker threads and the progress
// bar; a failure names the file concerned and leaves no archive behind. A pipe, device or socket
// or a name holding a backslash met in a folder is left out with a line naming it, and the run
// then ends with code 1; a comment that readers would mistake for a record is a command-line error.
#include "ZipKitTool.h"

#ifdef ABZ_HAS_WRITER

#include <algorithm>
#include <exception>

#include "ZipKitMessages.h"
#include "ZipKitProgress.h"
#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "platform/Terminal.h"
#include "writer/AbZipSources.h"
#include "writer/AbZipWriter.h"

namespace {

bool ExcludedBy(const std::vector<std::string>& masks, std::string stored) {
  if (!stored.empty() && stored.back() == '/') stored.pop_back();
  return std::any_of(masks.begin(), masks.end(), [&stored](const std::string& mask) { return MatchesMask(stored, mask); });
}

}  // namespace

int RunZipKitCreate(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
  try {
    AbCheckArchiveComment(command.Comment);
  } catch (const std::exception& e) {
    std::fprintf(err, "zipkit: %s: not written: %s\n", EscapedName(command.Archive).c_str(), EscapedName(e.what()).c_str());
    return kExitCannotOpen;
  }
  TProgressBar bar(err, IsTerminal(err));
  CatchInterrupts();
  try {
    bool skipped = false;
    TAbCollectOptions collect;
    collect.JunkPaths = command.JunkPaths;
    collect.SkipPath = command.Archive;
    collect.OnSkipped = [err, &skipped](const std::string& path, const std::string& reason) {
      std::fprintf(err, "zipkit: %s: %s: not added\n", EscapedName(path).c_str(), reason.c_str());
      skipped = true;
    };
    if (!command.Excludes.empty())
      collect.Excluded = [&command](const std::string& stored) { return ExcludedBy(command.Excludes, stored); };
    std::vector<TAbZipNewMember> members;
    for (const std::string& path : command.Paths) AbCollectMembers(path, collect, members);
    AbCheckUniqueNames(members);

    TAbZipWriterOptions write;
    write.Level = command.Level;
    write.Threads = command.Threads;
    write.Comment = command.Comment;
    write.OnProgress = [&bar](const TAbZipNewMember& m, uint64_t done, uint64_t total) {
      bar.Show(static_cast<uint8_t>(total == 0 ? 100 : std::min<uint64_t>(done * 100 / total, 100)),
               EscapedName(m.StoredName));
      return !Interrupted();
    };
    AbWriteZipArchive(command.Archive, members, write);
    bar.End();
    if (command.Verbose)
      for (const TAbZipNewMember& m : members) std::fprintf(out, "added %s\n", EscapedName(m.StoredName).c_str());
    return skipped ? kExitMemberFailed : kExitOk;
  } catch (const std::exception& e) {
    bar.End();
    const bool stopped = dynamic_cast<const EAbUserAbort*>(&e) != nullptr;
    std::fprintf(err, "zipkit: %s: %s\n", EscapedName(command.Archive).c_str(),
                 stopped ? "not written: interrupted" : (std::string("not written: ") + EscapedName(e.what())).c_str());
    return kExitMemberFailed;
  }
}

#endif
