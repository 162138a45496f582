// AbMemoryBudget.cpp - the decoders' shared memory budget: reservations in the order they came,
// one larger than the budget alone, none above the cap of a single decoder.
#include "methods/AbMemoryBudget.h"

#include <algorithm>
#include <cctype>

#include "archive/AbExcept.h"
#include "methods/AbMethods.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace {

// Reservations the current thread holds, over every budget.
thread_local unsigned heldByThisThread = 0;

}  // namespace

TAbMemoryReservation::TAbMemoryReservation(TAbMemoryReservation&& other) noexcept
    : budget_(other.budget_), bytes_(other.bytes_) {
  other.budget_ = nullptr;
  other.bytes_ = 0;
}

TAbMemoryReservation& TAbMemoryReservation::operator=(TAbMemoryReservation&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.budget_ = nullptr;
    other.bytes_ = 0;
  }
  return *this;
}

void TAbMemoryReservation::Release() noexcept {
  if (!budget_) return;
  budget_->Give(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

TAbMemoryBudget& TAbMemoryBudget::Process() {
  // Never destroyed: decoders on threads still running at exit may give memory back.
  static TAbMemoryBudget* const budget = [] {
    auto* made = new TAbMemoryBudget();
    uint64_t bytes = 0;
    if (ParseByteCount(GetEnvironmentVariable("ABZIP_MEMORY_LIMIT"), bytes)) {
      made->SetLimit(bytes);
      AbSetDecoderMemoryLimit(bytes);
    }
    return made;
  }();
  return *budget;
}

void TAbMemoryBudget::SetLimit(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  limit_ = bytes;
  changed_.notify_all();
}

uint64_t TAbMemoryBudget::Limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

uint64_t TAbMemoryBudget::Reserved() const {
  std::lock_guard lock(mutex_);
  return reserved_;
}

uint64_t TAbMemoryBudget::HighWater() const {
  std::lock_guard lock(mutex_);
  return highWater_;
}

size_t TAbMemoryBudget::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void TAbMemoryBudget::ResetHighWater() {
  std::lock_guard lock(mutex_);
  highWater_ = reserved_;
}

TAbMemoryReservation TAbMemoryBudget::Reserve(uint64_t bytes, const std::string& what) {
  const uint64_t cap = AbDecoderMemoryLimit();
  if (bytes > cap)
    throw EAbZipMemoryLimit(what + " needs " + AbMemoryText(bytes) + " of memory; the limit is " + AbMemoryText(cap));
  if (bytes == 0) return {};
  std::unique_lock lock(mutex_);
  if (heldByThisThread == 0) {
    const uint64_t ticket = nextTicket_++;
    ++waiting_;
    changed_.wait(lock, [&] { return ticket == serving_ && (reserved_ == 0 || reserved_ + bytes <= limit_); });
    --waiting_;
    ++serving_;
    // The next in line may fit beside this one.
    changed_.notify_all();
  }
  reserved_ += bytes;
  highWater_ = std::max(highWater_, reserved_);
  ++heldByThisThread;
  return TAbMemoryReservation(this, bytes);
}

void TAbMemoryBudget::Give(uint64_t bytes) noexcept {
  {
    std::lock_guard lock(mutex_);
    reserved_ -= bytes;
  }
  if (heldByThisThread > 0) --heldByThisThread;
  changed_.notify_all();
}


void AbSetMemoryLimit(uint64_t bytes) {
  TAbMemoryBudget::Process().SetLimit(bytes);
  AbSetDecoderMemoryLimit(bytes);
}

std::string AbMemoryText(uint64_t bytes) {
  // Exact, so that a need just above a limit never reads as equal to it.
  if (bytes > 0 && bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes > 0 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}
