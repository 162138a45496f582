// ApiArchive.cpp - abzip::Archive over TAbZipArchive: opening from a file or a memory view,
// describing the members as Entry values, and extraction through the engine's own member
// procedures (ExtractMemberToStream, ExtractMemberToFile), so the library checks exactly what
// zipkit checks. Passwords and progress reach the caller through the archive's events; every
// failure leaves through ThrowTranslated.
#include "abzip/abzip.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <unordered_map>

#include "api/ApiArchiveImpl.h"
#include "api/ApiErrors.h"
#include "api/ApiStreams.h"
#include "archive/AbUtils.h"
#include "methods/AbMemoryBudget.h"
#include "methods/AbMethods.h"
#include "platform/CodePages.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipCoding.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipExtraField.h"
#include "zip/AbZipLinks.h"
#include "zip/AbZipRun.h"
#include "zip/AbZipTimes.h"

namespace abzip {

// Turns public archive calls into engine calls. Opening builds an Impl, loads the archive and
// copies each item into an Entry whose index is the engine's item number; later calls use that
// index to get back to the item. Extraction of one member goes through RunMember, while
// extract_all and test_all hand the whole archive to a TRunAll, which drives a TAbZipRun.
// Extraction, testing, audit and the setters hold the busy flag, because they share the current
// entry, the counters and the passwords kept in Impl. Event handlers read that shared state, so it
// is filled in before the engine starts and the current entry is cleared when the work ends.
Error::Error(ErrorCode code, std::string member, std::string reason, std::string detail, std::string archive)
    : std::runtime_error(member.empty() ? reason : member + ": " + reason),
      code_(code),
      member_(std::move(member)),
      reason_(std::move(reason)),
      detail_(std::move(detail)),
      archive_(std::move(archive)) {}

const char* version() noexcept { return ABZ_VERSION; }

void set_memory_limit(std::uint64_t bytes) { AbSetMemoryLimit(bytes); }

bool matches_mask(std::string_view name, std::string_view mask, const MaskOptions& options) {
  return MatchesUnixMask(name, mask, options.ignore_case);
}

// matched_ takes its length from the member masks_, as the parameter has been moved from by then;
// masks_ must therefore be declared before matched_.
MaskSelection::MaskSelection(std::vector<std::string> masks, std::vector<std::string> exclusions, MaskOptions options)
    : masks_(std::move(masks)), exclusions_(std::move(exclusions)), options_(options), matched_(masks_.size(), false) {}

// With no masks every name is chosen, and exclusions then take names away. A name that is excluded
// still marks the masks it matched, so those masks do not show up in unmatched().
bool MaskSelection::choose(std::string_view name) {
  bool chosen = masks_.empty();
  // The loop does not stop at the first match: a name that fits masks 0 and 2 must mark both, or
  // unmatched() would report mask 2 as useless.
  for (std::size_t i = 0; i < masks_.size(); ++i)
    if (matches_mask(name, masks_[i], options_)) chosen = matched_[i] = true;
  if (!chosen) return false;
  return std::none_of(exclusions_.begin(), exclusions_.end(),
                      [&](const std::string& mask) { return matches_mask(name, mask, options_); });
}

// Tells something only once choose() has seen all the names; before that it returns every mask.
std::vector<std::string> MaskSelection::unmatched() const {
  std::vector<std::string> masks;
  for (std::size_t i = 0; i < masks_.size(); ++i)
    if (!matched_[i]) masks.push_back(masks_[i]);
  return masks;
}

namespace {

// Memory extraction reserves the declared size up to this much; a larger member grows as it decodes,
// so a forged size cannot make the library ask for memory before any data proves it.
constexpr std::uint64_t kLargestReserve = 64u << 20;

// Whether the file begins with a local header's signature, as a ZIP archive cut short does.
bool StartsWithLocalHeader(const std::string& path) {
  // Called while another exception is being handled, so a file that cannot be opened or read
  // counts as "no" instead of replacing the error about to be reported.
  try {
    TFileStream file(path, fmOpenRead | fmShareDenyNone);
    std::uint8_t head[4] = {};
    // A file shorter than four bytes gives a short read and so false, before the bytes are
    // compared.
    return file.Read(head, 4) == 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsFolderName(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

Encryption EncryptionOf(const TAbMemberCoding& coding) {
  if (coding.Encryption == TAbMemberEncryption::Traditional) return Encryption::Traditional;
  if (coding.Encryption != TAbMemberEncryption::Aes) return Encryption::None;
  if (coding.AesKeyBits == 128) return Encryption::Aes128;
  if (coding.AesKeyBits == 192) return Encryption::Aes192;
  // Any AES key size other than 128 and 192 is reported as 256.
  return Encryption::Aes256;
}

}  // namespace

// The index and the raw name together are what ItemOf() later checks to find the engine's item
// again, so both must be taken from the same item here.
Entry DescribeEntry(TAbZipItem& item, std::size_t index) {
  Entry entry;
  entry.index = index;
  entry.name = item.StoredName();
  entry.raw_name = item.RawName();
  entry.size = item.UnpackedSize64();
  entry.packed_size = item.PackedSize64();
  entry.crc32 = item.StoredCrc32();
  const uint16_t d = item.ModDate(), t = item.ModTime();
  // Unpacks the DOS fields: 7 bits of year from 1980, 4 of month, 5 of day; then 5 of hour, 6 of
  // minute and 5 of two-second steps. Date 0x5A21 gives 45, 1 and 1, which is 2025-01-01; time
  // 0x6C2F gives 13, 33 and 15, which is 13:33:30. Nothing is range-checked, so a zero date comes
  // out as month 0, day 0.
  entry.dos_time = {1980 + (d >> 9), (d >> 5) & 15, d & 31, t >> 11, (t >> 5) & 63, (t & 31) * 2};
  // Set only when the extra field yields a time; otherwise modified_utc keeps its default and
  // callers have just the DOS time, which carries no time zone.
  if (const auto exact = AbExtraModificationTime(item.ExtraBytes()))
    entry.modified_utc = exact->Seconds;
  const TAbMemberCoding coding = AbMemberCoding(item);
  entry.method = coding.Method;
  entry.method_name = AbMethodName(coding.Method);
  entry.encryption = EncryptionOf(coding);
  // The high byte of "version made by" is the host system and the low byte the ZIP version: 0x031E
  // gives 3, which is Unix.
  entry.host_system = static_cast<std::uint8_t>(item.VersionMadeBy() >> 8);
  entry.external_attributes = item.ExternalAttributes();
  entry.unix_mode = AbUnixMode(item);
  entry.is_directory = IsFolderName(item.StoredName());
  entry.is_symlink = AbIsSymbolicLinkMember(item);
  return entry;
}


// Entries are appended in item order, so entries[i] always describes zip->ZipItem(i); ItemOf() and
// the run's handlers rely on this. The name options are set before the engine loads the archive.
void Archive::Impl::Load(const OpenOptions& options) {
  if (!options.code_page.empty() && !CodePageAvailable(options.code_page))
    throw Exception("the code page \"" + options.code_page + "\" is not available on this system");
  zip->SetNameOptions({.AsStored = false, .CodePage = options.code_page});
  // The engine takes an empty file for a new archive, to be written; read, it is no archive at
  // all (the smallest one is its 22-byte end record), as unzip, 7-Zip and a pipe say.
  if (zip->ArchiveStream() != nullptr && zip->ArchiveStream()->Size() == 0) throw EAbUnhandledType();
  zip->Load();
  ConnectEvents();
  entries.reserve(static_cast<std::size_t>(zip->ItemCount()));
  for (int32_t i = 0; i < zip->ItemCount(); ++i) {
    entries.push_back(DescribeEntry(zip->ZipItem(i), static_cast<std::size_t>(i)));
    // emplace leaves an existing key alone, so with "a.txt" at 0 and at 3, find() returns entry 0.
    byName.emplace(entries.back().name, entries.size() - 1);
  }
  for (const TAbZipFinding& warning : AbArchiveWarnings(*zip)) warnings.push_back(DescribeFinding(warning));
}

Finding DescribeFinding(const TAbZipFinding& f) {
  return {f.Member, f.Field, f.Local, f.Central, f.Problem, f.Text};
}

// Questions are counted per entry, but held_ is shared by all of them: the last non-empty answer
// is what later entries get when the callback is not asked.
void TApiPasswords::Answer(const Entry& entry, uint16_t method, std::string& answer) {
  int& asked = asked_[entry.index];
  // With retries_ at 3, an entry packed with method 8 may be asked about three times and one
  // packed with method 6 twice; the question after that is answered with held_.
  const bool neverTriesLastAnswer = method >= 1 && method <= 6;
  if (!callback_ || asked >= (neverTriesLastAnswer ? retries_ - 1 : retries_)) {
    answer = held_;
    return;
  }
  // The callback gets the number of the question, starting at 1. The count goes up before the
  // call, so a callback that throws has still used up its question.
  answer = callback_(entry, ++asked);
  // Each answer overwrites the mark, so only the latest one decides whether the user gave up. An
  // empty answer does not replace held_, which keeps the earlier password for other entries.
  givenUp_[entry.index] = answer.empty();
  if (!answer.empty()) held_ = answer;
}

// Looks the index up without adding it; an entry that was never asked about has not been given up.
bool TApiPasswords::GivenUp(std::size_t index) const {
  const auto found = givenUp_.find(index);
  return found != givenUp_.end() && found->second;
}

// The handlers capture this Impl, not the Archive. Moving an Archive passes on the pointer and
// leaves the Impl where it is, so the handlers stay valid.
void Archive::Impl::ConnectEvents() {
  zip->OnNeedPassword = [this](TObject*, std::string& answer) {
    // With no member under way there is nobody to ask about, and the answer is left as the engine
    // passed it.
    if (!current || !passwords) return;
    passwords->Answer(*current, zip->ZipItem(static_cast<int32_t>(current->index)).CompressionMethod(), answer);
  };
  zip->OnArchiveItemProgress = [this](TObject*, TAbArchiveItem*, uint8_t percent, bool& abort) {
    // The two sides have opposite senses: the callback returns true to go on, the engine wants
    // true to stop.
    abort = !ReportProgress(percent);
  };
}

// Returns true to go on, which is also the result without a callback or a current entry.
// RunMemberHeld calls it with 0 before any work, so a caller can cancel before the first byte is
// decoded.
bool Archive::Impl::ReportProgress(unsigned percent) {
  if (!progressCallback || !current) return true;
  return progressCallback({current, percent, entryNumber, entryCount});
}

// Callers may pass their own copy of an Entry, so it is checked by value: the index must be in
// range and the raw name must be the one stored there. An entry left over from a different archive
// is normally refused this way.
TAbZipItem& Archive::Impl::ItemOf(const Entry& entry) {
  if (entry.index >= entries.size() || entries[entry.index].raw_name != entry.raw_name)
    throw NotFoundError(entry.name, "no such entry in this archive");
  return zip->ZipItem(static_cast<int32_t>(entry.index));
}


Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here, where Impl is a complete type, because destroying
// what a unique_ptr holds needs the full definition.
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

// The Archive is created only after Load() has succeeded; on failure the unique_ptr frees the
// partly built Impl as the exception leaves.
Archive Archive::open(const std::string& path, const OpenOptions& options) {
  auto impl = std::make_unique<Impl>();
  const std::string full = ExpandFileName(path);
  try {
    if (!FileExists(full)) throw EAbFileNotFound();
    // The name picks the content test; a name that says nothing gets both.
    const TAbArchiveKind kind = DetectZipKind(full);
    if (kind != akZip && kind != akSpannedZip && kind != akSelfExtractingZip) throw EAbUnhandledType();
    // Keeps the path as the caller wrote it, for messages; the engine is given the expanded one.
    impl->name = path;
    impl->zip = std::make_unique<TAbZipArchive>(full, fmOpenRead | fmShareDenyNone);
    impl->Load(options);
  } catch (const std::exception& e) {
    TApiFailureContext context;
    context.Opening = true;
    // The path is looked at again after the failure, so that the translation can tell a missing
    // file, a folder and a truncated ZIP from other errors.
    context.FileMissing = !FileExists(full);
    context.IsFolder = DirExists(full);
    context.StartsLikeZip = StartsWithLocalHeader(full);
    context.Archive = path;
    ThrowTranslated(e, context);
  }
  return Archive(std::move(impl));
}

Archive Archive::open_memory(const void* data, std::size_t size, const OpenOptions& options) {
  auto impl = std::make_unique<Impl>();
  try {
    impl->name = "(memory)";
    impl->view = std::make_unique<TMemoryViewStream>(data, static_cast<int64_t>(size));
    // The archive gets a plain pointer to the stream, so the stream must outlive it. Impl declares
    // view before zip, and members are destroyed in reverse order.
    impl->zip = std::make_unique<TAbZipArchive>(impl->view.get(), "(memory)");
    impl->Load(options);
  } catch (const std::exception& e) {
    TApiFailureContext context;
    context.Opening = true;
    context.Archive = "(memory)";
    ThrowTranslated(e, context);
  }
  return Archive(std::move(impl));
}

Archive::Impl::TBusy::TBusy(Impl& impl) : impl_(impl) {
  // exchange returns the previous value, so true means another call holds the flag. This call is
  // refused rather than made to wait, which also covers a callback calling back into its own
  // archive on the same thread. As the constructor throws, its destructor never runs and the
  // holder's flag stays set.
  if (impl_.busy.exchange(true, std::memory_order_acquire))
    throw Error(ErrorCode::Other, {}, "the archive is in use by another call (one thread at a time may use an Archive)");
}

// A moved-from Archive has a null impl_. Public calls come through here first, so that they end in
// an Error and not in a null dereference.
Archive::Impl& Archive::live() const {
  if (!impl_) throw Error(ErrorCode::Other, {}, "this Archive was moved from");
  return *impl_;
}

std::size_t Archive::size() const { return live().entries.size(); }

const Entry& Archive::operator[](std::size_t index) const {
  const std::vector<Entry>& entries = live().entries;
  if (index >= entries.size())
    throw NotFoundError({}, "no entry at index " + std::to_string(index) + "; the archive has " +
                                std::to_string(entries.size()));
  return entries[index];
}

const std::vector<Entry>& Archive::entries() const { return live().entries; }

// The name must match exactly, case included. The pointer leads into the Impl's entries, so it
// stays good when the Archive is moved but not after the Impl is destroyed.
const Entry* Archive::find(std::string_view name) const {
  const Impl& impl = live();
  const auto found = impl.byName.find(std::string(name));
  return found == impl.byName.end() ? nullptr : &impl.entries[found->second];
}

const Entry& Archive::at(std::string_view name) const {
  if (const Entry* entry = find(name)) return *entry;
  throw NotFoundError(std::string(name), "no such entry in this archive");
}

std::string Archive::comment() const { return live().zip->ZipfileComment(); }

const std::vector<std::string>& Archive::duplicate_names() const { return live().zip->DuplicateEntries(); }

const std::vector<Finding>& Archive::warnings() const { return live().warnings; }

std::vector<Finding> Archive::audit() {
  Impl::TBusy busy(live());
  std::vector<Finding> findings;
  try {
    for (const TAbZipFinding& finding : AbAuditArchive(*impl_->zip)) findings.push_back(DescribeFinding(finding));
  } catch (const std::exception& e) {
    TApiFailureContext context;
    context.Archive = impl_->name;
    ThrowTranslated(e, context);
  }
  return findings;
}

// Takes effect with the next operation, since NewPasswords() reads the archive's password as each
// one begins.
void Archive::set_password(std::string password) {
  Impl::TBusy busy(live());
  impl_->zip->SetPassword(password);
}

void Archive::set_password_callback(PasswordCallback callback) {
  Impl::TBusy busy(live());
  impl_->askPassword = std::move(callback);
}

void Archive::set_progress_callback(ProgressCallback callback) {
  // Holding busy keeps the callback from being replaced while it runs: a progress callback that
  // calls this gets the "in use" error.
  Impl::TBusy busy(live());
  impl_->progressCallback = std::move(callback);
}

void Archive::extract_to(const Entry& entry, const Sink& sink) {
  // Called only for its check, before impl_ is used. Busy must not be taken here, because
  // RunMember takes it and a second claim would throw.
  live();
  impl_->RunMember(entry, [&](TAbZipItem& item) {
    TApiSinkStream stream(sink);
    ExtractMemberToStream(*impl_->zip, item, &stream);
  });
}

std::vector<std::uint8_t> Archive::extract(const Entry& entry) {
  std::vector<std::uint8_t> bytes;
  // A 10 MiB entry reserves 10 MiB at once; a 5 GiB one reserves 64 MiB and grows from there as
  // data arrives.
  bytes.reserve(static_cast<std::size_t>(std::min(entry.size, kLargestReserve)));
  extract_to(entry, [&bytes](const std::uint8_t* data, std::size_t size) { bytes.insert(bytes.end(), data, data + size); });
  return bytes;
}

std::size_t Archive::extract_into(const Entry& entry, void* buffer, std::size_t capacity) {
  // Checked before anything is decoded, so a buffer that is too small is left untouched.
  if (capacity < entry.size)
    throw Error(ErrorCode::Other, entry.name,
                "the memory given holds " + std::to_string(capacity) + " bytes, the entry " +
                    std::to_string(entry.size));
  live();
  std::size_t written = 0;
  impl_->RunMember(entry, [&](TAbZipItem& item) {
    // The stream takes a signed size; without the limit, a capacity above INT64_MAX would turn
    // negative in the conversion.
    TFixedMemoryStream stream(buffer, static_cast<int64_t>(std::min<std::uint64_t>(capacity, INT64_MAX)));
    ExtractMemberToStream(*impl_->zip, item, &stream);
    written = static_cast<std::size_t>(stream.Size());
  });
  return written;
}

void Archive::extract_to(const Entry& entry, std::ostream& stream) {
  extract_to(entry, [&stream](const std::uint8_t* data, std::size_t size) {
    stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // By default an ostream only sets a flag when a write fails. Raising an exception here stops
    // the decoding, and RunMember then turns it into an Error naming the entry.
    if (!stream) throw EWriteError("the output stream refused the data");
  });
}

// The file gets the name in path, not the member's stored one: for "out/b.txt" the base directory
// becomes the expanded "out" and the member is written as "b.txt".
void Archive::extract_to_file(const Entry& entry, const std::string& path) {
  live();
  TAbZipArchive& zip = *impl_->zip;
  impl_->RunMember(entry, [&](TAbZipItem& item) {
    const std::string full = ExpandFileName(path);
    zip.SetBaseDirectory(DirectoryPartOf(full));
    // Extract options stay on the archive between calls, so those an earlier extract_all set for
    // restoring paths have to be cleared.
    zip.SetExtractOptions({});
    ExtractMemberToFile(zip, item, NamePartOf(full));
  });
}

// The handler installed here keeps a reference to options, which must therefore outlive the run.
// Without on_overwrite no handler is set, whatever the overwrite choice is.
void SetOverwriteOptions(const ExtractAllOptions& options, TAbRunOptions& run,
                         std::function<const Entry&(int32_t index)> entryOf) {
  switch (options.overwrite) {
    case Overwrite::Never: run.Overwrite = TAbOverwrite::Never; break;
    case Overwrite::Always: run.Overwrite = TAbOverwrite::Always; break;
    case Overwrite::Ask: run.Overwrite = TAbOverwrite::Ask; break;
  }
  switch (options.refresh) {
    case Refresh::All: run.Refresh = TAbRefresh::All; break;
    case Refresh::Update: run.Refresh = TAbRefresh::Update; break;
    case Refresh::Freshen: run.Refresh = TAbRefresh::Freshen; break;
  }
  if (!options.on_overwrite) return;
  run.AskOverwrite = [&options, entryOf = std::move(entryOf)](int32_t index, TAbZipItem&, const std::string& path) {
    switch (options.on_overwrite(entryOf(index), path)) {
      case OverwriteAnswer::Yes: return TAbOverwriteAnswer::Yes;
      case OverwriteAnswer::No: return TAbOverwriteAnswer::No;
      case OverwriteAnswer::All: return TAbOverwriteAnswer::All;
      case OverwriteAnswer::None: break;
    }
    return TAbOverwriteAnswer::None;
  };
}

// One extract_all or test_all: the run's reports become the summary, and failures abzip::Errors
// for on_failure (or the first one ends the call).
class Archive::Impl::TRunAll {
public:
  TRunAll(Archive::Impl& impl, const ExtractAllOptions& options) : impl_(impl), options_(options) {}

  ExtractSummary Run(bool extract);

private:
  void Connect(TAbZipRun& run);
  void EndMember(const TAbMemberReport& report);
  void Fail(const Entry& entry, const TAbMemberReport& report);

  Archive::Impl& impl_;
  const ExtractAllOptions& options_;
  ExtractSummary summary_;
  // One flag per entry, set once the entry has been counted in entryNumber.
  std::vector<bool> started_;
};

ExtractSummary Archive::Impl::TRunAll::Run(bool extract) {
  TAbZipArchive& zip = *impl_.zip;
  std::vector<bool> chosen(impl_.entries.size());
  // The filter sees all entries before the run starts, because progress reports need the total
  // from the first member on.
  for (const Entry& entry : impl_.entries) chosen[entry.index] = !options_.filter || options_.filter(entry);
  summary_.entries = static_cast<std::size_t>(std::count(chosen.begin(), chosen.end(), true));
  impl_.entryCount = summary_.entries;
  // Starts at 0, unlike for a single member, since OnMemberStart raises it to 1 for the first
  // entry.
  impl_.entryNumber = 0;
  started_.assign(chosen.size(), false);
  TApiPasswords& passwords = impl_.NewPasswords();
  TAbRunOptions run_options;
  run_options.Extract = extract;
  run_options.RestorePaths = options_.restore_paths;
  SetOverwriteOptions(options_, run_options, [this](int32_t index) -> const Entry& {
    return impl_.entries[static_cast<std::size_t>(index)];
  });
  run_options.KeepDamagedFiles = options_.keep_damaged_files;
  // An archive in memory cannot be opened again by workers (nor can spanned sets: the run knows);
  // one read through a range source can.
  run_options.Threads = impl_.view && !zip.ReopenHook ? 1u : options_.threads;
  // An answer given for one entry becomes the password held for those after it, so with a callback
  // the order of the questions matters.
  run_options.PasswordsInOrder = passwords.CanAsk();
  // Captures the local vector by reference; run is declared later in this function and so is gone
  // before chosen is.
  run_options.Chosen = [&chosen](int32_t index, TAbZipItem&) { return chosen[static_cast<std::size_t>(index)]; };
  TAbZipRun run(zip, std::move(run_options));
  Connect(run);
  try {
    // Error derives from std::runtime_error, so its handler must come first: an error already
    // translated, or thrown by a caller's callback, would otherwise be translated again.
    run.Run();
    impl_.current = nullptr;
  } catch (const Error&) {
    impl_.current = nullptr;
    zip.SetStatus(stIdle);
    throw;
  } catch (const std::exception& e) {
    impl_.current = nullptr;
    // A cancelled extraction leaves the engine marked invalid; this archive stays usable.
    zip.SetStatus(stIdle);
    TApiFailureContext context;
    context.Archive = impl_.name;
    ThrowTranslated(e, context);
  }
  return summary_;
}

void Archive::Impl::TRunAll::Connect(TAbZipRun& run) {
  run.OnMemberStart = [this](int32_t index, TAbZipItem&) {
    const auto i = static_cast<std::size_t>(index);
    impl_.current = &impl_.entries[i];
    // A member whose start is reported twice is counted once, so entryNumber does not run past
    // entryCount.
    if (!started_[i]) ++impl_.entryNumber;
    started_[i] = true;
  };
  run.OnProgress = [this](int32_t index, unsigned percent, bool& abort) {
    if (!impl_.progressCallback) return;
    // A negative index means the report names no member; the one started last is used instead.
    const Entry* entry = index >= 0 ? &impl_.entries[static_cast<std::size_t>(index)] : impl_.current;
    abort = !impl_.progressCallback({entry, percent, impl_.entryNumber, impl_.entryCount});
  };
  run.OnNeedPassword = [this](int32_t index, TAbZipItem& item, std::string& answer) {
    impl_.passwords->Answer(impl_.entries[static_cast<std::size_t>(index)], item.CompressionMethod(), answer);
  };
  run.OnMemberEnd = [this](const TAbMemberReport& report) { EndMember(report); };
}

// Adds one finished member to the summary. The counts need not add up to entries: a folder and two
// files extracted without restore_paths give entries 3, files 2 and folders 0.
void Archive::Impl::TRunAll::EndMember(const TAbMemberReport& report) {
  const Entry& entry = impl_.entries[static_cast<std::size_t>(report.Index)];
  switch (report.Result) {
    case TAbMemberResult::Done:
      if (!entry.is_directory) ++summary_.files;
      else if (options_.restore_paths) ++summary_.folders;
      break;
    case TAbMemberResult::Kept:
      ++summary_.skipped;
      if (options_.on_kept) options_.on_kept(entry, report.Path);
      break;
    case TAbMemberResult::PassedOver: ++summary_.passed_over; break;
    // Returns instead of breaking, because Fail() itself calls on_entry_done, with the error;
    // falling through would report the entry a second time, as a success.
    case TAbMemberResult::Failed: Fail(entry, report); return;
    case TAbMemberResult::Stopped: return;  // the run raises its own reason
  }
  if (options_.on_entry_done) options_.on_entry_done(entry, nullptr);
}

// A failed entry: its error goes to on_failure, or ends the run.
void Archive::Impl::TRunAll::Fail(const Entry& entry, const TAbMemberReport& report) {
  // The inner block turns whatever the run caught into an Error, and the outer one decides in a
  // single place what becomes of it, whether it was translated or came from a callback.
  try {
    try {
      std::rethrow_exception(report.Failure);
    } catch (const Error&) {
      throw;  // a caller's own callback raised it
    } catch (const std::exception& e) {
      TApiFailureContext context = MemberFailureContext(*report.Item, entry.name);
      context.Archive = impl_.name;
      context.PasswordGivenUp = impl_.passwords->GivenUp(entry.index);
      context.PasswordKnown = impl_.passwords->Known(entry.index);
      context.FileKept = report.FileKept;
      ThrowTranslated(e, context);
    }
  } catch (const Error& error) {
    // Cancelling ends the run even when on_failure is set. The exception leaves through
    // OnMemberEnd, and Run() resets the engine's status.
    if (!options_.on_failure || error.code() == ErrorCode::Cancelled) throw;
    options_.on_failure(error);
    ++summary_.failed;
    if (options_.on_entry_done) options_.on_entry_done(entry, &error);
  }
}

ExtractSummary Archive::Impl::RunAll(const ExtractAllOptions& options, bool extract) {
  TRunAll run(*this, options);
  return run.Run(extract);
}

ExtractSummary Archive::extract_all(const std::string& folder, const ExtractAllOptions& options) {
  Impl::TBusy busy(live());
  TAbZipArchive& zip = *impl_->zip;
  try {
    const std::string base = ExpandFileName(folder);
    // The target folder is made before any member is read, so a folder that cannot be created
    // fails the whole call and is not reported to on_failure.
    if (!DirExists(base)) CreateDirectoryPath(base);
    zip.SetBaseDirectory(base);
  } catch (const std::exception& e) {
    TApiFailureContext context;
    context.Archive = impl_->name;
    ThrowTranslated(e, context);
  }
  // With empty options the stored folders are not restored. They are set on each call, so nothing
  // from an earlier extraction carries over.
  zip.SetExtractOptions(options.restore_paths ? TAbExtractOptions{eoCreateDirs, eoRestorePath} : TAbExtractOptions{});
  return impl_->RunAll(options, true);
}

// Goes through the same run as extract_all, so the filter, the callbacks and the summary work
// alike, but no base directory is set as Extract is false.
ExtractSummary Archive::test_all(const ExtractAllOptions& options) {
  Impl::TBusy busy(live());
  return impl_->RunAll(options, false);
}

}  // namespace abzip
