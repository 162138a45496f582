// AbSpanSt.h - TAbSpanStream, the stream over an archive file that may continue on further
// volumes (floppy disks or image files).
//
// Over a single file it behaves as a file stream as long as no read starts at the end of the
// file. A read that starts at the end of the current volume asks the OnRequestImage handler for
// the next volume and goes on there. In SingleVolumeMode it never changes volumes and clamps
// every seek to the current volume.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Streams.h"

// Where the volumes of a set lie.
enum TAbMediaType : uint8_t { mtRemovable, mtFixed };

class TAbSpanStream : public TStream {
public:
  // Asked for the next volume: ImageName holds the current volume's name and may be replaced;
  // setting Abort cancels.
  using TAbSpanImageRequest =
      std::function<void(TAbSpanStream* Sender, int32_t ImageNumber, std::string& ImageName, bool& Abort)>;
  // Progress of writing a set.
  using TAbSpanProgress = std::function<void(uint8_t Progress, bool& Abort)>;

  // Opens the volume fileName with mode. Raises EAbException "Full Path Required" for a path
  // that is not absolute, "Invalid Media" when writing to an unusable medium, and the file
  // stream's errors when the file cannot be opened or created.
  TAbSpanStream(const std::string& fileName, int32_t threshold, TAbMediaType media, uint32_t mode);
  ~TAbSpanStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  // Reading mode writes nothing and returns 0; writing mode writes to the current volume.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  int32_t VolumeNumber() const { return volumeNumber_; }
  const std::string& VolumeFileName() const { return volumeFileName_; }
  bool SingleVolumeMode() const { return singleVolumeMode_; }
  void SetSingleVolumeMode(bool value) { singleVolumeMode_ = value; }
  bool SelfSwitched() const { return selfSwitched_; }
  bool Writing() const { return writing_; }
  TAbMediaType Media() const { return media_; }
  int32_t Threshold() const { return threshold_; }
  // The open volume, or null while none is open (after a failed volume change).
  TStream* Volume() const { return volume_.get(); }

  TAbSpanImageRequest OnRequestImage;
  TAbSpanProgress OnArchiveProgress;

private:
  void OpenVolume();
  void MoveToNextVolume();

  bool writing_ = false;
  TAbMediaType media_;
  int32_t threshold_;
  int32_t volumeNumber_ = 0;
  std::string volumeFileName_;
  bool cancelled_ = false;
  std::unique_ptr<TStream> volume_;
  uint32_t fileMode_;
  bool singleVolumeMode_ = false;
  bool selfSwitched_ = false;
};
