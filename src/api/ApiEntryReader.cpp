// ApiEntryReader.cpp - abzip::EntryReader: one entry decoded on a thread of its own into a
// bounded queue of blocks, which read() hands out as the caller asks. The Archive stays busy
// (refusing other calls) until the decoding ends; an Archive destroyed or replaced first stops
// the decoding and waits for it (the reader then ends with an error).
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "abzip/abzip.h"
#include "api/ApiArchiveImpl.h"
#include "api/ApiStreams.h"
#include "archive/AbExcept.h"
#include "zip/AbZipExtract.h"

namespace abzip {

struct TApiDecoding {
  // Decoded bytes held ahead of the reader at most (a block may pass it by one write).
  static constexpr std::size_t kMostAhead = std::size_t{1} << 20;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<std::uint8_t>> blocks;
  std::size_t ahead = 0;        // bytes in blocks not yet read
  std::size_t frontRead = 0;    // of the first block
  bool ended = false;           // the decoding is over (whole, failed or cut short)
  bool closed = false;          // the reader went away: the decoding stops at its next write
  bool archiveGone = false;     // the Archive went away first: what is left cannot be read
  std::exception_ptr failure;
  std::thread decoder;
  std::mutex joinMutex;

  ~TApiDecoding() { Stop(); }

  // Stops the decoding at its next write and waits for its thread (from the reader going away, or
  // from its Archive going away first).
  void Stop(bool byArchive = false) {
    {
      std::lock_guard lock(mutex);
      closed = true;
      archiveGone = archiveGone || (byArchive && !ended);
    }
    changed.notify_all();
    std::lock_guard joining(joinMutex);
    if (decoder.joinable() && decoder.get_id() != std::this_thread::get_id()) decoder.join();
  }

  // The decoder's side: waits while the reader is a block behind; an abort once it is gone.
  void Push(const std::uint8_t* data, std::size_t size) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return ahead < kMostAhead || closed; });
    if (closed) throw EAbUserAbort();
    blocks.emplace_back(data, data + size);
    ahead += size;
    changed.notify_all();
  }

  void End(std::exception_ptr why) {
    std::lock_guard lock(mutex);
    if (!closed) failure = std::move(why);
    ended = true;
    changed.notify_all();
  }
};

struct EntryReader::Impl {
  std::shared_ptr<TApiDecoding> decoding;  // shared with the Archive, which stops it when it goes first
  ~Impl() {
    if (decoding) decoding->Stop();
  }
};

EntryReader::EntryReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Archive::Impl::~Impl() {
  if (const std::shared_ptr<TApiDecoding> running = decoding.lock()) running->Stop(true);
}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

std::size_t EntryReader::read(void* buffer, std::size_t size) {
  if (!impl_) throw Error(ErrorCode::Other, {}, "this EntryReader was moved from");
  TApiDecoding& r = *impl_->decoding;
  std::unique_lock lock(r.mutex);
  r.changed.wait(lock, [&r] { return r.ahead > 0 || r.ended; });
  if (r.ahead == 0) {
    if (r.failure) std::rethrow_exception(r.failure);
    if (r.archiveGone) throw Error(ErrorCode::Other, {}, "the Archive went away before the entry was read to its end");
    return 0;
  }
  std::size_t copied = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (copied < size && !r.blocks.empty()) {
    const std::vector<std::uint8_t>& front = r.blocks.front();
    const std::size_t n = std::min(size - copied, front.size() - r.frontRead);
    std::memcpy(out + copied, front.data() + r.frontRead, n);
    copied += n;
    r.frontRead += n;
    if (r.frontRead == front.size()) {
      r.blocks.pop_front();
      r.frontRead = 0;
    }
  }
  r.ahead -= copied;
  r.changed.notify_all();
  return copied;
}

EntryReader Archive::open_entry(const Entry& entry) {
  Impl& impl = live();
  auto busy = std::make_unique<Impl::TBusy>(impl);
  impl.ItemOf(entry);  // NotFoundError before anything starts
  const Entry& listed = impl.entries[entry.index];
  auto decoding = std::make_shared<TApiDecoding>();
  TApiDecoding* r = decoding.get();
  impl.decoding = decoding;
  r->decoder = std::thread([&impl, &listed, r, held = std::move(busy)]() mutable {
    std::exception_ptr failure;
    try {
      const Sink push = [r](const std::uint8_t* data, std::size_t size) { r->Push(data, size); };
      impl.RunMemberHeld(listed, [&](TAbZipItem& item) {
        TApiSinkStream stream(push);
        ExtractMemberToStream(*impl.zip, item, &stream);
      });
    } catch (...) {
      failure = std::current_exception();
    }
    held.reset();  // the Archive takes other calls again
    r->End(failure);
  });
  auto reader = std::make_unique<EntryReader::Impl>();
  reader->decoding = std::move(decoding);
  return EntryReader(std::move(reader));
}

}  // namespace abzip
