// ApiErrors.cpp - the one translation of the engine's exceptions (platform, archive, ZIP, inflate,
// methods): into the codes of abzip::Error, into words that say what happened ("wrong password",
// "damaged data (CRC-32 mismatch)", "not a ZIP archive"), and into the engine's own account (its
// error class, code and message) for diagnostics.
#include "api/ApiErrors.h"

#include <cctype>
#include <new>

#include "archive/AbExcept.h"
#include "inflate/AbDfBase.h"
#include "methods/AbMethods.h"
#include "methods/AbWinZipAes.h"
#include "platform/AbortProgress.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "zip/AbZipItem.h"

namespace {

using abzip::ErrorCode;

bool IsCancel(const std::exception& e) {
  return dynamic_cast<const EAbUserAbort*>(&e) || dynamic_cast<const EAbAbortProgress*>(&e);
}

bool IsFileSystemFailure(const std::exception& e) {
  return dynamic_cast<const EFCreateError*>(&e) || dynamic_cast<const EFOpenError*>(&e) ||
         dynamic_cast<const EWriteError*>(&e) || dynamic_cast<const EInOutError*>(&e) ||
         dynamic_cast<const EAbNoSuchDirectory*>(&e);
}

bool IsUnsupported(const std::exception& e) {
  return dynamic_cast<const EAbZipInvalidMethod*>(&e) || dynamic_cast<const EAbZipMemoryLimit*>(&e) || dynamic_cast<const EAbZipVersion*>(&e) ||
         dynamic_cast<const EAbSpanningNotSupported*>(&e) || dynamic_cast<const EAbUnhandledType*>(&e);
}

bool IsDamage(const std::exception& e) {
  return dynamic_cast<const EAbException*>(&e) || dynamic_cast<const EAbInflateError*>(&e) ||
         dynamic_cast<const EAbPartSizedInflate*>(&e) || dynamic_cast<const EAbInternalInflateError*>(&e) ||
         dynamic_cast<const EReadError*>(&e);
}

ErrorCode CodeOf(const std::exception& e, const TApiFailureContext& context) {
  if (IsCancel(e)) return context.PasswordGivenUp ? ErrorCode::Password : ErrorCode::Cancelled;
  if (dynamic_cast<const EAbZipInvalidPassword*>(&e)) return ErrorCode::Password;
  if (const auto* refused = dynamic_cast<const EAbZipRefused*>(&e))
    return refused->ErrorCode() == AbZipOverlap || refused->ErrorCode() == AbZipOutOfBounds ? ErrorCode::Unsafe
                                                                                              : ErrorCode::Data;
  // The archive's source failed (a server, the connection, the archive changed while read).
  if (dynamic_cast<const ESourceError*>(&e)) return context.Opening ? ErrorCode::Open : ErrorCode::Source;
  if (context.Opening && dynamic_cast<const EAbUnhandledType*>(&e)) return ErrorCode::Open;  // not a ZIP archive
  if (IsUnsupported(e)) return ErrorCode::Unsupported;
  if (context.Opening) return ErrorCode::Open;
  if (dynamic_cast<const EAbFileNotFound*>(&e)) return ErrorCode::Open;  // a missing volume
  if (IsFileSystemFailure(e)) return ErrorCode::File;
  if (IsDamage(e)) return ErrorCode::Data;
  return ErrorCode::Other;
}

// The platform's create and open errors read 'Cannot create file "PATH". REASON'; the folder
// errors use the same shape. Splits such a text; false when it has another shape.
bool SplitPathAndReason(const std::string& text, std::string& path, std::string& reason) {
  const size_t open = text.find('"');
  const size_t close = text.rfind("\". ");
  if (open == std::string::npos || close == std::string::npos || close <= open) return false;
  path = text.substr(open + 1, close - open - 1);
  reason = text.substr(close + 3);
  return true;
}

// "BZip2 (method 12)", or "method N" when the method has no name.
std::string MethodText(uint16_t method) {
  if (!AbFindMethod(method)) return "method " + std::to_string(method);
  return AbMethodName(method) + " (method " + std::to_string(method) + ")";
}

std::string VersionText(uint16_t needed) {
  const unsigned version = needed & 0xFF;
  return Format("needs a newer ZIP reader (version %d.%d) to extract it", {int64_t{version / 10}, int64_t{version % 10}});
}

// The words for the engine's coded exceptions about a member.
std::string CodedText(const std::exception& e, int32_t code, const TApiFailureContext& context) {
  switch (code) {
    case AbZipVersion: return VersionText(context.NeededVersion);
    case AbZipInvalidMethod: return "unsupported compression method " + MethodText(context.Method);
    case AbUserAbort: return "cancelled";
    case AbZipBadCRC:
      // AE-2 members have no CRC-32: their authentication code failed.
      if (dynamic_cast<const EAbAesAuthenticationFailed*>(&e)) return "damaged data (authentication code mismatch)";
      return context.FileKept ? "damaged data (CRC-32 mismatch); the file was kept" : "damaged data (CRC-32 mismatch)";
    case AbZipInvalidFactor:
    case AbReadError: return "damaged data (the compressed data is invalid)";
    case AbInvalidLFH: return "damaged: its local header does not match the central directory";
    case AbErrZipInvalid: return "damaged: no local header where the central directory says the member starts";
    case AbFileNotFound: return "a volume of the split set is missing";
    case AbNoSuchDirectory: return "its folder does not exist";
    case AbZipMemoryLimit: return "needs more memory than allowed (" + std::string(e.what()) + ")";
    default: return e.what();
  }
}

// The words for a member's failure that is not about a password.
std::string MemberText(const std::exception& e, const TApiFailureContext& context) {
  const TAbClassifiedError c = ClassifyException(e);
  const std::string text = e.what();
  std::string path, reason;
  if (dynamic_cast<const EAbInflateError*>(&e) || dynamic_cast<const EAbInternalInflateError*>(&e))
    return "damaged data (the compressed data is invalid)";
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "not enough memory";
  if (dynamic_cast<const EWriteError*>(&e)) {
    // Without a member, the run as a whole could not go on.
    if (context.Member.empty()) return "cannot write the output (is the disk full?)";
    return "cannot write the file (is the disk full?)";
  }
  if (dynamic_cast<const EFCreateError*>(&e)) {
    if (!SplitPathAndReason(text, path, reason)) return "cannot create the file: " + text;
    return "cannot create \"" + path + "\": " + reason;
  }
  if (dynamic_cast<const EInOutError*>(&e) && SplitPathAndReason(text, path, reason))
    return "cannot create \"" + path + "\": " + reason;  // a folder on the way
  switch (c.ErrorClass) {
    case ecRivudiro: return CodedText(e, c.ErrorCode, context);
    case ecInOutError: return "cannot create its folder: " + text;
    case ecFilerError: return "damaged data (the archive ends inside this member)";
    case ecFileOpenError: return "cannot open: " + text;
    default: return text.empty() ? "failed" : text;
  }
}

// Why the archive cannot be opened, in words.
std::string OpenText(const std::exception& e, const TApiFailureContext& context) {
  const TAbClassifiedError c = ClassifyException(e);
  std::string path, reason;
  if (c.ErrorClass == ecRivudiro) {
    switch (c.ErrorCode) {
      case AbFileNotFound:
        if (context.IsFolder) return "is a folder";
        return context.FileMissing ? "no such file"
                                   : "ends early (truncated?), or a volume of a split set is missing: no end of central "
                                     "directory record";
      case AbUnhandledType:
        return context.StartsLikeZip ? "ends early (truncated?): it starts as a ZIP archive but has no end of central directory record"
                                     : "not a ZIP archive";
      case AbErrZipInvalid: return "damaged: its central directory is unreadable";
      case AbReadError: return "damaged: the archive cannot be read";
      case AbUserAbort: return "cancelled";
      default: return e.what();  // the system's own text, such as the name of a missing volume
    }
  }
  if (c.ErrorClass == ecFilerError) return "damaged or truncated: its central directory runs past the end of the file";
  if ((c.ErrorClass == ecFileOpenError || c.ErrorClass == ecFileCreateError) && SplitPathAndReason(e.what(), path, reason))
    return reason;
  return e.what();
}

// The writer builds an archive under its name and ".abz" with 16 hexadecimal digits, renamed once
// complete: the name a failure speaks of is the archive's.
std::string WithoutTemporaryNames(std::string text) {
  for (size_t at = text.find(".abz"); at != std::string::npos; at = text.find(".abz", at + 1)) {
    size_t digits = 0;
    while (digits < 16 && at + 4 + digits < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 4 + digits])))
      ++digits;
    if (digits == 16) text.erase(at, 4 + digits);
  }
  return text;
}

