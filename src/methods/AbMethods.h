// AbMethods.h - the compression methods beyond the old ZIP ones: the decoder interface, the
// table from method id to name and decoder, and the errors a decoder raises.
//
// Member extraction hands a decoder the packed bytes in pieces and takes the output in pieces;
// the decoder keeps its state between calls, so the caller decides block sizes, progress, abort
// and the CRC-32 check, the same for every method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/AbExcept.h"

// ZIP method ids the table knows by name.
inline constexpr uint16_t Ab_MethodStored = 0;
inline constexpr uint16_t Ab_MethodDeflate = 8;
inline constexpr uint16_t Ab_MethodDeflate64 = 9;
inline constexpr uint16_t Ab_MethodBzip2 = 12;
inline constexpr uint16_t Ab_MethodLzma = 14;
inline constexpr uint16_t Ab_MethodZstdOld = 20;
inline constexpr uint16_t Ab_MethodZstd = 93;
inline constexpr uint16_t Ab_MethodXz = 95;
inline constexpr uint16_t Ab_MethodPpmd = 98;
inline constexpr uint16_t Ab_MethodWinZipAes = 99;

// General-purpose flag bit 1 of an LZMA member: the stream ends with an end-of-stream marker.
inline constexpr uint16_t Ab_ZipFlagLzmaEndMarker = 0x0002;

// What a decoder knows of its member.
struct TAbMethodParams {
  uint16_t Method = 0;
  uint16_t Flags = 0;
  // The size the records declare; UINT64_MAX when not known.
  uint64_t UnpackedSize = UINT64_MAX;
  // The packed size is not known (a member read from a pipe whose sizes follow its data): the data
  // is one stream, and Decode returns true at its end, leaving the bytes after it unconsumed. By
  // default streams written one after another are decoded one after another until the input ends.
  bool EndsWithStream = false;
};

// One call's buffers. Decode advances In/InSize over what it consumed and Out/OutSize over what
// it wrote; InputEnds says no packed byte follows the ones in In.
struct TAbDecodeBuffers {
  const uint8_t* In = nullptr;
  size_t InSize = 0;
  uint8_t* Out = nullptr;
  size_t OutSize = 0;
  bool InputEnds = false;
};

class TAbMethodDecoder {
public:
  virtual ~TAbMethodDecoder() = default;
  // Decodes as far as the buffers allow; true once the end of the stream has been decoded.
  // Damaged data raises EAbMethodDataError.
  virtual bool Decode(TAbDecodeBuffers& buffers) = 0;
};

using TAbDecoderFactory = std::unique_ptr<TAbMethodDecoder> (*)(const TAbMethodParams& params);

struct TAbMethodInfo {
  uint16_t Id;
  const char* Name;
  // nullptr when this build cannot decode the method.
  TAbDecoderFactory Make;
};

// The table row of a method id, or nullptr for an id nobody assigned.
const TAbMethodInfo* AbFindMethod(uint16_t id);
// "BZip2", "Deflate", ... or "method N" for an id the table does not know.
std::string AbMethodName(uint16_t id);
// The decoder of the method; raises EAbZipUnsupportedMethod when this build has none.
std::unique_ptr<TAbMethodDecoder> AbMakeDecoder(const TAbMethodParams& params);

// The most memory one decoder may set aside up front for its dictionary, model or window, whatever
// the member declares: 1.5 GiB by default, the largest dictionary any LZMA or XZ encoder writes. A
// member that declares more fails with EAbZipMemoryLimit (needs more memory than allowed). What all
// decoders hold together is bounded by the process's budget (AbMemoryBudget.h); ABZIP_MEMORY_LIMIT
// and AbSetMemoryLimit set both. The fuzz targets lower it, so that the sanitizers need not map
// and poison huge blocks a hostile header asks for.
inline constexpr uint64_t kAbDefaultDecoderMemoryLimit = uint64_t{1536} << 20;
void AbSetDecoderMemoryLimit(uint64_t bytes);
uint64_t AbDecoderMemoryLimit();

// A decoder that copies its input: stored data read through a decrypting stream.
std::unique_ptr<TAbMethodDecoder> AbMakeStoredCopier();

// A member's packed data is damaged: the message says which method and what was wrong.
class EAbMethodDataError : public EAbZipException {
public:
  explicit EAbMethodDataError(std::string message) : EAbZipException(std::move(message)) {}
};

// A member whose method this build does not decode; code and class are those of
// EAbZipInvalidMethod, the message names the method.
class EAbZipUnsupportedMethod : public EAbZipInvalidMethod {
public:
  explicit EAbZipUnsupportedMethod(uint16_t method);
  // A method this build decodes, in a variant it does not: the detail names the variant.
  EAbZipUnsupportedMethod(uint16_t method, const std::string& detail);
};
