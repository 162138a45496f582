// LauncherServices.h - every operating-system and window service the launcher calls, behind one interface.
//
// The launcher's own logic (guard, install window workflow, title and error-report rules) runs
// unchanged on every build; only these services differ:
//   - win32/ implements ILauncherServices with the real Windows calls and a real window;
//   - posix/ implements the operating-system part (lock file, environment, appended resources,
//     detached process start) and takes an ILauncherGui for the window part: the console one of
//     posix/ when there is no display, the FLTK one of fltk/ when there is;
//   - the tests use a fake that records every call.
// Texts are byte strings in the system code page; the launcher converts its built-in
// Windows-1252 texts with Cp1252ToSystem before handing them over. Member names avoid the
// Windows headers' macros (DeleteFile, ShellExecute), so win32/ may include <windows.h> freely.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

// A handle of a named mutex; kNullHandle when creation failed.
using TLauncherHandle = intptr_t;
inline constexpr TLauncherHandle kNullHandle = 0;

// The last-error code that says a named object already existed.
inline constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
// Platform identifiers of the version query.
inline constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;
// Resource type of raw data resources.
inline constexpr uint32_t RT_RCDATA = 10;
// Show mode "normal" of the shell.
inline constexpr int32_t SW_SHOWNORMAL = 1;
// Shell results of 32 or less are failures; these are the ones the POSIX build reports.
inline constexpr intptr_t SE_ERR_FNF = 2;
inline constexpr intptr_t SE_ERR_PNF = 3;
inline constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
inline constexpr intptr_t SE_ERR_OOM = 8;
inline constexpr intptr_t ERROR_BAD_FORMAT = 11;
inline constexpr intptr_t SE_ERR_NOASSOC = 31;

// A resource looked up by name and type does not exist in the program file.
class EResNotFound : public Exception {
public:
  using Exception::Exception;
};

// The install window as stored: the values the window services build it from.
struct TInstallWindowDefinition {
  std::string Caption;  // "Install"
  int32_t ClientWidth = 0;
  int32_t ClientHeight = 0;
  int32_t LabelLeft = 0;
  int32_t LabelTop = 0;
  int32_t LabelWidth = 0;
  int32_t LabelHeight = 0;
  std::string LabelCaption;       // "Please wait..."
  uint32_t TimerInterval = 0;     // milliseconds
  bool TimerEnabled = false;
};

// The window's events. The window services call them on the GUI thread; the launcher wraps each
// one so that an escaping exception goes to the default error report before the services see it.
struct TInstallWindowEvents {
  std::function<void()> OnShow;   // raised once, at the end of the window's construction, once it is displayed
  std::function<void()> OnTimer;  // raised each time the enabled timer's interval has passed
};

// The window part: the application object, the install window with its label and timer, the
// message dialogs and the message loop. Implemented by the console mode (posix/), FLTK (fltk/)
// and Win32 (win32/, as part of its ILauncherServices).
class ILauncherGui {
public:
  virtual ~ILauncherGui() = default;

  // Initialises the application object, once, before the main window is made. Message dialogs
  // work before it: the single-instance guard's message comes first.
  virtual void InitializeApplication() = 0;
  // Builds the main window from its definition, displays and paints it, then raises OnShow: the
  // user sees the window while the workflow of the show event runs.
  virtual void CreateMainWindow(const TInstallWindowDefinition& definition, TInstallWindowEvents events) = 0;
  // Stores the label's caption and paints it at once.
  virtual void SetLabelCaption(const std::string& caption) = 0;
  // Handles the messages waiting (paint, move, close) and returns at once; the show event's
  // workflow calls it between members so that the window stays responsive. A request to end the
  // loop met here is kept for RunMessageLoop.
  virtual void ProcessMessages() = 0;
  // Enables or disables the window's timer; enabling starts a new interval.
  virtual void SetTimerEnabled(bool enabled) = 0;
  // Processes messages until Terminate is asked for or the main window is closed.
  virtual void RunMessageLoop() = 0;
  // Asks the message loop to end.
  virtual void Terminate() = 0;
  // Modal message dialog with one OK button, centred, titled `title`; returns when dismissed.
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
  // The default error report's error box, titled `title`; `text` already carries its full stop.
  virtual void ShowErrorBox(const std::string& title, const std::string& text) = 0;
};

