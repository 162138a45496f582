// AbDfParallel.cpp - the parallel decoder of one stream: block finder, marker decoder, marker
// resolution, the chunk workers and the joining of their output in stream order.
//
// Why joined output is the stream's own: a Deflate stream parses the same from a block start
// whatever the window holds (the window only gives matches their bytes), so a chunk decoded from
// the very bit where the decoding before it ended is the ordinary decoder's parse. The marker
// decoder is stricter than the ordinary one (complete codes only, no run past the code lengths,
// no symbol the format leaves unused): anything it would read differently is refused and left to
// the ordinary decoder.
#include "inflate/AbDfParallel.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "inflate/AbDfBase.h"
#include "inflate/AbDfDec.h"
#include "platform/AbCrc32.h"

namespace {

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint32_t kDistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                        49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr int32_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// The longest match: 258, or 3 + 65535 in Deflate64 (length symbol 285 with 16 extra bits).
constexpr size_t kLongestMatch = 258, kLongestMatch64 = 3 + 65535;
static_assert(kLengthBase[28] == 258 && kDistanceBase[29] + (1u << kDistanceExtra[29]) - 1 == 32768 &&
                  kDistanceBase[31] + (1u << kDistanceExtra[31]) - 1 == 65536,
              "the tables reach exactly the two windows");

size_t WindowOf(bool deflate64) { return deflate64 ? AbDfWindow64 : AbDfWindow; }

// The bits of data from a position on, first in bit 0; past the end they read as zeros, so a
// decoder checks where it stands (Past) before it trusts what it read.
class TBitView {
public:
  TBitView(const uint8_t* data, size_t size, int64_t bit) : data_(data), size_(size), bit_(bit) {}
  // At least 57 bits.
  uint64_t Peek() const {
    const size_t byte = static_cast<size_t>(bit_ >> 3);
    uint64_t v = 0;
    if (byte + 8 <= size_) {
      std::memcpy(&v, data_ + byte, 8);
    } else {
      for (size_t i = 0; i < 8 && byte + i < size_; ++i) v |= uint64_t{data_[byte + i]} << (8 * i);
    }
    return v >> (bit_ & 7);
  }
  // 0 to 32 bits.
  uint32_t Take(int count) {
    const uint32_t v = static_cast<uint32_t>(Peek() & ((uint64_t{1} << count) - 1));
    bit_ += count;
    return v;
  }
  void Skip(int count) { bit_ += count; }
  int64_t Bit() const { return bit_; }
  void SetBit(int64_t bit) { bit_ = bit; }
  bool Past() const { return bit_ > static_cast<int64_t>(size_) * 8; }

private:
  const uint8_t* data_;
  size_t size_;
  int64_t bit_;
};

// A canonical code for the marker decoder: a table for codes up to kTableBits, counted
// decoding (one bit a step) for the longer ones.
class TCode {
public:
  // False for codes the ordinary decoder might read otherwise: oversubscribed ones, and
  // incomplete ones unless sparse codes (a single code or none) are allowed.
  bool Build(const uint8_t* lengths, int count, bool allowSparse);
  // The symbol at the view's bits, consumed; -1 when no code starts there.
  int Decode(TBitView& view) const {
    const uint64_t bits = view.Peek();
    const uint16_t entry = table_[bits & ((1u << kTableBits) - 1)];
    if (entry != 0) {
      view.Skip(entry & 15);
      return entry >> 4;
    }
    int code = 0, first = 0, index = 0;
    for (int length = 1; length <= 15; ++length) {
      code |= static_cast<int>((bits >> (length - 1)) & 1);
      const int n = count_[length];
      if (code - n < first) {
        view.Skip(length);
        return symbols_[index + (code - first)];
      }
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }

private:
  static constexpr int kTableBits = 10;
  uint16_t table_[1 << kTableBits];  // symbol << 4 | length; 0 where only a longer code (or none) starts
  uint16_t count_[16];
  uint16_t symbols_[288];
};
static_assert(288 << 4 < 65536, "a table entry holds every symbol with its length");

bool TCode::Build(const uint8_t* lengths, int count, bool allowSparse) {
  std::fill(std::begin(count_), std::end(count_), uint16_t{0});
  for (int i = 0; i < count; ++i) ++count_[lengths[i]];
  count_[0] = 0;
  int left = 1, used = 0;
  for (int length = 1; length <= 15; ++length) {
    left = (left << 1) - count_[length];
    if (left < 0) return false;
    used += count_[length];
  }
  if (left > 0 && !(allowSparse && used <= 1)) return false;
  uint16_t offset[16] = {};
  uint32_t next[16] = {};
  for (int length = 1; length < 15; ++length) offset[length + 1] = static_cast<uint16_t>(offset[length] + count_[length]);
  uint32_t code = 0;
  for (int length = 1; length <= 15; ++length) {
    code = (code + count_[length - 1]) << 1;
    next[length] = code;
  }
  std::fill(std::begin(table_), std::end(table_), uint16_t{0});
  for (int symbol = 0; symbol < count; ++symbol) {
    const int length = lengths[symbol];
    if (length == 0) continue;
    symbols_[offset[length]++] = static_cast<uint16_t>(symbol);
    const uint32_t c = next[length]++;
    if (length > kTableBits) continue;
    uint32_t reversed = 0;
    for (int b = 0; b < length; ++b) reversed |= ((c >> b) & 1) << (length - 1 - b);
    for (uint32_t k = reversed; k < (1u << kTableBits); k += 1u << length)
      table_[k] = static_cast<uint16_t>(symbol << 4 | length);
  }
  return true;
}

// The fixed codes (RFC 1951), built once.
struct TFixedCodes {
  TCode literal, distance;
  TFixedCodes() {
    uint8_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    literal.Build(lengths, 288, false);
    std::fill(lengths, lengths + 32, 5);
    distance.Build(lengths, 32, false);
  }
};
const TFixedCodes& FixedCodes() {
  static const TFixedCodes codes;
  return codes;
}

// A dynamic block's header after its first three bits; false when it is invalid or unusual.
bool ReadDynamicHeader(TBitView& view, bool deflate64, TCode& literal, TCode& distance) {
  const int hlit = static_cast<int>(view.Take(5)) + 257;
  const int hdist = static_cast<int>(view.Take(5)) + 1;
  const int hclen = static_cast<int>(view.Take(4)) + 4;
  if (hlit > 286 || hdist > (deflate64 ? 32 : 30)) return false;
  uint8_t codeLengthLengths[19] = {};
  for (int i = 0; i < hclen; ++i) codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(view.Take(3));
  TCode codeLengthCode;
  if (!codeLengthCode.Build(codeLengthLengths, 19, false)) return false;
  uint8_t lengths[286 + 32];
  const int count = hlit + hdist;
  int i = 0;
  while (i < count) {
    const int symbol = codeLengthCode.Decode(view);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    int run;
    if (symbol == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      run = 3 + static_cast<int>(view.Take(2));
    } else if (symbol == 17) {
      run = 3 + static_cast<int>(view.Take(3));
    } else {
      run = 11 + static_cast<int>(view.Take(7));
    }
    if (i + run > count) return false;
    std::fill(lengths + i, lengths + i + run, value);
    i += run;
  }
  if (view.Past() || lengths[256] == 0) return false;
  return literal.Build(lengths, hlit, false) && distance.Build(lengths + hlit, hdist, true);
}

// A stored block's LEN and NLEN at byte, after three zero bits (its header, or the zero padding
// encoders write after it).
bool PlausibleStored(const uint8_t* data, size_t size, size_t byte) {
  if (byte < 1 || byte + 4 > size || (data[byte - 1] & 0xE0) != 0) return false;
  const uint32_t len = data[byte] | uint32_t{data[byte + 1]} << 8;
  const uint32_t nlen = data[byte + 2] | uint32_t{data[byte + 3]} << 8;
  return nlen == (~len & 0xFFFF);
}

// The output of the marker decoder while it runs: a window of markers, then the cells.
class TCellOutput {
public:
  TCellOutput(size_t window, size_t hardCap, size_t longestMatch)
      : window_(window), hardCap_(hardCap), longestMatch_(longestMatch) {
    cells_.resize(window + (1u << 14) + longestMatch);
    for (size_t j = 0; j < window; ++j) cells_[j] = AbDfFirstMarker + static_cast<TAbDfCell>(j);
    n_ = window;
    lastMarkerEnd_ = window;
  }
  size_t LongestMatch() const { return longestMatch_; }
  // Room for count more cells; false past the hard cap.
  bool Room(size_t count) {
    if (n_ + count <= cells_.size()) return true;
    if (n_ - window_ + count > hardCap_) return false;
    cells_.resize(std::max(cells_.size() * 2, n_ + count));
    return true;
  }
  void Literal(uint32_t byte) { cells_[n_++] = byte; }
  // Copies a match; false when it reaches before the unknown window.
  bool Match(size_t length, size_t distance) {
    if (distance > n_) return false;
    TAbDfCell any = 0;
    TAbDfCell* to = cells_.data() + n_;
    const TAbDfCell* from = to - distance;
    for (size_t k = 0; k < length; ++k) {
      to[k] = from[k];
      any |= from[k];
    }
    n_ += length;
    if (any >= AbDfFirstMarker) lastMarkerEnd_ = n_;
    return true;
  }
  size_t Produced() const { return n_ - window_; }
  bool MarkerFree() const { return n_ - lastMarkerEnd_ >= window_; }
  TAbDfCell* At() { return cells_.data() + n_; }
  void Advance(size_t count) { n_ += count; }
  std::vector<TAbDfCell> Take() {
    cells_.resize(n_);
    cells_.erase(cells_.begin(), cells_.begin() + static_cast<ptrdiff_t>(window_));
    return std::move(cells_);
  }

private:
  std::vector<TAbDfCell> cells_;
  size_t window_;
  size_t hardCap_;
  size_t longestMatch_;
  size_t n_;
  size_t lastMarkerEnd_;
};

// A stored block's data from LEN at the view's (whole-byte) position.
bool StoredBody(const uint8_t* data, size_t size, TBitView& view, TCellOutput& out) {
  const size_t byte = static_cast<size_t>(view.Bit() / 8);
  if (byte + 4 > size) return false;
  const uint32_t len = data[byte] | uint32_t{data[byte + 1]} << 8;
  const uint32_t nlen = data[byte + 2] | uint32_t{data[byte + 3]} << 8;
  if (nlen != (~len & 0xFFFF) || byte + 4 + len > size || !out.Room(len)) return false;
  TAbDfCell* to = out.At();
  for (uint32_t k = 0; k < len; ++k) to[k] = data[byte + 4 + k];
  out.Advance(len);
  view.SetBit(static_cast<int64_t>(byte + 4 + len) * 8);
  return true;
}

// The symbols of one Huffman block up to its end; false on anything invalid or unusual.
bool HuffmanBody(TBitView& view, const TCode& literal, const TCode& distance, bool deflate64, TCellOutput& out) {
  const int distanceSymbols = deflate64 ? 32 : 30;
  for (;;) {
    if (!out.Room(out.LongestMatch()) || view.Past()) return false;
    const int symbol = literal.Decode(view);
    if (symbol < 0) return false;
    if (symbol < 256) {
      out.Literal(static_cast<uint32_t>(symbol));
      continue;
    }
    if (symbol == 256) return true;
    if (symbol > 285) return false;
    const int l = symbol - 257;
    const size_t length =
        deflate64 && symbol == 285 ? 3 + size_t{view.Take(16)} : kLengthBase[l] + size_t{view.Take(kLengthExtra[l])};
    const int d = distance.Decode(view);
    if (d < 0 || d >= distanceSymbols) return false;
    const size_t dist = kDistanceBase[d] + size_t{view.Take(kDistanceExtra[d])};
    if (!out.Match(length, dist)) return false;
  }
}

}  // namespace

TAbDfBlockStart AbDfFindBlockStart(const uint8_t* data, size_t size, int64_t fromBit, int64_t toBit, bool deflate64) {
  toBit = std::min(toBit, static_cast<int64_t>(size) * 8);
  std::unique_ptr<TCode[]> codes(new TCode[2]);
  for (int64_t bit = std::max<int64_t>(fromBit, 0); bit < toBit; ++bit) {
    if ((bit & 7) == 0 && bit - 10 >= fromBit && PlausibleStored(data, size, static_cast<size_t>(bit / 8)))
      return {bit, true};
    TBitView view(data, size, bit);
    if (((view.Take(3) >> 1) & 3) != 2) continue;
    if (ReadDynamicHeader(view, deflate64, codes[0], codes[1])) return {bit, false};
  }
  return {};
}

TAbDfMarkerRun AbDfDecodeMarkers(const uint8_t* data, size_t size, TAbDfBlockStart start, bool deflate64, int64_t stopBit,
                                 size_t cellCap, bool stopWhenMarkerFree) {
  TAbDfMarkerRun run;
  // A block may run past the soft cap; twice the cap and a little more ends the attempt.
  TCellOutput out(WindowOf(deflate64), 2 * cellCap + (1u << 20), deflate64 ? kLongestMatch64 : kLongestMatch);
  std::unique_ptr<TCode[]> codes(new TCode[2]);
  TBitView view(data, size, start.Bit);
  bool storedFirst = start.Stored;
  for (int blocks = 1;; ++blocks) {
    bool final = false;
    bool ok;
    if (storedFirst) {
      storedFirst = false;
      ok = StoredBody(data, size, view, out);
    } else {
      final = view.Take(1) != 0;
      switch (view.Take(2)) {
        case 0:
          view.SetBit((view.Bit() + 7) / 8 * 8);
          ok = StoredBody(data, size, view, out);
          break;
        case 1:
          ok = HuffmanBody(view, FixedCodes().literal, FixedCodes().distance, deflate64, out);
          break;
        case 2:
          ok = ReadDynamicHeader(view, deflate64, codes[0], codes[1]) &&
               HuffmanBody(view, codes[0], codes[1], deflate64, out);
          break;
        default:
          ok = false;
      }
    }
    if (!ok || view.Past()) return run;
    // Not after a first block alone: a stored block's LEN/NLEN met by chance in other data takes
    // up to 64 KiB without a marker.
    run.MarkerFree = stopWhenMarkerFree && blocks >= 2 && out.MarkerFree();
    if (final || view.Bit() >= stopBit || out.Produced() >= cellCap || run.MarkerFree) {
      run.Final = final;
      run.EndBit = view.Bit();
      run.Ok = true;
      run.Cells = out.Take();
      return run;
    }
  }
}

bool AbDfResolveMarkers(const std::vector<TAbDfCell>& cells, const uint8_t* history, size_t historySize, bool deflate64,
                        std::vector<uint8_t>& out) {
  const size_t window = WindowOf(deflate64);
  out.resize(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) {
    const TAbDfCell c = cells[i];
    if (c < AbDfFirstMarker) {
      out[i] = static_cast<uint8_t>(c);
      continue;
    }
    const size_t back = window - (c - AbDfFirstMarker);
    if (back > historySize) return false;
    out[i] = history[historySize - back];
  }
  return true;
}

namespace {

// A worker's output after the markers are gone, held until its chunk is joined; a block that
// runs far past the chunk's share of memory ends the chunk.
struct EChunkTooLong {};
class TChunkSink : public TStream {
public:
  TChunkSink(std::vector<uint8_t>& bytes, size_t cap) : bytes_(bytes), cap_(cap) {}
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    if (bytes_.size() + static_cast<size_t>(count) > cap_) throw EChunkTooLong();
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes_.insert(bytes_.end(), p, p + count);
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return static_cast<int64_t>(bytes_.size()); }

private:
  std::vector<uint8_t>& bytes_;
  size_t cap_;
};

// One chunk: its share of the stream and what its worker made of it.
struct TChunk {
  int64_t FromBit = 0, ToBit = 0;
  TAbDfBlockStart Start;
  std::vector<TAbDfCell> Cells;  // the marker decoder's output
  std::vector<uint8_t> Bytes;    // the ordinary decoder's output after it
  int64_t EndBit = 0;
  bool Final = false;
  bool Ok = false;
};

// The ordinary decoder's stretch from `from` with history, into sink.
TAbInflateStretch Stretch(const uint8_t* data, size_t size, int64_t from, const uint8_t* history, size_t historySize,
                          int64_t stopBit, int64_t outputStop, bool deflate64, TStream& sink) {
  TMemoryViewStream source(data, static_cast<int64_t>(size));
  TAbInflateStretchPlan plan;
  plan.StartBit = from;
  plan.History = history;
  plan.HistorySize = static_cast<int32_t>(historySize);
  plan.StopBit = stopBit;
  plan.OutputStop = outputStop;
  plan.Deflate64 = deflate64;
  return InflateStretch(source, plan, sink);
}

// What a worker does with a chunk. The first one starts at the stream's start with nothing
// unknown; the others search a start, decode with markers until the window holds none, and go on
// with the ordinary decoder. A start whose marker decoding fails was a false one: the next one is
// tried.
void DecodeChunk(const uint8_t* data, size_t size, const TAbParallelInflatePlan& plan, TChunk& chunk) {
  // Chunks are cut for ChunkOutput at the stream's average ratio; denser parts may give more.
  const size_t cap = 3 * static_cast<size_t>(plan.ChunkOutput);
  const size_t window = WindowOf(plan.Deflate64);
  chunk.Bytes.reserve(static_cast<size_t>(plan.ChunkOutput));
  TChunkSink sink(chunk.Bytes, cap);
  try {
    if (chunk.FromBit == 0) {
      chunk.Start = {0, false};
      const TAbInflateStretch s =
          Stretch(data, size, 0, nullptr, 0, chunk.ToBit, INT64_MAX, plan.Deflate64, sink);
      chunk.EndBit = s.EndBit;
      chunk.Final = s.Final;
      chunk.Ok = true;
      return;
    }
    constexpr int kAttempts = 16;
    int64_t from = chunk.FromBit;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const TAbDfBlockStart start = AbDfFindBlockStart(data, size, from, chunk.ToBit, plan.Deflate64);
      if (!start.Found()) return;
      TAbDfMarkerRun run =
          AbDfDecodeMarkers(data, size, start, plan.Deflate64, chunk.ToBit, plan.MarkerCells, true);
      if (!run.Ok) {
        from = start.Bit + 1;
        continue;
      }
      chunk.Start = start;
      chunk.Cells = std::move(run.Cells);
      chunk.EndBit = run.EndBit;
      chunk.Final = run.Final;
      if (run.MarkerFree && !run.Final && run.EndBit < chunk.ToBit) {
        uint8_t history[AbDfWindow64];
        const size_t n = chunk.Cells.size();
        for (size_t k = 0; k < window; ++k) history[k] = static_cast<uint8_t>(chunk.Cells[n - window + k]);
        try {
          const TAbInflateStretch s =
              Stretch(data, size, run.EndBit, history, window, chunk.ToBit, INT64_MAX, plan.Deflate64, sink);
          chunk.EndBit = s.EndBit;
          chunk.Final = s.Final;
        } catch (const EAbInflateError&) {
          // Garbage that decoded for a few blocks (a stored block's LEN/NLEN met by chance).
          chunk.Bytes.clear();
          from = start.Bit + 1;
          continue;
        }
      }
      chunk.Ok = true;
      return;
    }
  } catch (...) {
    // Corrupt data, a block too long, no memory: the ordinary decoder takes this chunk's part.
    chunk.Ok = false;
  }
}

