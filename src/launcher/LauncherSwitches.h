// LauncherSwitches.h - the launcher's command-line switches, the quoting of the setup program's
// arguments by the Windows rules, and the exit codes of the runs that wait for the setup program.
//
// Without switches the launcher runs its workflow as it always has (its window, ten seconds,
// exit codes 0 to 6). The switches follow what NSIS and Inno Setup users know:
//   /S or /quiet   no window, no message box (their texts go to the log); waits for Setup.exe
//                  and every process it starts, and ends with the setup program's exit code
//   /wait          the same waiting and exit code, with the window shown
//   /LOG=path      appends one line per step and per member failure to the file
//   -- ARGS...     every argument after "--" goes to Setup.exe, each as one argument
// Switch names are matched ignoring ASCII letter case; "-" may stand for "/".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TLauncherSwitches {
  bool Silent = false;                      // /S, /quiet
  bool Wait = false;                        // /wait
  std::string LogPath;                      // /LOG=path; empty without it
  std::vector<std::string> SetupArguments;  // the arguments after "--"
  std::string Refused;                      // the first argument not understood, quoted as typed
                                            // (QuoteWindowsArgument); empty when all were understood

  // The runs that wait for the setup program and end with its exit code.
  bool WaitsForSetup() const { return Silent || Wait; }
};

// Reads the launcher's arguments (without the program name). An argument it does not know stops
// the reading and is kept in Refused; the ones read before it still count (a /S before it keeps
// the run silent, so the refusal goes to the log rather than a message box).
TLauncherSwitches ParseLauncherSwitches(const std::vector<std::string>& arguments);

// The message for a refused argument: the argument and the switches there are.
std::string RefusedSwitchText(const std::string& argument);

// One argument written so that CommandLineToArgvW (and the C runtime's parser) reads it back
// unchanged: as it is when it holds no space, tab, line break or quote and is not empty, else in
// double quotes, each quote preceded by a backslash and the backslashes before a quote or the
// closing quote doubled.
std::string QuoteWindowsArgument(const std::string& argument);
// The arguments so quoted, joined by single spaces: the parameters of the setup program.
std::string JoinWindowsArguments(const std::vector<std::string>& arguments);
// Splits a command tail (the part after the program name) as CommandLineToArgvW does: spaces and
// tabs separate outside quotes; 2n backslashes and a quote give n backslashes and open or close
// quoting, 2n+1 and a quote give n backslashes and a literal quote; other backslashes are literal;
// a run of quotes inside quoting gives a literal quote for each third one.
std::vector<std::string> SplitWindowsCommandTail(const std::string& tail);

// Exit codes of the runs that wait for the setup program (/S, /wait).
// A second copy: Windows Installer's ERROR_INSTALL_ALREADY_RUNNING, "another installation is
// already in progress" (the system cuts it to 1618 mod 256 = 82 where exit statuses are 8 bits).
inline constexpr int32_t kExitAnotherInstallRunning = 1618;
// The launcher's own failures (2 to 7) would clash with setup programs' codes (Inno Setup uses 1
// to 8, NSIS 1 and 2), so a waiting run moves them out of that range: on Windows they get bit 29,
// the bit Windows leaves to applications for codes of their own and which no system or Windows
// Installer code carries (0x20000002 to 0x20000007; the low bits still give the documented code);
// where exit statuses are 8 bits (POSIX) they become 200 + the code.
int32_t MovedOutOfInstallerRange(int32_t ownCode);
