// AbArena.cpp - chunked bump allocation for catalogue storage.
#include "archive/AbArena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void* TAbArena::Allocate(size_t size, size_t alignment) {
  const size_t padding = (alignment - reinterpret_cast<uintptr_t>(next_) % alignment) % alignment;
  if (next_ == nullptr || padding + size > left_) {
    // A block larger than a quarter of the chunk to come gets a chunk of its own, so that the
    // chunk being filled is not left behind half empty.
    if (size > nextChunk_ / 4) {
      chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
      reserved_ += size;
      return chunks_.back().get();
    }
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(nextChunk_));
    reserved_ += nextChunk_;
    next_ = chunks_.back().get();
    left_ = nextChunk_;
    nextChunk_ = std::min(nextChunk_ * 2, kLargestChunk);
    return Allocate(size, alignment);
  }
  std::byte* block = next_ + padding;
  next_ = block + size;
  left_ -= padding + size;
  return block;
}

char* TAbArena::CopyOf(std::string_view bytes) {
  if (bytes.empty()) return nullptr;
  auto* copy = static_cast<char*>(Allocate(bytes.size(), 1));
  std::memcpy(copy, bytes.data(), bytes.size());
  return copy;
}
