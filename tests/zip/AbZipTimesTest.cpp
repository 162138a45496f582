// AbZipTimesTest.cpp - modification times from the extended timestamp, NTFS and Info-ZIP Unix
// extras, their order of preference and the blocks too short to hold a time.
#include <gtest/gtest.h>

#include "zip/AbZipTimes.h"
#include "ZipTestSupport.h"

namespace {

using abtest::ExtraBlock;
using abtest::LE;

// The three times differ, so a result shows which block, and which field of it, was read.
constexpr int64_t kT1 = 1583298367;  // 2020-03-04 05:06:07 UTC
constexpr int64_t kT2 = 1262304000;  // 2010-01-01 00:00:00 UTC
constexpr int64_t kT3 = 946684800;   // 2000-01-01 00:00:00 UTC

// Writes one time whatever the flags say: with flags 2 it stands for the access time, not the
// modification time. Only the low four bytes are kept, so -86400 is stored as FFFEAE80 and must be
// read back as signed.
std::string Timestamp(uint8_t flags, int64_t t) { return ExtraBlock(0x5455, std::string(1, char(flags)) + LE(uint64_t(t), 4)); }
// Four reserved bytes, then attribute 1 with its 24 bytes: modification, access and creation time,
// the last two left zero.
std::string NtfsTimes(uint64_t ticks) {
  return ExtraBlock(0x000A, LE(0, 4) + LE(1, 2) + LE(24, 2) + LE(ticks, 8) + LE(0, 8) + LE(0, 8));
}
// NTFS counts 100 ns units from 1601, which is 11644473600 seconds before 1970; a hundredNs of
// 1234567 comes back as 123456700 nanoseconds.
uint64_t Ticks(int64_t unixSeconds, uint32_t hundredNs) {
  return uint64_t(unixSeconds + 11644473600LL) * 10000000u + hundredNs;
}
// The access time comes first and is fixed at kT3, so a test passing another t notices when the
// wrong field is read.
std::string InfoZipUnix(int64_t t) { return ExtraBlock(0x5855, LE(uint64_t(kT3), 4) + LE(uint64_t(t), 4)); }

TEST(AbZipTimes, ExtrasInOrderOfPreference) {
  struct Case {
    const char* label;
    std::string extra;
    std::optional<TAbZipTime> expected;
  };
  // Where several usable blocks are joined, the preferred one stands last, so taking the first
  // block found would fail.
  const std::vector<Case> cases = {
      {"none", "", std::nullopt},
      {"extended timestamp", Timestamp(1, kT1), TAbZipTime{kT1, 0}},
      {"extended timestamp of a local header (three times)", ExtraBlock(0x5455, "\x07" + LE(kT1, 4) + LE(kT2, 4) + LE(kT3, 4)),
       TAbZipTime{kT1, 0}},
      {"extended timestamp before 1970", Timestamp(1, -86400), TAbZipTime{-86400, 0}},
      {"extended timestamp without its modification time", Timestamp(2, kT1), std::nullopt},
      {"extended timestamp cut short", ExtraBlock(0x5455, "\x01\x00\x00"), std::nullopt},
      {"NTFS, 100 ns", NtfsTimes(Ticks(kT2, 1234567)), TAbZipTime{kT2, 123456700}},
      {"NTFS with an attribute before the times",
       ExtraBlock(0x000A, LE(0, 4) + LE(7, 2) + LE(2, 2) + "xy" + LE(1, 2) + LE(24, 2) + LE(Ticks(kT2, 0), 8) +
                              LE(0, 16)), TAbZipTime{kT2, 0}},
      {"NTFS zero", NtfsTimes(0), std::nullopt},
      {"NTFS attribute too short", ExtraBlock(0x000A, LE(0, 4) + LE(1, 2) + LE(8, 2) + LE(Ticks(kT2, 0), 8)),
       std::nullopt},
      {"NTFS attribute size past the block", ExtraBlock(0x000A, LE(0, 4) + LE(1, 2) + LE(24, 2) + LE(1, 8)),
       std::nullopt},
      {"Info-ZIP Unix", InfoZipUnix(kT3 + 2), TAbZipTime{kT3 + 2, 0}},
      {"Info-ZIP Unix cut short", ExtraBlock(0x5855, LE(1, 4)), std::nullopt},
      {"all three: the extended timestamp", InfoZipUnix(kT3) + NtfsTimes(Ticks(kT2, 5)) + Timestamp(1, kT1),
       TAbZipTime{kT1, 0}},
      {"NTFS before Info-ZIP Unix", InfoZipUnix(kT3) + NtfsTimes(Ticks(kT2, 5)), TAbZipTime{kT2, 500}},
      {"a useless timestamp falls through to NTFS", Timestamp(0, 0) + NtfsTimes(Ticks(kT2, 0)), TAbZipTime{kT2, 0}},
  };
  for (const Case& c : cases) {
    const std::optional<TAbZipTime> time = AbExtraModificationTime(c.extra);
    // Must end the test on a mismatch: the comparison below dereferences both optionals after
    // checking only time.
    ASSERT_EQ(time.has_value(), c.expected.has_value()) << c.label;
    if (time) {
      EXPECT_EQ(*time, *c.expected) << c.label << ": " << time->Seconds << "." << time->Nanoseconds;
    }
  }
}

}  // namespace
