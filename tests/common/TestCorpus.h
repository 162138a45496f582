// TestCorpus.h - the public corpus archives under tests/data/corpus with the passwords its
// manifest gives them.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestFiles.h"

namespace abtest {

// The corpus archives the predicate keeps (by their path below the corpus folder), each with its
// password (empty for none), in name order.
inline std::map<std::string, std::string> CorpusArchives(const std::function<bool(const std::string& name)>& keep) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> passwords;
  std::ifstream manifest(CorpusPath("MANIFEST.tsv"));
  for (std::string line; std::getline(manifest, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() > 9 && !fields[9].empty()) passwords[fields[0]] = fields[9];
  }
  std::map<std::string, std::string> archives;
  const fs::path root = CorpusPath("");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), root).string();
    if (!keep(name)) continue;
    const auto password = passwords.find(name);
    archives[name] = password == passwords.end() ? "" : password->second;
  }
  return archives;
}

}  // namespace abtest
