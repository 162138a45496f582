// PosixShell.h - the shell's "open" on POSIX: start a program detached, or hand a document to xdg-open.
#pragma once

#include <cstdint>
#include <string>

// Performs `verb` on `file`. "open" on an executable file starts it as a new detached process
// (own session, standard input from /dev/null) with `parameters` as its one argument when not
// empty, in `directory` or else the current folder; "open" on another file runs xdg-open on it
// when xdg-open is on the PATH. When `file` is missing, a file of its folder whose name differs
// only in ASCII letter case stands in for it, as on a case-blind file system. Returns 42 on
// success and a shell error code of 32 or less on failure.
intptr_t PosixShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                           const std::string& directory);
