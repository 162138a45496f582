// LauncherFakes.h - fake launcher services and a fake zip kit that record every call, for the launcher's tests.
//
// The fake services keep the file system real (tests work in a temporary folder) so that what
// the workflow writes can be checked byte for byte; every other service is scripted.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/TestFiles.h"
#include "launcher/InstallZipKit.h"
#include "launcher/LauncherRules.h"
#include "launcher/LauncherServices.h"
#include "platform/AbCrc32.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"

class TFakeLauncherServices : public ILauncherServices {
public:
  // --- script ---
  std::string programFileName = "/opt/vendor/Setup-12345.exe";
  TLauncherHandle mutexHandle = 7;
  uint32_t mutexLastError = 0;
  uint32_t platformId = VER_PLATFORM_WIN32_NT;
  std::map<std::string, std::string> registry;  // key path + "|" + value name -> value
  bool registryRaises = false;
  std::optional<std::string> payload;            // the RESNAME resource; none when empty
  bool createDirFails = false;
  bool privateDirFails = false;
  std::optional<int> chDirError;                 // ChDir raises EInOutError with this code
  std::function<bool(const std::string&)> fileExistsOverride;
  intptr_t shellResult = 42;
  TLauncherHandle programHandle = 9;             // StartProgram's result; kNullHandle: not started
  int32_t programExitCode = 0;                   // what WaitForProgram returns
  std::optional<std::string> windowError;        // CreateMainWindow raises Exception(text)

  // --- record ---
  std::vector<std::string> calls;  // service names in call order
  std::vector<std::string> captions;
  std::vector<std::pair<std::string, std::string>> messages;    // title, text
  std::vector<std::pair<std::string, std::string>> errorBoxes;  // title, text
  std::vector<std::vector<std::string>> shellCalls;             // verb, file, parameters, directory, show
  std::vector<std::vector<std::string>> programStarts;          // file, parameters, directory
  std::vector<uint32_t> sleeps;
  std::vector<TLauncherHandle> closedHandles;
  std::optional<int32_t> haltCode;
  std::optional<TInstallWindowDefinition> window;
  TInstallWindowEvents events;
  bool timerEnabled = false;
  int timerFirings = 0;
  bool terminated = false;

  void SetSystemRoot(const std::string& value) {
    registry["\\Software\\Microsoft\\Windows NT\\CurrentVersion|SystemRoot"] = value;
  }

  TLauncherHandle CreateNamedMutex(const std::string& name) override {
    calls.push_back("CreateNamedMutex " + name);
    return mutexHandle;
  }
  uint32_t GetLastError() override {
    calls.push_back("GetLastError");
    return mutexLastError;
  }
  void CloseHandle(TLauncherHandle handle) override {
    calls.push_back("CloseHandle");
    closedHandles.push_back(handle);
  }
  uint32_t VersionPlatformId() override { return platformId; }
  std::string ReadMachineRegistryString(const std::string& keyPath, const std::string& valueName) override {
    if (registryRaises) throw Exception("Invalid data type for 'SystemRoot'");
    const auto found = registry.find(keyPath + "|" + valueName);
    return found == registry.end() ? std::string() : found->second;
  }
  std::string ProgramFileName() override { return programFileName; }
  void SaveResourceToFile(const std::string& name, uint32_t type, const std::string& fileName) override {
    calls.push_back("SaveResourceToFile " + name + " " + std::to_string(type));
    if (!payload || name != "RESNAME" || type != RT_RCDATA) throw EResNotFound("Resource " + name + " not found");
    abtest::WriteFile(fileName, *payload);
  }
  bool FileExists(const std::string& path) override {
    return fileExistsOverride ? fileExistsOverride(path) : ::FileExists(path);
  }
  bool DirectoryExists(const std::string& path) override { return ::DirectoryExists(path); }
  bool DeleteFileAt(const std::string& path) override {
    calls.push_back("DeleteFile " + path);
    return ::DeleteFile(path);
  }
  bool CreateDir(const std::string& path) override {
    calls.push_back("CreateDir " + path);
    return !createDirFails && ::CreateDir(path);
  }
  std::string CreatePrivateDir(const std::string& parent) override {
    calls.push_back("CreatePrivateDir " + parent);
    return privateDirFails ? std::string() : ::CreatePrivateFolder(parent);
  }
  void RemoveDirTree(const std::string& path) override {
    calls.push_back("RemoveDirTree " + path);
    ::RemoveTree(path);
  }
  int32_t FileGetAttr(const std::string& path) override { return ::FileGetAttr(path); }
  void ChDir(const std::string& path) override {
    calls.push_back("ChDir " + path);
    if (chDirError) throw EInOutError("Cannot change directory", *chDirError);
    ::ChDir(path);
  }
  intptr_t ShellExecuteFile(const std::string& verb, const std::string& file, const std::string& parameters,
                            const std::string& directory, int32_t showMode) override {
    calls.push_back("ShellExecute");
    shellCalls.push_back({verb, file, parameters, directory, std::to_string(showMode)});
    return shellResult;
  }
  TLauncherHandle StartProgram(const std::string& file, const std::string& parameters,
                               const std::string& directory) override {
    calls.push_back("StartProgram");
    programStarts.push_back({file, parameters, directory});
    return programHandle;
  }
  int32_t WaitForProgram(TLauncherHandle program, bool processMessages) override {
    calls.push_back(std::string("WaitForProgram ") + std::to_string(program) + (processMessages ? " messages" : ""));
    return programExitCode;
  }
  void Sleep(uint32_t milliseconds) override { sleeps.push_back(milliseconds); }
  void Halt(int32_t exitCode) override {
    calls.push_back("Halt");
    haltCode = exitCode;
  }

