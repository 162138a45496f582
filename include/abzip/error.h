// abzip/error.h - the exceptions of the abzip library: one base class, abzip::Error, carrying
// what failed (a code), the member it failed on (empty for the archive as a whole) and the reason
// in words; one derived class per code, so callers catch as finely as they need.
#pragma once

#include <stdexcept>
#include <string>

namespace abzip {

enum class ErrorCode {
  Open,         // the archive cannot be opened or is not a ZIP archive
  NotFound,     // no entry of that name
  Password,     // no password given, or a wrong one
  Data,         // damaged data: bad CRC-32, damaged compressed data, inconsistent headers
  Unsupported,  // a compression method or feature this build cannot decode, or more memory than set_memory_limit allows
  Unsafe,       // a member overlapping others or lying outside the archive (a possible zip bomb)
  File,         // a file or folder cannot be created or written (including refused link paths)
  Cancelled,    // the progress callback asked to stop
  Source,       // an archive read through a range source (a URL) could not be read on: the server
                // refused or failed, the connection was lost within the retries, the archive
                // changed while it was read (abzip/source.h)
  Other,
};

class Error : public std::runtime_error {
public:
  Error(ErrorCode code, std::string member, std::string reason, std::string detail = {}, std::string archive = {});
  ErrorCode code() const noexcept { return code_; }
  // The member's name (UTF-8) as listed, or empty when the failure is not about one member.
  const std::string& member() const noexcept { return member_; }
  // What happened, in words ("wrong password", "damaged data (CRC-32 mismatch)", "not a ZIP
  // archive", "cannot create \"PATH\": No space left on device"); what() is "MEMBER: REASON" (or
  // the reason alone).
  const std::string& reason() const noexcept { return reason_; }
  // The reader's own account, for diagnostics: the failure's class, code and message as the
  // engine raised it ("ecRivudiro, code 23: Failed CRC Check"); empty for the library's own errors.
  const std::string& detail() const noexcept { return detail_; }
  // The archive the failure is about: the path it was opened by ("(memory)" for one in memory);
  // empty for a stream, and where the error is the caller's (an index or a name not there).
  const std::string& archive() const noexcept { return archive_; }

private:
  ErrorCode code_;
  std::string member_;
  std::string reason_;
  std::string detail_;
  std::string archive_;
};

// One class per code; each is an Error with that code.
template <ErrorCode C>
class CodedError : public Error {
public:
  CodedError(std::string member, std::string reason, std::string detail = {}, std::string archive = {})
      : Error(C, std::move(member), std::move(reason), std::move(detail), std::move(archive)) {}
};

using OpenError = CodedError<ErrorCode::Open>;
using NotFoundError = CodedError<ErrorCode::NotFound>;
using PasswordError = CodedError<ErrorCode::Password>;
using DataError = CodedError<ErrorCode::Data>;
using UnsupportedError = CodedError<ErrorCode::Unsupported>;
using UnsafeEntryError = CodedError<ErrorCode::Unsafe>;
using FileError = CodedError<ErrorCode::File>;
using CancelledError = CodedError<ErrorCode::Cancelled>;
using SourceError = CodedError<ErrorCode::Source>;

}  // namespace abzip
