// AbUnzPrc.cpp - TAbUnzipHelper's common machinery: input blocks and bits, the output block with
// its CRC-32 and progress, back-reference copies, volume switching and the method dispatch.
#include "zip/AbUnzPrc.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/AbCrc32.h"
#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "platform/Exceptions.h"
#include "zip/AbDfCryS.h"
#include "zip/AbSWStm.h"
#include "zip/AbZipTyp.h"

namespace {
constexpr int64_t kNever = INT64_MAX;

uint8_t PercentAt(int64_t position, int32_t total) {
  return Percentage(static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX)), total);
}
}  // namespace

TAbUnzipHelper::TAbUnzipHelper(TStream& packed, TStream& destination, TAbZDecoder* decrypter)
    : PackedSize(packed.Size()),
      packed_(&packed),
      destination_(destination),
      decrypter_(decrypter),
      window_(new uint8_t[WindowCapacity]),  // never read before written
      inBlock_(new uint8_t[InBlockSize]) {}

TAbUnzipHelper::~TAbUnzipHelper() = default;

uint32_t TAbUnzipHelper::Decompress() {
  bitsInByte_ = 0;
  currentByte_ = 0;
  inCount_ = 0;
  inExhausted_ = false;
  outPos_ = outDone_ = winPos_ = winWritten_ = 0;

  std::unique_ptr<TabSlidingWindowStream> windowStream;
  if (MethodCode >= 2 && MethodCode <= 6) {
    windowStream = std::make_unique<TabSlidingWindowStream>(destination_);
    sink_ = windowStream.get();
    deferredSink_ = true;
  } else {
    sink_ = &destination_;
    deferredSink_ = false;
  }
  inRemaining_ = PackedSize;
  inNext_ = inCount_;  // the first byte request refills
  UpdateNextFlush();
  UpdateNextReport();

  try {
    if (decrypter_) {
      decrypter_->DecodeHeader();
      inRemaining_ -= Ab_ZipEncryptionHeaderSize;
    }
    switch (MethodCode) {
      case 1: DecodeShrunk(); break;
      case 2: case 3: case 4: case 5: DecodeReduced(); break;
      case 6: DecodeImploded(); break;
      default: throw EAbZipInvalidMethod();
    }
  } catch (...) {
    // Whatever was produced before the failure still reaches the destination. A failure while
    // doing so (a write error, an abort answered by the last progress report) replaces the first.
    FinishOutput(windowStream.get());
    throw;
  }
  FinishOutput(windowStream.get());
  return ~runningCrc_;
}

void TAbUnzipHelper::FinishOutput(TabSlidingWindowStream* windowStream) {
  try {
    FlushOutput();
  } catch (...) {
    if (windowStream) windowStream->WriteAllChunks();
    throw;
  }
  if (windowStream) windowStream->WriteAllChunks();
}

// ---- Input ----------------------------------------------------------------------------------

void TAbUnzipHelper::RefillInput() {
  if (inRemaining_ <= 0) {
    // The stale byte stays in currentByte_; the decoders test InExhausted and stop.
    inExhausted_ = true;
    inNext_ = inCount_;
    return;
  }
  if (MultiVolume && packed_->Position() == packed_->Size()) {
    ++VolumeNumber;
    if (!OnSwitchVolume) throw EAbZipBadSpanStream();
    packed_ = &OnSwitchVolume(VolumeNumber);
  }
  const int64_t left = std::max<int64_t>(0, packed_->Size() - packed_->Position());
  const auto n = static_cast<int32_t>(std::min<int64_t>({inRemaining_, InBlockSize, left}));
  inCount_ = n > 0 ? packed_->Read(inBlock_.get(), n) : 0;
  if (inCount_ <= 0) {
    inCount_ = 0;
    throw EAbReadError();
  }
  if (decrypter_) decrypter_->DecodeBuffer(inBlock_.get(), inCount_);
  inRemaining_ -= inCount_;
  inExhausted_ = false;
  currentByte_ = inBlock_[0];
  inNext_ = 1;
}

// The request is wider than the bits left in the current byte: those bits are the low part and
// the rest comes from the next byte (after the input is used up, the same stale byte again).
uint32_t TAbUnzipHelper::TakeBitsSplit(int n) {
  const int s = bitsInByte_;
  const uint32_t low = currentByte_;
  NextByte();
  return (TakeBits(n - s) << s) | low;
}

// ---- Output ---------------------------------------------------------------------------------

void TAbUnzipHelper::FlushOutput() {
  WritePending();
  outDone_ = outPos_;
  CheckProgress();
  UpdateNextFlush();
}

void TAbUnzipHelper::WritePending() {
  while (winWritten_ < winPos_) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(winPos_ - winWritten_, OutBlockSize));
    const uint8_t* bytes = window_.get() + winWritten_;
    sink_->Write(bytes, n);  // the count written is not checked, as for every block
    Crc32Update(runningCrc_, bytes, static_cast<size_t>(n));
    winWritten_ += n;
  }
}

void TAbUnzipHelper::CheckProgress() {
  if (outDone_ < nextReportAt_) return;
  const uint8_t percent = PercentAt(outDone_, UnpackedSize);
  bool abort = false;
  if (percent != lastPercent_) {
    WritePending();  // everything produced so far is in the sink before anyone hears of it
    ReportProgress(percent, abort);
  }
  UpdateNextReport();
  if (abort) throw EAbUserAbort();
}