// Output in stream order: to dest, into the CRC-32, and into the history the next chunk needs.
class TJoinedOutput : public TStream {
public:
  TJoinedOutput(TStream& dest, size_t window) : dest_(dest), window_(window) {}
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    Emit(static_cast<const uint8_t*>(buffer), static_cast<size_t>(count));
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return produced_; }

  void Emit(const uint8_t* data, size_t count) {
    for (size_t done = 0; done < count;) {
      const int32_t piece = static_cast<int32_t>(std::min<size_t>(count - done, 1u << 30));
      dest_.WriteBuffer(data + done, piece);
      done += static_cast<size_t>(piece);
    }
    Crc32Update(crc_, data, count);
    produced_ += static_cast<int64_t>(count);
    if (count >= window_) {
      tail_.assign(data + count - window_, data + count);
    } else {
      tail_.insert(tail_.end(), data, data + count);
      if (tail_.size() > 4 * window_) tail_.erase(tail_.begin(), tail_.end() - static_cast<ptrdiff_t>(window_));
    }
  }
  const uint8_t* History() const { return tail_.data() + tail_.size() - HistorySize(); }
  size_t HistorySize() const { return std::min(tail_.size(), window_); }
  uint32_t Crc() const { return ~crc_; }
  int64_t Produced() const { return produced_; }

