// AbDfBase.cpp - run options, the text log, Adler-32 and the inflate exceptions.
#include "inflate/AbDfBase.h"

#include <algorithm>
#include <cstring>

// Whole-object assignment also overwrites the two result counters, so they are saved first and put
// back afterwards. The strings and both callbacks come across with the rest, which gives Inflate a
// private copy of its caller's options.
void TAbDeflateHelper::TakeSettingsFrom(const TAbDeflateHelper& other) {
  const int32_t consumed = consumedSize_;
  const int32_t produced = producedSize_;
  *this = other;
  consumedSize_ = consumed;
  producedSize_ = produced;
}

void TAbDeflateHelper::SetTuneGoodLength(int32_t value) {
  if (value == tuneGoodLength_) return;
  // TuneValue raises anything below 4 to 4, except -1, which is stored as it is: 3 becomes 4.
  tuneGoodLength_ = TuneValue(value);
  levelCode_ = '?';
}

void TAbDeflateHelper::SetTuneChainLimit(int32_t value) {
  if (value == tuneChainLimit_) return;
  tuneChainLimit_ = TuneValue(value);
  levelCode_ = '?';
}

void TAbDeflateHelper::SetTuneLazyLimit(int32_t value) {
  if (value == tuneLazyLimit_) return;
  tuneLazyLimit_ = TuneValue(value);
  levelCode_ = '?';
}

void TAbDeflateHelper::SetOptionFlags(int32_t value) {
  if (value == optionFlags_) return;
  optionFlags_ = value;
  levelCode_ = '?';
}

void TAbDeflateHelper::SetLevelCode(char value) {
  if (value >= 'A' && value <= 'Z') value = static_cast<char>(value - 'A' + 'a');
  if (value == levelCode_) return;
  struct Preset {
    char code;
    bool allFour;  // low four option bits all set; otherwise bits 0x7 are added
    int32_t good, chain, lazy;
  };
  static constexpr Preset presets[] = {
      {'2', true, 8, 32, 16},   {'f', false, 4, 32, 6},    {'n', true, 16, 32, 24},
      {'s', false, 4, 4, 4},    {'x', true, 64, 4096, 258},
  };
  if (value == '0') {
    // Only the low four bits are replaced, so 0x1F becomes 0x11 and flags such as Deflate64Mode
    // survive.
    optionFlags_ = (optionFlags_ & ~dfc_CompressorChoices) | 0x1;
    tuneGoodLength_ = 8;
    tuneChainLimit_ = 32;
    tuneLazyLimit_ = 16;
    levelCode_ = value;
    return;
  }
  // The fields are assigned directly because the setters would turn the level code into '?'. A
  // code with no preset leaves the loop with nothing changed.
  for (const Preset& p : presets) {
    if (p.code != value) continue;
    optionFlags_ |= p.allFour ? dfc_CompressorChoices : 0x7;
    tuneGoodLength_ = p.good;
    tuneChainLimit_ = p.chain;
    tuneLazyLimit_ = p.lazy;
    levelCode_ = value;
    return;
  }
}

TAbLogger::TAbLogger(const std::string& fileName) {
  AbAssert(!fileName.empty(), "TAbLogger.Create: a filename must be provided for the logger");
  buffer_ = std::make_unique<uint8_t[]>(BufferSize);
  lineEnding_ = leCRLF;
  file_ = std::make_unique<TFileStream>(fileName, fmCreate);
}

TAbLogger::~TAbLogger() {
  try {
    Flush();
  } catch (...) {
    // A destructor must not throw; what could not be written is lost with the log.
  }
}

// Returns true only when the buffer ends up empty. After a partial write the unwritten tail moves
// to the front, so the next flush continues in order: 1000 of 4096 bytes written leaves 3096
// waiting.
bool TAbLogger::Flush() {
  if (fillPos_ == 0) return true;
  const int32_t written = file_->Write(buffer_.get(), fillPos_);
  if (written == fillPos_) {
    fillPos_ = 0;
    return true;
  }
  if (written > 0) {
    std::memmove(buffer_.get(), buffer_.get() + written, static_cast<size_t>(fillPos_ - written));
    fillPos_ -= written;
  }
  return false;
}

int32_t TAbLogger::Read(void*, int32_t) {
  AbAssert(false, "TAbLogger.Read: loggers are write-only, no reading allowed");
  return 0;
}

int32_t TAbLogger::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // A full buffer is flushed only when more data arrives, so a write that exactly fills it stays
  // in memory until then or until destruction.
  if (fillPos_ == BufferSize && !Flush()) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int32_t piece = std::min(count, BufferSize - fillPos_);
  std::memcpy(buffer_.get() + fillPos_, bytes, static_cast<size_t>(piece));
  fillPos_ += piece;
  int32_t copied = piece;
  // Each pass empties the buffer before refilling it: 10000 bytes into an empty buffer go in as
  // 4096, 4096 and 1808. A failed flush ends the loop, and the caller gets the shorter count.
  while (copied < count) {
    if (!Flush()) break;
    piece = std::min(count - copied, BufferSize - fillPos_);
    std::memcpy(buffer_.get() + fillPos_, bytes + copied, static_cast<size_t>(piece));
    fillPos_ += piece;
    copied += piece;
  }
  return copied;
}

int64_t TAbLogger::Seek(int64_t offset, TSeekOrigin origin) {
  AbAssert(offset == 0 && (origin == soCurrent || origin == soEnd),
           "TAbLogger.Seek: loggers are write-only, no seeking allowed");
  // Bytes still in the buffer count as logged, so they are added to the file position.
  return file_->Position() + fillPos_;
}

void TAbLogger::LogLine(const std::string& text) {
  if (!text.empty()) Write(text.data(), static_cast<int32_t>(text.size()));
  static constexpr uint8_t crlf[2] = {13, 10};
  Write(crlf, 2);
}

void UpdateAdler32(uint32_t& running, const void* bytes, int32_t count) {
  constexpr uint32_t modulus = 65521;
  constexpr int32_t chunk = 4096;  // small enough that neither sum can overflow 32 bits
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t sum = running & 0xFFFF;
  uint32_t sumOfSums = running >> 16;
  while (count > 0) {
    const int32_t n = std::min(count, chunk);
    for (int32_t i = 0; i < n; ++i) {
      sum += p[i];
      // Must follow the addition above, since it sums each new value of sum. From 1, the single
      // byte 97 makes both sums 98 and the result 0x00620062.
      sumOfSums += sum;
    }
    // Reducing once per chunk is enough: from reduced sums, 4096 bytes of 255 bring sumOfSums to
    // at most 2408052720, below 2^32.
    sum %= modulus;
    sumOfSums %= modulus;
    p += n;
    count -= n;
  }
  running = (sumOfSums << 16) | sum;
}

EAbInflateError::EAbInflateError(const std::string& cause)
    : Exception("Rivudiro inflate error, possibly a corrupted compressed stream. (Internal cause: " + cause +
                ")") {}

// Inflate raises this when the decryptor factory returns nullptr.
EAbInflatePasswordError::EAbInflatePasswordError()
    : Exception("Inflate: stream is encrypted but passphrase is wrong") {}

EAbDeflateError::EAbDeflateError(const std::string& cause)
    : Exception("Rivudiro deflate error. (Internal cause: " + cause + ")") {}
