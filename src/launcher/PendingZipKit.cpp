// PendingZipKit.cpp - the stand-in the launcher program uses until the zip kit component is built in.
#include "launcher/PendingZipKit.h"

#include "platform/Streams.h"

void TPendingZipKit::SetFileName(const std::string& fileName) {
  TFileStream archive(fileName, fmOpenRead | fmShareDenyNone);
  fileName_ = fileName;
}

void TPendingZipKit::ExtractFiles(const std::string& fileMask) {
  std::fprintf(out_, "zip kit not built in yet: the members of %s (%s) are not extracted\n", fileName_.c_str(),
               fileMask.c_str());
  std::fflush(out_);
}
