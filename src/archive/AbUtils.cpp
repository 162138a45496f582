// AbUtils.cpp - paths, masks, destination paths, percentages, image names and the archive lock.
#include "archive/AbUtils.h"

#include <algorithm>
#include <vector>

#include "archive/AbExcept.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace {

bool IsSlash(char c) { return c == '/' || c == '\\'; }

// A separator of file-system paths in this style: the delimiter, or ":" where drives exist.
bool EndsComponent(char c, const TAbPathStyle& style) {
  return c == style.Delim || (style.HasDrives && c == DriveDelim);
}

bool HasDoubleDelim(const std::string& s, const TAbPathStyle& style) {
  const char pair[] = {style.Delim, style.Delim, '\0'};
  return s.find(pair) != std::string::npos;
}

// Index just past the last component separator, 0 when there is none.
size_t NameStart(const std::string& path, const TAbPathStyle& style) {
  for (size_t k = path.size(); k > 0; --k) {
    if (EndsComponent(path[k - 1], style)) return k;
  }
  return 0;
}

// Components that would lead out of the folder they are written to: ".." and "." everywhere;
// on Windows also every name made of dots and blanks only, which the system shortens to those.
bool IsDotComponent(const std::string& c, const TAbPathStyle& style) {
  if (c == "." || c == "..") return true;
  if (!style.HasDrives || c.find('.') == std::string::npos) return false;
  return c.find_first_not_of(". ") == std::string::npos;
}

// The stored path made safe to append below a base folder: separators unified, a drive
// designation and leading separators removed, dot components dropped.
std::string SafeRelativePath(std::string stored, const TAbPathStyle& style) {
  if (stored.size() >= 2 && stored[1] == DriveDelim &&
      ((stored[0] >= 'A' && stored[0] <= 'Z') || (stored[0] >= 'a' && stored[0] <= 'z'))) {
    stored.erase(0, 2);
  }
  std::string out;
  size_t start = 0;
  while (start < stored.size()) {
    size_t end = stored.find(style.Delim, start);
    if (end == std::string::npos) end = stored.size();
    const std::string component = stored.substr(start, end - start);
    if (!component.empty() && !IsDotComponent(component, style)) {
      if (!out.empty()) out += style.Delim;
      out += component;
    }
    start = end + 1;
  }
  // A folder entry keeps its trailing separator, so its name part stays empty.
  if (!out.empty() && stored.back() == style.Delim) out += style.Delim;
  return out;
}

std::string TrimControls(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

}  // namespace

void SlashesToBackslashes(std::string& s, const TAbPathStyle& style) {
  for (char& c : s) {
    if (IsSlash(c)) c = style.Delim;
  }
}

int32_t NthBackslashOffset(const std::string& s, int32_t n, const TAbPathStyle& style) {
  int32_t seen = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] == style.Delim && ++seen == n) return static_cast<int32_t>(k);
  }
  return static_cast<int32_t>(s.size());
}

TAbPathKind PathKind(const std::string& s, const TAbPathStyle& style) {
  if (style.HasDrives) {
    if (HasDoubleDelim(s, style) || s.find(DriveDelim) != std::string::npos) return AbsolutePath;
  } else if (!s.empty() && s[0] == style.Delim) {
    return AbsolutePath;
  }
  if (s.find_first_of("/\\") != std::string::npos) return RelativePath;
  return NameOnly;
}

std::string DirectoryPartOf(const std::string& path, const TAbPathStyle& style) {
  return path.substr(0, NameStart(path, style));
}

std::string NamePartOf(const std::string& path, const TAbPathStyle& style) {
  return path.substr(NameStart(path, style));
}

TAbFileSpec SplitFileSpec(const std::string& fileSpec, const TAbPathStyle& style) {
  std::string path = fileSpec;
  SlashesToBackslashes(path, style);
  TAbFileSpec result{"", DirectoryPartOf(path, style), NamePartOf(path, style)};
  std::string& dir = result.Directory;
  if (style.HasDrives) {
    if (HasDoubleDelim(dir, style)) {
      const auto k = static_cast<size_t>(NthBackslashOffset(dir, 4, style));
      result.Root = dir.substr(0, k);
      dir.erase(0, std::min(dir.size(), k + 1));
    } else if (const size_t p = dir.find(DriveDelim); p != std::string::npos) {
      result.Root = dir.substr(0, p + 1);
      dir.erase(0, p + 1);
      if (!dir.empty() && dir[0] == style.Delim) dir.erase(0, 1);
    }
  } else if (!dir.empty() && dir[0] == style.Delim) {
    result.Root = std::string(1, style.Delim);
    dir.erase(0, dir.find_first_not_of(style.Delim));
    if (dir.find_first_not_of(style.Delim) == std::string::npos) dir.clear();
  }
  return result;
}

