// AbZipExtraField.cpp - splitting an extra field into its blocks.
#include "zip/AbZipExtraField.h"

// Walks the field header by header, returning views into the caller's bytes, which must outlive
// them.
std::vector<TAbExtraBlock> AbExtraBlocks(std::string_view extra) {
  std::vector<TAbExtraBlock> blocks;
  size_t at = 0;
  while (extra.size() - at >= 4) {
    const uint16_t id = AbLoadLE16(extra.data() + at);
    const uint16_t size = AbLoadLE16(extra.data() + at + 2);
    // Keeps at within the field, so the unsigned subtractions cannot wrap: with 10 bytes left,
    // size 6 passes, 7 stops.
    if (size > extra.size() - at - 4) break;
    blocks.push_back({id, extra.substr(at + 4, size)});
    at += 4 + size;
  }
  return blocks;
}

std::optional<std::string_view> AbFindExtraBlock(std::string_view extra, uint16_t id) {
  // The vector is temporary, but Data points into extra, so it stays valid.
  for (const TAbExtraBlock& block : AbExtraBlocks(extra))
    if (block.Id == id) return block.Data;
  return std::nullopt;
}
