// TestProcess.h - running programs from tests through the shell: a command that must succeed,
// a command's output and exit code, and zipkit as built in this tree.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

namespace abtest {

// Runs a shell command in a folder; the test fails when it does not end with code 0.
inline void Run(const std::string& folder, const std::string& command) {
  const std::string full = "cd '" + folder + "' && " + command + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(full.c_str()), 0) << full;
}

// Output (standard output and error together) and exit code of a shell command.
struct TRunResult {
  int ExitCode;
  std::string Output;
};

inline TRunResult Capture(const std::string& command) {
  TRunResult result{-1, {}};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
  const int status = ::pclose(pipe);
#ifdef _WIN32
  result.ExitCode = status;  // the Windows pclose returns the exit code itself
#else
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return result;
}

// Standard output and standard error of a shell command, apart (kept in the folder's files
// stdout and stderr); standard input is /dev/null unless the command names its own.
struct TSplitRun {
  int ExitCode;
  std::string Out, Err;
};

inline TSplitRun CaptureApart(const std::string& folder, const std::string& command) {
  const std::string input = command.find(" <") == std::string::npos ? " </dev/null" : "";
  const TRunResult r = Capture("(" + command + " >'" + folder + "/stdout' 2>'" + folder + "/stderr'" + input + ")");
  auto contents = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  };
  return {r.ExitCode, contents(folder + "/stdout"), contents(folder + "/stderr")};
}

inline const std::string kZipKit = std::string(ABZ_BINARY_DIR) + "/tools/zipkit";

// zipkit with these arguments, standard input from /dev/null (no terminal to ask on); the
// environment, when given, is put in front ("TZ=UTC ").
inline TRunResult ZipKit(const std::string& args, const std::string& environment = "") {
  return Capture(environment + kZipKit + " " + args + " </dev/null");
}

#ifndef _WIN32
// Two interrupts at once: SIGINT and SIGTERM sent while the process is stopped, so that neither is
// handled before the other arrives (two SIGINTs would merge while pending). Waits for the process
// and returns its status.
inline int InterruptTwiceAndWait(pid_t pid) {
  ::kill(pid, SIGSTOP);
  ::kill(pid, SIGINT);
  ::kill(pid, SIGTERM);
  ::kill(pid, SIGCONT);
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid ? status : -1;
}
#endif

}  // namespace abtest
