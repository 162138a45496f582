// InstallForm.cpp - the install window: its stored definition and the installation workflow of its show event.
#include "launcher/InstallForm.h"

#include <algorithm>
#include <utility>

#include "launcher/LauncherRules.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace {

constexpr const char* kKeyWindows = "\\Software\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kKeyWindowsNT = "\\Software\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kResellerFileName = "m_reseller.bin";
constexpr const char* kArchiveFileName = "_Install.zip";

void IncludeTrailingPathDelimiter(std::string& path) {
  if (path.empty() || path.back() != PathDelim) path += PathDelim;
}

// Writes the bytes to a new or truncated file; raises the platform's file errors on failure.
void SaveBytesToFile(const std::string& fileName, const uint8_t* bytes, size_t count) {
  TFileStream file(fileName, fmCreate);
  constexpr size_t kChunk = size_t{1} << 30;
  for (size_t done = 0; done < count;) {
    const size_t part = std::min(kChunk, count - done);
    file.WriteBuffer(bytes + done, static_cast<int32_t>(part));
    done += part;
  }
}

// Deletes a file when the scope it guards is left, however it is left.
class TRemoveOnExit {
public:
  TRemoveOnExit(ILauncherServices& services, std::string path) : services_(services), path_(std::move(path)) {}
  TRemoveOnExit(const TRemoveOnExit&) = delete;
  TRemoveOnExit& operator=(const TRemoveOnExit&) = delete;
  ~TRemoveOnExit() {
    if (services_.FileExists(path_)) services_.DeleteFileAt(path_);
  }

private:
  ILauncherServices& services_;
  std::string path_;
};

// Removes a folder with everything in it when the scope it guards is left, unless kept.
class TRemoveFolderOnExit {
public:
  TRemoveFolderOnExit(ILauncherServices& services, std::string path) : services_(services), path_(std::move(path)) {}
  TRemoveFolderOnExit(const TRemoveFolderOnExit&) = delete;
  TRemoveFolderOnExit& operator=(const TRemoveFolderOnExit&) = delete;
  ~TRemoveFolderOnExit() {
    if (!kept_) services_.RemoveDirTree(path_);
  }
  void Keep() { kept_ = true; }

private:
  ILauncherServices& services_;
  std::string path_;
  bool kept_ = false;
};

// The first group of colliding members whose sizes or CRC-32 values differ, in words.
std::string DifferingCollision(const std::vector<TInstallCatalogueEntry>& catalogue,
                               const std::vector<std::string>& names,
                               const std::vector<std::vector<size_t>>& collisions) {
  for (const std::vector<size_t>& group : collisions)
    for (const size_t index : group)
      if (catalogue[index].Size != catalogue[group.front()].Size ||
          catalogue[index].Crc32 != catalogue[group.front()].Crc32)
        return CollisionText(names, group);
  return {};
}

}  // namespace

TInstallWindowDefinition TInstallForm::Definition() {
  TInstallWindowDefinition definition;
  definition.Caption = "Install";
  definition.ClientWidth = 287;
  definition.ClientHeight = 70;
  definition.LabelLeft = 16;
  definition.LabelTop = 8;
  definition.LabelWidth = 63;
  definition.LabelHeight = 13;
  definition.LabelCaption = "Please wait...";
  definition.TimerInterval = 10000;
  definition.TimerEnabled = false;
  return definition;
}

TInstallForm::TInstallForm(TLauncherApplication& application, IInstallZipKit& zipKit, TLauncherSwitches switches)
    : application_(application), services_(application.Services()), zipKit_(zipKit), switches_(std::move(switches)) {}

void TInstallForm::Create() {
  TInstallWindowEvents events;
  events.OnShow = application_.Guarded([this] { FormShow(); });
  events.OnTimer = application_.Guarded([this] { Timer1Timer(); });
  const TInstallWindowDefinition definition = Definition();
  loggedCaption_ = definition.LabelCaption;
  application_.Log().Write("step", loggedCaption_);
  services_.CreateMainWindow(definition, std::move(events));
}

void TInstallForm::RunWithoutWindow() {
  loggedCaption_ = Definition().LabelCaption;
  application_.Log().Write("step", loggedCaption_);
  application_.Guarded([this] { FormShow(); })();
}