// Every service of the launcher: the operating-system part below plus the window part above.
class ILauncherServices : public ILauncherGui {
public:
  // Creates the named mutex with default security and the initial-owner flag; kNullHandle on failure.
  virtual TLauncherHandle CreateNamedMutex(const std::string& name) = 0;
  // The calling thread's last-error code, as left by the call just before (183: already existed).
  virtual uint32_t GetLastError() = 0;
  // Closes a handle obtained from CreateNamedMutex.
  virtual void CloseHandle(TLauncherHandle handle) = 0;
  // The platform identifier of the operating-system version query (1: 95/98/ME, 2: NT).
  virtual uint32_t VersionPlatformId() = 0;
  // Opens `keyPath` below HKEY_LOCAL_MACHINE with full access and creation allowed and reads the
  // string value `valueName` (unexpanded, up to its first NUL). Empty when the key cannot be opened
  // or the value is missing; raises when the value is not a string. The key is always closed.
  virtual std::string ReadMachineRegistryString(const std::string& keyPath, const std::string& valueName) = 0;
  // Full path of the running program file.
  virtual std::string ProgramFileName() = 0;
  // Writes the bytes of the resource `name` of type `type` in the program file to a new or
  // truncated file, piece by piece: the resource is never copied whole into memory. Raises
  // EResNotFound when it is missing (no file is made then), the file errors when it cannot be written.
  virtual void SaveResourceToFile(const std::string& name, uint32_t type, const std::string& fileName) = 0;
  // Whether a file (not a folder) exists at `path`.
  virtual bool FileExists(const std::string& path) = 0;
  // Whether a folder exists at `path`.
  virtual bool DirectoryExists(const std::string& path) = 0;
  // Deletes a file; false when it could not be deleted.
  virtual bool DeleteFileAt(const std::string& path) = 0;
  // Creates one folder level; false on failure.
  virtual bool CreateDir(const std::string& path) = 0;
  // Makes a new folder of random name inside `parent` that only this program's user may change
  // (Administrators and SYSTEM when elevated), failing rather than reusing a name that exists;
  // returns its path, empty on failure.
  virtual std::string CreatePrivateDir(const std::string& parent) = 0;
  // Removes a folder with everything in it; what cannot be removed stays.
  virtual void RemoveDirTree(const std::string& path) = 0;
  // Attributes of a path (0x10 = folder), or -1 when it does not exist.
  virtual int32_t FileGetAttr(const std::string& path) = 0;
  // Makes `path` the current folder; raises EInOutError with the OS error number on failure.
  virtual void ChDir(const std::string& path) = 0;
  // Performs `verb` on `file` through the shell; a result above 32 means success. `parameters` is a
  // command tail quoted by the Windows rules (JoinWindowsArguments).
  virtual intptr_t ShellExecuteFile(const std::string& verb, const std::string& file, const std::string& parameters,
                                    const std::string& directory, int32_t showMode) = 0;
  // Starts the program `file` with `parameters` (a command tail quoted by the Windows rules) in
  // `directory` (empty: the current folder) so that it and every process it starts can be waited
  // for: on Windows in a job object of its own, the program created suspended and put in the job
  // before it runs; on Linux the launcher becomes the reaper of the program's orphaned
  // descendants. Returns the program's handle, or kNullHandle when it cannot be started.
  virtual TLauncherHandle StartProgram(const std::string& file, const std::string& parameters,
                                       const std::string& directory) = 0;
  // Waits until the program started by StartProgram and every process it started have ended,
  // handling the window's messages meanwhile when `processMessages`; returns the program's exit
  // code (on POSIX 128 + the signal's number when a signal ended it) and releases its handle.
  virtual int32_t WaitForProgram(TLauncherHandle program, bool processMessages) = 0;
  // Waits `milliseconds` without processing messages (used between checks of a file's arrival).
  virtual void Sleep(uint32_t milliseconds) = 0;
  // Ends the program at once with `exitCode`; the caller has already run the finalisation it needs.
  virtual void Halt(int32_t exitCode) = 0;
};

// The program's arguments without its name, in UTF-8 on Windows (read from the wide command line
// by CommandLineToArgvW, so names outside the ANSI code page survive), as given elsewhere.
std::vector<std::string> LauncherArguments(int argc, char** argv);

// The services of the build this program runs on (posix/ or win32/). On POSIX `gui` is the window
// part to use; null selects the console mode.
std::unique_ptr<ILauncherServices> MakeLauncherServices(std::unique_ptr<ILauncherGui> gui);

// The FLTK window part (fltk/), linked into the launcher program when the GUI build is on.
std::unique_ptr<ILauncherGui> MakeFltkLauncherGui();
