// AbZipEncoders.h - the compression methods the writer offers: their ZIP method ids, the version a
// reader needs for each, their levels, and one streaming encoder per method (zlib for Deflate,
// libbz2, liblzma for LZMA and XZ, libzstd). Whole Deflate members go through libdeflate instead
// (AbZipWriter); every other member is encoded here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class TAbWriteMethod { Store, Deflate, BZip2, Lzma, Xz, Zstd };

// The method's id in the headers (0, 8, 12, 14, 95, 93).
uint16_t AbMethodId(TAbWriteMethod method);
// The version a reader needs, as 7-Zip writes it: 10 stored, 20 Deflate and XZ, 46 BZip2, 63 LZMA
// and Zstandard.
uint16_t AbMethodNeededVersion(TAbWriteMethod method);
// The method's name as zipkit's -Z takes it ("store", "deflate", "bzip2", "lzma", "xz", "zstd").
std::string AbMethodName(TAbWriteMethod method);
// The method named so (case-sensitive); false for an unknown name.
bool AbMethodByName(const std::string& name, TAbWriteMethod& method);

// The levels each library offers and its own default: Deflate 1-12 (libdeflate; streamed members
// use zlib's 1-9), BZip2 1-9 (the block size in 100 kB), LZMA and XZ 0-9 (liblzma's presets),
// Zstandard 1-22.
int AbMethodMinLevel(TAbWriteMethod method);
int AbMethodMaxLevel(TAbWriteMethod method);
int AbMethodDefaultLevel(TAbWriteMethod method);
// True when this build can write the method (BZip2, LZMA, XZ and Zstandard need the libraries).
bool AbMethodAvailable(TAbWriteMethod method);


// Receives encoded bytes as they come.
using TAbEncodedSink = std::function<void(const uint8_t* data, size_t size)>;

// A method's encoder for one member: bytes go in through Encode, the last call with last = true.
class TAbStreamEncoder {
public:
  virtual ~TAbStreamEncoder() = default;
  virtual void Encode(const uint8_t* data, size_t size, bool last, const TAbEncodedSink& sink) = 0;
};

// The encoder of a compressing method (not Store) at a level in its range, for a member of
// size bytes. Raises EAbZipUnsupportedMethod when the build lacks the method, std::bad_alloc
// when the library cannot start.
std::unique_ptr<TAbStreamEncoder> AbMakeEncoder(TAbWriteMethod method, int level, uint64_t size);

// Encodes bytes whole; nothing when the result would not be smaller than they are.
bool AbEncodeWhole(TAbStreamEncoder& encoder, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out);
