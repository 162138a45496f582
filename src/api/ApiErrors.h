// ApiErrors.h - the one place where the engine's exceptions become the abzip::Error family, with
// the words that say what happened.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "abzip/error.h"

class TAbZipItem;

// What the translation needs to know beyond the exception itself.
struct TApiFailureContext {
  std::string Archive;           // as the caller named it; empty for a stream
  std::string Member;            // UTF-8 name, empty for the archive (or the run) as a whole
  bool Opening = false;          // the archive was being opened
  bool Writing = false;          // an archive was being written: the writer's own messages say it
  bool FileMissing = false;      // opening: no file has that name
  bool IsFolder = false;         // opening: the name is a folder's
  bool StartsLikeZip = false;    // opening: the file begins with a local header (a cut download)
  bool PasswordGivenUp = false;  // the password callback answered with nothing
  bool PasswordKnown = false;    // a password had been set or answered
  bool Encrypted = false;        // the member is encrypted: damaged data may be a wrong password
  uint16_t Method = 0;           // the member's compression method
  uint16_t NeededVersion = 0;    // the member's "version needed to extract"
  bool FileKept = false;         // a CRC-32 mismatch found after the file was written, and it stays
};

// Throws the abzip::Error of the class that stands for e, an exception of the engine (callers let
// an abzip::Error, which a caller's own sink or callback may raise, pass unchanged).
[[noreturn]] void ThrowTranslated(const std::exception& e, const TApiFailureContext& context);

// The context of a failure of the member item, named member.
TApiFailureContext MemberFailureContext(TAbZipItem& item, std::string member);
