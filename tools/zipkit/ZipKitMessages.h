// ZipKitMessages.h - the zipkit command's words: what happened to a member and why an archive
// cannot be opened, member names made safe to print, ZIP method names.
//
// A line names the member and says in words what went wrong; the component's own error class,
// code and text follow only when asked for (-v). Texts that are the system's own and say more
// than words of ours could (the name of a missing volume, say) are shown as they are.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "archive/AbExcept.h"

// Every text that may quote an archive (names, link targets, comments, the system's texts about
// a member) goes through this before it is shown.
// A member name as it may go to a terminal: control characters are shown as unzip shows them,
// "^[" for escape, "^M" for carriage return, "^J" for line feed, "^?" for delete; the C1 controls
// (U+0080 to U+009F, which some terminals obey) as "\u009b".
std::string EscapedName(const std::string& name);

// The usual name of a ZIP compression method ("Deflate", "BZip2", ...); its number when unknown.
std::string MethodName(uint16_t method);

// The internal name of an error class ("ecRivudiro", ...), for -v.
const char* ErrorClassName(TAbErrorClass errorClass);

// What the tool knows of one member's failure.
struct TMemberFailure {
  TAbErrorClass ErrorClass = ecOther;
  int32_t ErrorCode = 0;
  std::string SystemText;  // the exception's message; the message table's text when there was none
  enum TKind { fkOther, fkDamagedData, fkCreate, fkWrite, fkOutOfMemory } Kind = fkOther;
  std::string Path;    // the file or folder that could not be made (fkCreate), when known
  std::string Reason;  // the operating system's reason (fkCreate, fkWrite), when known
  uint16_t Method = 0;
  uint16_t NeededVersion = 0;
  bool PasswordGiven = false;  // a password was tried for this member
  bool CanPrompt = false;      // passwords are asked for on a terminal
  bool FileKept = false;       // the data was written out before the CRC-32 mismatch was found
  bool Encrypted = false;      // damaged data may then be a wrong password that passed the check byte
};

// Fills in the kind, path, reason and system text that the exception tells.
void DescribeException(const std::exception& e, TMemberFailure& failure);

// What happened, in words ("wrong password", "damaged data (CRC-32 mismatch)", ...); verbose
// adds the error class, the code and the system's text in brackets.
std::string FailureText(const TMemberFailure& failure, bool verbose);

// Why the archive cannot be opened, in words; fileExists tells a missing file from a damaged one.
std::string OpenFailureText(const std::exception& e, bool fileExists, bool verbose);