// Glob matching with one remembered star: on a mismatch the last star takes one more character.
// This gives the same answers as trying every split recursively, in |s| x |p| steps at most.
bool PatternMatch(const std::string& s, int32_t i, const std::string& p, int32_t j) {
  if (s.empty()) return p.empty();
  if (j == 1 && (p == "*.*" || p == "*")) return true;
  const size_t n = s.size();
  const size_t m = p.size();
  if (p.empty()) return i >= 1 && static_cast<size_t>(i) == n + 1;
  size_t si = i < 1 ? 0 : static_cast<size_t>(i) - 1;
  size_t pj = j < 1 ? 0 : static_cast<size_t>(j) - 1;
  const size_t none = static_cast<size_t>(-1);
  size_t starP = none;
  size_t starS = 0;
  for (;;) {
    if (si >= n && pj >= m) return true;
    if (pj < m && p[pj] == '*') {
      if (pj == m - 1) return true;
      if (si > n) return false;
      starP = pj;
      starS = si;
      ++pj;
      continue;
    }
    if (pj < m && si < n && (p[pj] == '?' || p[pj] == s[si])) {
      ++si;
      ++pj;
      continue;
    }
    if (starP == none || starS >= n) return false;
    si = ++starS;
    pj = starP + 1;
  }
}

bool MatchPathMask(const std::string& name, const std::string& mask, const TAbPathStyle& style) {
  const std::string n = UpperCaseAscii(name);
  const std::string m = UpperCaseAscii(mask);
  const std::string maskDir = DirectoryPartOf(m, style);
  if (!maskDir.empty() && !PatternMatch(DirectoryPartOf(n, style), 1, maskDir, 1)) return false;
  return PatternMatch(NamePartOf(n, style), 1, NamePartOf(m, style), 1);
}

bool MatchesMask(const std::string& name, const std::string& mask, const TAbPathStyle& style) {
  const TAbFileSpec parts = SplitFileSpec(mask, style);
  std::string n = name;
  SlashesToBackslashes(n, style);
  return MatchPathMask(n, parts.Directory + parts.Name, style);
}

bool MatchesMaskList(const std::string& name, const std::string& masks, const TAbPathStyle& style) {
  size_t start = 0;
  while (start < masks.size()) {
    size_t end = masks.find(';', start);
    if (end == std::string::npos) end = masks.size();
    if (MatchesMask(name, TrimControls(masks.substr(start, end - start)), style)) return true;
    start = end + 1;
  }
  return false;
}

