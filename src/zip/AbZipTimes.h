// AbZipTimes.h - a member's modification time from the extras that hold it exactly: the extended
// timestamp (0x5455, Unix seconds, UTC), NTFS (0x000a, 100 ns since 1601) and the old Info-ZIP
// Unix block (0x5855), in that order of preference over the 2-second DOS date and time.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct TAbZipTime {
  int64_t Seconds = 0;  // since 1970-01-01 00:00:00 UTC
  uint32_t Nanoseconds = 0;
  bool operator==(const TAbZipTime&) const = default;
};

// The modification time the extra field holds, if any of the three blocks gives one.
std::optional<TAbZipTime> AbExtraModificationTime(std::string_view extra);