// Why writing an archive failed, in words.
std::string WritingText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "not enough memory";
  std::string path, reason;
  if (dynamic_cast<const EFCreateError*>(&e) && SplitPathAndReason(e.what(), path, reason))
    return "cannot create \"" + WithoutTemporaryNames(path) + "\": " + reason;
  return WithoutTemporaryNames(e.what());
}

std::string ReasonOf(const std::exception& e, ErrorCode code, const TApiFailureContext& context) {
  if (code == ErrorCode::Password) {
    if (context.PasswordGivenUp || !context.PasswordKnown) return "needs a password";
    return "wrong password";
  }
  if (code == ErrorCode::Cancelled) return "cancelled";
  if (context.Opening) return OpenText(e, context);
  if (context.Writing) return WritingText(e);
  std::string text = MemberText(e, context);
  // Traditional encryption checks one byte of the password: one wrong password in 256 passes.
  const std::string damaged = "damaged data";
  if (context.Encrypted && text.rfind(damaged, 0) == 0) text.insert(damaged.size(), " or a wrong password");
  return text;
}

const char* ErrorClassName(TAbErrorClass errorClass) {
  static const char* names[] = {"ecRivudiro",      "ecInOutError", "ecFilerError", "ecFileCreateError",
                                "ecFileOpenError", "ecCabError",   "ecOther"};
  return errorClass <= ecOther ? names[errorClass] : "ecOther";
}

