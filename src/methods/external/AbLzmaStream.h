// AbLzmaStream.h - the liblzma stream the LZMA and XZ decoders share: one call of lzma_code over
// the caller's buffers, and liblzma's results turned into our errors.
#pragma once

#include <lzma.h>

#include <string>

#include "methods/AbMethods.h"

class TAbLzmaStream {
public:
  TAbLzmaStream() = default;
  ~TAbLzmaStream() { lzma_end(&stream_); }
  TAbLzmaStream(const TAbLzmaStream&) = delete;
  TAbLzmaStream& operator=(const TAbLzmaStream&) = delete;

  lzma_stream* Raw() { return &stream_; }
  // Runs the decoder over the buffers; true at the stream's end. methodName names the method in errors.
  bool Code(TAbDecodeBuffers& b, const char* methodName) { return Outcome(Run(b), methodName); }

  // One call of lzma_code over the buffers, advancing them; liblzma's result as it is.
  lzma_ret Run(TAbDecodeBuffers& b) {
    stream_.next_in = b.In;
    stream_.avail_in = b.InSize;
    stream_.next_out = b.Out;
    stream_.avail_out = b.OutSize;
    const lzma_ret result = lzma_code(&stream_, b.InputEnds ? LZMA_FINISH : LZMA_RUN);
    b.In = stream_.next_in;
    b.InSize = stream_.avail_in;
    b.Out = stream_.next_out;
    b.OutSize = stream_.avail_out;
    return result;
  }

  // The result of Run as Code reports it: true at the stream's end; damage raises.
  static bool Outcome(lzma_ret result, const char* methodName) {
    if (result == LZMA_STREAM_END) return true;
    if (result == LZMA_OK) return false;
    // LZMA_BUF_ERROR: no progress possible, i.e. the packed data ended before the stream did.
    if (result == LZMA_BUF_ERROR) return false;
    throw EAbMethodDataError(std::string(methodName) + " data is damaged (" + Describe(result) + ")");
  }

  static void Check(lzma_ret result, const char* methodName) {
    if (result != LZMA_OK) throw EAbMethodDataError(std::string(methodName) + " decoder could not start (" + Describe(result) + ")");
  }

private:
  static std::string Describe(lzma_ret result) {
    switch (result) {
      case LZMA_MEM_ERROR: return "out of memory";
      case LZMA_MEMLIMIT_ERROR: return "needs more memory than allowed";
      case LZMA_FORMAT_ERROR: return "not in the expected format";
      case LZMA_OPTIONS_ERROR: return "unsupported options";
      case LZMA_DATA_ERROR: return "corrupt data";
      default: return "liblzma error " + std::to_string(static_cast<int>(result));
    }
  }

  lzma_stream stream_ = LZMA_STREAM_INIT;
};