private:
  TStream& dest_;
  size_t window_;
  uint32_t crc_ = 0xFFFFFFFF;
  int64_t produced_ = 0;
  std::vector<uint8_t> tail_;
};

// The bytes the parallel run already wrote are skipped when Inflate decodes the stream again.
class TSkipFront : public TStream {
public:
  TSkipFront(TStream& dest, int64_t skip) : dest_(dest), skip_(skip) {}
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    const int64_t dropped = std::min<int64_t>(std::max<int64_t>(skip_ - seen_, 0), count);
    if (count > dropped) dest_.WriteBuffer(p + dropped, static_cast<int32_t>(count - dropped));
    seen_ += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return seen_; }

private:
  TStream& dest_;
  int64_t skip_;
  int64_t seen_ = 0;
};

// Hands chunks to the workers in order, at most `ahead` past the one being joined.
class TChunkQueue {
public:
  TChunkQueue(std::vector<TChunk>& chunks, size_t ahead) : chunks_(chunks), done_(chunks.size(), false), ahead_(ahead) {}

  // The next chunk to decode, or -1 when there is none or the run ended.
  int64_t Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stop_ || next_ >= chunks_.size() || next_ < joining_ + ahead_; });
    if (stop_ || next_ >= chunks_.size()) return -1;
    return static_cast<int64_t>(next_++);
  }
  void Done(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    done_[i] = true;
    changed_.notify_all();
  }
  // Waits until chunk i is decoded; the workers may go ahead of it.
  void Join(size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    joining_ = i;
    changed_.notify_all();
    changed_.wait(lock, [this, i] { return done_[i]; });
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }

