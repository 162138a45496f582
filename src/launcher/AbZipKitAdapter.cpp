// AbZipKitAdapter.cpp - the install window's zip kit: a TAbZipKit with the window's settings behind
// IInstallZipKit, which learns each member's outcome from the kit's own events.
#include "launcher/AbZipKitAdapter.h"

#include <cstring>
#include <exception>
#include <vector>

#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "platform/Exceptions.h"
#include "zip/AbZipItem.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"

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

// A sink that compares what is written to it with a file's bytes, read along as it goes.
class TComparingStream : public TStream {
public:
  explicit TComparingStream(TStream& file) : file_(file) {}
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    if (count <= 0) return 0;
    buffer_.resize(static_cast<size_t>(count));
    if (same_ && (file_.Read(buffer_.data(), count) != count || std::memcmp(buffer_.data(), buffer, buffer_.size()) != 0))
      same_ = false;
    position_ += count;
    return count;
  }
  // Only where the writing stands can be asked for; the comparison reads front to back.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t target = origin == soCurrent ? position_ + offset : origin == soBeginning ? offset : -1;
    if (target != position_) throw EStreamError("Stream seek not supported");
    return position_;
  }
  int64_t Size() override { return position_; }
  // The whole file was met, and nothing differed.
  bool Same() { return same_ && file_.Position() == file_.Size(); }

private:
  TStream& file_;
  std::vector<uint8_t> buffer_;
  int64_t position_ = 0;
  bool same_ = true;
};

}  // namespace

TAbZipKitAdapter::TAbZipKitAdapter() {
  AbZipKit1.SetAutoSave(false);
  AbZipKit1.SetDOSMode(false);
  AbZipKit1.SetExtractOptions(TAbExtractOptions());
  AbZipKit1.OnConfirmProcessItem = [this](TObject*, TAbArchiveItem* item, TAbProcessType processType, bool&) {
    if (processType != ptExtract || item == nullptr) return;
    if (beforeEachMember_) beforeEachMember_();
    ItemConfirmed(*item);
  };
  AbZipKit1.OnProcessItemFailure = [this](TObject*, TAbArchiveItem* item, TAbProcessType processType,
                                          TAbErrorClass errorClass, int32_t errorCode) {
    if (processType == ptExtract && item != nullptr) ItemFailed(*item, errorClass, errorCode);
  };
}

std::vector<TInstallCatalogueEntry> TAbZipKitAdapter::Catalogue() {
  std::vector<TInstallCatalogueEntry> entries;
  TAbArchive* archive = AbZipKit1.Archive();
  const int32_t count = archive == nullptr ? 0 : archive->ItemCount();
  for (int32_t index = 0; index < count; ++index) {
    TAbArchiveItem& item = *AbZipKit1.Items(index);
    const auto* zipItem = dynamic_cast<const TAbZipItem*>(&item);
    entries.push_back({item.GetStoredName(), item.GetUnpackedSize(), item.GetStoredCrc32(),
                       static_cast<uint16_t>(zipItem != nullptr ? zipItem->CompressionMethod() : 0)});
  }
  return entries;
}

bool TAbZipKitAdapter::MemberMatchesFile(size_t index, const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
  TComparingStream sink(file);
  AbZipKit1.Archive()->ExtractItemToStream(static_cast<int32_t>(index), sink);
  return sink.Same();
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
