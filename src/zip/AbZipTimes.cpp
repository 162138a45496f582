// AbZipTimes.cpp - parsing the three time extras.
#include "zip/AbZipTimes.h"

#include "zip/AbZipExtraField.h"

namespace {

constexpr uint8_t kTimestampHasModification = 0x01;
constexpr uint16_t kNtfsTimesTag = 0x0001;
constexpr size_t kNtfsTimesSize = 24;  // modification, access, creation: 8 bytes each
constexpr uint64_t kTicksPerSecond = 10000000;
// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600LL;

std::optional<TAbZipTime> FromExtendedTimestamp(std::string_view data) {
  if (data.size() < 5 || (static_cast<uint8_t>(data[0]) & kTimestampHasModification) == 0) return std::nullopt;
  return TAbZipTime{static_cast<int32_t>(AbLoadLE32(data.data() + 1)), 0};
}

// After 4 reserved bytes, tagged attributes (2-byte tag, 2-byte size); tag 1 holds the times.
std::optional<TAbZipTime> FromNtfs(std::string_view data) {
  size_t at = 4;
  while (data.size() >= at + 4) {
    const uint16_t tag = AbLoadLE16(data.data() + at);
    const uint16_t size = AbLoadLE16(data.data() + at + 2);
    at += 4;
    if (size > data.size() - at) return std::nullopt;
    if (tag == kNtfsTimesTag && size >= kNtfsTimesSize) {
      const uint64_t ticks = AbLoadLE64(data.data() + at);
      if (ticks == 0) return std::nullopt;
      const auto seconds = static_cast<int64_t>(ticks / kTicksPerSecond) - kFileTimeEpochOffset;
      return TAbZipTime{seconds, static_cast<uint32_t>(ticks % kTicksPerSecond) * 100};
    }
    at += size;
  }
  return std::nullopt;
}

// Access time, then modification time, each 4 bytes (user and group ids may follow).
std::optional<TAbZipTime> FromInfoZipUnix(std::string_view data) {
  if (data.size() < 8) return std::nullopt;
  return TAbZipTime{static_cast<int32_t>(AbLoadLE32(data.data() + 4)), 0};
}

}  // namespace

std::optional<TAbZipTime> AbExtraModificationTime(std::string_view extra) {
  if (auto block = AbFindExtraBlock(extra, Ab_ExtraExtendedTimestamp))
    if (auto time = FromExtendedTimestamp(*block)) return time;
  if (auto block = AbFindExtraBlock(extra, Ab_ExtraNtfs))
    if (auto time = FromNtfs(*block)) return time;
  if (auto block = AbFindExtraBlock(extra, Ab_ExtraInfoZipUnix))
    if (auto time = FromInfoZipUnix(*block)) return time;
  return std::nullopt;
}
