// AbZipPieces.cpp - the pieces of a large Deflate member compressed on worker threads (std::async),
// at most threads of them at once, their output written in order.
#include "writer/AbZipPieces.h"

#if ABZ_WRITER_LIBDEFLATE
#include <libdeflate.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <deque>
#include <future>
#include <new>
#include <vector>

#include "archive/AbExcept.h"
#include "platform/AbCrc32.h"

namespace {

constexpr size_t kDictionary = 32u << 10;

struct TPiece {
  std::vector<uint8_t> Data;
  uint32_t Crc = 0;
  size_t Size = 0;  // of the source bytes
};

uint32_t PieceCrc(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  Crc32Update(crc, bytes.data(), bytes.size());
  return ~crc;
}

#if ABZ_WRITER_LIBDEFLATE
// Where the last block of a complete raw Deflate stream starts and where it ends, in bits from the
// stream's start. zlib's inflate, asked to stop at every block boundary (Z_BLOCK), tells how many
// bits of the last byte it took are unused, and whether the block just ended was the final one.
struct TLastBlock {
  uint64_t HeaderBit = 0;
  uint64_t EndBit = 0;
};

TLastBlock FindLastBlock(const std::vector<uint8_t>& stream) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw std::bad_alloc();
  struct TEnd {
    z_stream* z;
    ~TEnd() { inflateEnd(z); }
  } end{&z};
  // The output is not wanted: a small buffer used over and over (zlib keeps its own window).
  uint8_t scratch[64 << 10];
  z.next_in = const_cast<uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  constexpr int kAtBoundary = 128, kFinalSeen = 64, kUnusedBits = 63;
  uint64_t boundary = 0;
  for (;;) {
    if (z.avail_out == 0) {
      z.next_out = scratch;
      z.avail_out = sizeof scratch;
    }
    const int status = inflate(&z, Z_BLOCK);
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    if ((z.data_type & kAtBoundary) == 0) {
      if (z.avail_out == 0) continue;  // stopped for room, not at a boundary
      break;                           // the stream is cut short
    }
    const uint64_t at = uint64_t{z.total_in} * 8 - static_cast<unsigned>(z.data_type & kUnusedBits);
    if (z.data_type & kFinalSeen) return TLastBlock{boundary, at};
    boundary = at;
  }
  throw EAbException("the compressor's output does not decode (zlib)");
}

// Ends a complete stream as a sync flush would: the final block made an ordinary one and followed
// by an empty stored block, so the next piece's stream can follow it.
void EndWithSyncFlush(std::vector<uint8_t>& stream, const TLastBlock& last) {
  stream[last.HeaderBit / 8] &= static_cast<uint8_t>(~(1u << (last.HeaderBit % 8)));
  const uint64_t storedHeaderEnd = last.EndBit + 3;  // BFINAL 0, BTYPE 00: three zero bits
  stream.resize((storedHeaderEnd + 7) / 8, 0);
  if (last.EndBit % 8 != 0) stream[last.EndBit / 8] &= static_cast<uint8_t>((1u << (last.EndBit % 8)) - 1);
  for (size_t i = last.EndBit / 8 + (last.EndBit % 8 != 0); i < stream.size(); ++i) stream[i] = 0;
  stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});  // length 0 and its complement
}

