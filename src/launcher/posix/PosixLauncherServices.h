// PosixLauncherServices.h - the launcher's services on POSIX systems.
//
// The Windows services map as follows: the named mutex is a lock file in the user's runtime
// folder; the version query reports the NT family; the registry's "SystemRoot" is the
// environment variable of that name; resources are appended to the program file by
// launcher-pack; the shell's "open" starts a program detached or hands a document to xdg-open.
// The window part is handed in: the console mode without a display, FLTK with one.
#pragma once

#include <memory>

#include "launcher/PortableLauncherServices.h"

class TPosixLauncherServices : public TPortableLauncherServices {
public:
  // Null `gui` selects the console mode.
  explicit TPosixLauncherServices(std::unique_ptr<ILauncherGui> gui);

  TLauncherHandle CreateNamedMutex(const std::string& name) override;
  uint32_t GetLastError() override { return lastError_; }
  void CloseHandle(TLauncherHandle handle) override;
  uint32_t VersionPlatformId() override { return VER_PLATFORM_WIN32_NT; }
  std::string ReadMachineRegistryString(const std::string& keyPath, const std::string& valueName) override;
  void SaveResourceToFile(const std::string& name, uint32_t type, const std::string& fileName) override;
  intptr_t ShellExecuteFile(const std::string& verb, const std::string& file, const std::string& parameters,
                            const std::string& directory, int32_t showMode) override;
  TLauncherHandle StartProgram(const std::string& file, const std::string& parameters,
                               const std::string& directory) override;
  int32_t WaitForProgram(TLauncherHandle program, bool processMessages) override;
  void Sleep(uint32_t milliseconds) override;
  void Halt(int32_t exitCode) override;

private:
  uint32_t lastError_ = 0;
};
