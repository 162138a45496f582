// FileDatePosixTest.cpp - FileSetDate on POSIX: a DOS local time becomes the moment mktime() gives,
// in zones with and without daylight saving, across their changes.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "common/TestFiles.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"

namespace {

// Sets TZ for the test's lifetime and puts the previous value back.
class ZoneScope {
public:
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (hadOld_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

private:
  bool hadOld_ = false;
  std::string old_;
};

uint32_t DosTime(int year, int month, int day, int hour, int minute, int second) {
  const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

std::time_t MkTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

}  // namespace

TEST(FileSetDatePosix, GivesTheMomentMktimeGivesInEveryZone) {
  const abtest::TScratch folder;
  const std::string path = folder / "f";
  struct Stamp {
    int year, month, day, hour, minute, second;
  };
  // Winter, summer, the hour skipped in spring and the hour repeated in autumn (Europe and the US),
  // the first and last DOS years, and a day that does not exist (31 February rolls over).
  const Stamp stamps[] = {{2026, 1, 15, 12, 0, 0},  {2026, 7, 1, 23, 59, 58}, {2026, 3, 29, 2, 30, 0},
                          {2026, 10, 25, 2, 30, 0}, {2026, 3, 8, 2, 30, 0},   {2026, 11, 1, 1, 30, 0},
                          {1980, 1, 1, 0, 0, 0},    {2107, 12, 31, 23, 59, 58}, {2025, 2, 31, 6, 0, 0}};
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe"}) {
    ZoneScope scope(zone);
    for (const Stamp& s : stamps) {
      SCOPED_TRACE(std::string(zone) + " " + std::to_string(s.year) + "-" + std::to_string(s.month) + "-" +
                   std::to_string(s.day) + " " + std::to_string(s.hour) + ":" + std::to_string(s.minute));
      {
        TFileStream file(path, fmCreate);
        ASSERT_TRUE(FileSetDate(file.Handle(), DosTime(s.year, s.month, s.day, s.hour, s.minute, s.second)));
      }
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, MkTime(s.year, s.month, s.day, s.hour, s.minute, s.second));
    }
  }
}
#endif
