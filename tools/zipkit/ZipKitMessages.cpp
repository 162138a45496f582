// ZipKitMessages.cpp - the zipkit command's words for failures, escaped names and method names.
#include "ZipKitMessages.h"

#include <cstdio>
#include <new>

#include "inflate/AbDfBase.h"
#include "methods/AbWinZipAes.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace {

// The reason DescribeException notes for a WinZip AES member whose authentication code failed: its
// code is that of a CRC-32 mismatch, but AE-2 members have no CRC-32.
const char* const kAuthenticationCodeMismatch = "authentication code mismatch";

// The platform's create and open errors read 'Cannot create file "PATH". REASON'; the tool's
// own folder errors use the same shape. Splits such a text; false when it has another shape.
bool SplitPathAndReason(const std::string& text, std::string& path, std::string& reason) {
  const size_t open = text.find('"');
  const size_t close = text.rfind("\". ");
  if (open == std::string::npos || close == std::string::npos || close <= open) return false;
  path = text.substr(open + 1, close - open - 1);
  reason = text.substr(close + 3);
  return true;
}

// "BZip2 (method 12)", or the bare number when the method has no name.
std::string MethodText(uint16_t method) {
  const std::string name = MethodName(method);
  return name == std::to_string(method) ? name : name + " (method " + std::to_string(method) + ")";
}

std::string PasswordText(const TMemberFailure& f) {
  if (f.PasswordGiven) return "wrong password";
  if (f.CanPrompt) return "skipped: no password given";
  return "needs a password: give it with -p";
}

std::string VersionText(uint16_t needed) {
  const unsigned version = needed & 0xFF;
  return Format("needs a newer ZIP reader (version %d.%d) to extract it", {int64_t{version / 10}, int64_t{version % 10}});
}

std::string CodedText(const TMemberFailure& f) {
  switch (f.ErrorCode) {
    case AbZipVersion: return VersionText(f.NeededVersion);
    case AbZipInvalidMethod: return "unsupported compression method " + MethodText(f.Method);
    case AbZipInvalidPassword: return PasswordText(f);
    case AbUserAbort: return "cancelled";
    case AbZipBadCRC:
      if (f.Reason == kAuthenticationCodeMismatch) return "damaged data (authentication code mismatch)";
      return f.FileKept ? "damaged data (CRC-32 mismatch); the file was kept" : "damaged data (CRC-32 mismatch)";
    case AbZipInvalidFactor:
    case AbReadError: return "damaged data (the compressed data is invalid)";
    case AbInvalidLFH: return "damaged: its local header does not match the central directory";
    case AbErrZipInvalid: return "damaged: no local header where the central directory says the member starts";
    case AbFileNotFound: return "a volume of the split set is missing";
    case AbNoSuchDirectory: return "its folder does not exist";
    case AbZipMemoryLimit:
      return f.SystemText.empty() ? "needs more memory than allowed" : "needs more memory than allowed (" + f.SystemText + ")";
    default: return f.SystemText.empty() ? MessageForCode(f.ErrorCode) : f.SystemText;
  }
}

std::string KindText(const TMemberFailure& f) {
  switch (f.Kind) {
    case TMemberFailure::fkDamagedData: return "damaged data (the compressed data is invalid)";
    case TMemberFailure::fkOutOfMemory: return "not enough memory";
    case TMemberFailure::fkWrite:
      return "cannot write the file" + (f.Reason.empty() ? std::string(" (is the disk full?)") : ": " + f.Reason);
    case TMemberFailure::fkCreate:
      if (f.Path.empty()) return "cannot create the file: " + f.Reason;
      return "cannot create \"" + EscapedName(f.Path) + "\": " + f.Reason;
    case TMemberFailure::fkOther: break;
  }
  switch (f.ErrorClass) {
    case ecInOutError: return "cannot create its folder: " + f.SystemText;
    case ecFilerError: return "damaged data (the archive ends inside this member)";
    case ecFileOpenError: return "cannot open: " + f.SystemText;
    default: return f.SystemText.empty() ? "failed" : f.SystemText;
  }
}

std::string VerboseSuffix(TAbErrorClass errorClass, int32_t code, const std::string& text) {
  return Format(" [%s, code %d: %s]", {std::string(ErrorClassName(errorClass)), int64_t{code}, text});
}

}  // namespace

