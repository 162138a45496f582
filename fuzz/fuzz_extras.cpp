// fuzz_extras.cpp - libFuzzer target: the readers of the name, comment and time extras and the
// symbolic-link target check, with arbitrary bytes.
//
// Input: one control byte (bit 0: the UTF-8 flag; bits 1-2: the name options: as stored, modern,
// code page CP932, code page CP866), one length byte n, n bytes of name (also the comment and
// the link target), the rest is the extra field. Checked besides the sanitizers: an unflagged
// name read with modern options is always well-formed UTF-8, and a link target judged to stay
// inside the destination never leaves it when the path is normalised.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zip/AbZipLinks.h"
#include "zip/AbZipNames.h"
#include "zip/AbZipRecords.h"
#include "zip/AbZipTimes.h"

namespace {

const std::string kBase = "/nonexistent-fuzz-base/dest";

TAbZipNameOptions OptionsFor(uint8_t control) {
  switch ((control >> 1) & 3) {
    case 0: return {.AsStored = true, .CodePage = {}};
    case 1: return {.AsStored = false, .CodePage = {}};
    case 2: return {.AsStored = false, .CodePage = "CP932"};
    default: return {.AsStored = false, .CodePage = "CP866"};
  }
}

void CheckLinkTarget(const std::string& target) {
  const std::string link = kBase + "/sub/link";
  if (!AbLinkTargetStaysInside(kBase, link, target)) return;
  const std::string resolved = (std::filesystem::path(kBase + "/sub") / target).lexically_normal().string();
  if (resolved != kBase && resolved.rfind(kBase + "/", 0) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t control = data[0];
  const size_t nameLength = std::min<size_t>(data[1], size - 2);
  const std::string name(reinterpret_cast<const char*>(data + 2), nameLength);
  const std::string extra(reinterpret_cast<const char*>(data + 2 + nameLength), size - 2 - nameLength);

  TAbZipDirectoryFileHeader header;
  header.Flags = (control & 1) != 0 ? Ab_ZipFlagUtf8 : 0;
  header.SetName(name);
  header.SetComment(name);
  header.SetExtra(extra);
  const TAbZipNameOptions options = OptionsFor(control);
  const std::string decoded = AbMemberName(header, &options);
  AbMemberComment(header, &options);
  if ((control & 1) == 0 && !options.AsStored && !AbIsUtf8(decoded)) std::abort();

  AbExtraModificationTime(extra);
  CheckLinkTarget(name);
  return 0;
}
