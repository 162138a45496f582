// TestTree.h - a folder tree as one comparable value: for every path below a root its kind and
// permission bits, the bytes of files or the target of links, and the time of files (folders and
// links are dated by their making, so two runs may differ by a second). POSIX only.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>

#include "common/TestFiles.h"

namespace abtest {

inline std::map<std::string, std::string> TreeOf(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " ";
    if (!entry.is_directory() && !entry.is_symlink()) what += std::to_string(st.st_mtime) + " ";
    if (entry.is_symlink()) what += "-> " + fs::read_symlink(entry.path()).string();
    else if (!entry.is_directory()) what += ReadFile(entry.path().string());
    tree[fs::relative(entry.path(), root).string()] = what;
  }
  return tree;
}

// text with every from replaced by to (a run's folder taken out of what it said).
inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace abtest
