// TextTest.cpp - formatting and code-page conversions.
#include <gtest/gtest.h>

#include "platform/CodePages.h"
#include "platform/Text.h"

TEST(Format, PlaceholdersOfTheMessageTable) {
  struct Case { std::string format; std::initializer_list<FormatArg> args; std::string expected; };
  const Case cases[] = {
      {"Insert disk number %d of the set", {int64_t{3}}, "Insert disk number 3 of the set"},
      {"%.2d", {int64_t{1}}, "01"},
      {"%.2d", {int64_t{12}}, "12"},
      {"CRC: %x", {int64_t{0xCBF43926}}, "CRC: cbf43926"},
      {"open %s now", {std::string("a.zip")}, "open a.zip now"},
      {"%d%%", {int64_t{50}}, "50%"},
      {"missing %d", {}, "missing "},
      {"wrong kind %d", {std::string("x")}, "wrong kind "},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

// UTF-8 on both builds (the Windows layer is UTF-8 inside); the Windows test runs with an English
// system, whose OEM code page is 437.
TEST(CodePages, Cp437AndCp1252BecomeUtf8) {
  EXPECT_TRUE(AreFileApisAnsi());
  EXPECT_EQ(OemToAnsi("\x84\x81\x94 ok"), "\xC3\xA4\xC3\xBC\xC3\xB6 ok");  // äüö in CP437
  EXPECT_EQ(Cp1252ToSystem("l\xE4uft \x80"), "l\xC3\xA4uft \xE2\x82\xAC");
}
