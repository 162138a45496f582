// MethodFuzzSupport.h - feeds a method-table decoder the way member extraction does: the packed
// bytes in pieces and the output room in sizes that vary, both drawn from a seed. Shared by the
// method fuzzers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "methods/AbMethods.h"

inline void AbFuzzCheck(bool condition) {
  if (!condition) std::abort();
}

// Decodes until the stream ends, more than limit bytes came out, or the input ran out without an
// end (a truncated stream: extraction reports it). A decoder that writes past its room, claims
// more input than it was given or is stuck with input and room is a finding. Returns the bytes
// produced. Damaged data raises the decoder's own errors to the caller.
inline uint64_t AbFuzzDecodeInPieces(TAbMethodDecoder& decoder, const uint8_t* in, size_t left, uint32_t seed,
                                     uint64_t limit) {
  std::vector<uint8_t> out(1 << 16);
  uint64_t produced = 0;
  TAbDecodeBuffers b;
  for (;;) {
    if (b.InSize == 0 && !b.InputEnds) {
      seed = seed * 1103515245u + 12345u;
      const size_t piece = std::min<size_t>(left, 1 + (seed >> 16) % 5000);
      b.In = in;
      b.InSize = piece;
      in += piece;
      left -= piece;
      b.InputEnds = left == 0;
    }
    const size_t room = 1 + (seed >> 8) % out.size();
    b.Out = out.data();
    b.OutSize = room;
    const size_t before = b.InSize;
    const bool ended = decoder.Decode(b);
    AbFuzzCheck(b.OutSize <= room && b.InSize <= before);
    const size_t made = room - b.OutSize;
    produced += made;
    if (ended || produced > limit) break;
    if (made == 0 && b.InSize == before && b.InputEnds) break;
    AbFuzzCheck(made > 0 || b.InSize < before || b.InSize == 0);  // stuck with input and room
  }
  return produced;
}
