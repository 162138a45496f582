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