// Compresses one piece with libdeflate on its own (libdeflate takes no dictionary, so a piece
// does not refer back into the one before it); every piece but the last is ended by a sync flush.
TPiece DeflatePiece(const std::vector<uint8_t>& /*before*/, const std::vector<uint8_t>& bytes, int level, bool last) {
  TPiece piece;
  piece.Size = bytes.size();
  piece.Crc = PieceCrc(bytes);
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (compressor == nullptr) throw std::bad_alloc();
  piece.Data.resize(libdeflate_deflate_compress_bound(compressor, bytes.size()));
  const size_t n = libdeflate_deflate_compress(compressor, bytes.data(), bytes.size(), piece.Data.data(), piece.Data.size());
  libdeflate_free_compressor(compressor);
  if (n == 0) throw std::bad_alloc();
  piece.Data.resize(n);
  if (!last) EndWithSyncFlush(piece.Data, FindLastBlock(piece.Data));
  return piece;
}
#else
// Compresses one piece with zlib: primed with the bytes before it, ended by a sync flush or, for
// the last piece, by the end of the stream.
TPiece DeflatePiece(const std::vector<uint8_t>& dictionary, const std::vector<uint8_t>& bytes, int level, bool last) {
  TPiece piece;
  piece.Size = bytes.size();
  piece.Crc = PieceCrc(bytes);
  z_stream z{};
  if (deflateInit2(&z, std::min(level, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  struct TEnd {
    z_stream* z;
    ~TEnd() { deflateEnd(z); }
  } end{&z};
  if (!dictionary.empty() && deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK)
    throw std::bad_alloc();
  piece.Data.resize(deflateBound(&z, static_cast<uLong>(bytes.size())) + 64);
  z.next_in = const_cast<uint8_t*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = piece.Data.data();
  z.avail_out = static_cast<uInt>(piece.Data.size());
  const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (z.avail_in != 0 || (last ? status != Z_STREAM_END : status != Z_OK)) throw std::bad_alloc();
  piece.Data.resize(piece.Data.size() - z.avail_out);
  return piece;
}
#endif

}  // namespace

struct TAbPieceDeflater::TState {
  int Level = 6;
  unsigned Threads = 1;
  std::vector<uint8_t> Pending;     // source bytes of the piece being filled
  std::vector<uint8_t> Dictionary;  // the last 32 KiB before it
  std::deque<std::future<TPiece>> Running;
  bool First = true;
};

TAbPieceDeflater::TAbPieceDeflater(int level, unsigned threads) : state_(std::make_unique<TState>()) {
  state_->Level = level;
  state_->Threads = std::max(threads, 1u);
  state_->Pending.reserve(Ab_DeflatePieceSize);
}

TAbPieceDeflater::~TAbPieceDeflater() {
  for (std::future<TPiece>& piece : state_->Running)
    if (piece.valid()) piece.wait();
}

void TAbPieceDeflater::Encode(const uint8_t* data, size_t size, bool last, const TAbEncodedSink& sink) {
  TState& s = *state_;
  // Writes the oldest piece out and joins its CRC-32.
  auto drainOne = [&] {
    TPiece piece = s.Running.front().get();
    s.Running.pop_front();
    sink(piece.Data.data(), piece.Data.size());
    crc_ = s.First ? piece.Crc : static_cast<uint32_t>(crc32_combine(crc_, piece.Crc, static_cast<z_off_t>(piece.Size)));
    s.First = false;
  };
  auto submit = [&](bool final) {
    std::vector<uint8_t> dictionary = s.Dictionary;
    const size_t keep = std::min(kDictionary, s.Pending.size());
    s.Dictionary.assign(s.Pending.end() - static_cast<std::ptrdiff_t>(keep), s.Pending.end());
    while (s.Running.size() >= s.Threads) drainOne();
    s.Running.push_back(std::async(std::launch::async,
                                   [dictionary = std::move(dictionary), bytes = std::move(s.Pending), level = s.Level,
                                    final] { return DeflatePiece(dictionary, bytes, level, final); }));
    s.Pending = std::vector<uint8_t>();
    s.Pending.reserve(Ab_DeflatePieceSize);
  };
  while (size > 0) {
    const size_t n = std::min(size, Ab_DeflatePieceSize - s.Pending.size());
    s.Pending.insert(s.Pending.end(), data, data + n);
    data += n;
    size -= n;
    if (s.Pending.size() == Ab_DeflatePieceSize && !(last && size == 0)) submit(false);
  }
  if (!last) return;
  submit(true);
  while (!s.Running.empty()) drainOne();
}
