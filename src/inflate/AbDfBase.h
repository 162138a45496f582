// AbDfBase.h - what every piece of the inflate engine shares: the run options and results
// (TAbDeflateHelper), the write-only text log (TAbLogger), the Adler-32 update and the
// engine's exception classes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/AbortProgress.h"  // EAbAbortProgress: the progress handler's abort, caught by Inflate
#include "platform/Exceptions.h"
#include "platform/Streams.h"

// Option bits of TAbDeflateHelper::OptionFlags.
inline constexpr int32_t dfc_CompressorChoices = 0x0000000F;  // compressor only; set by default
inline constexpr int32_t Deflate64Mode = 0x00000010;  // 64 KiB window, length 285 + 16 bits, distances 30/31
inline constexpr int32_t Adler32Check = 0x00000020;   // result is Adler-32 instead of CRC-32
inline constexpr int32_t CountOnly = 0x40000000;      // count and checksum, write nothing

// Progress callback: the percentage of ProgressTotal read so far.
using TAbProgressStep = std::function<void(int32_t aPercent)>;

// Opens the decrypting view of a traditionally encrypted source: reads and verifies the 12-byte
// encryption header and returns the stream to inflate from, or nullptr when the password does not
// verify (the source then stands where it started). The cipher belongs to the ZIP layer, which
// hands this in together with the password.
using TAbDecryptorFactory =
    std::function<std::unique_ptr<TStream>(TStream& source, const std::string& password, uint32_t checkValue)>;

// Options handed to Inflate and the counters it hands back. The compressor's tuning values are
// kept with their defaults and setter rules; the inflater copies them without reading them.
class TAbDeflateHelper {
public:
  TAbDeflateHelper() = default;

  // Copies every field of other except the two result counters.
  void TakeSettingsFrom(const TAbDeflateHelper& other);

  int32_t TuneGoodLength() const { return tuneGoodLength_; }
  void SetTuneGoodLength(int32_t value);
  int32_t TuneChainLimit() const { return tuneChainLimit_; }
  void SetTuneChainLimit(int32_t value);
  int32_t TuneLazyLimit() const { return tuneLazyLimit_; }
  void SetTuneLazyLimit(int32_t value);

  uint32_t EncryptionCheck() const { return encryptionCheck_; }
  void SetEncryptionCheck(uint32_t value) { encryptionCheck_ = value; }
  const std::string& LogFileName() const { return logFileName_; }
  void SetLogFileName(std::string value) { logFileName_ = std::move(value); }

  int32_t OptionFlags() const { return optionFlags_; }
  // A different value is stored and turns LevelCode into '?'.
  void SetOptionFlags(int32_t value);

  int32_t PartLimit() const { return partLimit_; }
  void SetPartLimit(int32_t value) { partLimit_ = value; }
  const std::string& DecryptPassword() const { return decryptPassword_; }
  void SetDecryptPassword(std::string value) { decryptPassword_ = std::move(value); }

  int32_t ConsumedSize() const { return consumedSize_; }
  void SetConsumedSize(int32_t value) { consumedSize_ = value; }
  int32_t ProducedSize() const { return producedSize_; }
  void SetProducedSize(int32_t value) { producedSize_ = value; }

  // -1 means: take the size of the source stream.
  int32_t ProgressTotal() const { return progressTotal_; }
  void SetProgressTotal(int32_t value) { progressTotal_ = value; }
  int32_t WindowBytes() const { return windowBytes_; }
  void SetWindowBytes(int32_t value) { windowBytes_ = value; }

  char LevelCode() const { return levelCode_; }
  // 'A'-'Z' count as lower case; '0', '2', 'f', 'n', 's', 'x' select compressor settings,
  // any other character (and the current code) changes nothing.
  void SetLevelCode(char value);

  // Called by the bit reader after each refill of its input buffer.
  TAbProgressStep OnPercentDone;
  // Used when DecryptPassword is set; without it an encrypted run fails with EAbInflateError.
  TAbDecryptorFactory Decryptor;

private:
  static int32_t TuneValue(int32_t value) { return (value != -1 && value < 4) ? 4 : value; }

  int32_t tuneGoodLength_ = 8;
  int32_t tuneChainLimit_ = 32;
  uint32_t encryptionCheck_ = 0xFFFFFFFF;
  std::string logFileName_;
  int32_t tuneLazyLimit_ = 16;
  int32_t optionFlags_ = dfc_CompressorChoices;
  int32_t partLimit_ = 0;
  std::string decryptPassword_;
  int32_t consumedSize_ = 0;
  int32_t producedSize_ = 0;
  int32_t progressTotal_ = 0;
  int32_t windowBytes_ = 32768;
  char levelCode_ = 'n';
};

enum TAbLineEnding { leCRLF, leLF, leNone };

// A write-only stream that buffers 4096 bytes in front of a newly created (or truncated) file.
class TAbLogger : public TStream {
public:
  explicit TAbLogger(const std::string& fileName);
  ~TAbLogger() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Only Seek(0, soCurrent) and Seek(0, soEnd) are allowed: both give the bytes logged so far.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Writes the text and CR LF; a short write is ignored.
  void LogLine(const std::string& text);

private:
  static constexpr int32_t BufferSize = 4096;
  bool Flush();

  std::unique_ptr<uint8_t[]> buffer_;
  int32_t fillPos_ = 0;
  TAbLineEnding lineEnding_ = leCRLF;
  std::unique_ptr<TFileStream> file_;
};

// Adler-32 (RFC 1950) running update; a fresh run starts at 1. A count of 0 changes nothing.
void UpdateAdler32(uint32_t& running, const void* bytes, int32_t count);

// Internal failure of the inflater: a cause text naming the failing step in brackets.
class EAbInternalInflateError : public Exception {
public:
  using Exception::Exception;
};

// The one public inflate error; Inflate raises it in place of EAbInternalInflateError.
class EAbInflateError : public Exception {
public:
  explicit EAbInflateError(const std::string& cause);
};

// The output window reached the part limit; Inflate ends the run with result 0.
class EAbPartSizedInflate : public Exception {
public:
  EAbPartSizedInflate() : Exception(std::string()) {}
};

// The encryption header does not match the password.
class EAbInflatePasswordError : public Exception {
public:
  EAbInflatePasswordError();
};

class EAbInternalDeflateError : public Exception {
public:
  using Exception::Exception;
};

class EAbDeflateError : public Exception {
public:
  explicit EAbDeflateError(const std::string& cause);
};