private:
  std::vector<TChunk>& chunks_;
  std::vector<bool> done_;
  size_t ahead_;
  size_t next_ = 0;
  size_t joining_ = 0;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Whether the decoding that stands at pos goes on exactly where chunk begins.
bool Meets(const uint8_t* data, size_t size, int64_t pos, const TChunk& chunk) {
  if (!chunk.Start.Stored) return pos == chunk.Start.Bit;
  // A stored block: a non-final header (three zero bits) at pos whose padding ends at LEN.
  return (pos + 3 + 7) / 8 * 8 == chunk.Start.Bit && TBitView(data, size, pos).Take(3) == 0;
}

// Joins the chunks and decodes what cannot be joined; false when Inflate must decode the stream
// again (an error, or pad bits past the end read from another alignment than its own).
bool JoinChunks(const uint8_t* data, size_t size, const TAbParallelInflatePlan& plan, std::vector<TChunk>& chunks,
                TChunkQueue& queue, TJoinedOutput& out, TAbParallelInflateResult& result) {
  const int64_t endBit = static_cast<int64_t>(size) * 8;
  int64_t pos = 0;
  bool final = false;
  auto sequential = [&](int64_t stopBit) {
    try {
      const TAbInflateStretch s =
          Stretch(data, size, pos, out.History(), out.HistorySize(), stopBit, INT64_MAX, plan.Deflate64, out);
      pos = s.EndBit;
      final = s.Final;
    } catch (const EAbInflateError&) {
      return false;
    }
    return pos <= endBit;
  };
  std::vector<uint8_t> resolved;
  for (size_t i = 0; i < chunks.size() && !final; ++i) {
    queue.Join(i);
    TChunk& chunk = chunks[i];
    if (chunk.Ok) {
      const int64_t begin = chunk.Start.Stored ? chunk.Start.Bit - 10 : chunk.Start.Bit;
      if (pos < begin && !sequential(begin)) return false;
      if (!final && Meets(data, size, pos, chunk) &&
          AbDfResolveMarkers(chunk.Cells, out.History(), out.HistorySize(), plan.Deflate64, resolved)) {
        if (chunk.EndBit > endBit) return false;
        out.Emit(resolved.data(), resolved.size());
        out.Emit(chunk.Bytes.data(), chunk.Bytes.size());
        pos = chunk.EndBit;
        final = chunk.Final;
        ++result.Joined;
        result.MarkerBytes += static_cast<int64_t>(resolved.size());
        result.WorkerBytes += static_cast<int64_t>(chunk.Bytes.size());
      }
    }
    chunk = TChunk{};  // its memory goes back at once
  }
  return final || sequential(INT64_MAX);
}

}  // namespace

