// PosixShell.h - the shell's "open" on POSIX: start a program detached, or hand a document to xdg-open.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

// Performs `verb` on `file`. "open" on an executable file starts it as a new detached process
// (own session, standard input from /dev/null) with `parameters` split into its arguments as
// Windows would split them (SplitWindowsCommandTail), in `directory` or else the current folder; "open" on another file runs xdg-open on it
// when xdg-open is on the PATH. When `file` is missing, a file of its folder whose name differs
// only in ASCII letter case stands in for it, as on a case-blind file system. Returns 42 on
// success and a shell error code of 32 or less on failure.
intptr_t PosixShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                           const std::string& directory);

// Starts the executable `file` (found case-blind as above) as a child of this process, standard
// input from /dev/null, with `parameters` split as Windows would split them, in `directory` or else
// the current folder. On Linux this process first becomes a child subreaper
// (PR_SET_CHILD_SUBREAPER): a descendant whose parent ends is handed to it rather than to init, so
// PosixWaitForProgram can wait for the whole tree. Returns the child's id, or -1 with errno set.
pid_t PosixStartProgram(const std::string& file, const std::string& parameters, const std::string& directory);

// Waits for the child `pid` and then for every other child this process has or is handed
// meanwhile, until none is left; calls `between` every 50 ms while waiting when it is given.
// Returns the child's exit status, or 128 + the signal's number when a signal ended it.
int PosixWaitForProgram(pid_t pid, const std::function<void()>& between);
