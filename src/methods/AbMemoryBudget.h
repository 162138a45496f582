// AbMemoryBudget.h - the memory the decoders of the whole process may hold at once for their
// dictionaries, models and windows, shared by every thread that decodes.
//
// A decoder reserves what it is about to allocate before it allocates it and gives it back when
// it is destroyed (TAbMemoryReservation). A reservation that does not fit waits until other
// decoders have given back enough; one larger than the whole budget waits until nothing else is
// reserved and then runs alone. Waiters are served in the order they came, so a large request is
// not overtaken for ever by small ones. What a single decoder may need is capped apart from the
// budget (AbDecoderMemoryLimit in AbMethods.h): a request above that cap fails at once with
// EAbZipMemoryLimit. With workers the decoders' memory thus stays within the budget, or within
// one member's needs when that is larger, and whether a member decodes does not depend on how
// many threads run.
//
// A thread that already holds a reservation (a decoder started from within another decoder's
// output, say) is never made to wait: it is granted what it asks at once, over the budget if need
// be, because waiting while it holds memory others may wait for could block for ever.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class TAbMemoryBudget;

// Memory taken from a budget; given back when destroyed or released.
class TAbMemoryReservation {
public:
  TAbMemoryReservation() = default;
  ~TAbMemoryReservation() { Release(); }
  TAbMemoryReservation(TAbMemoryReservation&& other) noexcept;
  TAbMemoryReservation& operator=(TAbMemoryReservation&& other) noexcept;
  TAbMemoryReservation(const TAbMemoryReservation&) = delete;
  TAbMemoryReservation& operator=(const TAbMemoryReservation&) = delete;

  uint64_t Bytes() const { return bytes_; }
  void Release() noexcept;

private:
  friend class TAbMemoryBudget;
  TAbMemoryReservation(TAbMemoryBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}

  TAbMemoryBudget* budget_ = nullptr;
  uint64_t bytes_ = 0;
};

class TAbMemoryBudget {
public:
  // 512 MiB: eight decoders with the 64 MiB dictionary of xz -9 or 7-Zip's ultra setting decode
  // side by side, two PPMd models of 7-Zip's largest default; anything larger runs alone. Peak
  // memory with workers is then at most what one thread may already need for the largest member
  // allowed (1.5 GiB), and ordinary machines and containers have it.
  static constexpr uint64_t kDefaultLimit = uint64_t{512} << 20;

  explicit TAbMemoryBudget(uint64_t limit = kDefaultLimit) : limit_(limit) {}
  TAbMemoryBudget(const TAbMemoryBudget&) = delete;
  TAbMemoryBudget& operator=(const TAbMemoryBudget&) = delete;

  // The one budget the decoders use. On first use its limit, and the cap of a single decoder,
  // come from ABZIP_MEMORY_LIMIT when that is set (bytes, or a number with K, M or G).
  static TAbMemoryBudget& Process();

  // Changes the limit; waiting requests that now fit go ahead.
  void SetLimit(uint64_t bytes);
  uint64_t Limit() const;
  // Bytes reserved now, and the most reserved at any one time since the last ResetHighWater.
  uint64_t Reserved() const;
  uint64_t HighWater() const;
  void ResetHighWater();
  // Requests waiting for their turn or for memory.
  size_t Waiting() const;

  // Reserves bytes for a decoder of what (a method name, for the error), waiting while they do not
  // fit. Raises EAbZipMemoryLimit when bytes exceed AbDecoderMemoryLimit().
  TAbMemoryReservation Reserve(uint64_t bytes, const std::string& what);

private:
  friend class TAbMemoryReservation;
  void Give(uint64_t bytes) noexcept;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t limit_;
  uint64_t reserved_ = 0;
  uint64_t highWater_ = 0;
  uint64_t nextTicket_ = 0;  // handed to each request that has to queue
  uint64_t serving_ = 0;     // the ticket whose turn it is
  size_t waiting_ = 0;
};

// Sets both the process's budget and the cap of a single decoder to bytes: nothing the decoders
// reserve then exceeds it, alone or together. What ABZIP_MEMORY_LIMIT does.
void AbSetMemoryLimit(uint64_t bytes);

// "1536 MiB", "300 KiB", "1000000 bytes": a size for messages, exact.
std::string AbMemoryText(uint64_t bytes);
