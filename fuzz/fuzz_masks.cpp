// fuzz_masks.cpp - the mask and path utilities on arbitrary bytes: nothing may crash, the linear
// pattern match must agree with the recursive definition on short inputs, a mask without
// wildcards must match itself, and a destination path must stay below its base folder.
//
// Input layout: byte 0 picks the path style and options, the rest splits at the first 0x01 byte
// into a name and a mask list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/AbArchiveList.h"
#include "archive/AbUtils.h"
#include "archive/PatternMatchReference.h"

namespace {

void CheckInsideBase(const std::string& base, const std::string& dest, const TAbPathStyle& style) {
  if (dest.compare(0, base.size() + 1, base + style.Delim) != 0) std::abort();
  size_t start = base.size() + 1;
  while (start <= dest.size()) {
    size_t end = dest.find(style.Delim, start);
    if (end == std::string::npos) end = dest.size();
    if (dest.compare(start, end - start, "..") == 0 && end - start == 2) std::abort();
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = rest.find('\x01');
  const std::string name = rest.substr(0, cut);
  const std::string masks = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
  const TAbPathStyle& style = (control & 1) ? WindowsPathStyle : PosixPathStyle;

  const bool listed = MatchesMaskList(name, masks, style);
  const bool direct = PatternMatch(name, 1, masks, 1);
  if (name.size() <= 12 && masks.size() <= 10 && direct != abtest::ReferenceMatch(name, 1, masks, 1)) std::abort();
  (void)listed;
  // The Unix masks of the public library: a name matches itself, and a folder's mask what lies below.
  const bool unix = MatchesUnixMask(name, masks, (control & 4) != 0);
  if (!masks.empty() && masks.find_first_of("*?\\") == std::string::npos && !MatchesUnixMask(masks, masks, false))
    std::abort();
  (void)unix;

  (void)PathKind(name, style);
  const TAbFileSpec parts = SplitFileSpec(name, style);
  (void)parts;
  (void)TAbArchiveList::NameHash(name);

  const std::string base = style.HasDrives ? "C:\\T" : "/t";
  TAbExtractOptions options;
  if (control & 2) options.Include(eoRestorePath);
  CheckInsideBase(base, DestinationPath(base, name, options, style), style);

  std::string image = name;
  SpanImageName(image, static_cast<uint16_t>(control * 257), style);

  if (size >= 9) {
    int32_t part = 0;
    int32_t total = 0;
    __builtin_memcpy(&part, data + 1, 4);
    __builtin_memcpy(&total, data + 5, 4);
    if (Percentage(part, total) > 100) std::abort();
  }
  return 0;
}