namespace {

// The length of the UTF-8 sequence starting at i (a stray continuation byte counts alone).
size_t CharacterLength(std::string_view s, size_t i) {
  size_t n = 1;
  while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

char FoldedAscii(char c, bool ignoreCase) { return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

// One remembered star, as PatternMatch: on a mismatch the last star takes one more character.
bool GlobMatch(std::string_view name, std::string_view mask, bool ignoreCase) {
  constexpr size_t none = std::string_view::npos;
  size_t n = 0, m = 0;
  size_t starM = none, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
      continue;
    }
    if (m < mask.size() && mask[m] == '?') {
      n += CharacterLength(name, n);
      ++m;
      continue;
    }
    if (m < mask.size() && FoldedAscii(mask[m], ignoreCase) == FoldedAscii(name[n], ignoreCase)) {
      ++n;
      ++m;
      continue;
    }
    if (starM == none) return false;
    starN += CharacterLength(name, starN);
    n = starN;
    m = starM + 1;
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool MatchesUnixMask(std::string_view name, std::string_view mask, bool ignoreCase) {
  std::string n(name);
  std::string m(mask);
  std::replace(n.begin(), n.end(), '\\', '/');
  std::replace(m.begin(), m.end(), '\\', '/');
  if (m.empty()) return false;
  while (m.size() > 1 && m.back() == '/') m.pop_back();
  // The name itself, or something below a folder the mask matches ("*" crosses '/': a prefix
  // of the name followed by '/' matches the mask exactly when the name matches mask + "/*").
  return GlobMatch(n, m, ignoreCase) || GlobMatch(n, m + "/*", ignoreCase);
}

bool DirExists(const std::string& path) {
  if (path.find_first_of("*?") != std::string::npos) return false;
  const int32_t attributes = FileGetAttr(path);
  return attributes != -1 && (attributes & faDirectory) != 0;
}

void CreateDirectoryPath(const std::string& path, const TAbPathStyle& style) {
  if (DirExists(path)) return;
  // The first prefix worth creating: after "\\server\share" or after the drive root; on a
  // relative path the first component itself.
  int32_t n = 1;
  if (style.HasDrives && HasDoubleDelim(path, style)) {
    n = 5;
  } else if (style.HasDrives && path.find(DriveDelim) != std::string::npos) {
    n = 2;
  }
  std::vector<std::string> prefixes;
  for (;; ++n) {
    const auto k = static_cast<size_t>(NthBackslashOffset(path, n, style));
    if (k > 0) prefixes.push_back(path.substr(0, k));
    if (k >= path.size()) break;
  }
  // The whole path is missing; look upwards for the deepest folder that exists, so that only
  // the missing levels are looked at, then create those downwards.
  size_t missingFrom = prefixes.empty() ? 0 : prefixes.size() - 1;
  while (missingFrom > 0 && !DirExists(prefixes[missingFrom - 1])) --missingFrom;
  for (size_t i = missingFrom; i < prefixes.size(); ++i) {
    if (!CreateDir(prefixes[i])) {
      const int error = LastOSError();
      throw EInOutError(SysErrorMessage(error), error);
    }
  }
}

std::string DestinationPath(const std::string& baseDir, const std::string& name, TAbExtractOptions options,
                            const TAbPathStyle& style) {
  std::string stored = name;
  SlashesToBackslashes(stored, style);
  std::string dest = baseDir;
  if (!dest.empty() && dest.back() != style.Delim) dest += style.Delim;
  if (options.Contains(eoRestorePath)) {
    dest += SafeRelativePath(stored, style);
  } else {
    const std::string namePart = NamePartOf(stored, style);
    if (!IsDotComponent(namePart, style)) dest += namePart;
  }
  return dest;
}

bool PrepareDestination(const std::string& baseDir, std::string& name, TAbExtractOptions options,
                        const TAbConfirmOverwriteEvent& confirmOverwrite, const TAbPathStyle& style) {
  bool confirm = true;
  std::string dest = DestinationPath(baseDir, name, options, style);
  std::string dir = DirectoryPartOf(dest, style);
  if (!dir.empty() && dir.back() == style.Delim) dir.pop_back();
  if (!dir.empty() && !DirExists(dir)) {
    if (!options.Contains(eoCreateDirs)) throw EAbNoSuchDirectory();
    CreateDirectoryPath(dir, style);
  }
  if (confirmOverwrite && FileExists(dest)) confirmOverwrite(dest, confirm);
  if (confirm) name = dest;
  return confirm;
}

std::string TrimBaseDirectory(const std::string& value, const TAbPathStyle& style) {
  std::string dir = value;
  if (dir.size() > 1 && dir.back() == style.Delim && dir[dir.size() - 2] != DriveDelim) dir.pop_back();
  return dir;
}

bool IsRemovableDrive(const std::string& path, const TAbPathStyle& style) {
  if (!style.HasDrives) return false;
  const std::string full = ExpandFileName(path);
  const size_t p = full.find(DriveDelim);
  if (p == std::string::npos) return false;
  return IsRemovableDriveType(full.substr(0, p + 1));
}

int64_t FileSizeOf(const std::string& path) { return FindFileSize(path, faAnyFile); }

void ApplyFileAttributes(const std::string& path, uint32_t attributes) {
  FileSetAttr(path, static_cast<int32_t>(attributes));
}

void SpanImageName(std::string& fileName, uint16_t n, const TAbPathStyle& style) {
  const std::string digits = Format("%.2d", {int64_t{n % 100}});
  const size_t nameStart = NameStart(fileName, style);
  size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || dot < nameStart) dot = fileName.size();
  const std::string ext = fileName.substr(dot, 4);
  std::string replacement = ext.size() < 2 ? "." + digits : ext.substr(0, 2) + digits;
  replacement.resize(std::min<size_t>(replacement.size(), 4));
  fileName = fileName.substr(0, dot) + replacement;
}

uint8_t Percentage(int32_t part, int32_t total) {
  int64_t p = part;
  int64_t t = total;
  if (total > 16384000) {
    p = (static_cast<uint32_t>(part) + 128u) >> 8;
    t = (static_cast<uint32_t>(total) + 128u) >> 8;
  }
  if (t <= 0) return 0;
  if (p >= t) return 100;
  if (p <= 0) return 0;
  return static_cast<uint8_t>(p * 100 / t);
}

void TAbPadLock::SetHeld(bool value) {
  if (value) {
    if (!IsMultiThread()) return;
    section_.Enter();
    ++count_;
  } else if (count_ > 0) {
    --count_;
    section_.Leave();
  }
}
