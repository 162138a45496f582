// AbArchiveList.h - TAbArchiveList, the items of an archive in catalogue order with a name index.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/AbArchiveItem.h"
#include "archive/AbArena.h"

// An ordered list of item references plus 1021 hash buckets for lookup by name, equal for ASCII
// letters in either case. The list owns no item except through Delete, which destroys the item
// it removes; the archive destroys the others itself. It also holds the storage in which an
// archive kind may place the items of a loaded catalogue and their bytes: that storage lives as
// long as the list, and the archive destroys its items before the list.
class TAbArchiveList {
public:
  static constexpr int32_t BucketCount = 1021;

  TAbArchiveList() = default;
  TAbArchiveList(const TAbArchiveList&) = delete;
  TAbArchiveList& operator=(const TAbArchiveList&) = delete;

  // Appends the item and puts it at the head of its bucket; returns its index. Duplicate
  // names are not checked.
  int32_t Add(TAbArchiveItem* item);
  // Empties the list and the index; destroys no item.
  void Clear();
  // Unlinks, destroys and removes the item at index; later items move down by one.
  void Delete(int32_t index);
  // Index of the most recently added item of that name, or -1.
  int32_t Find(const std::string& name) const;
  // Whether an item of that name exists that is not marked Deleted.
  bool ContainsActive(const std::string& name) const;
  // The item at index; outside 0 .. Count - 1 raises EListError.
  TAbArchiveItem* Items(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Gives the item at index a new stored name and files it under that name in the index.
  void Rename(int32_t index, const std::string& newName);

  // Storage for item objects, and for bytes (names and the like) that need no alignment.
  TAbArena& ItemStorage() { return itemStorage_; }
  TAbArena& ByteStorage() { return byteStorage_; }

  // The bucket of a name: the ELF hash of its upper-cased bytes, modulo 1021.
  static int32_t NameHash(const std::string& name);

private:
  void Unlink(TAbArchiveItem* item, const std::string& name);
  void Link(TAbArchiveItem* item, const std::string& name);

  std::vector<TAbArchiveItem*> items_;
  std::array<TAbArchiveItem*, BucketCount> buckets_{};
  TAbArena itemStorage_;
  TAbArena byteStorage_;
};
