// ZipKitCreate.cpp - zipkit create, add and delete. create: a new archive from files and folders through the public
// library (abzip::create_archive), with exclude masks, junked paths, a compression method and
// level, encryption with a password (given, or asked on the terminal), worker threads and the
// progress bar; a failure names the file concerned and leaves no archive behind. A pipe, device or
// socket or a name holding a backslash met in a folder is left out with a line naming it, and the
// run then ends with code 1; options the library refuses (a comment readers would mistake for a
// record, a level the method lacks, a method or cipher the build lacks) are command-line errors.
// SOURCE_DATE_EPOCH in the environment clamps member times (reproducible archives). The archive
// "-" is standard output: the archive alone goes there, messages and the listing to err.
// add and delete change an archive through the library's edit calls (members kept are copied
// raw); an archive refused as unsafe to change, or that cannot be opened, ends with code 2.
#include "ZipKitTool.h"

#if ABZIP_HAS_WRITER

#include <abzip/abzip.h>
#include <abzip/writer.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "ZipKitMessages.h"
#include "ZipKitProgress.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Terminal.h"

namespace {

bool ExcludedBy(const std::vector<std::string>& masks, const std::string& stored, bool ignoreCase = false) {
  return std::any_of(masks.begin(), masks.end(), [&](const std::string& mask) {
    return abzip::matches_mask(stored, mask, {.ignore_case = ignoreCase});
  });
}

// A command-line mistake in the create options: one line, exit code 2.
struct TCreateUsageError {
  std::string Message;
};

abzip::Encryption EncryptionNamed(const std::string& name) {
  if (name == "aes128") return abzip::Encryption::Aes128;
  if (name == "aes192") return abzip::Encryption::Aes192;
  if (name == "aes256") return abzip::Encryption::Aes256;
  if (name == "zipcrypto") return abzip::Encryption::Traditional;
  throw TCreateUsageError{"--encryption " + name + ": not aes128, aes192, aes256 or zipcrypto"};
}

// The password: -p's, else asked twice without echo on a terminal (-e, or -p with nothing).
std::string PasswordOf(const TZipKitCommand& command, std::FILE* err) {
  if (!command.Password.empty() || !command.AskPassword) return command.Password;
  if (!InputIsTerminal()) throw TCreateUsageError{"-e needs a terminal to ask the password on: give it with -p"};
  std::string first, second;
  std::fflush(err);
  if (!ReadSecretLine("zipkit: password: ", first) || first.empty()) throw TCreateUsageError{"no password given"};
  if (!ReadSecretLine("zipkit: the password again: ", second) || second != first)
    throw TCreateUsageError{"the two passwords differ"};
  return first;
}

// SOURCE_DATE_EPOCH, when set: the latest member time, for reproducible archives.
std::optional<std::int64_t> SourceDateEpoch() {
  const std::string value = GetEnvironmentVariable("SOURCE_DATE_EPOCH");
  if (value.empty()) return std::nullopt;
  if (value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
    throw TCreateUsageError{"SOURCE_DATE_EPOCH=" + value + ": not a number of seconds since 1970"};
  return std::stoll(value);
}

abzip::CreateOptions OptionsOf(const TZipKitCommand& command, std::FILE* err) {
  abzip::CreateOptions options;
  if (!abzip::method_by_name(command.Method, options.method))
    throw TCreateUsageError{"-Z " + command.Method + ": not store, deflate, bzip2, lzma, xz or zstd"};
  options.level = command.Level;
  options.threads = command.Threads;
  options.comment = command.Comment;
  options.store_paths = !command.JunkPaths;
  options.time_limit = SourceDateEpoch();
  if (!command.Excludes.empty())
    options.exclude = [&command](const std::string& stored) { return ExcludedBy(command.Excludes, stored); };
  if (!command.Encryption.empty() || command.AskPassword || !command.Password.empty()) {
    options.encryption = EncryptionNamed(command.Encryption.empty() ? "aes256" : command.Encryption);
    options.password = PasswordOf(command, err);
    if (options.password.empty()) throw TCreateUsageError{"--encryption needs a password: give it with -p or -e"};
  }
  abzip::check_create_options(options);
  return options;
}

}  // namespace

namespace {

// The kind of run, for its messages: what a failure leaves ("not written", "not changed").
struct TWriteRun {
  const char* Failed;
  // Writes (or changes) the archive with the options; returns the exit code.
  std::function<int(abzip::CreateOptions& options)> Body;
};

int RunWrite(const TZipKitCommand& command, std::FILE* out, std::FILE* err, const TWriteRun& run) {
  const std::string archive = EscapedName(command.Archive);
  abzip::CreateOptions options;
  try {
    options = OptionsOf(command, err);
  } catch (const TCreateUsageError& e) {
    std::fprintf(err, "zipkit: %s: %s: %s\n", archive.c_str(), run.Failed, e.Message.c_str());
    return kExitCannotOpen;
  } catch (const abzip::Error& e) {
    std::fprintf(err, "zipkit: %s: %s: %s\n", archive.c_str(), run.Failed, EscapedName(e.what()).c_str());
    return kExitCannotOpen;
  }
  if (options.encryption == abzip::Encryption::Traditional && !options.password.empty())
    std::fprintf(err, "zipkit: warning: ZipCrypto is weak (its keys can be recovered from a few known bytes); "
                      "prefer AES\n");
  TProgressBar bar(err, IsTerminal(err));
  CatchInterrupts();
  bool skipped = false;
  std::vector<std::string> added;
  options.skipped = [err, &skipped](const std::string& path, const std::string& reason) {
    std::fprintf(err, "zipkit: %s: %s: not added\n", EscapedName(path).c_str(), reason.c_str());
    skipped = true;
  };
  if (command.Verbose) options.added = [&added](const std::string& name) { added.push_back(name); };
  options.progress = [&bar](const abzip::CreateProgress& p) {
    bar.Show(static_cast<uint8_t>(p.total == 0 ? 100 : std::min<uint64_t>(p.done * 100 / p.total, 100)), EscapedName(p.name));
    return !Interrupted();
  };
  // "-" (create only) writes the archive to standard output, which then carries nothing else.
  std::FILE* listing = command.Archive == "-" ? err : out;
  try {
    const int code = run.Body(options);
    bar.End();
    for (const std::string& name : added) std::fprintf(listing, "added %s\n", EscapedName(name).c_str());
    return skipped && code == kExitOk ? kExitMemberFailed : code;
  } catch (const abzip::Error& e) {
    bar.End();
    const bool stopped = e.code() == abzip::ErrorCode::Cancelled;
    std::fprintf(err, "zipkit: %s: %s: %s\n", archive.c_str(), run.Failed, stopped ? "interrupted" : EscapedName(e.what()).c_str());
    // An archive that cannot be opened or changed safely is refused before anything is written.
    const bool refused = e.code() == abzip::ErrorCode::Open || e.code() == abzip::ErrorCode::Unsupported;
    return refused ? kExitCannotOpen : kExitMemberFailed;
  }
}

}  // namespace

int RunZipKitCreate(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
  // An archive there is refused unless -o says to replace it.
  if (command.Archive != "-" && EntryExists(command.Archive)) {
    const std::string archive = EscapedName(command.Archive);
    if (DirectoryExists(command.Archive)) {
      std::fprintf(err, "zipkit: %s: not written: it is a folder\n", archive.c_str());
      return kExitCannotOpen;
    }
    if (!command.Overwrite) {
      std::fprintf(err, "zipkit: %s: not written: it exists (-o replaces it; zipkit add adds to it)\n", archive.c_str());
      return kExitCannotOpen;
    }
  }
  return RunWrite(command, out, err, {"not written", [&](abzip::CreateOptions& options) {
                    if (command.Archive != "-") {
                      abzip::create_archive(command.Archive, command.Paths, options);
                      return kExitOk;
                    }
                    // Raw bytes to the output's handle (no text-mode line ends on Windows).
                    std::fflush(out);
                    const std::unique_ptr<TStream> output = OpenStandardOutput();
                    abzip::create_archive_to(
                        [&output](const std::uint8_t* data, std::size_t size) {
                          for (std::size_t done = 0; done < size;) {
                            const auto piece = static_cast<int32_t>(std::min<std::size_t>(size - done, 1u << 30));
                            if (output->Write(data + done, piece) != piece)
                              throw abzip::FileError("", "standard output: " + SysErrorMessage(LastOSError()));
                            done += static_cast<std::size_t>(piece);
                          }
                        },
                        command.Paths, options);
                    return kExitOk;
                  }});
}

int RunZipKitAdd(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
  return RunWrite(command, out, err, {"not changed", [&](abzip::CreateOptions& options) {
                    abzip::add_to_archive(command.Archive, command.Paths, options, command.OnlyNewer);
                    return kExitOk;
                  }});
}

int RunZipKitDelete(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
  return RunWrite(command, out, err, {"not changed", [&](abzip::CreateOptions& options) {
                    std::vector<bool> matched(command.Masks.size(), false);
                    const std::vector<std::string> deleted = abzip::delete_from_archive(
                        command.Archive,
                        [&](const std::string& name) {
                          bool any = false;
                          for (size_t i = 0; i < command.Masks.size(); ++i)
                            if (ExcludedBy({command.Masks[i]}, name, command.IgnoreCase)) any = matched[i] = true;
                          return any;
                        },
                        options);
                    if (command.Verbose)
                      for (const std::string& name : deleted) std::fprintf(out, "deleted %s\n", EscapedName(name).c_str());
                    std::fflush(out);
                    int code = kExitOk;
                    for (size_t i = 0; i < command.Masks.size(); ++i)
                      if (!matched[i]) {
                        std::fprintf(err, "zipkit: %s: no member matches\n", EscapedName(command.Masks[i]).c_str());
                        code = kExitMemberFailed;
                      }
                    return code;
                  }});
}

#endif
