// Streams.cpp - the portable parts of TStream and the memory stream.
#include "platform/Streams.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"

// Builds exact-count transfers and copying on the virtual Read, Write and Seek, and supplies those
// for handles, memory and a read-ahead view. ReadBuffer and WriteBuffer turn a short transfer into
// an exception, and CopyFrom relies on both, so it never returns a partial count. The memory kinds
// share ReadFromMemory for bounds and cursor movement, but each has its own rule for seeks out of
// range.
void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(kSReadError);
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(kSWriteError);
}

// Measures by seeking to the end and back, so the cursor moves meanwhile and the stream has to be
// seekable.
int64_t TStream::Size() {
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

int32_t THandleStream::Read(void* buffer, int32_t count) {
  const int32_t done = ReadHandle(buffer, count);
  // An unknown position (-1) must stay unknown: adding to it would give a false one that Seek then
  // answers from.
  if (position_ >= 0) position_ += done;
  return done;
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
  const int32_t done = WriteHandle(buffer, count);
  if (position_ >= 0) position_ += done;
  return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (position_ >= 0) {
    if (origin == soCurrent && offset == 0) return position_;
    if (origin == soBeginning && offset == position_) return position_;
  }
  // A failed seek stores -1, which marks the position as unknown, so the next query goes to the
  // system again.
  position_ = SeekHandle(offset, origin);
  return position_;
}

int64_t THandleStream::CopyRangeBuffered(THandleStream& source, int64_t from, int64_t count) {
  constexpr int64_t kChunk = 1 << 20;
  // Sized to the job: a count of 10 takes 10 bytes, 3 MiB takes one 1 MiB chunk used three times.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min(std::max<int64_t>(count, 1), kChunk)));
  // The source's own position is put back, as the kernel's copy never moves it.
  const int64_t kept = source.Position();
  int64_t done = 0;
  if (source.Seek(from, soBeginning) == from) {
    while (done < count) {
      const auto want = static_cast<int32_t>(std::min<int64_t>(count - done, kChunk));
      const int32_t got = source.Read(chunk.data(), want);
      const int32_t written = got > 0 ? Write(chunk.data(), got) : 0;
      done += written;
      // Bytes written before a short read or write still count in done, so the caller can tell how
      // far the copy got.
      if (got < want || written < got) break;
    }
  }
  source.Seek(kept, soBeginning);
  return done;
}

int64_t THandleStream::Size() {
  const int64_t size = SizeOfHandle();
  return size >= 0 ? size : TStream::Size();
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::CommitDirect(int64_t) { throw EStreamError("Stream has no memory to write in place"); }

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int32_t kChunk = 64 * 1024;
  // Copying 100000 bytes takes two rounds through this buffer, 65536 and then 34464.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 1), kChunk)));
  int64_t left = count;
  while (left > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, kChunk));
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    left -= n;
  }
  return count;
}

namespace {
// A read from bytes in memory, of which size are readable, at position (moved on).
int32_t ReadFromMemory(const uint8_t* data, int64_t size, int64_t& position, void* buffer, int32_t count) {
  // A position beyond the end reads as the end; this also keeps size - position positive below.
  // With size 10, position 8 and count 5, 2 bytes are copied.
  if (count <= 0 || position >= size) return 0;
  const int64_t n = std::min<int64_t>(count, size - position);
  std::memcpy(buffer, data + position, static_cast<size_t>(n));
  position += n;
  return static_cast<int32_t>(n);
}
}  // namespace

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  return ReadFromMemory(data_.data(), Size(), position_, buffer, count);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int64_t end = position_ + count;
  // After a seek past the end, resize fills the gap with zeros: 2 bytes written at position 10 of
  // a 4-byte stream make it 12 long, with bytes 4 to 9 zero.
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int32_t TFixedMemoryStream::Read(void* buffer, int32_t count) {
  return ReadFromMemory(data_, size_, position_, buffer, count);
}

