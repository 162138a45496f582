// AbArchiveItem.h - TAbArchiveItem, the kind-independent description of one archive member.
#pragma once

#include <cstdint>
#include <string>

#include "archive/AbUtils.h"

// What the next save of the archive does with an item.
enum class ItemAction : uint8_t {
  Unchanged = 1,
  Added = 2,
  Deleted = 3,
  Freshened = 4,
  Moved = 5,
  Replaced = 6,
  AddedFromStream = 7,
};

// Every stored property is reached through a virtual getter and setter, so an archive kind can
// keep the values in its own records. PendingAction, Marked, DiskPath and NextInBucket are plain
// fields used directly by the engine, the archive kinds and the item list.
class TAbArchiveItem {
public:
  TAbArchiveItem() = default;
  TAbArchiveItem(const TAbArchiveItem&) = delete;
  TAbArchiveItem& operator=(const TAbArchiveItem&) = delete;
  virtual ~TAbArchiveItem() = default;

  virtual int64_t GetPackedSize();
  virtual uint32_t GetStoredCrc32();
  virtual uint32_t GetExternalAttributes();
  virtual std::string GetStoredName();
  virtual bool GetEncrypted();
  virtual uint16_t GetModDate();
  virtual uint16_t GetModTime();
  virtual int64_t GetUnpackedSize();
  virtual void SetPackedSize(int64_t value);
  virtual void SetStoredCrc32(uint32_t value);
  virtual void SetExternalAttributes(uint32_t value);
  virtual void SetStoredName(const std::string& value);
  virtual void SetEncrypted(bool value);
  virtual void SetModDate(uint16_t value);
  virtual void SetModTime(uint16_t value);
  virtual void SetUnpackedSize(int64_t value);

  // Property readers over the virtual getters.
  int64_t PackedSize() { return GetPackedSize(); }
  uint32_t StoredCrc32() { return GetStoredCrc32(); }
  uint32_t ExternalAttributes() { return GetExternalAttributes(); }
  std::string StoredName() { return GetStoredName(); }
  bool Encrypted() { return GetEncrypted(); }
  uint16_t ModDate() { return GetModDate(); }
  uint16_t ModTime() { return GetModTime(); }
  int64_t UnpackedSize() { return GetUnpackedSize(); }
  // Date word in the high, time word in the low 16 bits.
  uint32_t LastModFileDateTime() { return DosDateTime(GetModDate(), GetModTime()); }

  // Next item of the same name-index bucket of the list that holds this item.
  TAbArchiveItem* NextInBucket = nullptr;
  ItemAction PendingAction = ItemAction::Unchanged;
  // The file on disk that corresponds to the item.
  std::string DiskPath;
  bool Marked = false;

protected:
  int64_t FPackedSize = 0;
  uint32_t FStoredCrc32 = 0;
  uint32_t FExternalAttributes = 0;
  std::string FStoredName;
  bool FEncrypted = false;
  uint16_t FModTime = 0;
  uint16_t FModDate = 0;
  int64_t FUnpackedSize = 0;
};
