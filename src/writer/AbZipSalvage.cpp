// AbZipSalvage.cpp - local headers found front to back, the central records that survive, each
// member decoded into nothing to prove it: through its central record, through the sizes of its
// local header, followed to its data descriptor as a pipe would follow it, or, when its data does
// not show where it ends, through the first data descriptor that fits.
#include "writer/AbZipSalvage.h"

#include <algorithm>

#include "archive/AbExcept.h"
#include "methods/AbMethods.h"
#include "zip/AbBitBkt.h"
#include "zip/AbZipExtraField.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipMemberBounds.h"
#include "zip/AbZipStreamReader.h"

namespace {

constexpr int32_t kScanBlock = 64 * 1024;

// The file from base on, its positions counted from base: what a reader from the front of a
// member sees.
class TAbTailStream : public TStream {
public:
  TAbTailStream(TStream& file, int64_t base) : file_(file), base_(base) {}
  int32_t Read(void* buffer, int32_t count) override {
    if (file_.Seek(base_ + position_, soBeginning) != base_ + position_) return 0;
    const int32_t n = file_.Read(buffer, count);
    if (n > 0) position_ += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == soBeginning) position_ = offset;
    else if (origin == soCurrent) position_ += offset;
    else position_ = file_.Size() - base_ + offset;
    return position_;
  }
  int64_t Size() override { return file_.Size() - base_; }

private:
  TStream& file_;
  int64_t base_;
  int64_t position_ = 0;
};

// Whether the member's data shows where it ends, so that a reader from the front finds its data
// descriptor (as TAbZipStreamReader decodes it).
bool Followable(const TAbZipLocalFileHeader& local) {
  switch (local.Method) {
    case Ab_MethodStored: return !local.Encrypted();
    case Ab_MethodDeflate:
    case Ab_MethodDeflate64:
    case Ab_MethodBzip2:
    case Ab_MethodZstdOld:
    case Ab_MethodZstd:
    case Ab_MethodXz: return true;
    case Ab_MethodLzma: return (local.Flags & Ab_ZipFlagLzmaEndMarker) != 0;
    default: return false;
  }
}

uint64_t LocalHeaderLength(const TAbZipLocalFileHeader& local) {
  return static_cast<uint64_t>(Ab_ZipLocalHeaderFixedSize) + local.NameLength + local.ExtraLength;
}

}  // namespace

TAbZipSalvage::TAbZipSalvage(TStream& file, const std::string& name, const TAbZipNameOptions& names)
    : file_(file), names_(names), context_(&file, name) {
  context_.SetNameOptions(names);
}

TAbZipSalvage::~TAbZipSalvage() = default;

void TAbZipSalvage::LoadDirectory() {
  try {
    auto catalogue = std::make_unique<TAbZipArchive>(&file_, context_.ArchiveName());
    catalogue->SetNameOptions(names_);
    catalogue->Load();
    if (catalogue->IsSpanned() || catalogue->ItemCount() == 0) throw EAbZipInvalid();
    for (int32_t i = 0; i < catalogue->ItemCount(); ++i)
      central_.push_back(std::shared_ptr<TAbZipItem>(std::shared_ptr<void>(), &catalogue->ZipItem(i)));
    comment_ = catalogue->ZipfileComment();
    catalogue_ = std::move(catalogue);
  } catch (const std::exception&) {
    central_.clear();
    ScanCentralRecords();
  }
}

// The central records left in a file whose directory does not load: each signature whose record
// fits in the file and reads.
void TAbZipSalvage::ScanCentralRecords() {
  std::vector<uint8_t> block(kScanBlock + 3);
  for (int64_t at = 0; at < size_;) {
    file_.SetPosition(at);
    const int32_t n = AbReadFully(file_, block.data(), static_cast<int32_t>(block.size()));
    for (int32_t i = 0; i + 4 <= n; ++i) {
      if (block[static_cast<size_t>(i)] != 'P' || AbLoadLE32(&block[static_cast<size_t>(i)]) != Ab_ZipCentralDirectorySignature)
        continue;
      const int64_t record = at + i;
      auto item = std::make_shared<TAbZipItem>();
      try {
        file_.SetPosition(record);
        item->ReadFrom(file_, &names_);
      } catch (const std::exception&) {
        continue;
      }
      const int64_t end = record + Ab_ZipCentralHeaderFixedSize + static_cast<int64_t>(item->NameBytes().size() +
                                                                                       item->ExtraBytes().size() +
                                                                                       item->CommentBytes().size());
      if (end <= size_) central_.push_back(std::move(item));
    }
    if (n < static_cast<int32_t>(block.size())) break;
    at += n - 3;
  }
}

