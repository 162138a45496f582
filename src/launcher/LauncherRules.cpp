// LauncherRules.cpp - the launcher's small text rules: reseller id, application title, error-report text.
#include "launcher/LauncherRules.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

std::string ExtractFileName(const std::string& path) {
  // '/' separates on every build; the build's own separator too ('\' on Windows).
  const char separators[] = {'/', PathDelim, '\0'};
  const size_t separator = path.find_last_of(separators);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string ResellerIdFromExeName(const std::string& exeName) {
  // Positions are counted from 1, 0 meaning absent, as the rule is stated for file names.
  const size_t dash = exeName.find('-');
  const size_t dot = exeName.find('.');
  const long dashPos = dash == std::string::npos ? 0 : static_cast<long>(dash) + 1;
  const long dotPos = dot == std::string::npos ? 0 : static_cast<long>(dot) + 1;
  if (dashPos == 0) return {};
  const long length = dotPos - dashPos - 1;
  if (length <= 0) return {};
  return exeName.substr(static_cast<size_t>(dashPos), static_cast<size_t>(length));
}

std::string ApplicationTitleFor(const std::string& programFileName) {
  std::string name = ExtractFileName(programFileName);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  if (name.size() > 1) name = name.substr(0, 1) + LowerCaseAscii(name.substr(1));
  return name;
}

std::string DefaultErrorReportText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
    return message + ".";
  return message;
}