void TInstallForm::FormShow() {
  exitCode_ = kExitErrorReported;  // until the workflow reaches one of its ends
  resellerId_.clear();
  exeName_ = ExtractFileName(services_.ProgramFileName());
  resellerId_ = ResellerIdFromExeName(exeName_);

  std::string winDir = ReadWindowsFolder();
  if (winDir.empty()) {
    exitCode_ = kExitNoWindowsFolder;
    application_.ShowMessage(kNoWindowsPath);
    return;
  }
  IncludeTrailingPathDelimiter(winDir);
  tempFolder_ = winDir + "temp";
  if (!services_.DirectoryExists(tempFolder_) && !services_.CreateDir(tempFolder_)) {
    exitCode_ = kExitNoTempFolder;
    application_.ShowMessage(kCannotCreateDirectory + tempFolder_);
    return;
  }
  // The package is unpacked into a fresh folder of its own inside the shared one, that nobody
  // else may write to: nothing planted beforehand (a DLL the setup program would load from its
  // own folder) can lie beside it, and the archive file is not open to change while it is read.
  unpackFolder_ = services_.CreatePrivateDir(tempFolder_);
  if (unpackFolder_.empty()) {
    exitCode_ = kExitNoTempFolder;
    application_.ShowMessage(kCannotCreateDirectory + tempFolder_ + PathDelim);
    return;
  }
  IncludeTrailingPathDelimiter(tempFolder_);
  IncludeTrailingPathDelimiter(unpackFolder_);
  archivePath_ = unpackFolder_ + kArchiveFileName;

  // The folder goes with everything in it unless a setup program is about to start from it.
  TRemoveFolderOnExit unpacked(services_, unpackFolder_);
  WriteResellerFile(winDir);
  std::string damaged;
  {
    // The archive file goes however the workflow leaves this block, an escaping error included.
    const TRemoveOnExit archiveFile(services_, archivePath_);
    SaveEmbeddedArchive();
    WaitForArchiveFile();
    SetCaption(kUnzipping);
    services_.ChDir(unpackFolder_);
    damaged = ExtractArchive();
  }
  if (!damaged.empty()) {
    ReportDamaged(damaged);
    return;
  }
  if (ReportDamagedPackage()) return;
  unpacked.Keep();

  SetCaption(kStartingSetup);
  // Only a setup program that this run has just unpacked is started.
  const std::string setupProgram = UnpackedSetupProgram();
  const std::string parameters = JoinWindowsArguments(switches_.SetupArguments);
  if (switches_.WaitsForSetup()) {
    RunSetupAndWait(setupProgram, parameters);
    return;
  }
  if (setupProgram.empty() ||
      services_.ShellExecuteFile("open", unpackFolder_ + setupProgram, parameters, "", SW_SHOWNORMAL) <= 32) {
    exitCode_ = kExitSetupNotStarted;
    application_.ShowMessage(kCannotStartSetup);
  } else {
    exitCode_ = kExitSetupStarted;
    application_.Log().Write("setup", "started " + QuoteWindowsArgument(unpackFolder_ + setupProgram) +
                                          (parameters.empty() ? "" : " " + parameters));
  }
  SetCaption(kInstallationRunning);
  services_.SetTimerEnabled(true);
}

// The runs that wait (/S, /wait): the setup program is started so that it and every process it
// starts can be waited for; the run ends as soon as they all have, with the setup's exit code.
void TInstallForm::RunSetupAndWait(const std::string& setupProgram, const std::string& parameters) {
  const TLauncherHandle program =
      setupProgram.empty() ? kNullHandle : services_.StartProgram(unpackFolder_ + setupProgram, parameters, "");
  if (program == kNullHandle) {
    exitCode_ = kExitSetupNotStarted;
    application_.ShowMessage(kCannotStartSetup);
    application_.Terminate();
    return;
  }
  exitCode_ = kExitSetupStarted;
  application_.Log().Write("setup", "started " + QuoteWindowsArgument(unpackFolder_ + setupProgram) +
                                        (parameters.empty() ? "" : " " + parameters));
  SetCaption(kInstallationRunning);
  setupExitCode_ = services_.WaitForProgram(program, !application_.Windowless());
  application_.Log().Write("setup", "ended with exit code " + std::to_string(*setupExitCode_) +
                                        ", and every process it started with it");
  application_.Terminate();
}

void TInstallForm::Timer1Timer() {
  application_.Terminate();
}

// The Windows folder from the registry; the key depends on the platform family.
std::string TInstallForm::ReadWindowsFolder() {
  const uint32_t platformId = services_.VersionPlatformId();
  std::string keyPath;
  if (platformId == VER_PLATFORM_WIN32_WINDOWS) keyPath = kKeyWindows;
  else if (platformId == VER_PLATFORM_WIN32_NT) keyPath = kKeyWindowsNT;
  return services_.ReadMachineRegistryString(keyPath, "SystemRoot");
}

