// PosixNamedMutex.h - a named, system-wide existence marker: an advisory lock on a file named after it.
#pragma once

#include <cstdint>
#include <string>

// The user's runtime folder: $XDG_RUNTIME_DIR when it names a folder, otherwise a folder of this
// user below /tmp, created with mode 0700 and refused when someone else owns it or can enter it.
// Empty when there is none; errno then tells why.
std::string UserRuntimeFolder();

// Opens (creating if needed, never following a link) the lock file of `name` in the runtime
// folder and tries to lock it without waiting. Returns the open descriptor (close-on-exec, so a
// started program never inherits it) or -1. `lastError` is 0 when the lock was taken, 183 when
// another process holds it, and the error number when the file could not be opened.
int CreatePosixNamedMutex(const std::string& name, uint32_t& lastError);
