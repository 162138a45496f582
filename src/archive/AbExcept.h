// AbExcept.h - the archive side's error model: the numbered message table, the EAbException
// family with its error codes, the progress-abort exception and the classification of any
// exception into the (error class, code) pair that the item-failure event reports.
//
// Class tree (codes in brackets):
//   Exception (platform)
//   ├── EAbException (0 unless set)
//   │   ├── EAbBadStream [21], EAbDuplicateName [7], EAbFileNotFound [25], EAbNoArchive [27],
//   │   │   EAbUserAbort [9], EAbNoSuchDirectory [19], EAbUnhandledType [35],
//   │   │   EAbSpanningNotSupported [36]
//   │   ├── EAbZipException ── EAbZip..., EAbReadError [29], EAbBBS... [40-43], EAbVMS... [201-205]
//   │   ├── EAbCabException ── EAbNoCabinetDll [50] ... EAbInvalidCabFile [64]
//   │   └── EAbGzipException ── EAbGzipInvalid [400], EAbGzipBadCRC [401], EAbGzipBadFileSize [402]
//   └── EAbAbortProgress (no code; the progress abort, platform/AbortProgress.h, reported as ecOther)
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/AbortProgress.h"  // EAbAbortProgress, part of this family's tree
#include "platform/Exceptions.h"

// One row of the message table.
struct TAbMessageRow {
  int32_t Code;
  const char* Text;
};

inline constexpr int MessageTableRows = 146;
// The numbered English texts of the archive side, in ascending code order.
extern const TAbMessageRow MessageTable[MessageTableRows];

// The text of the row with this code, or an empty text when there is none. Never raises.
std::string MessageForCode(int32_t code);

// Codes of the rows that code looks up by number.
enum : int32_t {
  AbZipVersion = 1,
  AbZipInvalidMethod = 2,
  AbZipNoExtraction = 3,
  AbZipInvalidPassword = 4,
  AbZipNoInsertion = 5,
  AbZipInvalidFactor = 6,
  AbDuplicateName = 7,
  AbUserAbort = 9,
  AbDiskRequest = 11,
  AbLastDiskRequest = 12,
  AbZipBadSpanStream = 13,
  AbDiskNumRequest = 14,
  AbZipSpanOverwrite = 15,
  AbBlankDisk = 17,
  AbNoSuchDirectory = 19,
  AbBadStream = 21,
  AbZipBadCRC = 23,
  AbFileNotFound = 25,
  AbInvalidLFH = 26,
  AbNoArchive = 27,
  AbErrZipInvalid = 28,
  AbReadError = 29,
  AbImageRequest = 34,
  AbUnhandledType = 35,
  AbSpanningNotSupported = 36,
  AbImageNumRequest = 37,
  AbLogCreateError = 38,
  AbBBSReadTooManyBytes = 40,
  AbBBSSeekOutsideBuffer = 41,
  AbBBSInvalidOrigin = 42,
  AbBBSWriteTooManyBytes = 43,
  AbLogVerbAdded = 310,
  AbLogVerbDeleted = 311,
  AbLogVerbExtracted = 312,
  AbLogVerbFreshened = 313,
  AbLogVerbMoved = 314,
  AbLogVerbReplaced = 315,
  AbLogVerbLogging = 316,
  AbUnhandledEntity = 513,
};

// Fixed texts raised as EAbException with code 0.
inline constexpr const char* AbFullPathRequiredText = "Full Path Required";
inline constexpr const char* AbInvalidMediaText = "Invalid Media";
inline constexpr const char* AbCannotOpenSpannedFileText = "Cannot open spanned file: ";
inline constexpr const char* AbPathNotFoundText = "Path not found";

// Root of the archive exceptions: a message and a numeric error code.
class EAbException : public Exception {
public:
  explicit EAbException(std::string message, int32_t errorCode = 0)
      : Exception(std::move(message)), errorCode_(errorCode) {}
  int32_t ErrorCode() const noexcept { return errorCode_; }
  void SetErrorCode(int32_t value) noexcept { errorCode_ = value; }

private:
  int32_t errorCode_;
};

// Declares an exception class whose one constructor takes no argument and uses row `code`.
#define AB_DECLARE_CODED_EXCEPTION(Name, Parent) \
  class Name : public Parent {                   \
  public:                                        \
    Name();                                      \
  }

AB_DECLARE_CODED_EXCEPTION(EAbBadStream, EAbException);
AB_DECLARE_CODED_EXCEPTION(EAbDuplicateName, EAbException);
AB_DECLARE_CODED_EXCEPTION(EAbFileNotFound, EAbException);
AB_DECLARE_CODED_EXCEPTION(EAbNoArchive, EAbException);
AB_DECLARE_CODED_EXCEPTION(EAbUserAbort, EAbException);
AB_DECLARE_CODED_EXCEPTION(EAbNoSuchDirectory, EAbException);
AB_DECLARE_CODED_EXCEPTION(EAbUnhandledType, EAbException);
AB_DECLARE_CODED_EXCEPTION(EAbSpanningNotSupported, EAbException);

// Base of the ZIP, ring-buffer sink and swap-file exceptions.
class EAbZipException : public EAbException {
public:
  using EAbException::EAbException;
};

