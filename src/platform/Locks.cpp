// Locks.cpp - the process-wide multi-thread flag.
#include "platform/Locks.h"

#include <atomic>

namespace {
std::atomic<bool> multiThread{false};
}

bool IsMultiThread() { return multiThread.load(); }
void SetMultiThread(bool value) { multiThread.store(value); }
