// MemoryBudgetTest.cpp - the decoders' shared memory budget on its own: requests that do not fit
// wait and go on when memory is given back, in the order they came; one larger than the budget
// runs alone; one above a decoder's cap fails; memory comes back when an exception unwinds; a
// thread holding memory is never made to wait; byte counts as ABZIP_MEMORY_LIMIT takes them.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "methods/AbMemoryBudget.h"
#include "platform/Text.h"
#include "methods/AbMethods.h"

namespace {

// Runs Reserve(bytes) on a thread of its own and holds the reservation until Let() is called.
class THolder {
public:
  THolder(TAbMemoryBudget& budget, uint64_t bytes)
      : thread_([this, &budget, bytes] {
          TAbMemoryReservation r = budget.Reserve(bytes, "test");
          granted_ = true;
          while (!let_) std::this_thread::yield();
        }) {}
  ~THolder() {
    let_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Granted() const { return granted_; }
  const std::atomic<bool>& GrantedFlag() const { return granted_; }
  void Join() {
    let_ = true;
    thread_.join();
  }
  void WaitGranted() const {
    while (!granted_) std::this_thread::yield();
  }

private:
  std::atomic<bool> granted_{false};
  std::atomic<bool> let_{false};
  std::thread thread_;
};

// Waits until count requests are queued in the budget, or the last of them got its memory at once
// (then the test's expectations fail rather than hang).
void WaitForWaiters(const TAbMemoryBudget& budget, size_t count, const std::atomic<bool>& granted) {
  while (budget.Waiting() < count && !granted) std::this_thread::yield();
}

TEST(MemoryBudget, RequestsThatDoNotFitWaitAndGoOnInTurn) {
  TAbMemoryBudget budget(100);
  TAbMemoryReservation first = budget.Reserve(60, "test");
  THolder second(budget, 60);  // does not fit beside the first
  WaitForWaiters(budget, 1, second.GrantedFlag());
  THolder third(budget, 10);  // would fit, but comes after the second
  WaitForWaiters(budget, 2, third.GrantedFlag());
  EXPECT_FALSE(second.Granted());
  EXPECT_FALSE(third.Granted());
  EXPECT_EQ(budget.Reserved(), 60u);
  first.Release();
  second.WaitGranted();
  third.WaitGranted();
  EXPECT_EQ(budget.Reserved(), 70u);
  second.Join();
  third.Join();
  EXPECT_EQ(budget.Reserved(), 0u);
  EXPECT_EQ(budget.HighWater(), 70u);
}

TEST(MemoryBudget, ARequestLargerThanTheBudgetRunsAlone) {
  TAbMemoryBudget budget(100);
  TAbMemoryReservation small = budget.Reserve(10, "test");
  THolder large(budget, 250);
  WaitForWaiters(budget, 1, large.GrantedFlag());
  EXPECT_FALSE(large.Granted());
  small.Release();
  large.WaitGranted();
  EXPECT_EQ(budget.Reserved(), 250u);
  THolder after(budget, 1);  // nothing goes beside it
  WaitForWaiters(budget, 1, after.GrantedFlag());
  EXPECT_FALSE(after.Granted());
  large.Join();
  after.WaitGranted();
  after.Join();
  EXPECT_EQ(budget.HighWater(), 250u);
}

TEST(MemoryBudget, ManyThreadsNeverHoldMoreThanTheBudget) {
  TAbMemoryBudget budget(100);
  std::atomic<uint64_t> overdrawn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        TAbMemoryReservation r = budget.Reserve(static_cast<uint64_t>(20 + 10 * ((t + i) % 5)), "test");
        for (int k = 0; k < 20; ++k) {
          if (budget.Reserved() > 100) ++overdrawn;
          std::this_thread::yield();
        }
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overdrawn.load(), 0u);
  EXPECT_LE(budget.HighWater(), 100u);
  EXPECT_EQ(budget.Reserved(), 0u);
}

TEST(MemoryBudget, GivenBackWhenAnExceptionUnwinds) {
  TAbMemoryBudget budget(100);
  try {
    TAbMemoryReservation r = budget.Reserve(80, "test");
    TAbMemoryReservation moved = std::move(r);
    throw std::runtime_error("decoder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(budget.Reserved(), 0u);
  // Memory given back lets the next request through at once.
  EXPECT_EQ(budget.Reserve(100, "test").Bytes(), 100u);
}

TEST(MemoryBudget, ARequestAboveTheDecoderCapFails) {
  const uint64_t saved = AbDecoderMemoryLimit();
  AbSetDecoderMemoryLimit(uint64_t{64} << 20);
  TAbMemoryBudget budget(uint64_t{1} << 30);
  try {
    (void)budget.Reserve((uint64_t{64} << 20) + 1, "LZMA");
    ADD_FAILURE() << "no exception";
  } catch (const EAbZipMemoryLimit& e) {
    EXPECT_STREQ(e.what(), "LZMA needs 67108865 bytes of memory; the limit is 64 MiB");
    EXPECT_EQ(e.ErrorCode(), AbZipMemoryLimit);
  }
  EXPECT_EQ(budget.Reserved(), 0u);
  EXPECT_EQ(budget.Reserve(uint64_t{64} << 20, "LZMA").Bytes(), uint64_t{64} << 20);
  AbSetDecoderMemoryLimit(saved);
}

// A second decoder started on a thread that holds memory is granted at once, even over the budget:
// waiting there for memory the thread itself holds would never end.
TEST(MemoryBudget, AThreadHoldingMemoryIsNotMadeToWait) {
  TAbMemoryBudget budget(100);
  TAbMemoryReservation outer = budget.Reserve(70, "test");
  TAbMemoryReservation inner = budget.Reserve(70, "test");
  EXPECT_EQ(budget.Reserved(), 140u);
  inner.Release();
  outer.Release();
  // With nothing held the thread waits as any other.
  THolder other(budget, 90);
  other.WaitGranted();
  std::atomic<bool> granted{false};
  std::thread late([&] {
    TAbMemoryReservation r = budget.Reserve(20, "test");
    granted = true;
  });
  WaitForWaiters(budget, 1, granted);
  EXPECT_FALSE(granted);
  other.Join();
  late.join();
  EXPECT_TRUE(granted);
}

TEST(MemoryBudget, RaisingTheLimitWakesWaiters) {
  TAbMemoryBudget budget(100);
  TAbMemoryReservation held = budget.Reserve(60, "test");
  THolder waiting(budget, 60);
  WaitForWaiters(budget, 1, waiting.GrantedFlag());
  budget.SetLimit(200);
  waiting.WaitGranted();
  EXPECT_EQ(budget.Reserved(), 120u);
}

TEST(MemoryBudget, ByteCounts) {
  const struct {
    const char* Text;
    bool Valid;
    uint64_t Bytes;
  } cases[] = {
      {"1048576", true, 1048576},
      {"64k", true, 65536},
      {"512M", true, uint64_t{512} << 20},
      {"2G", true, uint64_t{2} << 30},
      {"3GiB", true, uint64_t{3} << 30},
      {"100MB", true, uint64_t{100} << 20},
      {"0", true, 0},
      {"", false, 0},
      {"M", false, 0},
      {"12T", false, 0},
      {"1.5G", false, 0},
      {"-5", false, 0},
      {"5 M", false, 0},
      {"18446744073709551616", false, 0},
      {"17179869184G", false, 0},
  };
  for (const auto& c : cases) {
    uint64_t bytes = 12345;
    EXPECT_EQ(ParseByteCount(c.Text, bytes), c.Valid) << c.Text;
    if (c.Valid) {
      EXPECT_EQ(bytes, c.Bytes) << c.Text;
    }
  }
}

}  // namespace
