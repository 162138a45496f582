// AbZipPieces.h - one large Deflate member compressed on several threads: its bytes are cut into
// pieces of a fixed size, each compressed on its own and ended by a sync flush (the last by the end
// of the stream), so that the pieces joined in order are one Deflate stream; their CRC-32s are
// joined with zlib's crc32_combine. libdeflate compresses the pieces where the build has it (its
// final block made an ordinary one and an empty stored block appended); zlib otherwise, primed
// with the 32 KiB before each piece. The cut points do not depend on the thread count, so the
// output is the same for any number of threads.
#pragma once

#include <memory>

#include "writer/AbZipEncoders.h"

// Bytes of source in one piece.
inline constexpr size_t Ab_DeflatePieceSize = 4u << 20;

// A Deflate encoder that compresses up to threads pieces at once (at least one) and hands their
// output to the sink in order; Crc() is the CRC-32 of everything encoded, once the last piece is.
class TAbPieceDeflater : public TAbStreamEncoder {
public:
  TAbPieceDeflater(int level, unsigned threads);
  ~TAbPieceDeflater() override;
  void Encode(const uint8_t* data, size_t size, bool last, const TAbEncodedSink& sink) override;
  uint32_t Crc() const { return crc_; }

private:
  struct TState;
  std::unique_ptr<TState> state_;
  uint32_t crc_ = 0;
};
