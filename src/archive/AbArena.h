// AbArena.h - TAbArena, bump storage for the many small blocks of a loaded catalogue (item
// objects, the variable bytes of their records) that all live exactly as long as the catalogue.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// Hands out blocks from large chunks, never frees one on its own: everything goes with the
// arena. A block costs its size and its alignment padding, nothing per allocation, which is
// what keeps a catalogue of a million entries small. Not thread-safe.
class TAbArena {
public:
  TAbArena() = default;
  TAbArena(const TAbArena&) = delete;
  TAbArena& operator=(const TAbArena&) = delete;

  // A block of size bytes aligned to alignment (a power of two, at most alignof(max_align_t)).
  void* Allocate(size_t size, size_t alignment);
  // A copy of the bytes; an empty view gives nullptr.
  char* CopyOf(std::string_view bytes);
  // Bytes taken from the system so far (chunks, including what is not handed out yet).
  size_t Reserved() const { return reserved_; }

private:
  static constexpr size_t kFirstChunk = 4096;
  static constexpr size_t kLargestChunk = size_t{1} << 20;

  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::byte* next_ = nullptr;
  size_t left_ = 0;
  size_t nextChunk_ = kFirstChunk;
  size_t reserved_ = 0;
};