int64_t TAbZipSalvage::NextSignature(int64_t from, uint32_t signature) {
  std::vector<uint8_t> block(kScanBlock + 3);
  for (int64_t at = from; at + 4 <= size_;) {
    file_.SetPosition(at);
    const int32_t n = AbReadFully(file_, block.data(), static_cast<int32_t>(block.size()));
    for (int32_t i = 0; i + 4 <= n; ++i)
      if (block[static_cast<size_t>(i)] == 'P' && AbLoadLE32(&block[static_cast<size_t>(i)]) == signature) return at + i;
    if (n < static_cast<int32_t>(block.size())) break;
    at += n - 3;
  }
  return -1;
}

std::shared_ptr<TAbZipItem> TAbZipSalvage::CentralFor(uint64_t offset, std::string_view nameBytes) {
  for (auto [at, end] = byOffset_.equal_range(offset); at != end; ++at) {
    if (used_[at->second]) continue;
    used_[at->second] = true;
    return central_[at->second];
  }
  // Records found in the remains may count their offsets from another start (a stub in front).
  if (catalogue_) return nullptr;
  for (size_t i = 0; i < central_.size(); ++i) {
    if (used_[i] || central_[i]->NameBytes() != nameBytes) continue;
    used_[i] = true;
    return central_[i];
  }
  return nullptr;
}

std::vector<TAbSalvagedMember> TAbZipSalvage::Run() {
  size_ = file_.Size();
  LoadDirectory();
  used_.assign(central_.size(), false);
  for (size_t i = 0; i < central_.size(); ++i) byOffset_.emplace(central_[i]->RelativeOffset(), i);
  std::vector<TAbSalvagedMember> members;
  for (int64_t at = NextSignature(0, Ab_ZipLocalFileHeaderSignature); at >= 0;) {
    TAbSalvagedMember member = Prove(at);
    const int64_t next = member.Length > 0 ? at + static_cast<int64_t>(member.Length) : at + 4;
    members.push_back(std::move(member));
    at = NextSignature(next, Ab_ZipLocalFileHeaderSignature);
  }
  if (members.empty()) throw EAbSalvageDrop("it holds no ZIP member (no local header was found)");
  for (size_t i = 0; i < central_.size(); ++i) {
    if (used_[i] || !catalogue_) continue;
    TAbSalvagedMember member;
    member.Offset = central_[i]->RelativeOffset();
    member.Item = central_[i];
    member.Name = central_[i]->StoredName();
    member.Listed = true;
    member.Method = central_[i]->CentralMethod();
    member.Encrypted = central_[i]->CentralEncrypted();
    member.Failure = std::make_exception_ptr(
        EAbSalvageDrop("no local header where the central directory places it (offset " +
                          std::to_string(member.Offset) + ")"));
    members.push_back(std::move(member));
  }
  return members;
}

TAbSalvagedMember TAbZipSalvage::Prove(int64_t offset) {
  TAbSalvagedMember member;
  member.Offset = static_cast<uint64_t>(offset);
  TAbZipLocalFileHeader local;
  file_.SetPosition(offset);
  bool whole = false;
  try {
    local.ReadFrom(file_);
    whole = static_cast<uint64_t>(size_ - offset) >= LocalHeaderLength(local);
  } catch (const std::exception&) {
  }
  member.Item = std::make_shared<TAbZipItem>();
  member.Item->ReadFromLocalHeader(local, names_);
  member.Item->SetRelativeOffset(member.Offset);
  member.Name = member.Item->StoredName();
  member.Method = local.Method;
  member.Encrypted = local.Encrypted();
  try {
    if (!whole) throw EAbSalvageDrop("the file ends inside its local header");
    std::shared_ptr<TAbZipItem> central = CentralFor(member.Offset, local.NameField().Bytes());
    if (central) {
      member.Listed = true;
      // A record found in the remains by name may count from another start.
      central->SetRelativeOffset(member.Offset);
      member.Item = central;
      member.Name = central->StoredName();
      ProveListed(member, local, *central);
    } else if (catalogue_) {
      throw EAbSalvageDrop("a local header the central directory does not list");
    } else if ((local.Flags & Ab_ZipFlagDataDescriptor) == 0) {
      ProveByLocalSizes(member, local);
    } else if (Followable(local)) {
      ProveByFollowing(member);
    } else {
      ProveByDescriptor(member, local);
    }
  } catch (const std::exception&) {
    member.Failure = std::current_exception();
  }
  return member;
}

