// ApiCreate.cpp - abzip::create_archive over the archive writer (built with the writer only): the
// public options become the writer's, and the writer's exceptions the abzip::Error family.
#include "abzip/writer.h"

#include <exception>

#include "api/ApiErrors.h"
#include "methods/AbMethods.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "writer/AbZipEditor.h"
#include "writer/AbZipSources.h"
#include "writer/AbZipWriter.h"

namespace abzip {

namespace {

TAbWriteMethod WriterMethod(Method method) {
  switch (method) {
    case Method::Store: return TAbWriteMethod::Store;
    case Method::Deflate: return TAbWriteMethod::Deflate;
    case Method::BZip2: return TAbWriteMethod::BZip2;
    case Method::LZMA: return TAbWriteMethod::Lzma;
    case Method::XZ: return TAbWriteMethod::Xz;
    case Method::Zstandard: return TAbWriteMethod::Zstd;
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return TAbWriteMethod::Deflate;
}

TAbWriteEncryption WriterEncryption(Encryption encryption) {
  switch (encryption) {
    case Encryption::None: return TAbWriteEncryption::None;
    case Encryption::Aes128: return TAbWriteEncryption::Aes128;
    case Encryption::Aes192: return TAbWriteEncryption::Aes192;
    case Encryption::Aes256: return TAbWriteEncryption::Aes256;
    case Encryption::Traditional: return TAbWriteEncryption::ZipCrypto;
  }
  return TAbWriteEncryption::None;
}

// The two hooks capture options by reference, so the result must not outlive the options it was
// made from. A callback the caller left empty leaves its hook unset.
TAbZipWriterOptions WriterOptions(const CreateOptions& options) {
  TAbZipWriterOptions write;
  write.Method = WriterMethod(options.method);
  write.Level = options.level;
  write.Threads = options.threads;
  write.Comment = options.comment;
  write.Password = options.password;
  write.Encryption = WriterEncryption(options.encryption);
  write.TimeLimit = options.time_limit;
  if (options.progress)
    write.OnProgress = [&options](const TAbZipNewMember& m, uint64_t done, uint64_t total) {
      return options.progress(CreateProgress{m.StoredName, done, total});
    };
  if (options.added) write.OnWritten = [&options](const TAbZipNewMember& m) { options.added(m.StoredName); };
  return write;
}

}  // namespace

bool method_by_name(const std::string& name, Method& method) {
  // Names are compared exactly, case included, with the writer's own method names. A new Method
  // must be added to this list as well as to WriterMethod to be found; when nothing matches,
  // method is left as it was.
  for (Method m : {Method::Store, Method::Deflate, Method::BZip2, Method::LZMA, Method::XZ, Method::Zstandard})
    if (AbMethodName(WriterMethod(m)) == name) {
      method = m;
      return true;
    }
  return false;
}

LevelRange method_levels(Method method) {
  const TAbWriteMethod m = WriterMethod(method);
  return LevelRange{AbMethodMinLevel(m), AbMethodMaxLevel(m), AbMethodDefaultLevel(m)};
}

void check_create_options(const CreateOptions& options) {
  try {
    // The public options go through the same conversion as a real write, so what is checked is
    // what the writer will be given.
    AbCheckWriterOptions(WriterOptions(options));
  } catch (const EAbWriteUnsupported& e) {
    throw UnsupportedError("", e.what());
  } catch (const std::exception& e) {
    throw Error(ErrorCode::Other, "", e.what());
  }
}

namespace {

// Collects the members and writes them through write, translating what fails.
template <typename TWrite>
void CreateWith(const std::string& skip_path, const std::vector<std::string>& paths, const CreateOptions& options,
                TWrite write) {
  // Checked before the paths are walked, so unusable options fail before any source file is looked
  // at.
  check_create_options(options);
  try {
    TAbCollectOptions collect;
    collect.JunkPaths = !options.store_paths;
    collect.Excluded = options.exclude;
    collect.SkipPath = skip_path;
    collect.OnSkipped = options.skipped;
    std::vector<TAbZipNewMember> members;
    for (const std::string& path : paths) AbCollectMembers(path, collect, members);
    // Done after all paths are collected, because the clash can lie between two of them: without
    // stored paths, a/x.txt and b/x.txt can both become x.txt.
    AbCheckUniqueNames(members);
    write(members, WriterOptions(options));
  } catch (const Error&) {
    // Order matters in these handlers: a finished Error passes as it is, a read error is laid to
    // the source files, and what remains is translated as a failure to write.
    throw;
  } catch (const EReadError& e) {  // a source file changed while it was read
    throw FileError("", e.what());
  } catch (const std::exception& e) {
    TApiFailureContext context;
    context.Writing = true;
    ThrowTranslated(e, context);
  }
}

// Opens the archive for a change, translating a refusal and a failure to read it.
TAbEditSource OpenForEdit(const std::string& archive_path) {
  try {
    return AbOpenForEdit(archive_path);
  } catch (const EAbEditRefused& e) {
    throw UnsupportedError("", e.what());
  } catch (const std::exception& e) {
    TApiFailureContext context;
    context.Archive = archive_path;
    context.Opening = true;
    ThrowTranslated(e, context);
  }
}

// Rewrites the archive with the kept members of source and the added files.
void Rewrite(const std::string& archive_path, TAbEditSource& source, const std::vector<size_t>& kept,
             const std::vector<TAbZipNewMember>& added, const CreateOptions& options) {
  TAbZipWriterOptions write = WriterOptions(options);
  // An empty comment in the options means keep the old one, so a rewrite through here cannot clear
  // an archive's comment.
  if (write.Comment.empty()) write.Comment = source.Comment;
  AbRewriteZipArchive(archive_path, source, kept, added, write);
}

}  // namespace

void create_archive(const std::string& archive_path, const std::vector<std::string>& paths,
                    const CreateOptions& options) {
  CreateWith(archive_path, paths, options, [&](const std::vector<TAbZipNewMember>& members, const TAbZipWriterOptions& write) {
    AbWriteZipArchive(archive_path, members, write);
  });
}

void create_archive_to(const ArchiveSink& sink, const std::vector<std::string>& paths, const CreateOptions& options) {
  // The sink's own exceptions pass unchanged: they are marked on the way through the writer.
  struct TSinkFailure {
    std::exception_ptr Failure;
  };
  try {
    CreateWith("", paths, options, [&](const std::vector<TAbZipNewMember>& members, const TAbZipWriterOptions& write) {
      AbWriteZipArchiveTo(
          [&sink](const uint8_t* data, size_t size) {
            try {
              sink(data, size);
            } catch (...) {
              // TSinkFailure does not derive from std::exception, so the handlers in CreateWith
              // let it by; the sink's bare exception could be translated there as a write failure.
              throw TSinkFailure{std::current_exception()};
            }
          },
          members, write);
    });
  } catch (const TSinkFailure& failure) {
    std::rethrow_exception(failure.Failure);
  }
}

void add_to_archive(const std::string& archive_path, const std::vector<std::string>& paths,
                    const CreateOptions& options, bool only_newer) {
  // With no archive yet there is nothing to merge, so only_newer has no effect and all the
  // collected files are written.
  if (!FileExists(archive_path)) {
    create_archive(archive_path, paths, options);
    return;
  }
  check_create_options(options);
  // Opened before the files are collected, and kept alive here because the lambda below uses it by
  // reference.
  TAbEditSource source = OpenForEdit(archive_path);
  // The writer options handed in are ignored: Rewrite builds its own, to fall back on the old
  // archive's comment.
  CreateWith(archive_path, paths, options, [&](const std::vector<TAbZipNewMember>& files, const TAbZipWriterOptions&) {
    std::vector<TAbZipNewMember> added;
    std::vector<bool> replaced(source.Members.size(), false);
    for (const TAbZipNewMember& file : files) {
      // Stays true for a file with no namesake in the archive, so new names are added even with
      // only_newer.
      bool take = true;
      for (size_t i = 0; i < source.Members.size(); ++i) {
        if (source.Members[i].Name != file.StoredName) continue;
        take = !only_newer || AbFileIsNewer(file, source.Members[i]);
        if (take) replaced[i] = true;
      }
      if (take) added.push_back(file);
    }
    // Indices into source.Members in their old order. For members a, b, c and files b, d, replaced
    // is {false, true, false}, kept is {0, 2} and added holds b and d. With only_newer and a b
    // that is not newer, kept is {0, 1, 2} and added holds d alone.
    std::vector<size_t> kept;
    for (size_t i = 0; i < source.Members.size(); ++i)
      if (!replaced[i]) kept.push_back(i);
    Rewrite(archive_path, source, kept, added, options);
  });
}

std::vector<std::string> delete_from_archive(const std::string& archive_path,
                                             const std::function<bool(const std::string& name)>& selected,
                                             const CreateOptions& options) {
  check_create_options(options);
  TAbEditSource source = OpenForEdit(archive_path);
  std::vector<std::string> deleted;
  std::vector<size_t> kept;
  // Each member's name is put to selected once, in archive order, before anything is written; an
  // exception from selected leaves the archive as it was.
  for (size_t i = 0; i < source.Members.size(); ++i) {
    if (selected(source.Members[i].Name))
      deleted.push_back(source.Members[i].Name);
    else
      kept.push_back(i);
  }
  // Nothing selected means no rewrite: the file is not touched.
  if (deleted.empty()) return deleted;
  // No paths are given, so no members are collected; CreateWith serves here for its translation of
  // failures. The names are returned only after the rewrite has succeeded.
  CreateWith(archive_path, {}, options, [&](const std::vector<TAbZipNewMember>&, const TAbZipWriterOptions&) {
    Rewrite(archive_path, source, kept, {}, options);
  });
  return deleted;
}

}  // namespace abzip
