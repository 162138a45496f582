// AbSpanSt.cpp - reading an archive through its current volume and moving on to the next one.
#include "archive/AbSpanSt.h"

#include <algorithm>
#include <cstdint>

#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "platform/FileSystem.h"

namespace {

// Whether a volume can be written at fileName: its folder is reachable, or no such file exists.
bool MediaUsable(const std::string& fileName) {
  const std::string dir = DirectoryPartOf(ExpandFileName(fileName));
  return DirExists(dir.empty() ? std::string(".") : dir) || !FileExists(fileName);
}

// a + b, held at the int64 limits instead of overflowing.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

TAbSpanStream::TAbSpanStream(const std::string& fileName, int32_t threshold, TAbMediaType media, uint32_t mode)
    : media_(media), threshold_(threshold), volumeFileName_(fileName), fileMode_(mode) {
  if (PathKind(fileName) != AbsolutePath) throw EAbException(AbFullPathRequiredText);
  writing_ = mode == fmCreate || (mode & fmOpenWrite) != 0;
  if (writing_ && !MediaUsable(fileName)) throw EAbException(AbInvalidMediaText);
  OpenVolume();
}

TAbSpanStream::~TAbSpanStream() = default;

// A volume being read does not change, so it is read through a read-ahead block.
void TAbSpanStream::OpenVolume() {
  auto file = std::make_unique<TFileStream>(volumeFileName_, fileMode_);
  if (writing_) {
    volume_ = std::move(file);
  } else {
    volume_ = std::make_unique<TReadAheadStream>(std::move(file));
  }
}

// Closes the used-up volume and opens the one the handler names. A missing file raises
// EAbFileNotFound and a cancelled request EAbUserAbort; both leave no volume open.
void TAbSpanStream::MoveToNextVolume() {
  volume_.reset();
  ++volumeNumber_;
  const int32_t imageNumber = media_ == mtRemovable ? volumeNumber_ + 1 : volumeNumber_;
  cancelled_ = false;
  OnRequestImage(this, imageNumber, volumeFileName_, cancelled_);
  selfSwitched_ = true;
  if (cancelled_) throw EAbUserAbort();
  if (!FileExists(volumeFileName_)) throw EAbFileNotFound();
  OpenVolume();
}

int32_t TAbSpanStream::Read(void* buffer, int32_t count) {
  if (writing_) return 0;
  if (!singleVolumeMode_ && count > 0 && volume_ && volume_->Position() == volume_->Size()) {
    if (!OnRequestImage) return 0;
    MoveToNextVolume();
  }
  return volume_ ? volume_->Read(buffer, count) : 0;
}

int32_t TAbSpanStream::Write(const void* buffer, int32_t count) {
  if (!writing_ || !volume_) return 0;
  return volume_->Write(buffer, count);
}

int64_t TAbSpanStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!volume_) return 0;
  const int64_t position = volume_->Position();
  if (writing_) return position;
  const int64_t size = volume_->Size();
  int64_t target = position;
  switch (origin) {
    case soBeginning: target = offset; break;
    case soCurrent: target = SaturatingAdd(position, offset); break;
    case soEnd: target = SaturatingAdd(size, offset); break;
  }
  if (singleVolumeMode_) target = std::clamp<int64_t>(target, 0, size);
  if (target < 0 || target > size) return position;
  return volume_->Seek(target, soBeginning);
}