// Through the central record: the local header must agree with it, and the data decode to it.
void TAbZipSalvage::ProveListed(TAbSalvagedMember& member, const TAbZipLocalFileHeader& local, TAbZipItem& central) {
  const uint64_t dataStart = member.Offset + LocalHeaderLength(local);
  const uint64_t packed = central.PackedSize64();
  if (dataStart <= static_cast<uint64_t>(size_) && packed <= static_cast<uint64_t>(size_) - dataStart) {
    uint64_t end = dataStart + packed;
    if ((local.Flags & Ab_ZipFlagDataDescriptor) != 0) {
      const bool zip64 = AbFindExtraBlock(local.ExtraField().Bytes(), Ab_ExtraZip64).has_value();
      const TAbDataDescriptorReading descriptor = AbReadDataDescriptor(file_, static_cast<int64_t>(end), central, zip64);
      end += static_cast<uint64_t>(descriptor.Length);
      if (!descriptor.Found) member.Failure = std::make_exception_ptr(EAbSalvageDrop("its data descriptor is missing"));
    }
    member.Length = end - member.Offset;
  }
  if (local.NameField().Bytes() != central.NameBytes())
    throw EAbSalvageDrop("its local header names another member");
  AbCompareLocalHeader(central, local);
  TAbBitBucketStream sink;
  ExtractMemberToStream(context_, central, &sink);
  if (member.Failure) std::rethrow_exception(member.Failure);
}

// A member whose local header gives its sizes.
void TAbZipSalvage::ProveByLocalSizes(TAbSalvagedMember& member, const TAbZipLocalFileHeader& local) {
  const TAbZip64Sizes sizes = AbResolveZip64(local, 0, 0, false);
  TAbZipItem& item = *member.Item;
  item.SetPackedSize(static_cast<int64_t>(sizes.PackedSize));
  item.SetUnpackedSize(static_cast<int64_t>(sizes.UnpackedSize));
  const uint64_t dataStart = member.Offset + LocalHeaderLength(local);
  if (dataStart <= static_cast<uint64_t>(size_) && sizes.PackedSize <= static_cast<uint64_t>(size_) - dataStart)
    member.Length = dataStart + sizes.PackedSize - member.Offset;
  TAbBitBucketStream sink;
  ExtractMemberToStream(context_, item, &sink);
}

// A member whose sizes follow its data, with no central record: read as a pipe reads it, to its
// data descriptor, which the data must agree with.
void TAbZipSalvage::ProveByFollowing(TAbSalvagedMember& member) {
  TAbTailStream tail(file_, static_cast<int64_t>(member.Offset));
  TAbZipStreamReader reader(tail, names_);
  TAbZipArchive& context = reader.Context();
  context.SetPassword(context_.Password());
  context.SetPasswordRetries(context_.PasswordRetries());
  context.OnNeedPassword = context_.OnNeedPassword;
  context.SetRecordRules(context_.RecordRules());
  if (!reader.Next()) throw EAbSalvageDrop("no local header");
  member.Item = reader.SharedItem();
  TAbBitBucketStream sink;
  try {
    reader.Decode(sink);
  } catch (...) {
    context_.SetPassword(context.Password());
    throw;
  }
  context_.SetPassword(context.Password());
  const TAbStreamMemberEnd proved = reader.DecodedMember();
  member.Item->SetStoredCrc32(proved.Crc32);
  member.Item->SetPackedSize(static_cast<int64_t>(proved.PackedSize));
  member.Item->SetUnpackedSize(static_cast<int64_t>(proved.UnpackedSize));
  member.Item->SetRelativeOffset(member.Offset);
  member.Length = static_cast<uint64_t>(proved.End);
}

// A member whose data does not show where it ends (stored and encrypted, the old methods, PPMd,
// WinZip AES), with no central record: it ends at the first data descriptor, signature and all,
// whose compressed size is the distance from the start of the data; the data must then decode to
// that descriptor's CRC-32 and size.
void TAbZipSalvage::ProveByDescriptor(TAbSalvagedMember& member, const TAbZipLocalFileHeader& local) {
  const auto dataStart = static_cast<int64_t>(member.Offset + LocalHeaderLength(local));
  const bool zip64 = AbFindExtraBlock(local.ExtraField().Bytes(), Ab_ExtraZip64).has_value();
  TAbZipItem& item = *member.Item;
  for (int64_t at = NextSignature(dataStart, Ab_ZipDataDescriptorSignature); at >= 0;
       at = NextSignature(at + 1, Ab_ZipDataDescriptorSignature)) {
    const TAbDataDescriptorReading descriptor = AbReadDataDescriptor(file_, at, item, zip64);
    if (!descriptor.Found || descriptor.PackedSize != static_cast<uint64_t>(at - dataStart)) continue;
    item.SetStoredCrc32(descriptor.Crc32);
    item.SetPackedSize(static_cast<int64_t>(descriptor.PackedSize));
    item.SetUnpackedSize(static_cast<int64_t>(descriptor.UnpackedSize));
    member.Length = static_cast<uint64_t>(at + descriptor.Length) - member.Offset;
    TAbBitBucketStream sink;
    ExtractMemberToStream(context_, item, &sink);
    return;
  }
  throw EAbSalvageDrop("its sizes follow its data, and no data descriptor that fits them was found");
}
