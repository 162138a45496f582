// AbZipEncoders.cpp - the method table of the writer and the streaming encoders over zlib, libbz2,
// liblzma and libzstd. Small members get dictionaries no larger than they need, so that readers
// reserve little memory for them.
#include "writer/AbZipEncoders.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "methods/AbMethods.h"

#if ABZ_LIBRARY_METHODS
#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#endif

namespace {

// One method's fixed facts. The id, version, name and level functions look rows up by Method, so a
// new method needs its row here as well as a branch in AbMakeEncoder. Needed holds the ZIP version
// times ten: 46 means 4.6.
struct TMethodRow {
  TAbWriteMethod Method;
  const char* Name;
  uint16_t Id;
  uint16_t Needed;
  int MaxLevel;
  int DefaultLevel;
};

// Store has to stay first, because RowOf falls back to the first row.
const TMethodRow kMethods[] = {
    {TAbWriteMethod::Store, "store", Ab_MethodStored, 10, 0, 0},
    {TAbWriteMethod::Deflate, "deflate", Ab_MethodDeflate, 20, 12, 6},
    {TAbWriteMethod::BZip2, "bzip2", Ab_MethodBzip2, 46, 9, 9},
    {TAbWriteMethod::Lzma, "lzma", Ab_MethodLzma, 63, 9, 6},
    {TAbWriteMethod::Xz, "xz", Ab_MethodXz, 20, 9, 6},
    {TAbWriteMethod::Zstd, "zstd", Ab_MethodZstd, 63, 22, 3},
};

// Finds the row by a linear search. A value with no row is treated as Store, so callers get a
// valid reference in either case.
const TMethodRow& RowOf(TAbWriteMethod method) {
  for (const TMethodRow& row : kMethods)
    if (row.Method == method) return row;
  return kMethods[0];
}

// Each Encode call keeps an output buffer of this size (64 KiB) on the stack and hands it to the
// sink piece by piece; the sink must use or copy the bytes before it returns.
constexpr size_t kOutChunk = 1 << 16;

// Raw Deflate through zlib (levels above 9 are zlib's 9).
class TZlibEncoder : public TAbStreamEncoder {
public:
  explicit TZlibEncoder(int level) {
    // Window bits of -15 ask for a 32 KiB window and no zlib header or trailer, the form ZIP
    // stores. The table allows Deflate levels up to 12, which zlib would reject, hence the cap.
    if (deflateInit2(&z_, std::min(level, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  }
  ~TZlibEncoder() override { deflateEnd(&z_); }

  void Encode(const uint8_t* data, size_t size, bool last, const TAbEncodedSink& sink) override {
    uint8_t out[kOutChunk];
    z_.next_in = const_cast<uint8_t*>(data);
    z_.avail_in = static_cast<uInt>(size);
    int status;
    // A full buffer may mean that zlib holds more output, so the loop runs again until room is
    // left over. On the last call it also goes on until Z_STREAM_END, since only then is the final
    // block written.
    do {
      z_.next_out = out;
      z_.avail_out = sizeof out;
      status = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
      sink(out, sizeof out - z_.avail_out);
    } while (z_.avail_out == 0 || (last && status != Z_STREAM_END));
  }

private:
  // Zeroed so that zlib uses its default allocators. Its internal state points back to this
  // struct, so the encoder must stay at one address once constructed.
  z_stream z_{};
};

#if ABZ_LIBRARY_METHODS

class TBzip2Encoder : public TAbStreamEncoder {
public:
  explicit TBzip2Encoder(int level) {
    if (BZ2_bzCompressInit(&s_, level, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  ~TBzip2Encoder() override { BZ2_bzCompressEnd(&s_); }

  void Encode(const uint8_t* data, size_t size, bool last, const TAbEncodedSink& sink) override {
    char out[kOutChunk];
    s_.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    s_.avail_in = static_cast<unsigned>(size);
    for (;;) {
      s_.next_out = out;
      s_.avail_out = sizeof out;
      // BZ_RUN may take all the input and give out nothing, as libbz2 gathers a whole block before
      // compressing it; the output then comes in a later call, at the latest with BZ_FINISH.
      const int status = BZ2_bzCompress(&s_, last ? BZ_FINISH : BZ_RUN);
      if (status < 0) throw std::bad_alloc();
      sink(reinterpret_cast<const uint8_t*>(out), sizeof out - s_.avail_out);
      if (last ? status == BZ_STREAM_END : s_.avail_in == 0) return;
    }
  }

private:
  bz_stream s_{};
};

// The dictionary a member of size bytes needs at most: the preset's, halved while it stays at
// least the member's size (not below 4 KiB).
uint32_t DictionaryFor(uint32_t preset, uint64_t size) {
  // With a preset of 8 MiB and a member of 100000 bytes, halving stops at 131072, because 65536
  // would no longer hold the member. An empty member ends at 4096.
  uint32_t dictionary = preset;
  while (dictionary > 4096 && dictionary / 2 >= size) dictionary /= 2;
  return dictionary;
}

// Drives an lzma_stream set up by the caller: LZMA (raw LZMA1 with its end marker, behind the
// small header that names the properties) or an XZ stream.
class TLzmaEncoder : public TAbStreamEncoder {
public:
  TLzmaEncoder(bool xz, int level, uint64_t size) {
    lzma_options_lzma options{};
    // lzma_lzma_preset returns true on failure, unlike the lzma_ret calls below.
    if (lzma_lzma_preset(&options, static_cast<uint32_t>(level))) throw std::bad_alloc();
    options.dict_size = DictionaryFor(options.dict_size, size);
    lzma_filter filters[] = {{xz ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_ret started = xz ? lzma_stream_encoder(&s_, filters, LZMA_CHECK_CRC64) : lzma_raw_encoder(&s_, filters);
    if (started != LZMA_OK) throw std::bad_alloc();
    if (!xz) {
      // The liblzma version that wrote it, the size of the properties and the properties.
      uint8_t properties[5];
      if (lzma_properties_encode(&filters[0], properties) != LZMA_OK) throw std::bad_alloc();
      // Version major and minor, then the properties' size, 5, as a little-endian 16-bit number.
      // With the five property bytes the header takes 9 bytes. An XZ stream describes itself, so
      // header_ stays empty for it.
      header_ = {static_cast<uint8_t>(LZMA_VERSION_MAJOR), static_cast<uint8_t>(LZMA_VERSION_MINOR), 5, 0};
      header_.insert(header_.end(), properties, properties + 5);
    }
  }
  ~TLzmaEncoder() override { lzma_end(&s_); }

  void Encode(const uint8_t* data, size_t size, bool last, const TAbEncodedSink& sink) override {
    // The header must precede the first packed byte; clearing it keeps later calls for the same
    // member from writing it again.
    if (!header_.empty()) {
      sink(header_.data(), header_.size());
      header_.clear();
    }
    uint8_t out[kOutChunk];
    s_.next_in = data;
    s_.avail_in = size;
    for (;;) {
      s_.next_out = out;
      s_.avail_out = sizeof out;
      const lzma_ret status = lzma_code(&s_, last ? LZMA_FINISH : LZMA_RUN);
      if (status != LZMA_OK && status != LZMA_STREAM_END) throw std::bad_alloc();
      sink(out, sizeof out - s_.avail_out);
      // While more input is to come, used-up input is not enough to stop: a full buffer may hide
      // pending output, so the loop also waits for a call that leaves room.
      if (last ? status == LZMA_STREAM_END : (s_.avail_in == 0 && s_.avail_out != 0)) return;
    }
  }

private:
  lzma_stream s_ = LZMA_STREAM_INIT;
  std::vector<uint8_t> header_;
};

class TZstdEncoder : public TAbStreamEncoder {
public:
  TZstdEncoder(int level, uint64_t size) : c_(ZSTD_createCCtx()) {
    // The pledged size must be the exact number of bytes that will pass through Encode, as zstd
    // reports an error at the end of the frame if it differs. The LZMA encoder uses its size only
    // to limit the dictionary.
    if (c_ == nullptr || ZSTD_isError(ZSTD_CCtx_setParameter(c_, ZSTD_c_compressionLevel, level)) ||
        ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(c_, size))) {
      // A destructor does not run for an object whose constructor throws, so the context is freed
      // here; ZSTD_freeCCtx accepts null.
      ZSTD_freeCCtx(c_);
      throw std::bad_alloc();
    }
  }
  ~TZstdEncoder() override { ZSTD_freeCCtx(c_); }

  void Encode(const uint8_t* data, size_t size, bool last, const TAbEncodedSink& sink) override {
    uint8_t out[kOutChunk];
    ZSTD_inBuffer in{data, size, 0};
    for (;;) {
      ZSTD_outBuffer o{out, sizeof out, 0};
      // With ZSTD_e_end the result is what remains to be flushed, and 0 means the frame is
      // complete. With ZSTD_e_continue it is only a hint, so the loop looks at the buffers
      // instead.
      const size_t left = ZSTD_compressStream2(c_, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
      if (ZSTD_isError(left)) throw std::bad_alloc();
      sink(out, o.pos);
      if (last ? left == 0 : (in.pos == in.size && o.pos < o.size)) return;
    }
  }

private:
  ZSTD_CCtx* c_;
};

#endif

}  // namespace

uint16_t AbMethodId(TAbWriteMethod method) { return RowOf(method).Id; }
uint16_t AbMethodNeededVersion(TAbWriteMethod method) { return RowOf(method).Needed; }
std::string AbMethodName(TAbWriteMethod method) { return RowOf(method).Name; }

// On an unknown name, method keeps the value the caller gave it.
bool AbMethodByName(const std::string& name, TAbWriteMethod& method) {
  for (const TMethodRow& row : kMethods)
    if (name == row.Name) {
      method = row.Method;
      return true;
    }
  return false;
}

int AbMethodMinLevel(TAbWriteMethod method) { return method == TAbWriteMethod::Store ? 0 : 1; }
int AbMethodMaxLevel(TAbWriteMethod method) { return RowOf(method).MaxLevel; }
int AbMethodDefaultLevel(TAbWriteMethod method) { return RowOf(method).DefaultLevel; }

bool AbMethodAvailable(TAbWriteMethod method) {
  // The macro is used as a value here, so it must be defined as a number in every build, 0 when
  // the libraries are absent.
  return method == TAbWriteMethod::Store || method == TAbWriteMethod::Deflate || ABZ_LIBRARY_METHODS;
}

std::unique_ptr<TAbStreamEncoder> AbMakeEncoder(TAbWriteMethod method, int level, uint64_t size) {
  if (method == TAbWriteMethod::Deflate) return std::make_unique<TZlibEncoder>(level);
#if ABZ_LIBRARY_METHODS
  if (method == TAbWriteMethod::BZip2) return std::make_unique<TBzip2Encoder>(level);
  if (method == TAbWriteMethod::Lzma || method == TAbWriteMethod::Xz)
    return std::make_unique<TLzmaEncoder>(method == TAbWriteMethod::Xz, level, size);
  if (method == TAbWriteMethod::Zstd) return std::make_unique<TZstdEncoder>(level, size);
#else
  (void)size;
#endif
  // Reached by Store, which has no encoder, and by the library methods in a build without them.
  throw EAbZipUnsupportedMethod(AbMethodId(method));
}

// The encoder must be fresh, as the single call also finishes its stream. For 100 bytes of input a
// result of 99 is kept and one of 100 is refused; empty input returns false.
bool AbEncodeWhole(TAbStreamEncoder& encoder, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) {
  out.clear();
  bool larger = false;
  encoder.Encode(bytes.data(), bytes.size(), true, [&](const uint8_t* data, size_t size) {
    // The sink has no way to stop the encoder, so once the limit is reached the remaining output
    // is dropped as it arrives.
    if (larger || out.size() + size >= bytes.size()) {
      larger = true;
      return;
    }
    out.insert(out.end(), data, data + size);
  });
  if (larger) out.clear();
  return !larger;
}