void TAbUnzipHelper::ReportProgress(uint8_t percent, bool& abort) {
  if (OnItemProgress && percent != lastPercent_) {
    lastPercent_ = percent;
    OnItemProgress(percent, abort);
  }
}

// The percentage never falls as the output grows, so the first position whose percentage differs
// from the last reported one is found by bisection; checks before it cannot report anything.
void TAbUnzipHelper::UpdateNextReport() {
  nextReportAt_ = kNever;
  if (!OnItemProgress || UnpackedSize <= 0 || lastPercent_ >= 100) return;
  int64_t same = outDone_;        // PercentAt(same) == lastPercent_
  int64_t differs = UnpackedSize;  // PercentAt(differs) == 100 != lastPercent_
  if (same >= differs) {
    nextReportAt_ = same;
    return;
  }
  while (differs - same > 1) {
    const int64_t mid = same + (differs - same) / 2;
    if (PercentAt(mid, UnpackedSize) == lastPercent_)
      same = mid;
    else
      differs = mid;
  }
  nextReportAt_ = differs;
}

// PutByte flushes when the block holds 32768 bytes or the output reaches the member's size.
void TAbUnzipHelper::UpdateNextFlush() {
  nextFlushAt_ = outDone_ + OutBlockSize;
  if (outPos_ < UnpackedSize) nextFlushAt_ = std::min<int64_t>(nextFlushAt_, UnpackedSize);
}

void TAbUnzipHelper::SlideWindow() {
  if (deferredSink_) WritePending();
  const int64_t keepFrom = std::min(winWritten_, winPos_ - MaxBackDistance);
  std::memmove(window_.get(), window_.get() + keepFrom, static_cast<size_t>(winPos_ - keepFrom));
  winPos_ -= keepFrom;
  winWritten_ -= keepFrom;
}

// Each copied byte whose source lies inside the output is preceded by a flush of the output block
// and a progress check at its position; bytes from before the output start are zeros appended
// like any other byte. Runs between the positions where a check could report are moved at once.
void TAbUnzipHelper::CopyEarlierBytes(int32_t back, int32_t count) {
  AbAssert(back > 0 && back <= MaxBackDistance, "TAbUnzipHelper.CopyEarlierBytes: distance out of range");
  int64_t source = outPos_ - back;
  while (count > 0 && source < 0) {
    PutByte(0);
    ++source;
    --count;
  }
  while (count > 0) {
    outDone_ = outPos_;
    CheckProgress();
    int64_t run = std::min<int64_t>(count, nextReportAt_ - outPos_);
    const bool reachesSize = outPos_ < UnpackedSize && UnpackedSize - outPos_ <= run;
    if (reachesSize) run = UnpackedSize - outPos_;
    AppendEarlierRun(back, run);
    count -= static_cast<int32_t>(run);
    outDone_ = outPos_ - 1;  // the last check inside the run came before its last byte
    if (reachesSize) FlushOutput();
  }
  UpdateNextFlush();
}

void TAbUnzipHelper::AppendEarlierRun(int32_t back, int64_t count) {
  while (count > 0) {
    const int64_t n = std::min(count, WindowCapacity - winPos_);
    uint8_t* to = window_.get() + winPos_;
    const uint8_t* from = to - back;
    if (back >= n) {
      std::memcpy(to, from, static_cast<size_t>(n));
    } else if (back == 1) {
      std::memset(to, *from, static_cast<size_t>(n));
    } else {
      // Overlapping: the pattern of the last back bytes repeats; copy it in whole periods.
      for (int64_t done = 0; done < n;) {
        const int64_t part = std::min<int64_t>(back, n - done);
        std::memcpy(to + done, from + done, static_cast<size_t>(part));
        done += part;
      }
    }
    winPos_ += n;
    outPos_ += n;
    count -= n;
    if (winPos_ == WindowCapacity) SlideWindow();
  }
}

// ---- Member extraction ----------------------------------------------------------------------

uint32_t DecodeLegacyMember(TAbZipArchive& archive, TAbZipItem& item, TStream& output, uint32_t encryptionCheck) {
  TStream& packed = *archive.ArchiveStream();
  std::unique_ptr<TAbZDecoder> decrypter;
  if (item.GetEncrypted()) {
    decrypter = std::make_unique<TAbZDecoder>(archive.Password(), true, encryptionCheck, packed);
    decrypter->Retries = archive.PasswordRetries();
    // The decoder asks with itself as sender and keeps the answer as its own password.
    decrypter->OnNeedPassword = archive.OnNeedPassword;
  }
  TAbUnzipHelper helper(packed, output, decrypter.get());
  helper.DictionaryKind = item.DictionaryKind();
  helper.PackedSize = item.GetPackedSize();
  helper.UnpackedSize = item.GetUnpackedSize();
  helper.MethodCode = item.CompressionMethod();
  helper.TreeCount = item.TreeCount();
  helper.OnItemProgress = archive.OnProgress;
  if (archive.IsSpanned()) {
    helper.VolumeName = archive.ArchiveName();
    helper.VolumeNumber = archive.DiskInUse();
    helper.MultiVolume = true;
    helper.VolumeMode = static_cast<uint16_t>(archive.OpenMode());
    helper.OnSwitchVolume = [&archive](uint16_t volume) -> TStream& {
      if (!dynamic_cast<TAbSpanStream*>(archive.ArchiveStream())) throw EAbZipBadSpanStream();
      archive.OpenVolume(volume);
      return *archive.ArchiveStream();
    };
  }
  return helper.Decompress();
}
