// LauncherRulesTest.cpp - reseller id from the file name, application title, and the error report's full stop.
#include <gtest/gtest.h>

#include "launcher/LauncherRules.h"

namespace {

TEST(LauncherRules, ResellerIdIsTheTextBetweenFirstDashAndFirstDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"Setup-12345.exe", "12345"},
      {"Setup-a-b.exe", "a-b"},
      {"Setup-1.2.exe", "1"},
      {"-x.exe", "x"},
      {"Setup.exe", ""},        // no dash
      {"Setup-.exe", ""},       // dot right after the dash
      {"Setup-12", ""},         // no dot
      {"a.b-c.exe", ""},        // the first dot comes before the dash
      {"Setup-12345.", "12345"},
      {"", ""},
      // A browser's duplicate suffix is dropped; other brackets are part of the id.
      {"Setup-12345 (1).exe", "12345"},
      {"Setup-12345(12).exe", "12345"},
      {"Setup-12345 (1) (2).exe", "12345 (1)"},
      {"Setup-(1).exe", ""},
      {"Setup-12345 (x).exe", "12345 (x)"},
      {"Setup-12345 ().exe", "12345 ()"},
      {"Setup-12345)1(.exe", "12345)1("},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(ResellerIdFromExeName(name), id) << name;
}

TEST(LauncherRules, ExeNameIsTheLastPathComponent) {
  EXPECT_EQ(ExtractFileName("/opt/vendor/Setup-12345.exe"), "Setup-12345.exe");
  EXPECT_EQ(ExtractFileName("Setup.exe"), "Setup.exe");
  EXPECT_EQ(ExtractFileName("/opt/vendor/"), "");
}

TEST(LauncherRules, TitleIsTheNameCutAtTheFirstDotWithLaterLettersLowered) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/vendor/Setup-12345.exe", "Setup-12345"},
      {"/x/SETUP-AB.EXE", "Setup-ab"},
      {"/x/a.b-c.exe", "a"},
      {"/x/launcher", "launcher"},
      {"/x/LAUNCHER.tar.gz", "Launcher"},
      {"/x/.hidden", ""},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(ApplicationTitleFor(path), title) << path;
}

TEST(LauncherRules, ErrorReportAddsAFullStopOnlyAfterCharactersSortingAfterIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"Resource RESNAME not found", "Resource RESNAME not found."},
      {"Error 12", "Error 12."},
      {"Already done.", "Already done."},
      {"Really!", "Really!"},          // '!' sorts before '.'
      {"a-", "a-"},                    // '-' sorts before '.'
      {"path/", "path/."},             // '/' sorts after '.'
      {"gel\xE4", "gel\xE4."},         // bytes above 127 sort after '.'
      {"", ""},
  };
  for (const auto& [message, text] : cases) EXPECT_EQ(DefaultErrorReportText(message), text) << message;
}

}  // namespace
