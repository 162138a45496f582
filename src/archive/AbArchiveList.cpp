// AbArchiveList.cpp - the item list with its ELF-hash name index.
#include "archive/AbArchiveList.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace {

// Equal length and equal bytes after folding a-z to A-Z.
bool SameName(const std::string& a, const std::string& b) { return a.size() == b.size() && SameTextAscii(a, b); }

}  // namespace

// Each step keeps h below 2^28 by folding the top four bits back into bits 4 to 7 and clearing
// them. For "ab", folded to "AB", h goes 65, then 65 * 16 + 66 = 1106, which gives bucket 85.
int32_t TAbArchiveList::NameHash(const std::string& name) {
  uint32_t h = 0;
  for (const char ch : UpperCaseAscii(name)) {
    h = (h << 4) + static_cast<uint8_t>(ch);
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return static_cast<int32_t>(h % BucketCount);
}

void TAbArchiveList::Link(TAbArchiveItem* item, const std::string& name) {
  TAbArchiveItem*& head = buckets_[static_cast<size_t>(NameHash(name))];
  item->NextInBucket = head;
  head = item;
}

// The name must hash to the bucket the item was linked under, so callers pass the stored name
// before changing it.
void TAbArchiveList::Unlink(TAbArchiveItem* item, const std::string& name) {
  // Walking the address of each link lets the bucket head and an inner link be rewritten the same
  // way.
  TAbArchiveItem** link = &buckets_[static_cast<size_t>(NameHash(name))];
  while (*link != nullptr && *link != item) link = &(*link)->NextInBucket;
  if (*link == item) *link = item->NextInBucket;
  item->NextInBucket = nullptr;
}

int32_t TAbArchiveList::Add(TAbArchiveItem* item) {
  Link(item, item->GetStoredName());
  items_.push_back(item);
  return Count() - 1;
}

void TAbArchiveList::Clear() {
  items_.clear();
  buckets_.fill(nullptr);
}

TAbArchiveItem* TAbArchiveList::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError(Format("List index out of bounds (%d)", {int64_t{index}}));
  return items_[static_cast<size_t>(index)];
}

// A bad index raises in Items before anything changes. The item is destroyed last, since unlinking
// reads its name and its NextInBucket.
void TAbArchiveList::Delete(int32_t index) {
  TAbArchiveItem* item = Items(index);
  Unlink(item, item->GetStoredName());
  items_.erase(items_.begin() + index);
  delete item;
}

// Items marked Deleted are found too, unlike in ContainsActive. The bucket gives the item but not
// its position, so a match costs a linear search of items_.
int32_t TAbArchiveList::Find(const std::string& name) const {
  for (TAbArchiveItem* p = buckets_[static_cast<size_t>(NameHash(name))]; p != nullptr; p = p->NextInBucket) {
    if (SameName(p->GetStoredName(), name)) {
      const auto it = std::find(items_.begin(), items_.end(), p);
      return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
    }
  }
  return -1;
}

bool TAbArchiveList::ContainsActive(const std::string& name) const {
  for (TAbArchiveItem* p = buckets_[static_cast<size_t>(NameHash(name))]; p != nullptr; p = p->NextInBucket) {
    if (p->PendingAction != ItemAction::Deleted && SameName(p->GetStoredName(), name)) return true;
  }
  return false;
}

// The position in items_ stays the same, but the item moves to the head of its new bucket, so Find
// returns it before others of that name. The name is read back through the getter because later
// unlinking hashes that value, which an overriding setter may have changed.
void TAbArchiveList::Rename(int32_t index, const std::string& newName) {
  TAbArchiveItem* item = Items(index);
  Unlink(item, item->GetStoredName());
  item->SetStoredName(newName);
  Link(item, item->GetStoredName());
}
