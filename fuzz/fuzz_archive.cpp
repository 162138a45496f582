// fuzz_archive.cpp - libFuzzer target: arbitrary bytes opened, listed and tested as a ZIP archive.
//
// The bytes are checked for ZIP content, loaded as an archive over a memory stream and every
// member is tested (local header, decryption, decoding, CRC) and extracted into a sink. Any
// failure must be an exception; a crash, a hang or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzLimits.h"
#include "zip/AbBitBkt.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipTimes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int32_t>(size));
  stream.SetPosition(0);
  try {
    CheckZipContent(stream);
    CheckSelfExtractingContent(stream);
  } catch (const std::exception&) {
  }
  try {
    TAbZipArchive archive(&stream, "/fuzz/archive.zip");
    archive.SetPassword("fuzz");
    archive.TestHook = [](TAbZipArchive& a, TAbZipItem& item) { TestMember(a, item); };
    archive.Load();
    for (int32_t i = 0; i < archive.ItemCount(); ++i) {
      const TAbZipItem& item = archive.ZipItem(i);
      AbMemberComment(item, &archive.NameOptions());
      AbExtraModificationTime(item.ExtraBytes());
      try {
        archive.TestItem(i);
      } catch (const std::exception&) {
      }
      try {
        TAbBitBucketStream sink;
        ExtractMemberToStream(archive, archive.ZipItem(i), &sink);
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
