// Streams.h - the seekable byte stream TStream and its file and memory kinds.
//
// Read and Write report how many bytes moved and never raise for a short transfer;
// ReadBuffer and WriteBuffer move exactly the count or raise EReadError / EWriteError.
// Positions and sizes are 64-bit; counts of one transfer are 32-bit, as the archive records are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Bytes [Start, End) of a stream, as advice names them.
struct TStreamExtent {
  int64_t Start = 0;
  int64_t End = 0;
};

class TStream {
public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  virtual int64_t Size();
  // Changes the size; streams that cannot change size raise EStreamError.
  virtual void SetSize(int64_t newSize);

  // Advice about the reads that follow: they lie in [start, end). A stream that fetches ahead of
  // the reader (an archive read by range requests) fetches that range and nothing beyond it;
  // other streams ignore it. Reads outside the range stay correct, only slower.
  virtual void Expect(int64_t start, int64_t end) {}
  // Advice about a whole run of reads: these extents will be read in this order, each announced
  // by Expect when its turn comes. A stream that fetches ahead may fetch them before they are
  // asked for; an empty list withdraws the advice. Other streams ignore it.
  virtual void ExpectInTurn(const std::vector<TStreamExtent>& extents) {}

  // Copies count bytes from source's current position; count 0 copies all of source from its
  // beginning. Raises EReadError when source ends early. Returns the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);

  // Memory standing for the next bytes written at the current position, for a writer that can
  // produce its output in place: it fills the memory from its start and then calls CommitDirect
  // with the count, which counts as a write of those bytes. While it works it may also write
  // anywhere else in the memory (what lies past the committed bytes is not kept). A write past the
  // end of the memory fails. Streams without such memory return an empty span.
  struct TDirectSpan {
    uint8_t* Data = nullptr;
    int64_t Size = 0;
  };
  virtual TDirectSpan DirectSpan() { return {}; }
  // A count beyond the span fails as a write of that many bytes would. Raises EStreamError on a
  // stream whose span is empty.
  virtual void CommitDirect(int64_t count);
};

// File open modes: an access part (low two bits) and a sharing part, or fmCreate.
inline constexpr uint32_t fmOpenRead = 0x0000;
inline constexpr uint32_t fmOpenWrite = 0x0001;
inline constexpr uint32_t fmOpenReadWrite = 0x0002;
inline constexpr uint32_t fmShareDenyNone = 0x0040;
inline constexpr uint32_t fmCreate = 0xFFFF;  // create or truncate, read and write access

// A stream over an operating-system file handle.
//
// The stream remembers the handle's file position as its own transfers and seeks leave it, so
// position queries and seeks to where the handle already stands cost no system call; the archive
// code asks for positions around every header and buffer it reads. The handle must therefore
// not be moved by anyone else while the stream uses it.
class THandleStream : public TStream {
public:
  explicit THandleStream(intptr_t handle) : handle_(handle) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // The file's size as the system reports it; the position does not move.
  int64_t Size() override;
  void SetSize(int64_t newSize) override;
  intptr_t Handle() const { return handle_; }
  // Copies count bytes of source, starting at its offset from, to this stream's position, which
  // moves past them; source's own position is left alone. Where the system can, the copy never
  // passes through this process (Linux copy_file_range: kernel to kernel, or a shared extent on
  // file systems that clone). Returns the bytes copied: fewer when source ends early
  // (LastOSError() then gives 0) or a write fails (LastOSError() tells why).
  int64_t CopyRangeFrom(THandleStream& source, int64_t from, int64_t count);

protected:
  // For a handle known to stand at position (a file just opened stands at 0).
  THandleStream(intptr_t handle, int64_t position) : handle_(handle), position_(position) {}

  intptr_t handle_;

private:
  // The system's transfers and seeks on handle_, one per platform.
  int32_t ReadHandle(void* buffer, int32_t count);
  int32_t WriteHandle(const void* buffer, int32_t count);
  int64_t SeekHandle(int64_t offset, TSeekOrigin origin);  // -1 on failure
  int64_t SizeOfHandle();                                  // -1 on failure
  // The copy through a buffer, for systems and files the kernel cannot copy between.
  int64_t CopyRangeBuffered(THandleStream& source, int64_t from, int64_t count);

  int64_t position_ = -1;  // where handle_ stands, or -1 when not known
};

// A file stream. Opening fails with EFOpenError, creating with EFCreateError. Creating never
// writes through a symbolic link at the last path component: an existing link is replaced.
class TFileStream : public THandleStream {
public:
  TFileStream(const std::string& fileName, uint32_t mode);
  ~TFileStream() override;
  const std::string& FileName() const { return fileName_; }

private:
  std::string fileName_;
};

// The process's standard input as a read-only stream of raw bytes (binary on every system). It
// cannot seek when it is a pipe or a terminal: read it front to back.
std::unique_ptr<TStream> OpenStandardInput();
// The process's standard output as a write-only stream of raw bytes (binary on every system: no
// line-end translation), for data such as an archive written to a pipe.
std::unique_ptr<TStream> OpenStandardOutput();

// A read-only view of a stream that does not change while it is read (an archive volume): reads
// are served from a block read ahead, so the many small reads and short seeks back of archive
// parsing cost no system calls; reads of a block or more go to the source directly. Writing
// writes nothing; the size is taken once.
class TReadAheadStream : public TStream {
public:
  static constexpr int32_t kBlockSize = 64 * 1024;

  explicit TReadAheadStream(std::unique_ptr<TStream> source);
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // A target before the start fails with -1 and does not move.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

private:
  int32_t ReadSource(void* buffer, int32_t count);  // at position_, moving the source there first

  std::unique_ptr<TStream> source_;
  int64_t size_;
  int64_t position_;
  std::vector<uint8_t> block_;
  int64_t blockStart_ = 0;  // source position of block_[0]
  int32_t blockLength_ = 0;
};

// A read-only stream over bytes that someone else owns and keeps unchanged while it is read (an
// archive held in memory): nothing is copied. Writing writes nothing; a target before the start
// fails with -1 and does not move.
class TMemoryViewStream : public TStream {
public:
  TMemoryViewStream(const void* data, int64_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

private:
  const uint8_t* data_;
  int64_t size_;
  int64_t position_ = 0;
};

// Memory the caller owns, of a fixed capacity, written from its start: Size is the end of what
// was written, and a write past the capacity fails (WriteBuffer raises EWriteError) with only
// what fits written. Its free memory is open to in-place writers (DirectSpan).
class TFixedMemoryStream : public TStream {
public:
  TFixedMemoryStream(void* data, int64_t capacity) : data_(static_cast<uint8_t*>(data)), capacity_(capacity) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  TDirectSpan DirectSpan() override { return {data_ + position_, capacity_ - position_}; }
  void CommitDirect(int64_t count) override;

private:
  uint8_t* data_;
  int64_t capacity_;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

// A growable stream in memory.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t newSize) override;
  void Clear();
  uint8_t* Memory() { return data_.data(); }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);

private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};
