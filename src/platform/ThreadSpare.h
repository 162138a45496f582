// ThreadSpare.h - TThreadSpare: memory the last user on this thread gave back, lent to the next
// one. Work that comes one piece after another (members, blocks) would otherwise allocate and
// fault in the same memory each time. A nested user on the same thread finds no spare and makes
// its own; whichever gives back last leaves its memory for the next.
#pragma once

#include <memory>
#include <utility>

// Tag keeps spares of the same type apart (one per use).
template <typename T, typename Tag>
class TThreadSpare {
public:
  // Takes the thread's spare, or what make() returns when there is none (which may be empty).
  template <typename Make>
  explicit TThreadSpare(Make make) : item_(Spare() ? std::move(Spare()) : make()) {}
  TThreadSpare(const TThreadSpare&) = delete;
  TThreadSpare& operator=(const TThreadSpare&) = delete;
  ~TThreadSpare() {
    if (item_) Spare() = std::move(item_);
  }

  std::unique_ptr<T>& Item() { return item_; }

private:
  static std::unique_ptr<T>& Spare() {
    thread_local std::unique_ptr<T> spare;
    return spare;
  }

  std::unique_ptr<T> item_;
};
