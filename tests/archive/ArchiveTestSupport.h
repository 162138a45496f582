// ArchiveTestSupport.h - a current-folder scope for the archive tests, beside the scratch folder
// and file helpers of tests/common.
#pragma once

#include <string>

#include "common/TestFiles.h"
#include "platform/FileSystem.h"

// Makes a folder the current one for the scope.
class CurrentFolderScope {
public:
  explicit CurrentFolderScope(const std::string& path) : previous_(GetCurrentDir()) { ChDir(path); }
  CurrentFolderScope(const CurrentFolderScope&) = delete;
  CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;
  ~CurrentFolderScope() { ChDir(previous_); }

private:
  std::string previous_;
};
