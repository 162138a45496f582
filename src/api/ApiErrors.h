// ApiErrors.h - the one place where the engine's exceptions become the abzip::Error family.
#pragma once

#include <exception>
#include <string>

#include "abzip/error.h"

// What the translation needs to know beyond the exception itself.
struct TApiFailureContext {
  std::string Member;            // UTF-8 name, empty for the archive
  bool Opening = false;          // the archive was being opened
  bool PasswordGivenUp = false;  // the password callback answered with nothing
  bool PasswordKnown = false;    // a password had been set or answered
};

// Throws the abzip::Error of the class that stands for e, an exception of the engine (callers let
// an abzip::Error, which a caller's own sink or callback may raise, pass unchanged).
[[noreturn]] void ThrowTranslated(const std::exception& e, const TApiFailureContext& context);
