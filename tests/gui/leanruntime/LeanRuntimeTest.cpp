// LeanRuntimeTest.cpp - the Windows launcher's own snprintf and standard-library throw helpers
// (src/launcher/main/Lean*Win32.cpp), linked into this program in place of the C runtime's and
// libstdc++'s as they are into the launcher.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

template <typename... Args>
std::string Formatted(const char* format, Args... args) {
  char buffer[256];
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  EXPECT_EQ(n, static_cast<int>(std::string(buffer).size())) << format;
  return buffer;
}

TEST(LeanFormat, TheConversionsTheProjectUses) {
  // The formats of the platform's temporary names, the member checks and Format (%lld, %llx, %f).
  EXPECT_EQ(Formatted("%08x", 0x1a2bu), "00001a2b");
  EXPECT_EQ(Formatted("~abz%016llx.tmp", 0x0123456789abcdefull), "~abz0123456789abcdef.tmp");
  EXPECT_EQ(Formatted("abz-%08x%08x", 1u, 0xffffffffu), "abz-00000001ffffffff");
  EXPECT_EQ(Formatted("%lld", INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(Formatted("%.2lld:%.2lld", 5ll, 123ll), "05:123");
  EXPECT_EQ(Formatted("%llX", 255ull), "FF");
  EXPECT_EQ(Formatted("%2.0f%%", 45.6), "46%");
  EXPECT_EQ(Formatted("%f", 6.3), "6.300000");
  EXPECT_EQ(Formatted("%.3f|%.0f|%f", 1234.5678, 0.4, -2.0), "1234.568|0|-2.000000");
}

TEST(LeanFormat, FlagsWidthsAndLengths) {
  EXPECT_EQ(Formatted("%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 5, 5), "   42|42   |-0042|+5| 5");
  EXPECT_EQ(Formatted("%*d|%.*d|%-*d|", 4, 7, 3, 7, -3, 1), "   7|007|1  |");
  EXPECT_EQ(Formatted("%#x|%#X|%#o|%o|%.0d|", 255u, 255u, 8u, 8u, 0), "0xff|0XFF|010|10||");
  EXPECT_EQ(Formatted("%zu|%lu|%hu|%hhd|%I64d", size_t{123456}, 7ul, 65537u, 255, int64_t{-1}), "123456|7|1|-1|-1");
  EXPECT_EQ(Formatted("%s|%.3s|%-4s|%4s|%c%%", "abc", "abcdef", "x", "y", 'A'), "abc|abc|x   |   y|A%");
  EXPECT_EQ(Formatted("%s", static_cast<const char*>(nullptr)), "(null)");
  EXPECT_EQ(Formatted("%q|%d", 3), "%q|3");  // a conversion it does not know stays as written
}

TEST(LeanFormat, CutsAtTheBufferAndCountsEverything) {
  char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
  const char* format = "abc%s";  // not a literal, so the compiler leaves the cut to the run
  EXPECT_EQ(std::snprintf(buffer, sizeof buffer, format, "defgh"), 8);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(std::snprintf(nullptr, 0, format, "12"), 5);
}

// Each library error still comes as a std::exception with libstdc++'s words and numbers.
TEST(LeanThrowHelpers, LibraryErrorsKeepTheirMessages) {
  const std::string text = "abc";
  try {
    (void)text.substr(5);
    FAIL() << "substr past the end did not throw";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "basic_string::substr: __pos (which is 5) > this->size() (which is 3)");
  }
  std::vector<int> empty;
  try {
    (void)empty.at(2);
    FAIL() << "at() past the end did not throw";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "vector::_M_range_check: __n (which is 2) >= this->size() (which is 0)");
  }
  std::string grown;
  EXPECT_THROW(grown.reserve(grown.max_size() + 1), std::exception);
  std::thread none;
  try {
    none.join();
    FAIL() << "joining no thread did not throw";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "system error 22");
  }
  EXPECT_THROW(std::function<void()>{}(), std::bad_function_call);
  EXPECT_THROW((void)std::vector<char>(SIZE_MAX / 2 + 1), std::exception);
}

}  // namespace
