// AbArchiveListTest.cpp - items and the item list with its name index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/AbArchiveList.h"
#include "platform/Exceptions.h"

namespace {

// Owns the items of a list, as an archive does.
class ListFixture : public ::testing::Test {
protected:
  // Clear forgets the items without destroying them, so they are deleted first. Going from the
  // last to the first keeps the remaining indexes valid.
  ~ListFixture() override {
    for (int32_t i = list.Count() - 1; i >= 0; --i) delete list.Items(i);
    list.Clear();
  }
  TAbArchiveItem* NewItem(const std::string& name, ItemAction action = ItemAction::Unchanged) {
    auto* item = new TAbArchiveItem;
    item->SetStoredName(name);
    item->PendingAction = action;
    return item;
  }
  TAbArchiveList list;
};

}  // namespace

TEST(ArchiveItem, StartsEmptyAndUnchanged) {
  TAbArchiveItem item;
  EXPECT_EQ(item.PendingAction, ItemAction::Unchanged);
  EXPECT_EQ(item.GetPackedSize(), 0);
  EXPECT_EQ(item.GetUnpackedSize(), 0);
  EXPECT_EQ(item.GetStoredCrc32(), 0u);
  EXPECT_EQ(item.GetStoredName(), "");
  EXPECT_FALSE(item.GetEncrypted());
  EXPECT_FALSE(item.Marked);
  EXPECT_EQ(item.NextInBucket, nullptr);
  item.SetModDate(0x5A21);
  item.SetModTime(0x6000);
  // The date fills the high 16 bits and the time the low 16, so 0x5A21 and 0x6000 give 0x5A216000.
  EXPECT_EQ(item.LastModFileDateTime(), 0x5A216000u);
}

TEST(ArchiveList, NameHashBuckets) {
  struct Case {
    const char* name;
    int32_t bucket;
  } cases[] = {{"", 0}, {"A", 65}, {"a", 65}, {"AB", 85}, {"README.TXT", 31}, {"readme.txt", 31}, {"SETUP.EXE", 370}};
  for (const Case& c : cases) EXPECT_EQ(TAbArchiveList::NameHash(c.name), c.bucket) << c.name;
  // The fixed seed gives the same names on each run. They are 0 to 299 bytes long and hold any
  // byte value, including zero and those above 127, which are negative where char is signed and
  // must still give a bucket in range.
  std::mt19937 rng(3);
  for (int round = 0; round < 1000; ++round) {
    std::string name(rng() % 300, '\0');
    for (char& ch : name) ch = static_cast<char>(rng());
    const int32_t bucket = TAbArchiveList::NameHash(name);
    ASSERT_GE(bucket, 0);
    ASSERT_LT(bucket, TAbArchiveList::BucketCount);
  }
}

TEST_F(ListFixture, FindsByNameIgnoringAsciiCaseOnly) {
  EXPECT_EQ(list.Add(NewItem("README.TXT")), 0);
  EXPECT_EQ(list.Add(NewItem("\xC4.TXT")), 1);
  EXPECT_EQ(list.Add(NewItem("")), 2);
  EXPECT_EQ(list.Find("readme.txt"), 0);
  EXPECT_EQ(list.Find("\xC4.txt"), 1);
  // In Latin-1 0xE4 is the lower case of 0xC4, but only ASCII letters are folded, so the two stay
  // different names.
  EXPECT_EQ(list.Find("\xE4.TXT"), -1);
  EXPECT_EQ(list.Find(""), 2);
  EXPECT_EQ(list.Find("README.TX"), -1);
  EXPECT_EQ(list.Count(), 3);
}

TEST_F(ListFixture, DuplicatesAndDeletion) {
  list.Add(NewItem("a.txt"));
  list.Add(NewItem("other"));
  TAbArchiveItem* later = NewItem("A.TXT");
  list.Add(later);
  // Of equal names the one added last is found. ContainsActive looks further: with the newest
  // marked as deleted, the older entry still counts.
  EXPECT_EQ(list.Find("a.txt"), 2);

  later->PendingAction = ItemAction::Deleted;
  EXPECT_TRUE(list.ContainsActive("a.txt"));
  list.Items(0)->PendingAction = ItemAction::Deleted;
  EXPECT_FALSE(list.ContainsActive("a.txt"));
  list.Items(0)->PendingAction = ItemAction::Unchanged;

  // Delete also destroys the item, so later must not be used from here on. The older a.txt becomes
  // findable again.
  list.Delete(2);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Find("a.txt"), 0);
  list.Delete(0);
  EXPECT_EQ(list.Find("a.txt"), -1);
  EXPECT_FALSE(list.ContainsActive("A.TXT"));
  EXPECT_EQ(list.Find("other"), 0);
}

TEST_F(ListFixture, DeletingFromTheMiddleOfABucketChainKeepsTheRest) {
  // Equal names share a chain; remove the middle one of three.
  list.Add(NewItem("x"));
  list.Add(NewItem("X"));
  list.Add(NewItem("x"));
  // Kept just to compare addresses. The item is gone after the next line, so the pointer must not
  // be followed.
  TAbArchiveItem* middle = list.Items(1);
  list.Delete(1);
  EXPECT_EQ(list.Find("x"), 1);
  int reachable = 0;
  for (int32_t i = 0; i < list.Count(); ++i) {
    for (TAbArchiveItem* p = list.Items(i); p != nullptr; p = p->NextInBucket) {
      EXPECT_NE(p, middle);
      ++reachable;
    }
  }
  EXPECT_EQ(reachable, 3);  // item 1 -> item 0, item 0 alone
}

