// AbArchiveItem.cpp - the base behaviour of the item's properties: plain values, kept in a block
// made at the first write, and the item's placement in an arena.
#include "archive/AbArchiveItem.h"

// Keeps an item's property values in a separately allocated block. Setters go through Stored(),
// which makes the block on the first write, while getters go through Values(), which falls back to
// shared defaults, so reading an unwritten item allocates nothing. The disk path carries its own
// flag, so that a path set to empty still differs from one that was not set.
struct TAbArchiveItem::TStoredValues {
  int64_t PackedSize = 0;
  int64_t UnpackedSize = 0;
  uint32_t StoredCrc32 = 0;
  uint32_t ExternalAttributes = 0;
  std::string StoredName;
  std::string DiskPath;
  bool HasDiskPath = false;
  bool Encrypted = false;
  uint16_t ModTime = 0;
  uint16_t ModDate = 0;
};

TAbArchiveItem::TAbArchiveItem() = default;
TAbArchiveItem::~TAbArchiveItem() = default;

// The destroying form receives the item still alive, so inArena_ has to be read before the
// destructor ends its lifetime. For an arena item the work stops there, because its bytes lie
// inside a chunk that the arena frees as a whole.
void TAbArchiveItem::operator delete(TAbArchiveItem* item, std::destroying_delete_t) {
  const bool inArena = item->inArena_;
  item->~TAbArchiveItem();
  if (!inArena) ::operator delete(item);
}

TAbArchiveItem::TStoredValues& TAbArchiveItem::Stored() {
  if (!stored_) stored_ = std::make_unique<TStoredValues>();
  return *stored_;
}

const TAbArchiveItem::TStoredValues& TAbArchiveItem::Values() const {
  // One constant block serves every unwritten item and is handed out by const reference, so writes
  // must go through Stored() instead.
  static const TStoredValues unset;
  return stored_ ? *stored_ : unset;
}

int64_t TAbArchiveItem::GetPackedSize() { return Values().PackedSize; }
uint32_t TAbArchiveItem::GetStoredCrc32() { return Values().StoredCrc32; }
uint32_t TAbArchiveItem::GetExternalAttributes() { return Values().ExternalAttributes; }
std::string TAbArchiveItem::GetStoredName() { return Values().StoredName; }
bool TAbArchiveItem::GetEncrypted() { return Values().Encrypted; }
uint16_t TAbArchiveItem::GetModDate() { return Values().ModDate; }
uint16_t TAbArchiveItem::GetModTime() { return Values().ModTime; }
int64_t TAbArchiveItem::GetUnpackedSize() { return Values().UnpackedSize; }
void TAbArchiveItem::SetPackedSize(int64_t value) { Stored().PackedSize = value; }
void TAbArchiveItem::SetStoredCrc32(uint32_t value) { Stored().StoredCrc32 = value; }
void TAbArchiveItem::SetExternalAttributes(uint32_t value) { Stored().ExternalAttributes = value; }
void TAbArchiveItem::SetStoredName(const std::string& value) { Stored().StoredName = value; }
void TAbArchiveItem::SetEncrypted(bool value) { Stored().Encrypted = value; }
void TAbArchiveItem::SetModDate(uint16_t value) { Stored().ModDate = value; }
void TAbArchiveItem::SetModTime(uint16_t value) { Stored().ModTime = value; }
void TAbArchiveItem::SetUnpackedSize(int64_t value) { Stored().UnpackedSize = value; }

// The flag decides, not the text: after SetDiskPath with an empty string this returns empty and
// DerivedDiskPath is not asked.
std::string TAbArchiveItem::DiskPath() { return HasOwnDiskPath() ? Values().DiskPath : DerivedDiskPath(); }

void TAbArchiveItem::SetDiskPath(const std::string& value) {
  TStoredValues& stored = Stored();
  stored.DiskPath = value;
  stored.HasDiskPath = true;
}

std::string TAbArchiveItem::DerivedDiskPath() { return {}; }

bool TAbArchiveItem::HasOwnDiskPath() const { return stored_ && stored_->HasDiskPath; }
