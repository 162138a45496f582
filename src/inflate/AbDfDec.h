// AbDfDec.h - the inflate driver: decompresses one Deflate or Deflate64 stream from stream to
// stream and returns the checksum of what it produced.
#pragma once

#include <cstdint>

#include "inflate/AbDfBase.h"
#include "platform/Streams.h"

// Decompresses the stream at aSource's position into aDest at its position.
//  - aHelper may be null (all defaults); its settings are copied at the start and its
//    ConsumedSize/ProducedSize are set on a normal return.
//  - With DecryptPassword set, aSource starts with the 12-byte traditional encryption header.
//  - Returns the CRC-32 of the output (Adler-32 with Adler32Check), or 0 when the run stopped at
//    PartLimit or was aborted through EAbAbortProgress.
//  - On return aSource stands right after the last byte the inflater took a bit from.
// Raises EAbInflateError for corrupt or truncated data, EAbInflatePasswordError for a wrong
// password; stream errors and other callback errors pass unchanged.
uint32_t Inflate(TStream& aSource, TStream& aDest, TAbDeflateHelper* aHelper);

// A stretch of a stream decoded from a block start in its middle, as the parallel decoder asks of
// the ordinary one: the bytes before StartBit are given as history (the last window of output
// before it, fewer at the stream's start); the run stops at the first block end at or past
// StopBit, or once OutputStop bytes are written, or at the final block.
struct TAbInflateStretchPlan {
  int64_t StartBit = 0;  // from the source's start
  const uint8_t* History = nullptr;
  int32_t HistorySize = 0;  // at most 32 KiB (64 KiB for Deflate64)
  int64_t StopBit = INT64_MAX;
  int64_t OutputStop = INT64_MAX;
  bool Deflate64 = false;
};
struct TAbInflateStretch {
  int64_t EndBit = 0;  // the block end it stopped at; beyond the source's size when pad bits were read
  bool Final = false;
};
// Writes the stretch's output to dest (nothing is checksummed). Raises EAbInflateError for
// corrupt or truncated data, as Inflate would.
TAbInflateStretch InflateStretch(TStream& source, const TAbInflateStretchPlan& plan, TStream& dest);
