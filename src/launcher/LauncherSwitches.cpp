// LauncherSwitches.cpp - the launcher's command-line switches, the Windows quoting of the setup
// program's arguments, and the exit codes of the runs that wait for the setup program.
#include "launcher/LauncherSwitches.h"

#include "platform/Text.h"

namespace {

// The switch's name without its "/" or "-", or empty when the argument is no switch.
std::string SwitchName(const std::string& argument) {
  if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) return {};
  return argument.substr(1);
}

bool NeedsQuotes(const std::string& argument) {
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string::npos;
}

}  // namespace

TLauncherSwitches ParseLauncherSwitches(const std::vector<std::string>& arguments) {
  TLauncherSwitches switches;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      switches.SetupArguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      break;
    }
    const std::string name = SwitchName(argument);
    if (SameTextAscii(name, "S") || SameTextAscii(name, "quiet")) {
      switches.Silent = true;
    } else if (SameTextAscii(name, "wait")) {
      switches.Wait = true;
    } else if (name.size() > 4 && SameTextAscii(name.substr(0, 4), "LOG=")) {
      switches.LogPath = name.substr(4);
    } else {
      switches.Refused = QuoteWindowsArgument(argument);  // as typed, so an empty one shows as ""
      break;
    }
  }
  return switches;
}

std::string RefusedSwitchText(const std::string& argument) {
  return "Unknown switch: " + argument +
         "\r\rSwitches: /S or /quiet (no window), /wait, /LOG=path, -- (arguments for Setup.exe)";
}

std::string QuoteWindowsArgument(const std::string& argument) {
  if (!NeedsQuotes(argument)) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; others stay as they are.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(2 * backslashes, '\\');  // before the closing quote
  return quoted + "\"";
}

std::string JoinWindowsArguments(const std::vector<std::string>& arguments) {
  std::string joined;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += QuoteWindowsArgument(arguments[i]);
  }
  return joined;
}

// The algorithm of CommandLineToArgvW for the arguments after the program name (as Wine writes it
// down): a quote ends or opens quoting, and in a run of quotes every third one is literal.
std::vector<std::string> SplitWindowsCommandTail(const std::string& tail) {
  std::vector<std::string> arguments;
  size_t at = 0;
  const auto blank = [&tail](size_t i) { return tail[i] == ' ' || tail[i] == '\t'; };
  while (at < tail.size() && blank(at)) ++at;
  while (at < tail.size()) {
    std::string argument;
    int quotes = 0;  // odd while inside quoting
    size_t backslashes = 0;
    for (; at < tail.size(); ++at) {
      const char c = tail[at];
      if (blank(at) && quotes % 2 == 0) break;
      if (c == '\\') {
        argument += c;
        ++backslashes;
        continue;
      }
      if (c != '"') {
        argument += c;
        backslashes = 0;
        continue;
      }
      if (backslashes % 2 == 0) {
        argument.resize(argument.size() - backslashes / 2);
        ++quotes;
      } else {
        argument.resize(argument.size() - backslashes / 2 - 1);
        argument += '"';
      }
      backslashes = 0;
      while (at + 1 < tail.size() && tail[at + 1] == '"') {
        ++at;
        if (++quotes == 3) {
          argument += '"';
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
    }
    arguments.push_back(std::move(argument));
    while (at < tail.size() && blank(at)) ++at;
  }
  return arguments;
}

int32_t MovedOutOfInstallerRange(int32_t ownCode) {
  if (ownCode == 0) return 0;
#ifdef _WIN32
  return static_cast<int32_t>(0x20000000u | static_cast<uint32_t>(ownCode));
#else
  return 200 + ownCode;
#endif
}
