// AbPpmd.cpp - method 98, PPMd variant I revision 1 as ZIP stores it: a little-endian parameter
// word (bits 0-3 model order - 1, bits 4-11 memory size in MiB - 1, bits 12-15 restoration
// method) and the range-coded stream. Writers need not end the stream with an end mark, so
// decoding stops at the member's declared size, or at the end mark when the size is unknown.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "methods/AbMemoryBudget.h"
#include "methods/AbMethodDecoders.h"
#include "methods/AbPpmdModel.h"

namespace {

struct TPpmdParams {
  unsigned Order;
  uint32_t MemorySize;
  unsigned Restore;
};

TPpmdParams ParseParameterWord(uint16_t word) {
  TPpmdParams p{(word & 0x0Fu) + 1, (((word >> 4) & 0xFFu) + 1) << 20, static_cast<unsigned>(word >> 12)};
  if (p.Order < TAbPpmdModel::kMinOrder)
    throw EAbMethodDataError("PPMd parameters declare model order 1; the order must be 2 to 16");
  if (p.Restore == 2)
    throw EAbZipUnsupportedMethod(Ab_MethodPpmd, "restoration method 2 (freeze) is not supported");
  if (p.Restore > 2)
    throw EAbMethodDataError("PPMd parameters declare restoration method " + std::to_string(p.Restore) +
                             "; only 0 (restart), 1 (cut off) and 2 (freeze) exist");
  return p;
}

class TAbPpmdDecoder : public TAbMethodDecoder {
public:
  explicit TAbPpmdDecoder(uint64_t unpackedSize) : left_(unpackedSize) { pending_.reserve(kStage); }

  bool Decode(TAbDecodeBuffers& b) override {
    if (finished_ || left_ == 0) return Finish();
    Take(b);
    const bool allIn = b.InSize == 0 && b.InputEnds;
    if (!model_ && !Start(allIn)) return false;

    const uint8_t* pos = pending_.data() + read_;
    const uint8_t* end = pending_.data() + pending_.size();
    model_->SetInput(pos, end);
    while (b.OutSize > 0 && left_ > 0) {
      if (!allIn && static_cast<size_t>(end - model_->InputPosition()) < TAbPpmdModel::kMaxBytesPerSymbol) break;
      const int symbol = model_->DecodeSymbol();
      if (model_->ReadPastEnd()) throw EAbMethodDataError("PPMd data ends before the end of its stream");
      if (symbol == TAbPpmdModel::kDamaged) throw EAbMethodDataError("PPMd data is damaged");
      if (symbol == TAbPpmdModel::kEndMark) {
        if (left_ != UINT64_MAX) throw EAbMethodDataError("PPMd data ends (end mark) before the member's size");
        finished_ = true;
        break;
      }
      *b.Out++ = static_cast<uint8_t>(symbol);
      --b.OutSize;
      if (left_ != UINT64_MAX) --left_;
    }
    read_ = static_cast<size_t>(model_->InputPosition() - pending_.data());
    if (finished_ || left_ == 0) return Finish();
    return false;
  }

private:
  static constexpr size_t kStage = 1 << 16;

  // Moves as much of the caller's input as fits behind the bytes not yet read.
  void Take(TAbDecodeBuffers& b) {
    if (read_ > 0) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(read_));
      read_ = 0;
    }
    const size_t n = std::min(b.InSize, kStage - pending_.size());
    pending_.insert(pending_.end(), b.In, b.In + n);
    b.In += n;
    b.InSize -= n;
  }

  // The parameter word and the range decoder's first bytes, once they are there.
  bool Start(bool allIn) {
    if (pending_.size() < 6) {
      if (allIn) throw EAbMethodDataError("PPMd data ends before the end of its stream");
      return false;
    }
    const TPpmdParams p = ParseParameterWord(static_cast<uint16_t>(pending_[0] | pending_[1] << 8));
    reservation_ = TAbMemoryBudget::Process().Reserve(p.MemorySize, "PPMd");
    model_ = std::make_unique<TAbPpmdModel>(p.MemorySize, p.Order, p.Restore);
    model_->SetInput(pending_.data() + 2, pending_.data() + pending_.size());
    if (!model_->StartDecoder()) throw EAbMethodDataError("PPMd data is damaged (bad start of the range coder)");
    read_ = 6;
    return true;
  }

  // Done: the rest of the input (at most the coder's final bytes) is not needed.
  bool Finish() {
    finished_ = true;
    return true;
  }

  // Declared before the model, so that the model is freed before its memory is given back.
  TAbMemoryReservation reservation_;
  std::unique_ptr<TAbPpmdModel> model_;
  std::vector<uint8_t> pending_;
  size_t read_ = 0;
  uint64_t left_;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<TAbMethodDecoder> AbMakePpmdDecoder(const TAbMethodParams& params) {
  return std::make_unique<TAbPpmdDecoder>(params.UnpackedSize);
}
