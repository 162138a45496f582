// InterruptCleanup.h - files to remove when an interrupt ends the program at once: an archive or
// a member being written under its final or a temporary name, which must not stay behind half
// written after a second Ctrl-C (see CatchInterrupts in Terminal.h; the first one is only noted
// and the program stops cleanly, removing them itself).
//
// The list is a fixed table that the interrupt handler walks without allocating or locking;
// registering and releasing are safe from any thread.
#pragma once

#include <string>

// Puts the file on the list and returns its place there, or -1 when it cannot be listed (64 files
// listed already, or a path of 4 KiB or more): it is then left behind by a fatal interrupt. The
// path is made absolute now, so a later change of the current folder does not matter.
int RemoveOnFatalInterrupt(const std::string& path);
// Takes the file at that place off the list (the file was renamed into place, kept or removed
// already). -1 is ignored.
void KeepOnFatalInterrupt(int place);

// Listed while it lives, unless released first.
class TRemovedOnFatalInterrupt {
public:
  explicit TRemovedOnFatalInterrupt(const std::string& path) : place_(RemoveOnFatalInterrupt(path)) {}
  ~TRemovedOnFatalInterrupt() { Release(); }
  TRemovedOnFatalInterrupt(const TRemovedOnFatalInterrupt&) = delete;
  TRemovedOnFatalInterrupt& operator=(const TRemovedOnFatalInterrupt&) = delete;

  void Release() {
    KeepOnFatalInterrupt(place_);
    place_ = -1;
  }

private:
  int place_;
};

// For the platform's interrupt handlers only: calls remove with each listed path. Safe in a signal
// handler (no allocation, no locks).
void ForEachFileToRemoveOnInterrupt(void (*remove)(const char* path));
