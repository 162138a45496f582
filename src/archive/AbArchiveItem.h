// AbArchiveItem.h - TAbArchiveItem, the kind-independent description of one archive member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "archive/AbArena.h"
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
// keep the values in its own records. PendingAction, Marked and NextInBucket are plain fields
// used directly by the engine, the archive kinds and the item list; the disk path is read and
// set through DiskPath and SetDiskPath.
//
// An archive kind that answers everything from its own records never touches the base's stored
// values, so they live in a block of their own, made at the first write: a catalogue of a
// million entries pays one pointer per item for them. Items of a loaded catalogue may be placed
// in an arena (NewIn); deleting one then only destroys it, the arena keeps the memory.
class TAbArchiveItem {
public:
  TAbArchiveItem();
  TAbArchiveItem(const TAbArchiveItem&) = delete;
  TAbArchiveItem& operator=(const TAbArchiveItem&) = delete;
  virtual ~TAbArchiveItem();

  // An item of type T constructed in the arena.
  template <typename T>
  static T* NewIn(TAbArena& arena) {
    T* item = new (arena.Allocate(sizeof(T), alignof(T))) T();
    item->inArena_ = true;
    return item;
  }
  // Destroys the item and frees its memory unless an arena holds it.
  void operator delete(TAbArchiveItem* item, std::destroying_delete_t);
  // Cleanup of a constructor that threw in a plain new-expression.
  void operator delete(void* memory) { ::operator delete(memory); }
  void* operator new(size_t size) { return ::operator new(size); }
  void* operator new(size_t, void* place) { return place; }
  void operator delete(void*, void*) {}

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

  // The file on disk that corresponds to the item: the path last set, else what the archive
  // kind derives from the item (DerivedDiskPath).
  std::string DiskPath();
  void SetDiskPath(const std::string& value);

  // Next item of the same name-index bucket of the list that holds this item.
  TAbArchiveItem* NextInBucket = nullptr;

private:
  struct TStoredValues;
  std::unique_ptr<TStoredValues> stored_;

public:
  // The small fields last, where an archive kind's own small fields can follow them.
  ItemAction PendingAction = ItemAction::Unchanged;
  bool Marked = false;

protected:
  // The disk path of an item whose path was never set; empty for the base.
  virtual std::string DerivedDiskPath();
  // Whether SetDiskPath gave the item a path of its own.
  bool HasOwnDiskPath() const;

private:
  // The block, made at the first write; the values of a fresh item before that.
  TStoredValues& Stored();
  const TStoredValues& Values() const;

  bool inArena_ = false;
};
