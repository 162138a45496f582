// Locks.h - a recursive critical section and the process's multi-thread flag.
#pragma once

#include <mutex>

class TCriticalSection {
public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

private:
  std::recursive_mutex mutex_;
};

// Set once the process has started a second thread through the platform. Nothing in the
// launcher starts threads, so it stays false there; tests set it to exercise the locking path.
bool IsMultiThread();
void SetMultiThread(bool value);
