// ApiCreate.cpp - abzip::create_archive over the archive writer (built with the writer only).
#include "abzip/writer.h"

#include "api/ApiErrors.h"
#include "platform/Exceptions.h"
#include "writer/AbZipSources.h"
#include "writer/AbZipWriter.h"

namespace abzip {

void create_archive(const std::string& archive_path, const std::vector<std::string>& paths,
                    const CreateOptions& options) {
  try {
    AbCheckArchiveComment(options.comment);
  } catch (const std::exception& e) {
    throw Error(ErrorCode::Other, "", e.what());
  }
  try {
    TAbCollectOptions collect;
    collect.JunkPaths = !options.store_paths;
    collect.Excluded = options.exclude;
    collect.SkipPath = archive_path;
    collect.OnSkipped = options.skipped;
    std::vector<TAbZipNewMember> members;
    for (const std::string& path : paths) AbCollectMembers(path, collect, members);
    AbCheckUniqueNames(members);

    TAbZipWriterOptions write;
    write.Level = options.level;
    write.Threads = options.threads;
    write.Comment = options.comment;
    if (options.progress)
      write.OnProgress = [&options](const TAbZipNewMember& m, uint64_t done, uint64_t total) {
        return options.progress(CreateProgress{m.StoredName, done, total});
      };
    AbWriteZipArchive(archive_path, members, write);
  } catch (const Error&) {
    throw;
  } catch (const EReadError& e) {  // a source file changed while it was read
    throw FileError("", e.what());
  } catch (const std::exception& e) {
    ThrowTranslated(e, TApiFailureContext{});
  }
}

}  // namespace abzip