  void InitializeApplication() override { calls.push_back("InitializeApplication"); }
  void CreateMainWindow(const TInstallWindowDefinition& definition, TInstallWindowEvents windowEvents) override {
    calls.push_back("CreateMainWindow");
    if (windowError) throw Exception(*windowError);
    window = definition;
    events = std::move(windowEvents);
    captions.push_back(definition.LabelCaption);
    timerEnabled = definition.TimerEnabled;
    if (events.OnShow) events.OnShow();
  }
  void SetLabelCaption(const std::string& caption) override { captions.push_back(caption); }
  void ProcessMessages() override { calls.push_back("ProcessMessages"); }
  void SetTimerEnabled(bool enabled) override { timerEnabled = enabled; }
  // The fake clock: an enabled timer's interval passes at once.
  void RunMessageLoop() override {
    calls.push_back("RunMessageLoop");
    while (!terminated && timerEnabled && timerFirings < 100) {
      ++timerFirings;
      if (events.OnTimer) events.OnTimer();
    }
  }
  void Terminate() override {
    calls.push_back("Terminate");
    terminated = true;
  }
  void ShowMessage(const std::string& title, const std::string& text) override {
    calls.push_back("ShowMessage");
    messages.emplace_back(title, text);
  }
  void ShowErrorBox(const std::string& title, const std::string& text) override {
    calls.push_back("ShowErrorBox");
    errorBoxes.emplace_back(title, text);
  }
};

// Records the operations; when opened it keeps the archive file's bytes as they were at that
// moment, and extraction writes the scripted members into the current folder under their
// flattened names (a later one over an earlier one) and reports them. A member named in
// `failures` fails with that reason; when `kept` it is written all the same and left in place,
// as the kit does after a CRC mismatch.
class TFakeZipKit : public IInstallZipKit {
public:
  struct TFailure {
    std::string reason;
    bool kept = false;
  };
  std::vector<std::pair<std::string, std::string>> members;  // stored name, content
  std::map<std::string, TFailure> failures;                  // by stored name
  std::optional<std::string> openError;                      // SetFileName raises Exception(text)
  std::optional<std::string> readError;  // ExtractFiles raises Exception(text) after writing the members

  std::vector<std::string> calls;
  std::string openedBytes;

  void SetFileName(const std::string& fileName) override {
    calls.push_back("SetFileName " + fileName);
    if (openError) throw Exception(*openError);
    openedBytes = abtest::ReadFile(fileName);  // a missing file raises the platform's open error
  }
  std::vector<TInstallCatalogueEntry> Catalogue() override {
    std::vector<TInstallCatalogueEntry> entries;
    for (const auto& [name, content] : members) {
      uint32_t crc = 0xFFFFFFFF;
      Crc32Update(crc, content.data(), content.size());
      entries.push_back({name, static_cast<int64_t>(content.size()), ~crc});
    }
    return entries;
  }
  bool MemberMatchesFile(size_t index, const std::string& fileName) override {
    calls.push_back("MemberMatchesFile " + members.at(index).first);
    return abtest::ReadFile(fileName) == members.at(index).second;
  }
  void ExtractFiles(const std::string& fileMask) override {
    calls.push_back("ExtractFiles " + fileMask);
    extraction.clear();
    for (const auto& [name, content] : members) {
      if (beforeEachMember) beforeEachMember();
      TInstallMemberResult result;
      result.Member = name;
      result.FileName = FlattenedName(name);
      const auto failure = failures.find(name);
      if (failure == failures.end() || failure->second.kept) abtest::WriteFile(result.FileName, content);
      if (failure != failures.end()) {
        result.Failed = true;
        result.Reason = failure->second.reason;
        result.FileKept = failure->second.kept;
      }
      extraction.push_back(result);
    }
    if (readError) throw Exception(*readError);
  }
  void SetBeforeEachMember(std::function<void()> callback) override { beforeEachMember = std::move(callback); }
  void CloseArchive() override { calls.push_back("CloseArchive"); }
  const std::vector<TInstallMemberResult>& LastExtraction() const override { return extraction; }

  std::vector<TInstallMemberResult> extraction;
  std::function<void()> beforeEachMember;
};