AB_DECLARE_CODED_EXCEPTION(EAbZipBadSpanStream, EAbZipException);
AB_DECLARE_CODED_EXCEPTION(EAbZipBadCRC, EAbZipException);
AB_DECLARE_CODED_EXCEPTION(EAbZipInvalid, EAbZipException);
AB_DECLARE_CODED_EXCEPTION(EAbZipInvalidFactor, EAbZipException);
AB_DECLARE_CODED_EXCEPTION(EAbZipInvalidLFH, EAbZipException);
AB_DECLARE_CODED_EXCEPTION(EAbZipInvalidMethod, EAbZipException);
AB_DECLARE_CODED_EXCEPTION(EAbZipInvalidPassword, EAbZipException);
AB_DECLARE_CODED_EXCEPTION(EAbZipNoExtraction, EAbZipException);
AB_DECLARE_CODED_EXCEPTION(EAbZipNoInsertion, EAbZipException);
AB_DECLARE_CODED_EXCEPTION(EAbZipSpanOverwrite, EAbZipException);
AB_DECLARE_CODED_EXCEPTION(EAbZipVersion, EAbZipException);
AB_DECLARE_CODED_EXCEPTION(EAbReadError, EAbZipException);
AB_DECLARE_CODED_EXCEPTION(EAbBBSSeekOutsideBuffer, EAbZipException);
AB_DECLARE_CODED_EXCEPTION(EAbBBSInvalidOrigin, EAbZipException);

// Codes of refusals that the numbered table has no row for; each carries its own message.
enum : int32_t {
  AbZipOverlap = 601,       // member data overlapping another member or the central directory
  AbZipOutOfBounds = 602,   // member offset or data beyond the end of the archive
  AbZipSizeExceeded = 603,  // member decoding to more bytes than its declared size
  AbZipSizeShort = 604,     // member data ending before its declared size
  AbZipMemoryLimit = 605,   // member whose decoder needs more memory than allowed
};

// A member refused as damaged or hostile (a possible zip bomb, data outside the archive).
class EAbZipRefused : public EAbZipException {
public:
  EAbZipRefused(int32_t code, std::string message) : EAbZipException(std::move(message), code) {}
};

// A member whose decoder would need more memory (dictionary, model, window) than one decoder is
// allowed; the data may be sound. The message says how much it needs and what the limit is.
class EAbZipMemoryLimit : public EAbZipException {
public:
  explicit EAbZipMemoryLimit(std::string message) : EAbZipException(std::move(message), AbZipMemoryLimit) {}
};

// The coded exception with a detail appended to its table text ("text: detail").
template <typename E>
E AbWithDetail(const std::string& detail) {
  E e;
  e.SetMessage(e.Message() + ": " + detail);
  return e;
}

class EAbBBSReadTooManyBytes : public EAbZipException {
public:
  explicit EAbBBSReadTooManyBytes(int32_t count);
};
class EAbBBSWriteTooManyBytes : public EAbZipException {
public:
  explicit EAbBBSWriteTooManyBytes(int32_t count);
};
class EAbVMSInvalidOrigin : public EAbZipException {
public:
  explicit EAbVMSInvalidOrigin(int32_t value);
};
class EAbVMSErrorOpenSwap : public EAbZipException {
public:
  explicit EAbVMSErrorOpenSwap(const std::string& swapName);
};
class EAbVMSSeekFail : public EAbZipException {
public:
  explicit EAbVMSSeekFail(const std::string& swapName);
};
class EAbVMSReadFail : public EAbZipException {
public:
  EAbVMSReadFail(int32_t count, const std::string& swapName);
};
class EAbVMSWriteFail : public EAbZipException {
public:
  EAbVMSWriteFail(int32_t count, const std::string& swapName);
};

// Base of the cabinet exceptions.
class EAbCabException : public EAbException {
public:
  using EAbException::EAbException;
};

AB_DECLARE_CODED_EXCEPTION(EAbNoCabinetDll, EAbCabException);
AB_DECLARE_CODED_EXCEPTION(EAbFCIFileOpenError, EAbCabException);
AB_DECLARE_CODED_EXCEPTION(EAbFCIFileReadError, EAbCabException);
AB_DECLARE_CODED_EXCEPTION(EAbFCIFileWriteError, EAbCabException);
AB_DECLARE_CODED_EXCEPTION(EAbFCIFileCloseError, EAbCabException);
AB_DECLARE_CODED_EXCEPTION(EAbFCIFileSeekError, EAbCabException);
AB_DECLARE_CODED_EXCEPTION(EAbFCIFileDeleteError, EAbCabException);
AB_DECLARE_CODED_EXCEPTION(EAbFCIAddFileError, EAbCabException);
AB_DECLARE_CODED_EXCEPTION(EAbFCICreateError, EAbCabException);
AB_DECLARE_CODED_EXCEPTION(EAbFDICopyError, EAbCabException);
AB_DECLARE_CODED_EXCEPTION(EAbFDICreateError, EAbCabException);
AB_DECLARE_CODED_EXCEPTION(EAbInvalidCabFile, EAbCabException);

// Base of the GZIP exceptions.
class EAbGzipException : public EAbException {
public:
  using EAbException::EAbException;
};

AB_DECLARE_CODED_EXCEPTION(EAbGzipInvalid, EAbGzipException);
AB_DECLARE_CODED_EXCEPTION(EAbGzipBadCRC, EAbGzipException);
AB_DECLARE_CODED_EXCEPTION(EAbGzipBadFileSize, EAbGzipException);

#undef AB_DECLARE_CODED_EXCEPTION

// How a failure of one member is reported (ordinal values 0-6).
enum TAbErrorClass : uint8_t {
  ecRivudiro,
  ecInOutError,
  ecFilerError,
  ecFileCreateError,
  ecFileOpenError,
  ecCabError,
  ecOther,
};

struct TAbClassifiedError {
  TAbErrorClass ErrorClass;
  int32_t ErrorCode;
};

// Maps any exception onto its error class and code. Never raises.
TAbClassifiedError ClassifyException(const std::exception& e) noexcept;
