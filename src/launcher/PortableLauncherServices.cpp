// PortableLauncherServices.cpp - the file services and program name of every build, from the platform layer.
#include "launcher/PortableLauncherServices.h"

#include "platform/FileSystem.h"

// Answers the launcher's file and program-name requests by passing each to a free function of the
// platform layer. The leading :: is needed: where both names match, an unqualified call would find
// the member itself and recurse without end.
std::string TPortableLauncherServices::ProgramFileName() { return ::ProgramFileName(); }
bool TPortableLauncherServices::FileExists(const std::string& path) { return ::FileExists(path); }
bool TPortableLauncherServices::DirectoryExists(const std::string& path) { return ::DirectoryExists(path); }
bool TPortableLauncherServices::DeleteFileAt(const std::string& path) { return ::DeleteFile(path); }
bool TPortableLauncherServices::CreateDir(const std::string& path) { return ::CreateDir(path); }
std::string TPortableLauncherServices::CreatePrivateDir(const std::string& parent) {
  return ::CreatePrivateFolder(parent);
}
void TPortableLauncherServices::RemoveDirTree(const std::string& path) { ::RemoveTree(path); }
int32_t TPortableLauncherServices::FileGetAttr(const std::string& path) { return ::FileGetAttr(path); }
// The current folder belongs to the whole process, so relative paths used afterwards resolve
// against it.
void TPortableLauncherServices::ChDir(const std::string& path) { ::ChDir(path); }