int32_t TFixedMemoryStream::Write(const void* buffer, int32_t count) {
  const int64_t n = std::min<int64_t>(count, capacity_ - position_);
  if (n <= 0) return 0;  // the memory may be null when its capacity is 0
  std::memcpy(data_ + position_, buffer, static_cast<size_t>(n));
  position_ += n;
  // Rewriting earlier bytes after a seek back must not shrink the stream, hence the larger of the
  // two.
  size_ = std::max(size_, position_);
  return static_cast<int32_t>(n);
}

int64_t TFixedMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soCurrent ? position_ : origin == soEnd ? size_ : 0;
  // The limit is capacity_, not size_, so the cursor may stand in memory that is not written yet.
  if (base + offset < 0 || base + offset > capacity_) return -1;
  position_ = base + offset;
  return position_;
}

void TFixedMemoryStream::CommitDirect(int64_t count) {
  // Checked before anything moves, so a refused commit leaves position and size as they were.
  if (count < 0 || count > capacity_ - position_) throw EWriteError(kSWriteError);
  position_ += count;
  size_ = std::max(size_, position_);
}

int32_t TMemoryViewStream::Read(void* buffer, int32_t count) {
  return ReadFromMemory(data_, size_, position_, buffer, count);
}

int64_t TMemoryViewStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soCurrent ? position_ : origin == soEnd ? size_ : 0;
  if (base + offset < 0) return -1;
  position_ = base + offset;
  return position_;
}

// Size and position are asked through source_, as the parameter is empty once moved from; source_
// must therefore stay declared before size_ and position_.
TReadAheadStream::TReadAheadStream(std::unique_ptr<TStream> source)
    : source_(std::move(source)), size_(source_->Size()), position_(source_->Position()) {}

int32_t TReadAheadStream::ReadSource(void* buffer, int32_t count) {
  if (source_->Seek(position_, soBeginning) != position_) return 0;
  return source_->Read(buffer, count);
}

// Serves what the block holds, then refills it at the current position. With a block covering 0 to
// 65536, a read of 1000 at 65000 takes 536 bytes, loads the block at 65536 and takes the other
// 464.
int32_t TReadAheadStream::Read(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const int64_t offset = position_ - blockStart_;
    if (offset >= 0 && offset < blockLength_) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(count - done, blockLength_ - offset));
      std::memcpy(out + done, block_.data() + offset, static_cast<size_t>(n));
      done += n;
      position_ += n;
      continue;
    }
    // A large remainder skips the block and is read once; whatever that read returns ends the
    // call, even if short.
    if (count - done >= kBlockSize) {
      const int32_t n = ReadSource(out + done, count - done);
      done += n;
      position_ += n;
      break;
    }
    if (block_.empty()) block_.resize(kBlockSize);
    blockStart_ = position_;
    blockLength_ = ReadSource(block_.data(), kBlockSize);
    if (blockLength_ <= 0) {
      blockLength_ = 0;
      break;
    }
  }
  return done;
}

int32_t TReadAheadStream::Write(const void*, int32_t) { return 0; }

int64_t TReadAheadStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == soCurrent) base = position_;
  else if (origin == soEnd) base = size_;
  int64_t target = 0;
  // A target past the end is accepted, and reads there find no data; only overflow and negative
  // targets fail.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  position_ = target;
  return position_;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == soCurrent) base = position_;
  else if (origin == soEnd) base = Size();
  // A target before the start is moved to 0 instead of failing with -1.
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(0, newSize)));
  // Shrinking pulls the cursor back to the new end; growing leaves it in place.
  position_ = std::min(position_, Size());
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
  // Cleared only after the file is open, so a failed open leaves the old contents untouched.
  Clear();
  CopyFrom(file, 0);
  // The copy left the cursor at the end; readers expect to start at the first byte.
  position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, fmCreate);
  file.WriteBuffer(data_.data(), static_cast<int32_t>(data_.size()));
}
