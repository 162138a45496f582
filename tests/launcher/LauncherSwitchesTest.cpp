// LauncherSwitchesTest.cpp - the launcher's switches, the Windows quoting of the setup program's
// arguments and the exit codes of the runs that wait for it.
#include <gtest/gtest.h>

#include <random>

#include "launcher/LauncherSwitches.h"

namespace {

using Arguments = std::vector<std::string>;

TEST(LauncherSwitches, NoArgumentsIsTheRunWithoutSwitches) {
  const TLauncherSwitches none = ParseLauncherSwitches({});
  EXPECT_FALSE(none.Silent);
  EXPECT_FALSE(none.Wait);
  EXPECT_FALSE(none.WaitsForSetup());
  EXPECT_EQ(none.LogPath, "");
  EXPECT_TRUE(none.SetupArguments.empty());
  EXPECT_EQ(none.Refused, "");
}

TEST(LauncherSwitches, SilentWaitLogAndSetupArguments) {
  for (const char* silent : {"/S", "/s", "/quiet", "/QUIET", "-S", "-quiet"}) {
    SCOPED_TRACE(silent);
    const TLauncherSwitches s = ParseLauncherSwitches({silent});
    EXPECT_TRUE(s.Silent);
    EXPECT_TRUE(s.WaitsForSetup());
    EXPECT_EQ(s.Refused, "");
  }
  const TLauncherSwitches w = ParseLauncherSwitches({"/wait", "/LOG=C:\\logs\\setup log.txt"});
  EXPECT_FALSE(w.Silent);
  EXPECT_TRUE(w.Wait);
  EXPECT_TRUE(w.WaitsForSetup());
  EXPECT_EQ(w.LogPath, "C:\\logs\\setup log.txt");
  EXPECT_EQ(ParseLauncherSwitches({"/log=a=b.txt"}).LogPath, "a=b.txt");
  EXPECT_FALSE(ParseLauncherSwitches({"/LOG=x.log"}).WaitsForSetup());

  // Everything after "--" goes to the setup program as it is, switches and another "--" too.
  const TLauncherSwitches a = ParseLauncherSwitches({"/S", "--", "/S", "--", "", "a b", "/LOG=x"});
  EXPECT_TRUE(a.Silent);
  EXPECT_EQ(a.LogPath, "");
  EXPECT_EQ(a.SetupArguments, (Arguments{"/S", "--", "", "a b", "/LOG=x"}));
  EXPECT_TRUE(ParseLauncherSwitches({"--"}).SetupArguments.empty());
  EXPECT_EQ(ParseLauncherSwitches({"--", "x"}).SetupArguments, Arguments{"x"});
}

TEST(LauncherSwitches, UnknownArgumentIsRefusedAndStopsTheReading) {
  EXPECT_EQ(ParseLauncherSwitches({"/SILENT"}).Refused, "/SILENT");
  EXPECT_EQ(ParseLauncherSwitches({"/LOG"}).Refused, "/LOG");
  EXPECT_EQ(ParseLauncherSwitches({"/LOG="}).Refused, "/LOG=");
  EXPECT_EQ(ParseLauncherSwitches({"setup.ini"}).Refused, "setup.ini");
  EXPECT_EQ(ParseLauncherSwitches({"/"}).Refused, "/");
  EXPECT_EQ(ParseLauncherSwitches({"", "/S"}).Refused, "\"\"");  // shown as typed
  EXPECT_EQ(ParseLauncherSwitches({"", "/S"}).Silent, false);
  EXPECT_EQ(ParseLauncherSwitches({"a b"}).Refused, "\"a b\"");
  const TLauncherSwitches s = ParseLauncherSwitches({"/S", "/x", "/wait", "--", "a"});
  EXPECT_TRUE(s.Silent);  // read before the refused one: the refusal goes to the log
  EXPECT_FALSE(s.Wait);
  EXPECT_EQ(s.Refused, "/x");
  EXPECT_TRUE(s.SetupArguments.empty());
  EXPECT_EQ(RefusedSwitchText("/x"),
            "Unknown switch: /x\r\rSwitches: /S or /quiet (no window), /wait, /LOG=path, -- (arguments for Setup.exe)");
}

TEST(LauncherSwitches, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(QuoteWindowsArgument("plain"), "plain");
  EXPECT_EQ(QuoteWindowsArgument("C:\\Program Files\\"), "\"C:\\Program Files\\\\\"");
  EXPECT_EQ(QuoteWindowsArgument("C:\\dir\\"), "C:\\dir\\");  // no blank: backslashes stay single
  EXPECT_EQ(QuoteWindowsArgument(""), "\"\"");
  EXPECT_EQ(QuoteWindowsArgument("a b"), "\"a b\"");
  EXPECT_EQ(QuoteWindowsArgument("tab\there"), "\"tab\there\"");
  EXPECT_EQ(QuoteWindowsArgument("say \"hi\""), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(QuoteWindowsArgument("a\\\"b"), "\"a\\\\\\\"b\"");  // a\"b: 1 backslash + quote -> 3 + \"
  EXPECT_EQ(QuoteWindowsArgument("x\\\\ y"), "\"x\\\\ y\"");     // backslashes not before a quote stay
  EXPECT_EQ(QuoteWindowsArgument("&|<>^%!"), "&|<>^%!");        // no shell reads them: no escaping
  EXPECT_EQ(JoinWindowsArguments({"/VERYSILENT", "/DIR=C:\\Program Files\\App", "", "x"}),
            "/VERYSILENT \"/DIR=C:\\Program Files\\App\" \"\" x");
  EXPECT_EQ(JoinWindowsArguments({}), "");
}

// The examples of Microsoft's description of CommandLineToArgvW, read after the program name.
TEST(LauncherSwitches, SplitsAsCommandLineToArgvW) {
  EXPECT_EQ(SplitWindowsCommandTail("\"abc\" d e"), (Arguments{"abc", "d", "e"}));
  EXPECT_EQ(SplitWindowsCommandTail("a\\\\\\b d\"e f\"g h"), (Arguments{"a\\\\\\b", "de fg", "h"}));
  EXPECT_EQ(SplitWindowsCommandTail("a\\\\\\\"b c d"), (Arguments{"a\\\"b", "c", "d"}));
  EXPECT_EQ(SplitWindowsCommandTail("a\\\\\\\\\"b c\" d e"), (Arguments{"a\\\\b c", "d", "e"}));
  EXPECT_EQ(SplitWindowsCommandTail("  x \t y  "), (Arguments{"x", "y"}));
  EXPECT_EQ(SplitWindowsCommandTail(""), Arguments{});
  EXPECT_EQ(SplitWindowsCommandTail("\"\" \"\""), (Arguments{"", ""}));
  // A run of quotes: every third one is literal (CommandLineToArgvW's rule, which Wine follows).
  EXPECT_EQ(SplitWindowsCommandTail("a\"b\"\" c d"), (Arguments{"ab\"", "c", "d"}));
  EXPECT_EQ(SplitWindowsCommandTail("\"\"\"x\"\"\""), (Arguments{"\"x\""}));
}

// Whatever the arguments hold, the setup program reads back exactly what it was given.
TEST(LauncherSwitches, QuotedArgumentsSplitBackUnchanged) {
  std::mt19937 random(37);
  const std::string alphabet = "ab \t\"\\\\\\/=&'\xC3\xA4";
  for (int round = 0; round < 5000; ++round) {
    Arguments arguments(random() % 4);
    for (std::string& argument : arguments) {
      const size_t length = random() % 7;
      for (size_t i = 0; i < length; ++i) argument += alphabet[random() % alphabet.size()];
    }
    ASSERT_EQ(SplitWindowsCommandTail(JoinWindowsArguments(arguments)), arguments) << JoinWindowsArguments(arguments);
  }
}

TEST(LauncherSwitches, OwnCodesMoveOutOfTheInstallersRange) {
  EXPECT_EQ(MovedOutOfInstallerRange(0), 0);
#ifdef _WIN32
  EXPECT_EQ(MovedOutOfInstallerRange(2), 0x20000002);
  EXPECT_EQ(MovedOutOfInstallerRange(7), 0x20000007);
#else
  EXPECT_EQ(MovedOutOfInstallerRange(2), 202);
  EXPECT_EQ(MovedOutOfInstallerRange(7), 207);
#endif
  for (int32_t code = 2; code <= 7; ++code) {
    const int32_t moved = MovedOutOfInstallerRange(code);
    for (const int32_t installer : {1, 2, 3, 4, 5, 6, 7, 8, 1602, 1603, 1618, 1641, 3010})
      EXPECT_NE(moved, installer);
  }
  EXPECT_EQ(kExitAnotherInstallRunning, 1618);
}

}  // namespace
