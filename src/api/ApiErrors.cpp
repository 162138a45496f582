// ApiErrors.cpp - sorting the engine's exception families (platform, archive, ZIP, inflate,
// methods) into the codes of abzip::Error; the reason is the engine's own message.
#include "api/ApiErrors.h"

#include <new>

#include "archive/AbExcept.h"
#include "inflate/AbDfBase.h"
#include "methods/AbMethods.h"
#include "platform/AbortProgress.h"
#include "platform/Exceptions.h"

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
  if (IsUnsupported(e)) return ErrorCode::Unsupported;
  if (context.Opening) return ErrorCode::Open;
  if (dynamic_cast<const EAbFileNotFound*>(&e)) return ErrorCode::Open;  // a missing volume
  if (IsFileSystemFailure(e)) return ErrorCode::File;
  if (IsDamage(e)) return ErrorCode::Data;
  return ErrorCode::Other;
}

std::string ReasonOf(const std::exception& e, ErrorCode code, const TApiFailureContext& context) {
  if (code == ErrorCode::Password) {
    if (context.PasswordGivenUp || !context.PasswordKnown) return "needs a password";
    return "wrong password";
  }
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
  return e.what();
}

template <ErrorCode C>
[[noreturn]] void Throw(std::string member, std::string reason) {
  throw abzip::CodedError<C>(std::move(member), std::move(reason));
}

}  // namespace

void ThrowTranslated(const std::exception& e, const TApiFailureContext& context) {
  const ErrorCode code = CodeOf(e, context);
  std::string reason = ReasonOf(e, code, context);
  switch (code) {
    case ErrorCode::Open: Throw<ErrorCode::Open>(context.Member, std::move(reason));
    case ErrorCode::NotFound: Throw<ErrorCode::NotFound>(context.Member, std::move(reason));
    case ErrorCode::Password: Throw<ErrorCode::Password>(context.Member, std::move(reason));
    case ErrorCode::Data: Throw<ErrorCode::Data>(context.Member, std::move(reason));
    case ErrorCode::Unsupported: Throw<ErrorCode::Unsupported>(context.Member, std::move(reason));
    case ErrorCode::Unsafe: Throw<ErrorCode::Unsafe>(context.Member, std::move(reason));
    case ErrorCode::File: Throw<ErrorCode::File>(context.Member, std::move(reason));
    case ErrorCode::Cancelled: Throw<ErrorCode::Cancelled>(context.Member, std::move(reason));
    case ErrorCode::Other: break;
  }
  throw abzip::Error(ErrorCode::Other, context.Member, std::move(reason));
}
