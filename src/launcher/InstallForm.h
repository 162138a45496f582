// InstallForm.h - the install window: its stored definition and the installation workflow of its show event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/InstallZipKit.h"
#include "launcher/LauncherApplication.h"
#include "launcher/LauncherServices.h"
#include "launcher/LauncherSwitches.h"

class TInstallForm {
public:
  // The workflow's texts, as the user sees them.
  static constexpr const char* kNoWindowsPath = "Unable to find Windows-Path!";
  static constexpr const char* kCannotCreateDirectory = "Unable to create directory ";
  static constexpr const char* kCannotStartSetup = "Unable to start setup.exe!";
  static constexpr const char* kWaitingFor = "Warte auf ";
  static constexpr const char* kUnzipping = "Unzip files...";
  static constexpr const char* kStartingSetup = "Starting Setup.exe...";
  static constexpr const char* kInstallationRunning = "Installation running...";
  // Followed by the first failed member's name, ": " and why it failed.
  static constexpr const char* kPackageDamaged = "Setup package is damaged! ";
  // The program's exit codes, one for each way the workflow can end (README lists them).
  enum TExitCode : int32_t {
    kExitSetupStarted = 0,     // also a second copy stopped by the guard
    kExitNoWindowsFolder = 2,  // "Unable to find Windows-Path!"
    kExitNoTempFolder = 3,     // "Unable to create directory ..."
    kExitErrorReported = 4,    // an error left the workflow and went to the default error report
    kExitPackageDamaged = 5,   // a member failed: nothing started
    kExitSetupNotStarted = 6,  // "Unable to start setup.exe!"
    kExitRefusedSwitch = 7,    // an argument the launcher does not know: nothing done
  };
  // The wait for the archive file checks this often, pausing between checks, before it goes on.
  static constexpr int kArchiveWaitChecks = 50;
  static constexpr uint32_t kArchiveWaitPause = 100;

  // The window's stored definition: caption, size, label and timer.
  static TInstallWindowDefinition Definition();

  // The window does not own the kit here; the program keeps both alive together. The switches
  // say whether the run waits for the setup program and what arguments it gets.
  TInstallForm(TLauncherApplication& application, IInstallZipKit& zipKit, TLauncherSwitches switches = {});

  // Builds the window through the window services; its show event runs FormShow.
  void Create();
  // The windowless run (/S): the workflow of the show event, with no window, errors escaping it
  // going to the default error report (the log).
  void RunWithoutWindow();
  // The show event: the whole installation workflow. Exceptions escape to the caller.
  void FormShow();
  // The timer event: asks the application to end.
  void Timer1Timer();

  const std::string& ExeName() const { return exeName_; }
  const std::string& ResellerId() const { return resellerId_; }
  // The shared temp folder below the Windows folder, and the private folder of this run inside it.
  const std::string& TempFolder() const { return tempFolder_; }
  const std::string& UnpackFolder() const { return unpackFolder_; }
  const std::string& ArchivePath() const { return archivePath_; }
  // How the workflow ended so far; the program's exit code without switches.
  int32_t ExitCode() const { return exitCode_; }
  // The exit code of the setup program once a run that waits for it (/S, /wait) saw it end.
  const std::optional<int32_t>& SetupExitCode() const { return setupExitCode_; }

private:
  std::string ReadWindowsFolder();
  void WriteResellerFile(const std::string& winDir);
  void SaveEmbeddedArchive();
  void WaitForArchiveFile();
  std::string ExtractArchive();
  std::string UnequalCollision(const std::vector<std::string>& names,
                               const std::vector<std::vector<size_t>>& collisions);
  std::string FileNameOf(const std::string& member) const;
  bool AnyMemberFailed() const;
  bool ReportDamagedPackage();
  void ReportDamaged(const std::string& why);
  std::string UnpackedSetupProgram() const;
  void RunSetupAndWait(const std::string& setupProgram, const std::string& parameters);
  void SetCaption(const std::string& caption);

  TLauncherApplication& application_;
  ILauncherServices& services_;
  IInstallZipKit& zipKit_;
  TLauncherSwitches switches_;
  std::string loggedCaption_;
  std::string exeName_;
  std::string resellerId_;
  std::string tempFolder_;
  std::string unpackFolder_;
  std::string archivePath_;
  int32_t exitCode_ = kExitSetupStarted;
  std::optional<int32_t> setupExitCode_;
};