std::string EscapedName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      out += static_cast<char>(c ^ 0x40);
    } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(name[i + 1])));
      out += escape;
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::string MethodName(uint16_t method) {
  switch (method) {
    case 0: return "Stored";
    case 1: return "Shrink";
    case 2: case 3: case 4: case 5: return Format("Reduce (factor %d)", {int64_t{method - 1}});
    case 6: return "Implode";
    case 7: return "Tokenize";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 10: return "PKWARE DCL Implode";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 16: return "IBM z/OS CMPSC";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77 z";
    case 20: return "Zstandard (old id 20)";
    case 93: return "Zstandard";
    case 94: return "MP3";
    case 95: return "XZ";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "WinZip AES";
    default: return std::to_string(method);
  }
}

const char* ErrorClassName(TAbErrorClass errorClass) {
  static const char* names[] = {"ecRivudiro",      "ecInOutError", "ecFilerError", "ecFileCreateError",
                                "ecFileOpenError", "ecCabError",   "ecOther"};
  return errorClass <= ecOther ? names[errorClass] : "ecOther";
}

void DescribeException(const std::exception& e, TMemberFailure& failure) {
  failure.SystemText = e.what();
  if (dynamic_cast<const EAbInflateError*>(&e) || dynamic_cast<const EAbInternalInflateError*>(&e)) {
    failure.Kind = TMemberFailure::fkDamagedData;
  } else if (dynamic_cast<const std::bad_alloc*>(&e)) {
    failure.Kind = TMemberFailure::fkOutOfMemory;
  } else if (dynamic_cast<const EWriteError*>(&e)) {
    failure.Kind = TMemberFailure::fkWrite;
  } else if (dynamic_cast<const EFCreateError*>(&e)) {
    failure.Kind = TMemberFailure::fkCreate;
    if (!SplitPathAndReason(failure.SystemText, failure.Path, failure.Reason)) failure.Reason = failure.SystemText;
  } else if (dynamic_cast<const EInOutError*>(&e)) {
    // A folder on the way could not be made; the text names it when the tool made it.
    if (SplitPathAndReason(failure.SystemText, failure.Path, failure.Reason)) failure.Kind = TMemberFailure::fkCreate;
  }
  if (dynamic_cast<const EAbAesAuthenticationFailed*>(&e)) failure.Reason = kAuthenticationCodeMismatch;
}

std::string FailureText(const TMemberFailure& failure, bool verbose) {
  std::string text = failure.ErrorClass == ecRivudiro && failure.Kind == TMemberFailure::fkOther
                         ? CodedText(failure)
                         : KindText(failure);
  // Traditional encryption checks one byte of the password: one wrong password in 256 passes.
  const std::string damaged = "damaged data";
  if (failure.Encrypted && text.rfind(damaged, 0) == 0) text.insert(damaged.size(), " or a wrong password");
  if (verbose) {
    const std::string system = failure.SystemText.empty() ? MessageForCode(failure.ErrorCode) : failure.SystemText;
    text += VerboseSuffix(failure.ErrorClass, failure.ErrorCode, system);
  }
  // The system's texts may quote the archive (a link's target, a name, a disagreeing value).
  return EscapedName(text);
}

std::string OpenFailureText(const std::exception& e, bool fileExists, bool verbose) {
  const TAbClassifiedError c = ClassifyException(e);
  std::string text = e.what();
  std::string path, reason;
  if (c.ErrorClass == ecRivudiro) {
    switch (c.ErrorCode) {
      case AbFileNotFound:
        text = fileExists ? "no end of central directory record: the archive is truncated or a volume of a "
                            "split set is missing"
                          : "no such file";
        break;
      case AbUnhandledType: text = "not a ZIP archive"; break;
      case AbErrZipInvalid: text = "damaged: its central directory is unreadable"; break;
      case AbReadError: text = "damaged: the archive cannot be read"; break;
      case AbUserAbort: text = "cancelled"; break;
      default: break;  // the system's own text, such as the name of a missing volume
    }
  } else if (c.ErrorClass == ecFilerError) {
    text = "damaged or truncated: its central directory runs past the end of the file";
  } else if ((c.ErrorClass == ecFileOpenError || c.ErrorClass == ecFileCreateError) &&
             SplitPathAndReason(text, path, reason)) {
    text = reason;
  }
  if (verbose) text += VerboseSuffix(c.ErrorClass, c.ErrorCode, e.what());
  return EscapedName(text);
}