TAbParallelInflateResult AbInflateParallel(const uint8_t* data, size_t size, TStream& dest,
                                           const TAbParallelInflatePlan& plan) {
  TAbParallelInflateResult result;
  int64_t chunkBytes = std::max<int64_t>(plan.ChunkBytes, 1);
  if (plan.ExpectedOutput > 0) {
    // ChunkOutput at the average ratio.
    const double perByte = static_cast<double>(plan.ExpectedOutput) / static_cast<double>(std::max<size_t>(size, 1));
    chunkBytes = std::clamp<int64_t>(static_cast<int64_t>(static_cast<double>(plan.ChunkOutput) / perByte), 1,
                                     chunkBytes);
  }
  const int64_t chunkBits = chunkBytes * 8;
  const int64_t endBit = static_cast<int64_t>(size) * 8;
  std::vector<TChunk> chunks(static_cast<size_t>(std::max<int64_t>((endBit + chunkBits - 1) / chunkBits, 1)));
  for (size_t i = 0; i < chunks.size(); ++i) {
    chunks[i].FromBit = static_cast<int64_t>(i) * chunkBits;
    chunks[i].ToBit = i + 1 < chunks.size() ? chunks[i].FromBit + chunkBits : INT64_MAX;
  }
  result.Chunks = static_cast<int32_t>(chunks.size());
  const unsigned threads = std::max(plan.Threads, 1u);
  TChunkQueue queue(chunks, threads + 1);
  TJoinedOutput out(dest, WindowOf(plan.Deflate64));
  bool joined = false;
  {
    std::vector<std::thread> workers;
    // Ends the workers however the joining ends.
    struct TStopAndWait {
      TChunkQueue& queue;
      std::vector<std::thread>& workers;
      ~TStopAndWait() {
        queue.Stop();
        for (std::thread& t : workers) t.join();
      }
    } stopAndWait{queue, workers};
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (int64_t i; (i = queue.Take()) >= 0;) {
          DecodeChunk(data, size, plan, chunks[static_cast<size_t>(i)]);
          queue.Done(static_cast<size_t>(i));
        }
      });
    }
    joined = JoinChunks(data, size, plan, chunks, queue, out, result);
  }
  if (joined) {
    result.Crc32 = out.Crc();
    result.Produced = out.Produced();
    return result;
  }
  // The authority: Inflate over the whole stream, its bytes after the ones already written.
  result.Authority = true;
  TMemoryViewStream source(data, static_cast<int64_t>(size));
  TSkipFront rest(dest, out.Produced());
  TAbDeflateHelper helper;
  if (plan.Deflate64) helper.SetOptionFlags(helper.OptionFlags() | Deflate64Mode);
  result.Crc32 = Inflate(source, rest, &helper);
  result.Produced = rest.Position();
  return result;
}
