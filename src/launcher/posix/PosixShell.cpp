// PosixShell.cpp - the shell's "open" on POSIX: start a program detached, or hand a document to xdg-open.
#include "launcher/posix/PosixShell.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <chrono>
#include <thread>
#include <vector>

#include "launcher/LauncherServices.h"
#include "launcher/LauncherSwitches.h"
#include "platform/Text.h"

extern char** environ;

namespace {

constexpr intptr_t kShellSuccess = 42;

intptr_t ShellErrorFor(int error) {
  switch (error) {
    case ENOENT: return SE_ERR_FNF;
    case ENOTDIR: return SE_ERR_PNF;
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    case ENOMEM: return SE_ERR_OOM;
    case ENOEXEC: return ERROR_BAD_FORMAT;
    default: return SE_ERR_NOASSOC;
  }
}

// The file itself when it exists; otherwise the one entry of its folder that matches it
// ignoring ASCII case; otherwise the name unchanged.
std::string ResolveCaseBlind(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) return file;
  const size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return file;
  std::string found = file;
  while (const dirent* entry = ::readdir(dir)) {
    if (SameTextAscii(entry->d_name, name)) {
      found = (slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) + entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Starts a program in a session of its own, detached from the launcher: an intermediate child
// starts it and ends at once, handing back the start's error number as its exit status, and is
// reaped here. The program is then nobody's child of ours, so no zombie stays behind it while the
// launcher waits for its timer; the system reaps it when it ends. Returns 0 or the error number.
int SpawnDetached(const char* program, bool searchPath, std::vector<std::string> arguments,
                  const std::string& directory) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int result = 0;
  const pid_t intermediate = ::fork();
  if (intermediate == 0) {
    pid_t pid = 0;
    const int error = searchPath ? ::posix_spawnp(&pid, program, &actions, &attributes, argv.data(), environ)
                                 : ::posix_spawn(&pid, program, &actions, &attributes, argv.data(), environ);
    ::_exit(error & 0xFF);
  }
  if (intermediate < 0) {
    result = errno;
  } else {
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    result = WIFEXITED(status) ? WEXITSTATUS(status) : ECHILD;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

}  // namespace

intptr_t PosixShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                           const std::string& directory) {
  if (!SameTextAscii(verb, "open")) return SE_ERR_NOASSOC;
  const std::string target = ResolveCaseBlind(file);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return ShellErrorFor(errno);
  if (S_ISREG(st.st_mode) && ::access(target.c_str(), X_OK) == 0) {
    std::vector<std::string> arguments{target};
    for (std::string& argument : SplitWindowsCommandTail(parameters)) arguments.push_back(std::move(argument));
    const int error = SpawnDetached(target.c_str(), false, std::move(arguments), directory);
    return error == 0 ? kShellSuccess : ShellErrorFor(error);
  }
  const int error = SpawnDetached("xdg-open", true, {"xdg-open", target}, directory);
  if (error == ENOENT) return SE_ERR_NOASSOC;
  return error == 0 ? kShellSuccess : ShellErrorFor(error);
}

pid_t PosixStartProgram(const std::string& file, const std::string& parameters, const std::string& directory) {
  const std::string target = ResolveCaseBlind(file);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode) || ::access(target.c_str(), X_OK) != 0) {
    errno = EACCES;
    return -1;
  }
#ifdef __linux__
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
#endif
  std::vector<std::string> arguments{target};
  for (std::string& argument : SplitWindowsCommandTail(parameters)) arguments.push_back(std::move(argument));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, target.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return pid;
}

int PosixWaitForProgram(pid_t pid, const std::function<void()>& between) {
  int code = -1;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, between ? WNOHANG : 0);
    if (ended < 0) {
      if (errno == EINTR) continue;
      break;  // ECHILD: nobody left
    }
    if (ended == 0) {
      between();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (ended == pid) code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }
  return code;
}
