// LauncherRules.cpp - the launcher's small text rules: reseller id, application title, error-report text, flattened names.
#include "launcher/LauncherRules.h"

#include <map>

#include "platform/FileSystem.h"
#include "platform/Text.h"

std::string ExtractFileName(const std::string& path) {
  // '/' separates on every build; the build's own separator too ('\' on Windows).
  const char separators[] = {'/', PathDelim, '\0'};
  const size_t separator = path.find_last_of(separators);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string FlattenedName(const std::string& storedName) {
  const size_t separator = storedName.find_last_of("/\\");
  return separator == std::string::npos ? storedName : storedName.substr(separator + 1);
}

bool IsTopLevelSetupProgram(const std::string& storedName) { return SameTextAscii(storedName, "Setup.exe"); }

std::vector<std::vector<size_t>> CollidingNames(const std::vector<std::string>& storedNames) {
  std::map<std::string, std::vector<size_t>> byName;
  std::vector<std::string> order;  // first appearance, so the groups come in archive order
  for (size_t index = 0; index < storedNames.size(); ++index) {
    const std::string name = LowerCaseAscii(FlattenedName(storedNames[index]));
    if (name.empty()) continue;
    std::vector<size_t>& group = byName[name];
    if (group.empty()) order.push_back(name);
    group.push_back(index);
  }
  std::vector<std::vector<size_t>> groups;
  for (const std::string& name : order)
    if (byName[name].size() > 1) groups.push_back(byName[name]);
  return groups;
}

bool WindowsLauncherDecodes(uint16_t method) { return method <= 6 || method == 8 || method == 9 || method == 98; }

std::string CollisionText(const std::vector<std::string>& storedNames, const std::vector<size_t>& group) {
  std::string text;
  for (size_t i = 0; i < group.size(); ++i) {
    if (i > 0) text += i + 1 == group.size() ? " and " : ", ";
    text += storedNames[group[i]];
  }
  return text + " unpack to the same file " + FlattenedName(storedNames[group.front()]);
}

namespace {

// A browser saves a second download of "Setup-12345.exe" as "Setup-12345 (1).exe" or
// "Setup-12345(1).exe": a trailing "(N)" of digits, with or without a space before it, is dropped.
std::string WithoutDuplicateSuffix(const std::string& id) {
  if (id.size() < 3 || id.back() != ')') return id;
  const size_t open = id.rfind('(');
  if (open == std::string::npos || open + 2 >= id.size()) return id;
  for (size_t i = open + 1; i + 1 < id.size(); ++i)
    if (id[i] < '0' || id[i] > '9') return id;
  return id.substr(0, open > 0 && id[open - 1] == ' ' ? open - 1 : open);
}

}  // namespace

std::string ResellerIdFromExeName(const std::string& exeName) {
  // Positions are counted from 1, 0 meaning absent, as the rule is stated for file names.
  const size_t dash = exeName.find('-');
  const size_t dot = exeName.find('.');
  const long dashPos = dash == std::string::npos ? 0 : static_cast<long>(dash) + 1;
  const long dotPos = dot == std::string::npos ? 0 : static_cast<long>(dot) + 1;
  if (dashPos == 0) return {};
  const long length = dotPos - dashPos - 1;
  if (length <= 0) return {};
  return WithoutDuplicateSuffix(exeName.substr(static_cast<size_t>(dashPos), static_cast<size_t>(length)));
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