// The reseller file is removed at every run and written again only for a non-empty id.
void TInstallForm::WriteResellerFile(const std::string& winDir) {
  const std::string resellerFile = winDir + kResellerFileName;
  if (services_.FileExists(resellerFile)) services_.DeleteFileAt(resellerFile);
  if (resellerId_.empty()) return;
  const std::string line = resellerId_ + "\r\n";
  SaveBytesToFile(resellerFile, reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

void TInstallForm::SaveEmbeddedArchive() {
  services_.SaveResourceToFile("RESNAME", RT_RCDATA, archivePath_);
}

// Normally the file is there at the first check. Should another program remove it at once, the
// wait gives up after a few seconds and the zip kit then reports the missing file.
void TInstallForm::WaitForArchiveFile() {
  for (int check = 1;; ++check) {
    SetCaption(kWaitingFor + archivePath_);
    if (services_.FileExists(archivePath_) || check == kArchiveWaitChecks) return;
    services_.Sleep(kArchiveWaitPause);
  }
}

// Opens the archive and unpacks it; returns why the package is damaged when it is, for the
// message, or nothing. An archive that cannot be opened or read as a whole (its end record or
// catalogue damaged, the file cut short) is damaged like a failed member, and so is one with two
// members that would unpack to the same file (the folders are dropped): one would silently
// replace the other. Such members are refused before anything is written when the catalogue
// tells them apart, and after unpacking when their bytes differ although size and CRC-32 agree.
std::string TInstallForm::ExtractArchive() {
  std::string damaged;
  zipKit_.SetBeforeEachMember([this] {
    if (!application_.Windowless()) services_.ProcessMessages();
  });
  try {
    zipKit_.SetFileName(archivePath_);
    const std::vector<TInstallCatalogueEntry> catalogue = zipKit_.Catalogue();
    std::vector<std::string> names;
    for (const TInstallCatalogueEntry& entry : catalogue) names.push_back(entry.Member);
    const std::vector<std::vector<size_t>> collisions = CollidingNames(names);
    damaged = DifferingCollision(catalogue, names, collisions);
    if (damaged.empty()) {
      zipKit_.ExtractFiles("*.*");
      if (!AnyMemberFailed()) damaged = UnequalCollision(names, collisions);
    }
  } catch (const std::exception& error) {
    damaged = ExtractFileName(archivePath_) + ": " + (*error.what() != '\0' ? error.what() : "Unknown error");
  }
  zipKit_.CloseArchive();
  return damaged;
}

// The first group of colliding members that are not byte for byte the file the last of them left.
std::string TInstallForm::UnequalCollision(const std::vector<std::string>& names,
                                           const std::vector<std::vector<size_t>>& collisions) {
  for (const std::vector<size_t>& group : collisions) {
    const std::string file = unpackFolder_ + FileNameOf(names[group.back()]);
    for (size_t i = 0; i + 1 < group.size(); ++i)
      if (!zipKit_.MemberMatchesFile(group[i], file)) return CollisionText(names, group);
  }
  return {};
}

// The name under which this run wrote the member, as the kit reported it.
std::string TInstallForm::FileNameOf(const std::string& member) const {
  const std::vector<TInstallMemberResult>& members = zipKit_.LastExtraction();
  for (auto result = members.rbegin(); result != members.rend(); ++result)
    if (result->Member == member) return result->FileName;
  return FlattenedName(member);
}

bool TInstallForm::AnyMemberFailed() const {
  const std::vector<TInstallMemberResult>& members = zipKit_.LastExtraction();
  return std::any_of(members.begin(), members.end(), [](const TInstallMemberResult& m) { return m.Failed; });
}

// A member that failed makes the whole package unfit to start: the first failure is shown,
// everything this run unpacked is removed, and the program ends.
bool TInstallForm::ReportDamagedPackage() {
  const std::vector<TInstallMemberResult>& members = zipKit_.LastExtraction();
  const auto firstFailure =
      std::find_if(members.begin(), members.end(), [](const TInstallMemberResult& m) { return m.Failed; });
  if (firstFailure == members.end()) return false;
  for (const TInstallMemberResult& member : members)
    if (member.Failed) application_.Log().Write("member", member.Member + ": " + member.Reason);
  ReportDamaged(firstFailure->Member + ": " + firstFailure->Reason);
  return true;
}

// The package is not started: one message says why, and the program ends by itself once it is
// dismissed. The current folder moves out of the unpack folder, which then goes with everything
// this run put there (Windows removes no folder that is some program's current one).
void TInstallForm::ReportDamaged(const std::string& why) {
  services_.ChDir(tempFolder_);
  exitCode_ = kExitPackageDamaged;
  application_.ShowMessage(kPackageDamaged + why);
  application_.Terminate();
}

// The file name under which this run unpacked the setup program: a "Setup.exe" (in any letter
// case) at the top of the archive, never one from a folder inside it; empty when there is none.
std::string TInstallForm::UnpackedSetupProgram() const {
  const std::vector<TInstallMemberResult>& members = zipKit_.LastExtraction();
  for (auto member = members.rbegin(); member != members.rend(); ++member)
    if (!member->Failed && IsTopLevelSetupProgram(member->Member)) return member->FileName;
  return {};
}

// Each status text is shown, and logged once (the wait for the archive file shows it again and again).
void TInstallForm::SetCaption(const std::string& caption) {
  if (caption != loggedCaption_) {
    loggedCaption_ = caption;
    application_.Log().Write("step", caption);
  }
  if (!application_.Windowless()) services_.SetLabelCaption(caption);
}
