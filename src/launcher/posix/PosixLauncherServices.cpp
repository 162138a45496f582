// PosixLauncherServices.cpp - the launcher's services on POSIX systems.
#include "launcher/posix/PosixLauncherServices.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "launcher/posix/AppendedResources.h"
#include "launcher/posix/ConsoleLauncherGui.h"
#include "launcher/posix/PosixNamedMutex.h"
#include "launcher/posix/PosixShell.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace {

// Implements the launcher's system services with POSIX calls and the program file's own appended
// resources. Handles are plain numbers: a file descriptor for a mutex, a process id for a started
// program, so each kind must go back to the method that expects it. Resources are looked up in the
// table at the end of the running program and copied out by file offset. Without a window part,
// the constructor falls back to the console one.
constexpr const char* kNTCurrentVersionKey = "\\Software\\Microsoft\\Windows NT\\CurrentVersion";

}  // namespace

std::vector<std::string> LauncherArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  // Starts at 1 to leave out the program's own name.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::unique_ptr<ILauncherServices> MakeLauncherServices(std::unique_ptr<ILauncherGui> gui) {
  return std::make_unique<TPosixLauncherServices>(std::move(gui));
}

TPosixLauncherServices::TPosixLauncherServices(std::unique_ptr<ILauncherGui> gui)
    : TPortableLauncherServices(gui ? std::move(gui) : std::make_unique<TConsoleLauncherGui>()) {}

TLauncherHandle TPosixLauncherServices::CreateNamedMutex(const std::string& name) {
  // The descriptor itself becomes the handle, which is why CloseHandle can pass it straight to
  // close.
  const int fd = CreatePosixNamedMutex(name, lastError_);
  return fd < 0 ? kNullHandle : static_cast<TLauncherHandle>(fd);
}

void TPosixLauncherServices::CloseHandle(TLauncherHandle handle) {
  if (handle != kNullHandle) ::close(static_cast<int>(handle));
}

// Only the NT key's "SystemRoot" exists here, and it comes from the environment; there is
// nothing at the root or below the other key, so those read as empty.
std::string TPosixLauncherServices::ReadMachineRegistryString(const std::string& keyPath, const std::string& valueName) {
  // Both names compare ignoring ASCII case, but the key path must begin with the backslash.
  if (!SameTextAscii(keyPath, kNTCurrentVersionKey) || !SameTextAscii(valueName, "SystemRoot")) return {};
  return ::GetEnvironmentVariable("SystemRoot");
}

// Copied from the program file in chunks of 64 KiB.
void TPosixLauncherServices::SaveResourceToFile(const std::string& name, uint32_t type, const std::string& fileName) {
  TFileStream program(::ProgramFileName(), fmOpenRead | fmShareDenyNone);
  const TAppendedResourceTable table = ReadAppendedResourceTable(program);
  const TAppendedResource* entry = table.Find(type, name);
  // Checked before the target is created, so a missing resource throws without creating or
  // emptying fileName.
  if (entry == nullptr) throw EResNotFound(Format("Resource %s not found", {name}));
  TFileStream file(fileName, fmCreate);
  // Entry offsets count from the start of the file, so the image size is not added: the first
  // resource after a 1000-byte image has offset 1000.
  program.SetPosition(static_cast<int64_t>(entry->Offset));
  // An empty resource skips the copy and leaves an empty file.
  if (entry->Size > 0) file.CopyFrom(program, static_cast<int64_t>(entry->Size));
}

intptr_t TPosixLauncherServices::ShellExecuteFile(const std::string& verb, const std::string& file,
                                                  const std::string& parameters, const std::string& directory,
                                                  int32_t /*showMode*/) {
  return PosixShellExecute(verb, file, parameters, directory);
}

TLauncherHandle TPosixLauncherServices::StartProgram(const std::string& file, const std::string& parameters,
                                                     const std::string& directory) {
  const pid_t pid = PosixStartProgram(file, parameters, directory);
  return pid <= 0 ? kNullHandle : static_cast<TLauncherHandle>(pid);
}

int32_t TPosixLauncherServices::WaitForProgram(TLauncherHandle program, bool processMessages) {
  // Left empty when messages are not wanted; otherwise it is handed to the wait so the window part
  // can process its messages meanwhile.
  std::function<void()> between;
  if (processMessages) between = [this] { ProcessMessages(); };
  return PosixWaitForProgram(static_cast<pid_t>(program), between);
}

void TPosixLauncherServices::Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TPosixLauncherServices::Halt(int32_t exitCode) {
  // fflush with a null pointer flushes all open output streams. std::exit then runs static
  // destructors but does not unwind the stack, so destructors of the callers' local objects do not
  // run.
  std::fflush(nullptr);
  std::exit(exitCode);
}