bool IsNamePart(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The length of a "TClass.Method" name at text[at], or 0.
size_t MethodNameAt(const std::string& text, size_t at) {
  if (at >= text.size() || text[at] != 'T' || (at > 0 && IsNamePart(text[at - 1]))) return 0;
  size_t end = at + 1;
  while (end < text.size() && IsNamePart(text[end])) ++end;
  if (end == at + 1 || end >= text.size() || text[end] != '.' || end + 1 >= text.size() || !IsNamePart(text[end + 1]))
    return 0;
  for (++end; end < text.size() && IsNamePart(text[end]);) ++end;
  return end - at;
}

// The engine's text without the names of its inner methods ("... [TAbDfInBitStream.DiscardBits]",
// "TAbDfInBitStream.ReadBuffer: ..."), which tell a user nothing.
std::string WithoutMethodNames(std::string text) {
  for (size_t at = 0; at < text.size(); ++at) {
    const size_t length = MethodNameAt(text, at);
    if (length == 0) continue;
    size_t from = at, to = at + length;
    if (from > 0 && text[from - 1] == '[' && to < text.size() && text[to] == ']') {
      --from, ++to;
      while (from > 0 && text[from - 1] == ' ') --from;
    } else if (to < text.size() && (text[to] == ':' || text[to] == '.')) {
      ++to;
      while (to < text.size() && text[to] == ' ') ++to;
    } else {
      continue;
    }
    text.erase(from, to - from);
    at = from == 0 ? 0 : from - 1;
  }
  return text;
}

// "ecRivudiro, code 23: Failed CRC Check": the engine's class and code of the failure and its text.
std::string DetailOf(const std::exception& e) {
  const TAbClassifiedError c = ClassifyException(e);
  const std::string text = WithoutMethodNames(*e.what() ? std::string(e.what()) : MessageForCode(c.ErrorCode));
  return Format("%s, code %d: %s", {std::string(ErrorClassName(c.ErrorClass)), int64_t{c.ErrorCode}, text});
}

template <ErrorCode C>
[[noreturn]] void Throw(const TApiFailureContext& context, std::string reason, std::string detail) {
  throw abzip::CodedError<C>(context.Member, std::move(reason), std::move(detail), context.Archive);
}

}  // namespace

void ThrowTranslated(const std::exception& e, const TApiFailureContext& context) {
  const ErrorCode code = CodeOf(e, context);
  std::string reason = ReasonOf(e, code, context);
  std::string detail = context.Writing ? WithoutTemporaryNames(DetailOf(e)) : DetailOf(e);
  switch (code) {
    case ErrorCode::Open: Throw<ErrorCode::Open>(context, std::move(reason), std::move(detail));
    case ErrorCode::NotFound: Throw<ErrorCode::NotFound>(context, std::move(reason), std::move(detail));
    case ErrorCode::Password: Throw<ErrorCode::Password>(context, std::move(reason), std::move(detail));
    case ErrorCode::Data: Throw<ErrorCode::Data>(context, std::move(reason), std::move(detail));
    case ErrorCode::Unsupported: Throw<ErrorCode::Unsupported>(context, std::move(reason), std::move(detail));
    case ErrorCode::Unsafe: Throw<ErrorCode::Unsafe>(context, std::move(reason), std::move(detail));
    case ErrorCode::File: Throw<ErrorCode::File>(context, std::move(reason), std::move(detail));
    case ErrorCode::Cancelled: Throw<ErrorCode::Cancelled>(context, std::move(reason), std::move(detail));
    case ErrorCode::Source: Throw<ErrorCode::Source>(context, std::move(reason), std::move(detail));
    case ErrorCode::Other: break;
  }
  throw abzip::Error(ErrorCode::Other, context.Member, std::move(reason), std::move(detail), context.Archive);
}

TApiFailureContext MemberFailureContext(TAbZipItem& item, std::string member) {
  TApiFailureContext context;
  context.Member = std::move(member);
  context.Encrypted = item.GetEncrypted();
  context.Method = item.CompressionMethod();
  context.NeededVersion = item.VersionNeededToExtract();
  return context;
}
