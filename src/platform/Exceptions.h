// Exceptions.h - the platform's exception kinds that every subsystem raises or classifies.
//
// The archive side classifies failures by these kinds (input/output error with an OS error
// number, stream read/write errors, file open and create errors), so each kind is its own class.
// The hierarchy mirrors the runtime the launcher was written for:
//   Exception
//   ├── EInOutError        (OS error number in ErrorCode)
//   ├── EStreamError
//   │   ├── EFilerError ── EReadError, EWriteError
//   │   ├── EFCreateError
//   │   ├── EFOpenError
//   │   └── ESourceError
//   ├── EListError, EInvalidCast, EAssertionFailed, EOSError
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }

private:
  std::string message_;
};

// An input/output failure of the operating system; ErrorCode is the OS error number.
class EInOutError : public Exception {
public:
  EInOutError(std::string message, int errorCode) : Exception(std::move(message)), errorCode_(errorCode) {}
  int ErrorCode() const noexcept { return errorCode_; }

private:
  int errorCode_;
};

class EStreamError : public Exception {
public:
  using Exception::Exception;
};
class EFilerError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
// A stream delivered fewer bytes than required.
class EReadError : public EFilerError {
public:
  using EFilerError::EFilerError;
};
// A stream accepted fewer bytes than required.
class EWriteError : public EFilerError {
public:
  using EFilerError::EFilerError;
};
class EFCreateError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
// The archive's source failed as a whole: a server refused a request or answered wrongly, the
// connection could not be had again within the retries, or the archive changed while it was read.
// Every other member would meet it too, so a run stops with it (as with a full disk).
class ESourceError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EListError : public Exception {
public:
  using Exception::Exception;
};
class EInvalidCast : public Exception {
public:
  using Exception::Exception;
};
class EAssertionFailed : public Exception {
public:
  using Exception::Exception;
};
// Any other failure of an operating-system call, with its error number.
class EOSError : public Exception {
public:
  EOSError(std::string message, int errorCode) : Exception(std::move(message)), errorCode_(errorCode) {}
  int ErrorCode() const noexcept { return errorCode_; }

private:
  int errorCode_;
};

// Texts of the stream errors, shared by every stream kind.
inline constexpr const char* kSReadError = "Stream read error";
inline constexpr const char* kSWriteError = "Stream write error";

// Raises EAssertionFailed with the given text when the condition does not hold.
inline void AbAssert(bool condition, const char* text) {
  if (!condition) throw EAssertionFailed(text);
}
