// ApiArchiveImpl.h - the state behind abzip::Archive, shared by the files of src/api: the engine's
// archive, the entries as described to callers, the callbacks and the operation under way.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "abzip/abzip.h"
#include "api/ApiErrors.h"
#include "archive/AbExcept.h"
#include "platform/Streams.h"
#include "remote/RangeStream.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipAudit.h"

struct TAbRunOptions;

namespace abzip {

// An entry as callers see it, from the engine's item (a central record, or a local header when
// the archive is read front to back).
Entry DescribeEntry(TAbZipItem& item, std::size_t index);
// A finding of the audit (or a warning) as callers see it.
Finding DescribeFinding(const TAbZipFinding& finding);

// The overwrite and refresh choices of options for an extraction run; entryOf gives the entry a
// member of the run is, for the caller's question.
void SetOverwriteOptions(const ExtractAllOptions& options, TAbRunOptions& run,
                         std::function<const Entry&(int32_t index)> entryOf);

// The password questions of one operation, for every way of extracting: the callback is asked for
// an entry while the engine asks, but never more often than its answers are tried (the old
// methods 1 to 6 ask once more after their last try and never try that answer: that question
// goes unasked). Unasked, the engine gets the password held, and the entry fails with it.
class TApiPasswords {
public:
  // held: the password tried first (set_password or StreamOptions::password); retries: the
  // engine's tries after a wrong password.
  TApiPasswords(PasswordCallback callback, std::string held, int retries)
      : callback_(std::move(callback)), held_(std::move(held)), retries_(retries) {}

  // Answers the engine's question about entry (packed with method).
  void Answer(const Entry& entry, uint16_t method, std::string& answer);
  // What the translation of the entry's failure needs to know.
  bool GivenUp(std::size_t index) const;
  bool Known(std::size_t index) const {
    const auto asked = asked_.find(index);
    return !held_.empty() || (asked != asked_.end() && asked->second > 0);
  }
  bool CanAsk() const { return static_cast<bool>(callback_); }

private:
  PasswordCallback callback_;
  std::string held_;
  int retries_;
  std::unordered_map<std::size_t, int> asked_;
  std::unordered_map<std::size_t, bool> givenUp_;
};

struct TApiDecoding;  // an EntryReader's decoding (ApiEntryReader.cpp)

struct Archive::Impl {
  ~Impl();
  std::string name;               // as opened: the path, "(memory)", the URL or the source's name
  std::shared_ptr<TRangeArchive> ranges;  // the archive read through a range source (a URL)
  // The stream the archive reads when it is no file: the memory view, or the first range stream.
  std::unique_ptr<TStream> view;
  std::unique_ptr<TAbZipArchive> zip;
  std::vector<Entry> entries;
  std::vector<Finding> warnings;
  std::unordered_map<std::string, std::size_t> byName;  // first entry of each name
  PasswordCallback askPassword;
  ProgressCallback progressCallback;

  // Set while a call works with the engine: a second call at the same time is refused.
  std::atomic<bool> busy{false};
  class TBusy {
  public:
    explicit TBusy(Impl& impl);
    ~TBusy() { impl_.busy.store(false, std::memory_order_release); }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

  private:
    Impl& impl_;
  };

  // The decoding of the last EntryReader opened, stopped (and waited for) when this goes first.
  std::weak_ptr<TApiDecoding> decoding;

  // The operation under way.
  const Entry* current = nullptr;
  std::size_t entryNumber = 1;
  std::size_t entryCount = 1;
  std::unique_ptr<TApiPasswords> passwords;

  void Load(const OpenOptions& options);
  void ConnectEvents();
  bool ReportProgress(unsigned percent);
  TAbZipItem& ItemOf(const Entry& entry);
  // Runs one member's work; every failure leaves as an abzip::Error naming the entry.
  template <typename Work>
  void RunMember(const Entry& entry, Work&& work) {
    TBusy busy(*this);
    RunMemberHeld(entry, std::forward<Work>(work));
  }
  // The same, for a caller that holds busy already.
  template <typename Work>
  void RunMemberHeld(const Entry& entry, Work&& work);
  TApiPasswords& NewPasswords() {
    passwords = std::make_unique<TApiPasswords>(askPassword, zip->Password(), zip->PasswordRetries());
    return *passwords;
  }
  // One extract_all or test_all (ApiArchive.cpp).
  class TRunAll;
  ExtractSummary RunAll(const ExtractAllOptions& options, bool extract);
};

template <typename Work>
void Archive::Impl::RunMemberHeld(const Entry& entry, Work&& work) {
  entryNumber = entryCount = 1;
  TAbZipItem& item = ItemOf(entry);
  current = &entries[entry.index];
  NewPasswords();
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
    TApiFailureContext context = MemberFailureContext(item, entry.name);
    context.Archive = name;
    context.PasswordGivenUp = passwords->GivenUp(entry.index);
    context.PasswordKnown = passwords->Known(entry.index) || !zip->Password().empty();
    ThrowTranslated(e, context);
  }
}

}  // namespace abzip
