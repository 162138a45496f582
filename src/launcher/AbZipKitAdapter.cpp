// AbZipKitAdapter.cpp - the install window's zip kit: a TAbZipKit with the window's settings behind
// IInstallZipKit, which learns each member's outcome from the kit's own events.
#include "launcher/AbZipKitAdapter.h"

#include <exception>

#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "platform/FileSystem.h"

namespace {

// The failure in words. The engine reports a member's failure from inside its handler of the
// exception, whose message says most (the file and the system's reason); a CRC mismatch is
// reported without one.
std::string ReasonFor(TAbErrorClass errorClass, int32_t errorCode) {
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      if (*error.what() != '\0') return error.what();
    } catch (...) {
    }
  }
  switch (errorClass) {
    case ecRivudiro: return MessageForCode(errorCode);
    case ecInOutError: return SysErrorMessage(errorCode);
    case ecFilerError: return "Stream read or write error";
    case ecFileCreateError: return "Cannot create file";
    case ecFileOpenError: return "Cannot open file";
    default: return "Unknown error";
  }
}

}  // namespace

TAbZipKitAdapter::TAbZipKitAdapter() {
  AbZipKit1.SetAutoSave(false);
  AbZipKit1.SetDOSMode(false);
  AbZipKit1.SetExtractOptions(TAbExtractOptions());
  AbZipKit1.OnConfirmProcessItem = [this](TObject*, TAbArchiveItem* item, TAbProcessType processType, bool&) {
    if (processType == ptExtract && item != nullptr) ItemConfirmed(*item);
  };
  AbZipKit1.OnProcessItemFailure = [this](TObject*, TAbArchiveItem* item, TAbProcessType processType,
                                          TAbErrorClass errorClass, int32_t errorCode) {
    if (processType == ptExtract && item != nullptr) ItemFailed(*item, errorClass, errorCode);
  };
}

void TAbZipKitAdapter::ExtractFiles(const std::string& fileMask) {
  extraction_.clear();
  AbZipKit1.ExtractFiles(fileMask);
}

// The engine confirms each member just before it extracts it, under the name it then writes.
void TAbZipKitAdapter::ItemConfirmed(TAbArchiveItem& item) {
  TInstallMemberResult result;
  result.Member = item.GetStoredName();
  result.FileName = DestinationPath(AbZipKit1.BaseDirectory(), result.Member, AbZipKit1.ExtractOptions());
  extraction_.push_back(std::move(result));
}

void TAbZipKitAdapter::ItemFailed(TAbArchiveItem& item, TAbErrorClass errorClass, int32_t errorCode) {
  if (extraction_.empty() || extraction_.back().Member != item.GetStoredName()) ItemConfirmed(item);
  TInstallMemberResult& result = extraction_.back();
  result.Failed = true;
  result.Reason = ReasonFor(errorClass, errorCode);
  // A CRC mismatch is the one failure after which the kit keeps the written file.
  result.FileKept = errorClass == ecRivudiro && errorCode == AbZipBadCRC && FileExists(result.FileName);
}
