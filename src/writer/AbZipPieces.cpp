// AbZipPieces.cpp - the pieces of a large Deflate member compressed on worker threads (std::async),
// at most threads of them at once, their output written in order.
#include "writer/AbZipPieces.h"

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <future>
#include <new>
#include <vector>

#include "platform/AbCrc32.h"

namespace {

constexpr size_t kDictionary = 32u << 10;

struct TPiece {
  std::vector<uint8_t> Data;
  uint32_t Crc = 0;
  size_t Size = 0;  // of the source bytes
};

// Compresses one piece: primed with the bytes before it, ended by a sync flush or, for the last
// piece, by the end of the stream.
TPiece DeflatePiece(const std::vector<uint8_t>& dictionary, const std::vector<uint8_t>& bytes, int level, bool last) {
  TPiece piece;
  piece.Size = bytes.size();
  uint32_t crc = 0xFFFFFFFF;
  Crc32Update(crc, bytes.data(), bytes.size());
  piece.Crc = ~crc;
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
