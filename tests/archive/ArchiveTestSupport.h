// ArchiveTestSupport.h - a temporary folder, small file helpers and a current-folder scope for
// the archive tests.
#pragma once

#include <string>

#include "platform/FileSystem.h"
#include "platform/Streams.h"

// A fresh folder that is removed with everything in it at the end of the scope.
class TempFolder {
public:
  TempFolder() : path_(MakeTempFolder("abz-archive-")) {}
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() { RemoveTree(path_); }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + PathDelim + name; }

private:
  std::string path_;
};

inline void WriteTextFile(const std::string& path, const std::string& text) {
  TFileStream file(path, fmCreate);
  file.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

inline std::string ReadTextFile(const std::string& path) {
  TFileStream file(path, fmOpenRead);
  std::string text(static_cast<size_t>(file.Size()), '\0');
  file.ReadBuffer(text.data(), static_cast<int32_t>(text.size()));
  return text;
}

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