TEST_F(ListFixture, OutOfRangeIndexRaisesBeforeAnythingChanges) {
  list.Add(NewItem("a"));
  // With one item the only valid index is 0. The value 1, equal to the count, tests the upper
  // edge.
  for (int32_t index : {-1, 1, 1000}) {
    EXPECT_THROW(list.Items(index), EListError);
    EXPECT_THROW(list.Delete(index), EListError);
  }
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Find("a"), 0);
}

TEST_F(ListFixture, ClearEmptiesListAndIndex) {
  // These pointers own the items because Clear does not destroy them. The list is empty by the
  // time the fixture ends, so nothing is deleted twice.
  std::vector<std::unique_ptr<TAbArchiveItem>> keep;
  for (const char* name : {"a", "b", "c"}) {
    keep.emplace_back(NewItem(name));
    list.Add(keep.back().get());
  }
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Find("a"), -1);
  EXPECT_FALSE(list.ContainsActive("b"));
}

TEST_F(ListFixture, RenameRefilesTheItem) {
  list.Add(NewItem("old.txt"));
  // The name decides the bucket, so the change goes through the list, which files the item anew.
  // SetStoredName alone would leave it under the old name.
  list.Rename(0, "new.txt");
  EXPECT_EQ(list.Find("old.txt"), -1);
  EXPECT_EQ(list.Find("NEW.TXT"), 0);
  EXPECT_EQ(list.Items(0)->GetStoredName(), "new.txt");
}

namespace {

// An item that counts its destructions, to see that deleting one placed in storage destroys it.
struct TCountedItem : TAbArchiveItem {
  static inline int Destroyed = 0;
  ~TCountedItem() override { ++Destroyed; }
  std::string Payload = std::string(100, 'p');  // a heap block of its own that must be freed
};

}  // namespace

TEST(ArchiveList, ItemsPlacedInItsStorageAreDestroyedByDelete) {
  TCountedItem::Destroyed = 0;
  {
    TAbArchiveList list;
    for (const char* name : {"a", "b", "c"}) {
      // The item lives in memory belonging to the list, so it has to be destroyed while the list
      // still exists. The inner block makes that order explicit.
      TCountedItem* item = TAbArchiveItem::NewIn<TCountedItem>(list.ItemStorage());
      item->SetStoredName(name);
      item->SetDiskPath(std::string("disk/") + name);
      list.Add(item);
    }
    list.Add(new TAbArchiveItem);  // placed and heap items mix in one list
    EXPECT_EQ(list.Items(1)->DiskPath(), "disk/b");
    list.Delete(1);
    EXPECT_EQ(TCountedItem::Destroyed, 1);
    EXPECT_EQ(list.Find("c"), 1);
    list.Delete(2);  // the heap item
    // The heap item is a plain TAbArchiveItem and does not count, so the number stays at 1.
    // Deleting a and c below brings it to 3.
    EXPECT_EQ(TCountedItem::Destroyed, 1);
    // As the archive does: every item destroyed, last first, before the list goes.
    for (int32_t i = list.Count() - 1; i >= 0; --i) delete list.Items(i);
    list.Clear();
  }
  EXPECT_EQ(TCountedItem::Destroyed, 3);
}

TEST(ArchiveArena, BlocksAreAlignedDisjointAndLargeOnesStandAlone) {
  TAbArena arena;
  struct Block {
    std::byte* at;
    size_t size;
  };
  std::vector<Block> blocks;
  // Odd sizes and alignments in turn, and now and then a block larger than a chunk.
  for (size_t i = 0; i < 3000; ++i) {
    // Alignments run through 1, 2, 4 and 8 while the small sizes go from 1 to 37. The large size
    // comes up at i = 7, 507 and so on, six times in all.
    const size_t alignment = size_t{1} << (i % 4);
    const size_t size = i % 500 == 7 ? 300000 : 1 + i % 37;
    auto* at = static_cast<std::byte*>(arena.Allocate(size, alignment));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % alignment, 0u) << i;
    std::memset(at, static_cast<int>(i & 0xFF), size);
    blocks.push_back({at, size});
  }
  // Once sorted by address, comparing neighbours is enough to show that no two blocks overlap.
  std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.at < b.at; });
  for (size_t i = 1; i < blocks.size(); ++i) ASSERT_GE(blocks[i].at, blocks[i - 1].at + blocks[i - 1].size);
  // An empty text yields a null pointer, not a pointer to an empty string, so callers must expect
  // null. The next copy has a zero byte inside and needs its length given.
  EXPECT_EQ(arena.CopyOf(""), nullptr);
  const char* copy = arena.CopyOf(std::string_view("a\0b", 3));
  EXPECT_EQ(std::string(copy, 3), std::string("a\0b", 3));
}
