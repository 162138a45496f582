// ApiArchiveImpl.h - the state behind abzip::Archive, shared by the files of src/api: the engine's
// archive, the entries as described to callers, the callbacks and the operation under way.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "abzip/abzip.h"
#include "api/ApiErrors.h"
#include "archive/AbExcept.h"
#include "platform/Streams.h"
#include "zip/AbZipArchive.h"

namespace abzip {

// An entry as callers see it, from the engine's item (a central record, or a local header when
// the archive is read front to back).
Entry DescribeEntry(TAbZipItem& item, std::size_t index);

struct Archive::Impl {
  std::unique_ptr<TStream> view;  // the memory view the archive reads, when opened from memory
  std::unique_ptr<TAbZipArchive> zip;
  std::vector<Entry> entries;
  std::unordered_map<std::string, std::size_t> byName;  // first entry of each name
  PasswordCallback askPassword;
  ProgressCallback progressCallback;

  // The operation under way.
  const Entry* current = nullptr;
  std::size_t entryNumber = 1;
  std::size_t entryCount = 1;
  int attempts = 0;
  bool passwordGivenUp = false;

  void Load(const OpenOptions& options);
  void ConnectEvents();
  bool ReportProgress(unsigned percent);
  TAbZipItem& ItemOf(const Entry& entry);
  // Runs one member's work; every failure leaves as an abzip::Error naming the entry.
  template <typename Work>
  void RunMember(const Entry& entry, Work&& work);
  // One extract_all (ApiArchive.cpp).
  class TExtractAll;
};

template <typename Work>
void Archive::Impl::RunMember(const Entry& entry, Work&& work) {
  TAbZipItem& item = ItemOf(entry);
  current = &entries[entry.index];
  attempts = 0;
  passwordGivenUp = false;
  try {
    if (!ReportProgress(0)) throw EAbUserAbort();
    work(item);
    current = nullptr;
  } catch (const Error&) {
    current = nullptr;
    zip->SetStatus(stIdle);
    throw;
  } catch (const std::exception& e) {
    current = nullptr;
    // A cancelled extraction leaves the engine marked invalid; this archive stays usable.
    zip->SetStatus(stIdle);
    ThrowTranslated(e, {.Member = entry.name,
                        .PasswordGivenUp = passwordGivenUp,
                        .PasswordKnown = !zip->Password().empty()});
  }
}

}  // namespace abzip
