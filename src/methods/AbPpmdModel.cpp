// AbPpmdModel.cpp - PPMd variant I revision 1: range decoder, memory manager and context model.
//
// Memory: one block holding, from the bottom, the text area (past symbols, growing up), the
// units area for symbol lists (from unitsStart_ up to loUnit_) and contexts (from hiUnit_ up to
// the top, where the order-0 context sits). Everything is counted in units of 12 bytes; free
// blocks of 1..128 units wait in 38 size classes. This file is built without strict aliasing:
// the same units hold contexts, symbol lists and free-list nodes in turn.
#include "methods/AbPpmdModel.h"

#include <cstring>
#include <utility>

#include "methods/AbMethods.h"

namespace {

constexpr unsigned kUnitSize = 12;
constexpr unsigned kNumIndexes = 38;
constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kBinScale = 1u << (kIntBits + kPeriodBits);
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;
constexpr uint32_t kEmptyNode = 0xFFFFFFFF;
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// A free block: the stamp marks it free, NU is its size in units.
struct TNode {
  uint32_t Stamp;
  uint32_t Next;
  uint32_t NU;
};

using TState = TAbPpmdModel::TState;
using TContext = TAbPpmdModel::TContext;
using TSee = TAbPpmdModel::TSee;

uint32_t SuccessorOf(const TState* s) { return s->SuccessorLow | static_cast<uint32_t>(s->SuccessorHigh) << 16; }
void SetSuccessor(TState* s, uint32_t v) {
  s->SuccessorLow = static_cast<uint16_t>(v);
  s->SuccessorHigh = static_cast<uint16_t>(v >> 16);
}
TState* OneState(TContext* c) { return reinterpret_cast<TState*>(&c->SummFreq); }
uint8_t HighFlag(unsigned symbol) { return symbol >= 0x40 ? 0x08 : 0; }
unsigned Mean(unsigned prob) { return (prob + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

void SeeUpdate(TSee* see) {
  if (see->Shift < kPeriodBits && --see->Count == 0) {
    see->Summ = static_cast<uint16_t>(see->Summ << 1);
    see->Count = static_cast<uint8_t>(3 << see->Shift++);
  }
}

[[noreturn]] void Inconsistent() { throw EAbMethodDataError("PPMd data is damaged (the model is inconsistent)"); }

}  // namespace

TAbPpmdModel::TAbPpmdModel(uint32_t memorySize, unsigned maxOrder, unsigned restoreMethod)
    : size_(memorySize), maxOrder_(maxOrder), restoreMethod_(restoreMethod) {
  // One unit below the text keeps offset 0 free to mean "none". Pages are touched as the model
  // grows, so a large declared size costs address space, not memory, until it is used.
  arena_.reset(new uint8_t[kUnitSize + static_cast<size_t>(size_)]);
  base_ = arena_.get();
  textStart_ = base_ + kUnitSize;

  unsigned k = 0;
  for (unsigned i = 0; i < kNumIndexes; ++i) {
    unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
    do units2Indx_[k++] = static_cast<uint8_t>(i);
    while (--step);
    indx2Units_[i] = static_cast<uint8_t>(k);
  }
  ns2BsIndx_[0] = 0;
  ns2BsIndx_[1] = 2;
  std::memset(ns2BsIndx_ + 2, 4, 9);
  std::memset(ns2BsIndx_ + 11, 6, 256 - 11);
  unsigned i = 0;
  for (; i < 5; ++i) ns2Indx_[i] = static_cast<uint8_t>(i);
  for (unsigned m = i, step = 1; i < 260; ++i) {
    ns2Indx_[i] = static_cast<uint8_t>(m);
    if (--step == 0) step = ++m - 4;
  }
  RestartModel();
  dummySee_.Shift = kPeriodBits;
  dummySee_.Summ = 0;
  dummySee_.Count = 64;
}

TAbPpmdModel::~TAbPpmdModel() = default;

// ---- range decoder ----

bool TAbPpmdModel::StartDecoder() {
  code_ = 0;
  low_ = 0;
  range_ = 0xFFFFFFFF;
  for (int i = 0; i < 4; ++i) code_ = code_ << 8 | ReadByte();
  return code_ != 0xFFFFFFFF;
}

uint32_t TAbPpmdModel::Threshold(uint32_t total) {
  range_ /= total;
  if (range_ == 0) throw EAbMethodDataError("PPMd data is damaged (range underflow)");
  return code_ / range_;
}

// Takes the sub-range [start, start + size) of the range divided by Threshold, then renormalizes
// (a carry-less coder: the range shrinks to the next boundary rather than carry into output).
void TAbPpmdModel::DecodeRange(uint32_t start, uint32_t size) {
  start *= range_;
  low_ += start;
  code_ -= start;
  range_ *= size;
  for (;;) {
    if ((low_ ^ (low_ + range_)) >= kTop) {
      if (range_ >= kBot) break;
      range_ = (0u - low_) & (kBot - 1);
    }
    code_ = code_ << 8 | ReadByte();
    range_ <<= 8;
    low_ <<= 8;
  }
}

// ---- memory manager ----

TContext* TAbPpmdModel::Ctx(uint32_t ref) const { return reinterpret_cast<TContext*>(base_ + ref); }
TState* TAbPpmdModel::Stats(const TContext* c) const { return reinterpret_cast<TState*>(base_ + c->Stats); }

void TAbPpmdModel::InsertNode(void* p, unsigned indx) {
  TNode* node = static_cast<TNode*>(p);
  node->Stamp = kEmptyNode;
  node->Next = freeList_[indx];
  node->NU = I2U(indx);
  freeList_[indx] = Ref(node);
  ++stamps_[indx];
}

void* TAbPpmdModel::RemoveNode(unsigned indx) {
  TNode* node = reinterpret_cast<TNode*>(Ptr(freeList_[indx]));
  freeList_[indx] = node->Next;
  --stamps_[indx];
  return node;
}

// Frees the tail of a block of class oldIndx beyond its first I2U(newIndx) units.
void TAbPpmdModel::SplitBlock(void* ptr, unsigned oldIndx, unsigned newIndx) {
  const unsigned nu = I2U(oldIndx) - I2U(newIndx);
  uint8_t* rest = static_cast<uint8_t*>(ptr) + I2U(newIndx) * kUnitSize;
  unsigned i = U2I(nu);
  if (I2U(i) != nu) {
    const unsigned k = I2U(--i);
    InsertNode(rest + k * kUnitSize, nu - k - 1);
  }
  InsertNode(rest, i);
}

// Merges neighbouring free blocks and sorts them into the size classes again.
void TAbPpmdModel::GlueFreeBlocks() {
  uint32_t head = 0;
  uint32_t* prev = &head;
  glueCount_ = 1 << 13;
  std::memset(stamps_, 0, sizeof(stamps_));
  // The order-0 context always holds the top unit, so only loUnit_ needs a guard that stops merging.
  if (loUnit_ != hiUnit_) reinterpret_cast<TNode*>(loUnit_)->Stamp = 0;

  for (unsigned i = 0; i < kNumIndexes; ++i) {
    uint32_t next = freeList_[i];
    freeList_[i] = 0;
    while (next != 0) {
      TNode* node = reinterpret_cast<TNode*>(Ptr(next));
      if (node->NU != 0) {
        *prev = next;
        prev = &node->Next;
        for (;;) {
          TNode* after = node + node->NU;
          if (after->Stamp != kEmptyNode) break;
          node->NU += after->NU;
          after->NU = 0;
        }
      }
      next = node->Next;
    }
  }
  *prev = 0;

  while (head != 0) {
    TNode* node = reinterpret_cast<TNode*>(Ptr(head));
    head = node->Next;
    unsigned nu = node->NU;
    if (nu == 0) continue;
    for (; nu > 128; nu -= 128, node += 128) InsertNode(node, kNumIndexes - 1);
    unsigned i = U2I(nu);
    if (I2U(i) != nu) {
      const unsigned k = I2U(--i);
      InsertNode(node + k, nu - k - 1);
    }
    InsertNode(node, i);
  }
}

void* TAbPpmdModel::AllocUnitsRare(unsigned indx) {
  if (glueCount_ == 0) {
    GlueFreeBlocks();
    if (freeList_[indx] != 0) return RemoveNode(indx);
  }
  unsigned i = indx;
  do {
    if (++i == kNumIndexes) {
      const uint32_t numBytes = I2U(indx) * kUnitSize;
      --glueCount_;
      if (static_cast<uint32_t>(unitsStart_ - text_) > numBytes) return unitsStart_ -= numBytes;
      return nullptr;
    }
  } while (freeList_[i] == 0);
  void* block = RemoveNode(i);
  SplitBlock(block, i, indx);
  return block;
}

void* TAbPpmdModel::AllocUnits(unsigned indx) {
  if (freeList_[indx] != 0) return RemoveNode(indx);
  const uint32_t numBytes = I2U(indx) * kUnitSize;
  if (numBytes <= static_cast<uint32_t>(hiUnit_ - loUnit_)) {
    void* block = loUnit_;
    loUnit_ += numBytes;
    return block;
  }
  return AllocUnitsRare(indx);
}

TContext* TAbPpmdModel::AllocContext() {
  if (hiUnit_ != loUnit_) return reinterpret_cast<TContext*>(hiUnit_ -= kUnitSize);
  if (freeList_[0] != 0) return static_cast<TContext*>(RemoveNode(0));
  return static_cast<TContext*>(AllocUnitsRare(0));
}

void* TAbPpmdModel::ShrinkUnits(void* oldPtr, unsigned oldNU, unsigned newNU) {
  const unsigned i0 = U2I(oldNU);
  const unsigned i1 = U2I(newNU);
  if (i0 == i1) return oldPtr;
  if (freeList_[i1] != 0) {
    void* block = RemoveNode(i1);
    std::memcpy(block, oldPtr, newNU * kUnitSize);
    InsertNode(oldPtr, i0);
    return block;
  }
  SplitBlock(oldPtr, i0, i1);
  return oldPtr;
}

// Moves a block near the bottom of the units area to a free block lower down, so that the
// bottom can become text area again.
void* TAbPpmdModel::MoveUnitsUp(void* oldPtr, unsigned nu) {
  const unsigned indx = U2I(nu);
  if (static_cast<uint8_t*>(oldPtr) > unitsStart_ + 16 * 1024 || Ref(oldPtr) > freeList_[indx]) return oldPtr;
  void* block = RemoveNode(indx);
  std::memcpy(block, oldPtr, nu * kUnitSize);
  if (static_cast<uint8_t*>(oldPtr) != unitsStart_)
    InsertNode(oldPtr, indx);
  else
    unitsStart_ += I2U(indx) * kUnitSize;
  return block;
}

void TAbPpmdModel::SpecialFreeUnit(void* ptr) {
  if (static_cast<uint8_t*>(ptr) != unitsStart_)
    InsertNode(ptr, 0);
  else
    unitsStart_ += kUnitSize;
}

// Gives the free blocks at the bottom of the units area back to the text area.
void TAbPpmdModel::ExpandTextArea() {
  uint32_t count[kNumIndexes] = {};
  if (loUnit_ != hiUnit_) reinterpret_cast<TNode*>(loUnit_)->Stamp = 0;
  TNode* node = reinterpret_cast<TNode*>(unitsStart_);
  for (; node->Stamp == kEmptyNode; node += node->NU) {
    node->Stamp = 0;
    ++count[U2I(node->NU)];
  }
  unitsStart_ = reinterpret_cast<uint8_t*>(node);

  for (unsigned i = 0; i < kNumIndexes; ++i) {
    uint32_t* next = &freeList_[i];
    while (count[i] != 0) {
      TNode* n = reinterpret_cast<TNode*>(Ptr(*next));
      while (n->Stamp == 0) {
        *next = n->Next;
        n = reinterpret_cast<TNode*>(Ptr(*next));
        --stamps_[i];
        if (--count[i] == 0) break;
      }
      next = &n->Next;
    }
  }
}

uint32_t TAbPpmdModel::UsedMemory() const {
  uint32_t freeUnits = 0;
  for (unsigned i = 0; i < kNumIndexes; ++i) freeUnits += stamps_[i] * I2U(i);
  return size_ - static_cast<uint32_t>(hiUnit_ - loUnit_) - static_cast<uint32_t>(unitsStart_ - text_) -
         freeUnits * kUnitSize;
}

// ---- model ----

void TAbPpmdModel::RestartModel() {
  std::memset(freeList_, 0, sizeof(freeList_));
  std::memset(stamps_, 0, sizeof(stamps_));
  text_ = textStart_;
  hiUnit_ = text_ + size_;
  loUnit_ = unitsStart_ = hiUnit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
  glueCount_ = 0;

  orderFall_ = maxOrder_;
  runLength_ = initRunLength_ = -static_cast<int32_t>(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
  prevSuccess_ = 0;

  hiUnit_ -= kUnitSize;
  minContext_ = maxContext_ = reinterpret_cast<TContext*>(hiUnit_);
  minContext_->Suffix = 0;
  minContext_->NumStats = 255;
  minContext_->Flags = 0;
  minContext_->SummFreq = 256 + 1;
  TState* s = reinterpret_cast<TState*>(loUnit_);
  foundState_ = s;
  loUnit_ += 256 / 2 * kUnitSize;
  minContext_->Stats = Ref(s);
  for (unsigned i = 0; i < 256; ++i) {
    s[i].Symbol = static_cast<uint8_t>(i);
    s[i].Freq = 1;
    SetSuccessor(&s[i], 0);
  }

  // Each row of binary probabilities starts from the last frequency that maps to it.
  for (unsigned i = 0; i < 260 && ns2Indx_[i] < 25; ++i)
    for (unsigned k = 0; k < 8; ++k) {
      const uint16_t value = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
      for (unsigned m = 0; m < 64; m += 8) binSumm_[ns2Indx_[i]][k + m] = value;
    }
  // Likewise each row of escape estimates starts from the largest context size that maps to it.
  for (unsigned numStats = 1; numStats <= 255; ++numStats)
    for (unsigned k = 0; k < 32; ++k) {
      TSee& see = see_[ns2Indx_[numStats + 2] - 3][k];
      see.Shift = kPeriodBits - 4;
      see.Summ = static_cast<uint16_t>((2 * numStats + 5) << see.Shift);
      see.Count = 7;
    }
}

// The probability of the one symbol of a binary context, chosen by its frequency, the size of
// the context below, the last coding's success, the context's flags and the run of successes.
uint16_t& TAbPpmdModel::BinSumm() {
  const unsigned freq = OneState(minContext_)->Freq;
  const unsigned row = ns2Indx_[freq - 1];
  if (freq == 0 || row >= 25) Inconsistent();
  const unsigned column = ns2BsIndx_[Ctx(minContext_->Suffix)->NumStats] + prevSuccess_ + minContext_->Flags +
                          ((static_cast<uint32_t>(runLength_) >> 26) & 0x20);
  if (column >= 64) Inconsistent();
  return binSumm_[row][column];
}

TSee* TAbPpmdModel::MakeEscFreq(unsigned numMasked, uint32_t& escFreq) {
  const unsigned numStats = minContext_->NumStats;
  if (numStats == 0xFF) {
    escFreq = 1;
    return &dummySee_;
  }
  const unsigned column = (minContext_->SummFreq > 11 * (numStats + 1)) +
                          2 * (2 * numStats < Ctx(minContext_->Suffix)->NumStats + numMasked) + minContext_->Flags;
  if (column >= 32) Inconsistent();
  TSee* see = &see_[ns2Indx_[numStats + 2] - 3][column];
  const unsigned r = see->Summ >> see->Shift;
  see->Summ = static_cast<uint16_t>(see->Summ - r);
  escFreq = r + (r == 0);
  return see;
}

// Halves the frequencies of minContext_ (whose found symbol went over the limit), keeps the
// list sorted, and drops symbols that fall to zero.
void TAbPpmdModel::Rescale() {
  TContext* mc = minContext_;
  TState* stats = Stats(mc);
  TState* s = foundState_;
  if (s != stats) {
    const TState found = *s;
    for (; s != stats; --s) s[0] = s[-1];
    *s = found;
  }
  unsigned escFreq = mc->SummFreq - s->Freq;
  s->Freq = static_cast<uint8_t>(s->Freq + 4);
  const unsigned adder = orderFall_ != 0;
  s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
  unsigned sumFreq = s->Freq;

  unsigned i = mc->NumStats;
  do {
    escFreq -= (++s)->Freq;
    s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
    sumFreq += s->Freq;
    if (s[0].Freq > s[-1].Freq) {
      TState* s1 = s;
      const TState moved = *s1;
      do s1[0] = s1[-1];
      while (--s1 != stats && moved.Freq > s1[-1].Freq);
      *s1 = moved;
    }
  } while (--i);

  if (s->Freq == 0) {
    const unsigned numStats = mc->NumStats;
    do ++i;
    while ((--s)->Freq == 0);
    escFreq += i;
    mc->NumStats = static_cast<uint8_t>(mc->NumStats - i);
    if (mc->NumStats == 0) {
      TState only = *stats;
      only.Freq = static_cast<uint8_t>((2 * only.Freq + escFreq - 1) / escFreq);
      if (only.Freq > kMaxFreq / 3) only.Freq = kMaxFreq / 3;
      InsertNode(stats, U2I((numStats + 2) >> 1));
      foundState_ = OneState(mc);
      *foundState_ = only;
      mc->Flags = static_cast<uint8_t>((mc->Flags & 0x10) + HighFlag(only.Symbol));
      return;
    }
    const unsigned n0 = (numStats + 2) >> 1;
    const unsigned n1 = (mc->NumStats + 2) >> 1;
    if (n0 != n1) mc->Stats = Ref(ShrinkUnits(stats, n0, n1));
    uint8_t flags = static_cast<uint8_t>(mc->Flags & ~0x08);
    s = Stats(mc);
    for (unsigned k = 0; k <= mc->NumStats; ++k) flags |= HighFlag(s[k].Symbol);
    mc->Flags = flags;
  }
  mc->SummFreq = static_cast<uint16_t>(sumFreq + escFreq - (escFreq >> 1));
  mc->Flags |= 0x04;
  foundState_ = Stats(mc);
}

// Shrinks the symbol list of c to fit its NumStats and scales its frequencies down (scale 1) or
// keeps them (scale 0).
void TAbPpmdModel::Refresh(TContext* c, unsigned oldNU, unsigned scale) {
  unsigned i = c->NumStats;
  TState* s = static_cast<TState*>(ShrinkUnits(Stats(c), oldNU, (i + 2) >> 1));
  c->Stats = Ref(s);
  unsigned flags = (c->Flags & (0x10 + 0x04 * scale)) + HighFlag(s->Symbol);
  unsigned escFreq = c->SummFreq - s->Freq;
  s->Freq = static_cast<uint8_t>((s->Freq + scale) >> scale);
  unsigned sumFreq = s->Freq;
  do {
    escFreq -= (++s)->Freq;
    s->Freq = static_cast<uint8_t>((s->Freq + scale) >> scale);
    sumFreq += s->Freq;
    flags |= HighFlag(s->Symbol);
  } while (--i);
  c->SummFreq = static_cast<uint16_t>(sumFreq + ((escFreq + scale) >> scale));
  c->Flags = static_cast<uint8_t>(flags);
}

// Drops from the tree under c every branch that leads into the text area or beyond the model
// order; returns c's new offset, or 0 when c itself went.
uint32_t TAbPpmdModel::CutOff(TContext* c, unsigned order) {
  if (c->NumStats == 0) {
    TState* s = OneState(c);
    if (Ptr(SuccessorOf(s)) >= unitsStart_) {
      if (order < maxOrder_)
        SetSuccessor(s, CutOff(Ctx(SuccessorOf(s)), order + 1));
      else
        SetSuccessor(s, 0);
      if (SuccessorOf(s) != 0 || order <= 9) return Ref(c);
    }
    SpecialFreeUnit(c);
    return 0;
  }

  const unsigned nu = (c->NumStats + 2u) >> 1;
  c->Stats = Ref(MoveUnitsUp(Stats(c), nu));
  int last = c->NumStats;
  for (int k = c->NumStats; k >= 0; --k) {
    TState* s = Stats(c) + k;
    if (Ptr(SuccessorOf(s)) < unitsStart_) {
      TState* end = Stats(c) + last--;
      SetSuccessor(s, 0);
      std::swap(*s, *end);
    } else if (order < maxOrder_) {
      SetSuccessor(s, CutOff(Ctx(SuccessorOf(s)), order + 1));
    } else {
      SetSuccessor(s, 0);
    }
  }

  if (last != c->NumStats && order != 0) {
    c->NumStats = static_cast<uint8_t>(last);
    TState* s = Stats(c);
    if (last < 0) {
      InsertNode(s, U2I(nu));
      SpecialFreeUnit(c);
      return 0;
    }
    if (last == 0) {
      c->Flags = static_cast<uint8_t>((c->Flags & 0x10) + HighFlag(s->Symbol));
      *OneState(c) = *s;
      InsertNode(s, U2I(nu));
      OneState(c)->Freq = static_cast<uint8_t>((OneState(c)->Freq + 11u) >> 3);
    } else {
      Refresh(c, nu, c->SummFreq > 16 * last);
    }
  }
  return Ref(c);
}

// Memory or text ran out while the contexts from maxContext_ down to c1 were being extended:
// undo their half-made extension, then restart the model or cut it back.
void TAbPpmdModel::RestoreModel(TContext* c1) {
  text_ = textStart_;
  TContext* c = maxContext_;
  for (; c != c1; c = Ctx(c->Suffix)) {
    if (--c->NumStats == 0) {
      TState* s = Stats(c);
      c->Flags = static_cast<uint8_t>((c->Flags & 0x10) + HighFlag(s->Symbol));
      *OneState(c) = *s;
      SpecialFreeUnit(s);
      OneState(c)->Freq = static_cast<uint8_t>((OneState(c)->Freq + 11u) >> 3);
    } else {
      Refresh(c, (c->NumStats + 3u) >> 1, 0);
    }
  }
  for (; c != minContext_; c = Ctx(c->Suffix)) {
    if (c->NumStats == 0) {
      TState* s = OneState(c);
      s->Freq = static_cast<uint8_t>(s->Freq - (s->Freq >> 1));
    } else if ((c->SummFreq = static_cast<uint16_t>(c->SummFreq + 4)) > 128 + 4 * c->NumStats) {
      Refresh(c, (c->NumStats + 2u) >> 1, 1);
    }
  }

  if (restoreMethod_ == kRestoreRestart || UsedMemory() < (size_ >> 1)) {
    RestartModel();
    return;
  }
  while (maxContext_->Suffix) maxContext_ = Ctx(maxContext_->Suffix);
  // Each pass prunes at least the leaves left without successors by the one before, so a few
  // passes reach the goal; the bound only guards against a model that is not what it should be.
  int passes = 0;
  do {
    if (++passes > 1000) Inconsistent();
    CutOff(maxContext_, 0);
    ExpandTextArea();
  } while (UsedMemory() > 3 * (size_ >> 2));
  glueCount_ = 0;
  orderFall_ = maxOrder_;
}

TState* TAbPpmdModel::FindSymbol(TContext* c, uint8_t symbol) {
  TState* s = Stats(c);
  for (unsigned k = 0; k <= c->NumStats; ++k, ++s)
    if (s->Symbol == symbol) return s;
  Inconsistent();
}

// Creates the chain of one-symbol contexts that follow the found symbol in the contexts from c
// down to the first one whose state already has a context as successor.
TContext* TAbPpmdModel::CreateSuccessors(bool skip, TState* s1, TContext* c) {
  const uint32_t upBranch = SuccessorOf(foundState_);
  TState* ps[kMaxOrder + 2];
  unsigned numPs = 0;
  if (!skip) ps[numPs++] = foundState_;

  const uint8_t symbol = foundState_->Symbol;
  while (c->Suffix) {
    c = Ctx(c->Suffix);
    TState* s;
    if (s1) {
      s = s1;
      s1 = nullptr;
    } else if (c->NumStats != 0) {
      s = FindSymbol(c, symbol);
      if (s->Freq < kMaxFreq - 9) {
        ++s->Freq;
        ++c->SummFreq;
      }
    } else {
      s = OneState(c);
      s->Freq = static_cast<uint8_t>(s->Freq + (!Ctx(c->Suffix)->NumStats & (s->Freq < 24)));
    }
    const uint32_t successor = SuccessorOf(s);
    if (successor != upBranch) {
      c = Ctx(successor);
      if (numPs == 0) return c;
      break;
    }
    if (numPs == sizeof(ps) / sizeof(ps[0])) Inconsistent();
    ps[numPs++] = s;
  }

  if (upBranch == 0 || Ptr(upBranch) >= textStart_ + size_) Inconsistent();
  TState upState;
  upState.Symbol = *Ptr(upBranch);
  SetSuccessor(&upState, upBranch + 1);
  const uint8_t flags = static_cast<uint8_t>((symbol >= 0x40 ? 0x10 : 0) + HighFlag(upState.Symbol));

  if (c->NumStats == 0) {
    upState.Freq = OneState(c)->Freq;
  } else {
    TState* s = FindSymbol(c, upState.Symbol);
    const unsigned cf = s->Freq - 1u;
    const unsigned s0 = c->SummFreq - c->NumStats - cf;
    if (2 * cf <= s0)
      upState.Freq = static_cast<uint8_t>(1 + (5 * cf > s0));
    else
      upState.Freq = static_cast<uint8_t>(1 + (cf + 2 * s0 - 3) / s0);
  }

  do {
    TContext* c1 = AllocContext();
    if (!c1) return nullptr;
    c1->NumStats = 0;
    c1->Flags = flags;
    *OneState(c1) = upState;
    c1->Suffix = Ref(c);
    SetSuccessor(ps[--numPs], Ref(c1));
    c = c1;
  } while (numPs != 0);
  return c;
}

// The found symbol has no successor yet: point the states of the symbol in c and the contexts
// below it at the text, up to the first that has a successor, and return that successor.
TContext* TAbPpmdModel::ReduceOrder(TState* s1, TContext* c) {
  TContext* const c1 = c;
  const uint32_t upBranch = Ref(text_);
  const uint8_t symbol = foundState_->Symbol;
  SetSuccessor(foundState_, upBranch);
  ++orderFall_;

  TState* s = nullptr;
  for (;;) {
    if (s1) {
      c = Ctx(c->Suffix);
      s = s1;
      s1 = nullptr;
    } else {
      if (!c->Suffix) return c;
      c = Ctx(c->Suffix);
      if (c->NumStats) {
        s = FindSymbol(c, symbol);
        if (s->Freq < kMaxFreq - 9) {
          s->Freq = static_cast<uint8_t>(s->Freq + 2);
          c->SummFreq = static_cast<uint16_t>(c->SummFreq + 2);
        }
      } else {
        s = OneState(c);
        s->Freq = static_cast<uint8_t>(s->Freq + (s->Freq < 32));
      }
    }
    if (SuccessorOf(s)) break;
    SetSuccessor(s, upBranch);
    ++orderFall_;
  }

  if (SuccessorOf(s) <= upBranch) {
    TState* const found = foundState_;
    foundState_ = s;
    TContext* successor = CreateSuccessors(false, nullptr, c);
    SetSuccessor(s, successor ? Ref(successor) : 0);
    foundState_ = found;
  }
  if (orderFall_ == 1 && c1 == maxContext_) {
    SetSuccessor(foundState_, SuccessorOf(s));
    --text_;
  }
  if (SuccessorOf(s) == 0) return nullptr;
  return Ctx(SuccessorOf(s));
}

void TAbPpmdModel::UpdateModel() {
  const uint8_t fSymbol = foundState_->Symbol;
  const unsigned fFreq = foundState_->Freq;
  uint32_t fSuccessor = SuccessorOf(foundState_);
  TState* s = nullptr;

  if (fFreq < kMaxFreq / 4 && minContext_->Suffix != 0) {
    TContext* c = Ctx(minContext_->Suffix);
    if (c->NumStats == 0) {
      s = OneState(c);
      if (s->Freq < 32) ++s->Freq;
    } else {
      s = Stats(c);
      if (s->Symbol != fSymbol) {
        s = FindSymbol(c, fSymbol);
        if (s[0].Freq >= s[-1].Freq) {
          std::swap(s[0], s[-1]);
          --s;
        }
      }
      if (s->Freq < kMaxFreq - 9) {
        s->Freq = static_cast<uint8_t>(s->Freq + 2);
        c->SummFreq = static_cast<uint16_t>(c->SummFreq + 2);
      }
    }
  }

  TContext* c = maxContext_;
  if (orderFall_ == 0 && fSuccessor) {
    TContext* cs = CreateSuccessors(true, s, minContext_);
    if (!cs) {
      SetSuccessor(foundState_, 0);
      RestoreModel(c);
      return;
    }
    SetSuccessor(foundState_, Ref(cs));
    maxContext_ = cs;
    return;
  }

  *text_++ = fSymbol;
  uint32_t successor = Ref(text_);
  if (text_ >= unitsStart_) {
    RestoreModel(c);
    return;
  }

  if (!fSuccessor) {
    TContext* cs = ReduceOrder(s, minContext_);
    if (!cs) {
      RestoreModel(c);
      return;
    }
    fSuccessor = Ref(cs);
  } else if (Ptr(fSuccessor) < unitsStart_) {
    TContext* cs = CreateSuccessors(false, s, minContext_);
    if (!cs) {
      RestoreModel(c);
      return;
    }
    fSuccessor = Ref(cs);
  }

  if (--orderFall_ == 0) {
    successor = fSuccessor;
    text_ -= (maxContext_ != minContext_);
  }

  const unsigned ns = minContext_->NumStats;
  const unsigned s0 = minContext_->SummFreq - ns - fFreq;
  const uint8_t flag = HighFlag(fSymbol);

  for (; c != minContext_; c = Ctx(c->Suffix)) {
    const unsigned ns1 = c->NumStats;
    if (ns1 != 0) {
      if (ns1 == 255) Inconsistent();
      if ((ns1 & 1) != 0) {
        // The list grows by one unit when it fills its last one.
        const unsigned oldNU = (ns1 + 1) >> 1;
        const unsigned i = U2I(oldNU);
        if (i != U2I(oldNU + 1)) {
          void* block = AllocUnits(i + 1);
          if (!block) {
            RestoreModel(c);
            return;
          }
          void* oldPtr = Stats(c);
          std::memcpy(block, oldPtr, oldNU * kUnitSize);
          InsertNode(oldPtr, i);
          c->Stats = Ref(block);
        }
      }
      c->SummFreq = static_cast<uint16_t>(c->SummFreq + (3 * ns1 + 1 < ns));
    } else {
      TState* s2 = static_cast<TState*>(AllocUnits(0));
      if (!s2) {
        RestoreModel(c);
        return;
      }
      *s2 = *OneState(c);
      c->Stats = Ref(s2);
      if (s2->Freq < kMaxFreq / 4 - 1)
        s2->Freq = static_cast<uint8_t>(s2->Freq << 1);
      else
        s2->Freq = kMaxFreq - 4;
      c->SummFreq = static_cast<uint16_t>(s2->Freq + initEsc_ + (ns > 2));
    }

    uint32_t cf = 2 * fFreq * (c->SummFreq + 6u);
    const uint32_t sf = s0 + c->SummFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->SummFreq = static_cast<uint16_t>(c->SummFreq + 4);
    } else {
      cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
      c->SummFreq = static_cast<uint16_t>(c->SummFreq + cf);
    }
    TState* added = Stats(c) + ns1 + 1;
    SetSuccessor(added, successor);
    added->Symbol = fSymbol;
    added->Freq = static_cast<uint8_t>(cf);
    c->Flags |= flag;
    c->NumStats = static_cast<uint8_t>(ns1 + 1);
  }
  maxContext_ = minContext_ = Ctx(fSuccessor);
}

void TAbPpmdModel::NextContext() {
  TContext* c = Ctx(SuccessorOf(foundState_));
  if (orderFall_ == 0 && reinterpret_cast<uint8_t*>(c) >= unitsStart_) {
    minContext_ = maxContext_ = c;
  } else {
    UpdateModel();
    minContext_ = maxContext_;
  }
}

// The first symbol of the context was coded.
void TAbPpmdModel::Update1First() {
  prevSuccess_ = 2u * foundState_->Freq >= minContext_->SummFreq;
  runLength_ += static_cast<int32_t>(prevSuccess_);
  minContext_->SummFreq = static_cast<uint16_t>(minContext_->SummFreq + 4);
  foundState_->Freq = static_cast<uint8_t>(foundState_->Freq + 4);
  if (foundState_->Freq > kMaxFreq) Rescale();
  NextContext();
}

// Another symbol of the context was coded; it moves up past a less frequent neighbour.
void TAbPpmdModel::Update1() {
  TState* s = foundState_;
  s->Freq = static_cast<uint8_t>(s->Freq + 4);
  minContext_->SummFreq = static_cast<uint16_t>(minContext_->SummFreq + 4);
  if (s[0].Freq > s[-1].Freq) {
    std::swap(s[0], s[-1]);
    foundState_ = --s;
    if (s->Freq > kMaxFreq) Rescale();
  }
  NextContext();
}

// A symbol was coded after escapes.
void TAbPpmdModel::Update2() {
  minContext_->SummFreq = static_cast<uint16_t>(minContext_->SummFreq + 4);
  foundState_->Freq = static_cast<uint8_t>(foundState_->Freq + 4);
  if (foundState_->Freq > kMaxFreq) Rescale();
  runLength_ = initRunLength_;
  UpdateModel();
  minContext_ = maxContext_;
}

void TAbPpmdModel::UpdateBin() {
  foundState_->Freq = static_cast<uint8_t>(foundState_->Freq + (foundState_->Freq < 196));
  prevSuccess_ = 1;
  ++runLength_;
  NextContext();
}

int TAbPpmdModel::DecodeSymbol() {
  uint8_t charMask[256];
  unsigned numMasked;
  if (minContext_->NumStats != 0) {
    TState* s = Stats(minContext_);
    const uint32_t summ = minContext_->SummFreq;
    const uint32_t count = Threshold(summ);
    uint32_t hiCnt = s->Freq;
    if (count < hiCnt) {
      DecodeRange(0, s->Freq);
      foundState_ = s;
      const uint8_t symbol = s->Symbol;
      Update1First();
      return symbol;
    }
    prevSuccess_ = 0;
    for (unsigned i = minContext_->NumStats; i > 0; --i) {
      ++s;
      hiCnt += s->Freq;
      if (hiCnt > count) {
        DecodeRange(hiCnt - s->Freq, s->Freq);
        foundState_ = s;
        const uint8_t symbol = s->Symbol;
        Update1();
        return symbol;
      }
    }
    if (count >= summ) return kDamaged;
    DecodeRange(hiCnt, summ - hiCnt);
    std::memset(charMask, 0xFF, sizeof(charMask));
    s = Stats(minContext_);
    for (unsigned k = 0; k <= minContext_->NumStats; ++k) charMask[s[k].Symbol] = 0;
    numMasked = minContext_->NumStats;
  } else {
    uint16_t& prob = BinSumm();
    range_ >>= 14;
    if (code_ / range_ < prob) {
      DecodeRange(0, prob);
      prob = static_cast<uint16_t>(prob + (1u << kIntBits) - Mean(prob));
      foundState_ = OneState(minContext_);
      const uint8_t symbol = foundState_->Symbol;
      UpdateBin();
      return symbol;
    }
    DecodeRange(prob, kBinScale - prob);
    prob = static_cast<uint16_t>(prob - Mean(prob));
    initEsc_ = kExpEscape[prob >> 10];
    std::memset(charMask, 0xFF, sizeof(charMask));
    charMask[OneState(minContext_)->Symbol] = 0;
    prevSuccess_ = 0;
    numMasked = 0;
  }

  for (;;) {
    do {
      ++orderFall_;
      if (!minContext_->Suffix) return kEndMark;
      minContext_ = Ctx(minContext_->Suffix);
    } while (minContext_->NumStats == numMasked);

    TState* ps[256];
    unsigned n = 0;
    uint32_t hiCnt = 0;
    TState* s = Stats(minContext_);
    for (unsigned k = 0; k <= minContext_->NumStats; ++k, ++s)
      if (charMask[s->Symbol]) {
        hiCnt += s->Freq;
        ps[n++] = s;
      }
    if (n == 0) Inconsistent();
    uint32_t escFreq;
    TSee* see = MakeEscFreq(numMasked, escFreq);
    const uint32_t freqSum = escFreq + hiCnt;
    const uint32_t count = Threshold(freqSum);
    if (count < hiCnt) {
      unsigned k = 0;
      uint32_t upTo = ps[0]->Freq;
      while (upTo <= count) upTo += ps[++k]->Freq;
      s = ps[k];
      DecodeRange(upTo - s->Freq, s->Freq);
      SeeUpdate(see);
      foundState_ = s;
      const uint8_t symbol = s->Symbol;
      Update2();
      return symbol;
    }
    if (count >= freqSum) return kDamaged;
    DecodeRange(hiCnt, freqSum - hiCnt);
    see->Summ = static_cast<uint16_t>(see->Summ + freqSum);
    for (unsigned k = 0; k < n; ++k) charMask[ps[k]->Symbol] = 0;
    numMasked = minContext_->NumStats;
  }
}
