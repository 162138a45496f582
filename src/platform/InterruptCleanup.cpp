// InterruptCleanup.cpp - the table of files an ending interrupt removes. Each place is free,
// being filled or listed; only listed places are read by the handler, and a place is filled
// before it is marked listed, so the handler never sees half a path.
#include "platform/InterruptCleanup.h"

#include <atomic>
#include <cstring>

#include "platform/FileSystem.h"

namespace {

constexpr int kPlaces = 64;
constexpr size_t kPathBytes = 4096;

enum : int { kFree = 0, kFilling = 1, kListed = 2 };

struct TPlace {
  std::atomic<int> State{kFree};
  char Path[kPathBytes];
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the table without locks");

TPlace places[kPlaces];

}  // namespace

int RemoveOnFatalInterrupt(const std::string& path) {
  if (path.empty()) return -1;
  // Extraction lists every member's file, by a path made absolute already: expanding it again
  // would cost more than the rest of the listing.
  const bool already = !HasDrives && path.front() == PathDelim;
  const std::string expanded = already ? std::string() : ExpandFileName(path);
  const std::string& absolute = already ? path : expanded;
  if (absolute.size() >= kPathBytes) return -1;
  for (int i = 0; i < kPlaces; ++i) {
    int expected = kFree;
    if (!places[i].State.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    std::memcpy(places[i].Path, absolute.c_str(), absolute.size() + 1);
    places[i].State.store(kListed, std::memory_order_release);
    return i;
  }
  return -1;
}

void KeepOnFatalInterrupt(int place) {
  if (place >= 0 && place < kPlaces) places[place].State.store(kFree, std::memory_order_release);
}

void ForEachFileToRemoveOnInterrupt(void (*remove)(const char* path)) {
  for (TPlace& place : places)
    if (place.State.load(std::memory_order_acquire) == kListed) remove(place.Path);
}
