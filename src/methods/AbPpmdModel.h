// AbPpmdModel.h - PPMd variant I revision 1 (Dmitry Shkarin's PPM with information inheritance):
// the context model, its memory manager and the range decoder, one symbol at a time. The ZIP
// framing of method 98 (parameter word, member sizes) lives in AbPpmd.cpp.
//
// The model must evolve exactly as the encoder's does, memory manager included: when memory runs
// out the model restarts or is cut off at the same symbol in both, so every allocation rule here
// follows the algorithm to the letter. All model memory is one block of the declared size; the
// model refers to its parts by 32-bit offsets into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TAbPpmdModel {
public:
  static constexpr unsigned kMinOrder = 2;
  static constexpr unsigned kMaxOrder = 16;
  static constexpr unsigned kRestoreRestart = 0;
  static constexpr unsigned kRestoreCutOff = 1;
  // What DecodeSymbol returns besides bytes.
  static constexpr int kEndMark = -1;
  static constexpr int kDamaged = -2;
  // The most packed bytes one symbol can need: every escape is one range-coder step of at most
  // four bytes, and a symbol escapes at most once per distinct context size (257).
  static constexpr size_t kMaxBytesPerSymbol = 2048;

  // memorySize: bytes of model memory (a multiple of 4); maxOrder in kMinOrder..kMaxOrder;
  // restoreMethod kRestoreRestart or kRestoreCutOff.
  TAbPpmdModel(uint32_t memorySize, unsigned maxOrder, unsigned restoreMethod);
  ~TAbPpmdModel();
  TAbPpmdModel(const TAbPpmdModel&) = delete;
  TAbPpmdModel& operator=(const TAbPpmdModel&) = delete;

  // The packed bytes the range decoder reads next; reading beyond `end` yields zeros and is
  // remembered (ReadPastEnd).
  void SetInput(const uint8_t* begin, const uint8_t* end) {
    in_ = begin;
    inEnd_ = end;
  }
  const uint8_t* InputPosition() const { return in_; }
  bool ReadPastEnd() const { return overrun_; }

  // Reads the range decoder's first four bytes; false when they cannot start a stream.
  bool StartDecoder();
  // The next byte (0..255), kEndMark or kDamaged.
  int DecodeSymbol();

  // A symbol of a context: its frequency and the context that follows it (an offset; below the
  // units area it points into the text of past symbols).
  struct TState {
    uint8_t Symbol;
    uint8_t Freq;
    uint16_t SuccessorLow;
    uint16_t SuccessorHigh;
  };
  // A context: NumStats is its number of symbols minus one. A context of one symbol keeps that
  // symbol's state in place of SummFreq and Stats.
  struct TContext {
    uint8_t NumStats;
    uint8_t Flags;
    uint16_t SummFreq;
    uint32_t Stats;
    uint32_t Suffix;
  };
  // An adaptive escape estimate (secondary escape estimation).
  struct TSee {
    uint16_t Summ;
    uint8_t Shift;
    uint8_t Count;
  };

private:
  // Range decoder.
  uint8_t ReadByte() {
    if (in_ < inEnd_) return *in_++;
    overrun_ = true;
    return 0;
  }
  uint32_t Threshold(uint32_t total);
  void DecodeRange(uint32_t start, uint32_t size);

  // Memory manager.
  uint8_t* Ptr(uint32_t ref) const { return base_ + ref; }
  uint32_t Ref(const void* ptr) const { return static_cast<uint32_t>(static_cast<const uint8_t*>(ptr) - base_); }
  TContext* Ctx(uint32_t ref) const;
  TState* Stats(const TContext* c) const;
  unsigned U2I(unsigned nu) const { return units2Indx_[nu - 1]; }
  unsigned I2U(unsigned indx) const { return indx2Units_[indx]; }
  void InsertNode(void* node, unsigned indx);
  void* RemoveNode(unsigned indx);
  void SplitBlock(void* ptr, unsigned oldIndx, unsigned newIndx);
  void GlueFreeBlocks();
  void* AllocUnitsRare(unsigned indx);
  void* AllocUnits(unsigned indx);
  TContext* AllocContext();
  void* ShrinkUnits(void* oldPtr, unsigned oldNU, unsigned newNU);
  void* MoveUnitsUp(void* oldPtr, unsigned nu);
  void SpecialFreeUnit(void* ptr);
  void ExpandTextArea();
  uint32_t UsedMemory() const;

  // Model.
  void RestartModel();
  uint16_t& BinSumm();
  TSee* MakeEscFreq(unsigned numMasked, uint32_t& escFreq);
  void Rescale();
  void Refresh(TContext* c, unsigned oldNU, unsigned scale);
  uint32_t CutOff(TContext* c, unsigned order);
  void RestoreModel(TContext* c1);
  TContext* CreateSuccessors(bool skip, TState* s1, TContext* c);
  TContext* ReduceOrder(TState* s1, TContext* c);
  void UpdateModel();
  void NextContext();
  void Update1();
  void Update1First();
  void Update2();
  void UpdateBin();
  TState* FindSymbol(TContext* c, uint8_t symbol);

  std::unique_ptr<uint8_t[]> arena_;
  uint8_t* base_ = nullptr;
  uint32_t size_;
  uint8_t* textStart_ = nullptr;
  uint8_t* text_ = nullptr;
  uint8_t* unitsStart_ = nullptr;
  uint8_t* loUnit_ = nullptr;
  uint8_t* hiUnit_ = nullptr;
  uint32_t glueCount_ = 0;
  uint32_t freeList_[38] = {};
  uint32_t stamps_[38] = {};
  uint8_t indx2Units_[38] = {};
  uint8_t units2Indx_[128] = {};
  uint8_t ns2Indx_[260] = {};
  uint8_t ns2BsIndx_[256] = {};

  TContext* minContext_ = nullptr;
  TContext* maxContext_ = nullptr;
  TState* foundState_ = nullptr;
  unsigned orderFall_ = 0;
  unsigned initEsc_ = 0;
  unsigned prevSuccess_ = 0;
  unsigned maxOrder_;
  unsigned restoreMethod_;
  int32_t runLength_ = 0;
  int32_t initRunLength_ = 0;
  TSee see_[24][32] = {};
  TSee dummySee_ = {};
  uint16_t binSumm_[25][64] = {};

  uint32_t range_ = 0;
  uint32_t code_ = 0;
  uint32_t low_ = 0;
  const uint8_t* in_ = nullptr;
  const uint8_t* inEnd_ = nullptr;
  bool overrun_ = false;
};
