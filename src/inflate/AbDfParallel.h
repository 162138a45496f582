// AbDfParallel.h - one Deflate or Deflate64 stream decoded on several threads: the stream is cut
// into chunks of compressed bytes, a worker finds a block start in each chunk and decodes from
// there without knowing the window before it (the unknown bytes become markers), and the chunks
// are joined in stream order once the decoding before each one is known to end exactly where it
// begins. The ordinary decoder stays the authority: whatever cannot be joined is decoded by it,
// and on any error the whole stream is decoded again by Inflate, whose bytes or error are final.
//
// The pieces are exposed for the tests: the block finder, the marker decoder and the resolution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Streams.h"

// Window sizes: how far back a marker may point.
inline constexpr int32_t AbDfWindow = 32768;
inline constexpr int32_t AbDfWindow64 = 65536;

// A cell of speculative output: a byte (below 256) or a marker, 256 + j, for byte j of the
// unknown window before the decoding started (j = window - 1 is the byte just before it).
using TAbDfCell = uint32_t;
inline constexpr TAbDfCell AbDfFirstMarker = 256;

// A place where a block may start.
struct TAbDfBlockStart {
  int64_t Bit = -1;        // the block header's first bit; for a stored block, LEN's first bit
  bool Stored = false;     // a stored block whose LEN/NLEN stand at Bit / 8 (its header bits unknown)
  bool Found() const { return Bit >= 0; }
};

// The first plausible block start at or after fromBit and before toBit: a dynamic-Huffman header
// whose code-length, literal/length and distance codes are complete (a single distance code, or
// none, allowed), or a stored block's LEN and NLEN after zero bits, at least 10 bits past fromBit
// (so that its header lies at or after fromBit).
TAbDfBlockStart AbDfFindBlockStart(const uint8_t* data, size_t size, int64_t fromBit, int64_t toBit, bool deflate64);

// What the marker decoder produced from one start.
struct TAbDfMarkerRun {
  std::vector<TAbDfCell> Cells;  // the output, markers included
  int64_t EndBit = 0;            // the block end it stopped at
  bool Final = false;            // that block was the final one
  bool MarkerFree = false;       // it stopped because the last window of output holds no marker
  bool Ok = false;               // false: invalid data, or anything the ordinary decoder might see otherwise
};

// Decodes whole blocks from start with an unknown window until a block ends at or past stopBit,
// the final block ends, at least cellCap cells are written, or (when stopWhenMarkerFree) the last
// window of output holds no marker.
TAbDfMarkerRun AbDfDecodeMarkers(const uint8_t* data, size_t size, TAbDfBlockStart start, bool deflate64, int64_t stopBit,
                                 size_t cellCap, bool stopWhenMarkerFree);

// Replaces the markers of cells from history (the bytes before the run's start, oldest first; at
// most the window, fewer at the stream's start) into out. False when a marker points before the
// history (a back-reference before the stream's start: the ordinary decoder must say so).
bool AbDfResolveMarkers(const std::vector<TAbDfCell>& cells, const uint8_t* history, size_t historySize, bool deflate64,
                        std::vector<uint8_t>& out);

struct TAbParallelInflatePlan {
  bool Deflate64 = false;
  unsigned Threads = 2;               // workers decoding chunks
  int64_t ChunkBytes = 4 << 20;       // compressed bytes per chunk
  // A chunk's output is held until it is joined: at most three times this much, or the chunk
  // is left to the ordinary decoder.
  int64_t ChunkOutput = 8 << 20;
  // The output's size when known (a ZIP member's declared size): chunks are then cut so that
  // each gives ChunkOutput at the stream's average ratio.
  int64_t ExpectedOutput = 0;
  size_t MarkerCells = 1 << 20;       // the marker decoder gives up a chunk's start after this many cells
};

struct TAbParallelInflateResult {
  uint32_t Crc32 = 0;
  int64_t Produced = 0;
  int32_t Chunks = 0;        // chunks the stream was cut into
  int32_t Joined = 0;        // chunks whose workers' output was used
  int64_t MarkerBytes = 0;   // joined output the workers decoded with markers
  int64_t WorkerBytes = 0;   // joined output the workers decoded with the ordinary decoder
  bool Authority = false;    // the whole stream went through Inflate again (an error or doubt)
};

// Decodes the stream data[0 .. size) into dest in order and returns the CRC-32 of the output.
// Raises what Inflate raises for the same stream (EAbInflateError), after writing at least the
// bytes before the failing point; errors of dest pass unchanged.
TAbParallelInflateResult AbInflateParallel(const uint8_t* data, size_t size, TStream& dest,
                                           const TAbParallelInflatePlan& plan);
