// abzip/abzip.h - the public entry point of the abzip library: open a ZIP archive from a file,
// from memory, from a URL or through a range source of your own (abzip/source.h), list its
// entries, find one by name and extract entries to memory, to a caller's stream, to a file, or
// all of them below a folder.
//
// Every failure is an exception of the abzip::Error family (abzip/error.h) naming the member and
// saying what happened in words; an exception of your own that a callback throws and that is no
// std::exception passes through unchanged. Passwords come from set_password() or a callback that is asked
// when an encrypted entry needs one (and again while the answer is wrong, three times an entry;
// the old methods Shrink, Reduce and Implode twice); progress reports go to a callback that can
// cancel. An Archive is used by one thread at a time: a call made while another one is under way
// (from another thread, or from a callback of the first) raises an Error (ErrorCode::Other) rather
// than corrupting it; so does any use of an Archive that was moved from.
//
// Names are UTF-8, as stored with the UTF-8 flag or the Unicode path extra, else converted from
// the code page (OpenOptions::code_page); they are kept as stored otherwise, backslashes included
// (extraction takes a backslash for a folder separator). find() and at() compare names exactly:
// case matters.
//
//   abzip::Archive archive = abzip::Archive::open("setup.zip");
//   for (const abzip::Entry& entry : archive) std::cout << entry.name << '\n';
//   std::vector<std::uint8_t> bytes = archive.extract(archive.at("readme.txt"));
//   archive.extract_all("out");
//   abzip::Archive remote = abzip::Archive::open_url("https://example.org/data.zip");
//   remote.extract_to_file(remote.at("setup.ini"), "setup.ini");  // fetches the tail and that entry
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "abzip/config.h"
#include "abzip/error.h"
#include "abzip/source.h"

namespace abzip {

// The library's version, "MAJOR.MINOR.PATCH".
const char* version() noexcept;

// The memory the decoders of this process may hold at once (LZMA and XZ dictionaries, PPMd
// models, Zstandard windows), and the most one of them may ask for. With workers, an entry waits
// until its decoder's memory is free, or runs alone when it needs more than the whole limit, so
// that no result depends on the number of threads. An entry that needs more than the limit fails
// with ErrorCode::Unsupported, "needs more memory than allowed (LZMA needs N of memory; the limit
// is M)". The default is 512 MiB together and 1536 MiB alone, or ABZIP_MEMORY_LIMIT (such as "2G")
// for both.
void set_memory_limit(std::uint64_t bytes);

// How masks match.
struct MaskOptions {
  // ASCII letters of either case alike (zipkit -C, unzip -C); otherwise case matters.
  bool ignore_case = false;
};

// Whether the entry name matches mask as zipkit's masks match, and unzip's, 7-Zip's and
// bsdtar's: '*' is any run of characters and '?' one character, both across '/' (so "docs/*"
// takes everything below docs/, as unzip takes it); every other character is itself, with case
// mattering unless options.ignore_case. A mask that matches a folder also matches everything
// below it: "docs", "docs/" and "d?cs" take docs/ and all it holds, as 7-Zip and bsdtar take a
// folder's name. Backslashes in the name and the mask are taken as '/'; ';' is a character like
// any other. An empty mask matches nothing.
bool matches_mask(std::string_view name, std::string_view mask, const MaskOptions& options = {});

enum class Encryption { None, Traditional, Aes128, Aes192, Aes256 };

// A date and time as the archive's 2-second DOS field stores it: local time of the machine that
// made the archive, without a zone.
struct DosTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// One entry of the central directory.
struct Entry {
  std::size_t index = 0;        // position in the archive's listing
  std::string name;             // UTF-8 (from the UTF-8 flag, the Unicode path extra or the code page)
  std::string raw_name;         // the name's bytes as stored
  std::uint64_t size = 0;       // uncompressed
  std::uint64_t packed_size = 0;
  std::uint32_t crc32 = 0;
  DosTime dos_time;
  // Seconds since 1970-01-01 UTC from the exact time extras (extended timestamp, NTFS, Info-ZIP
  // Unix), when the entry has one.
  std::optional<std::int64_t> modified_utc;
  // The method the data is compressed with (for WinZip AES, the method inside the encryption),
  // with its name ("Deflate", "BZip2", ...).
  std::uint16_t method = 0;
  std::string method_name;
  Encryption encryption = Encryption::None;
  std::uint8_t host_system = 0;          // high byte of "version made by": 0 DOS, 3 Unix, ...
  std::uint32_t external_attributes = 0;
  std::uint32_t unix_mode = 0;           // file type and permissions of Unix-made entries, else 0
  bool is_directory = false;
  bool is_symlink = false;

  bool encrypted() const { return encryption != Encryption::None; }
};

// Bytes as they are decoded; the sink may throw to stop.
using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;
// Asked for the password of an encrypted entry; attempt counts from 1. An empty answer gives up
// (the entry fails with PasswordError).
using PasswordCallback = std::function<std::string(const Entry& entry, int attempt)>;

struct Progress {
  const Entry* entry = nullptr;  // the entry being decoded
  unsigned percent = 0;          // of that entry
  std::size_t entry_number = 0;  // 1-based, of entry_count (1 of 1 outside extract_all)
  std::size_t entry_count = 0;
};
// Reports progress; returning false cancels (CancelledError; a partly written file is removed).
using ProgressCallback = std::function<bool(const Progress& progress)>;
// Reads up to size bytes of an archive into buffer and returns how many; 0 only at the end. It
// may throw to stop.
using ReadFunction = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;

struct OpenOptions {
  // The code page of names that are neither flagged UTF-8 nor valid UTF-8 ("CP932", "CP866", ...);
  // empty: code page 437, as DOS archivers wrote them.
  std::string code_page;
};

// Reading an archive at a URL (Archive::open_url).
struct UrlOptions {
  // As OpenOptions::code_page.
  std::string code_page;
  // Tries after the first, for each range, when the connection is refused, reset or cut short or
  // the server answers HTTP 408, 429, 500, 502, 503 or 504; a transfer cut short goes on from the
  // byte where it stopped.
  unsigned retries = 4;
  // Seconds before the first retry, twice as long before each next one, or as long as the
  // server's Retry-After asks; no wait is longer than 30 seconds.
  double retry_delay = 0.5;
  unsigned connect_timeout = 30;  // seconds
  unsigned stall_timeout = 60;    // seconds without a byte before a transfer counts as cut short
  // Sent with every request, such as "Authorization: Bearer TOKEN" (curl sends it to the URL's
  // host only, not to the host of a redirect).
  std::vector<std::string> headers;
  std::string user_agent;  // empty: "abzip"
  std::string ca_file;     // the certificates to trust (a PEM file); empty: the system's
  // Told of each request once it ended (and of each failed try), one at a time, on the thread that
  // made it (a worker's, with threads). An exception it raises stops the reading (OpenError or
  // SourceError with its what()).
  std::function<void(const SourceRequest& request)> on_request;
};

// What extraction does when something is already at an entry's name: a file, a folder, a link,
// even a link to nothing. A bool still converts (true: Always, false: Never), as the option was
// a bool before it could ask.
class Overwrite {
public:
  enum Choice {
    Never,   // keep it: the entry is skipped (on_kept, ExtractSummary::skipped)
    Always,  // replace it
    Ask,     // ask on_overwrite, entry by entry (without it: keep)
  };
  constexpr Overwrite(Choice choice = Never) : choice_(choice) {}
  constexpr Overwrite(bool replace) : choice_(replace ? Always : Never) {}
  constexpr operator Choice() const { return choice_; }

private:
  Choice choice_;
};

// Which entries extraction takes by their time against what is at their name, as unzip -u and -f
// take them. An entry is newer when its modification time (the exact one of its time extras, else
// its DOS date and time read as local time, the file's time then rounded up to 2 seconds) is later
// than the file's, to the second; a symbolic link at its name counts as older, as unzip counts it.
// The entries left out count as ExtractSummary::passed_over. What is at the name of an entry that
// is newer is replaced or kept as ExtractAllOptions::overwrite says.
enum class Refresh {
  All,      // every chosen entry
  Update,   // an entry newer than what is at its name, or with nothing there (unzip -u)
  Freshen,  // only an entry newer than what is at its name: no file and no folder is made (unzip -f)
};

// An answer to ExtractAllOptions::on_overwrite: replace or keep this one, or (All, None) this one
// and every later one of the run without asking again.
enum class OverwriteAnswer { Yes, No, All, None };

struct ExtractAllOptions {
  // Restore the stored folders below the destination (false: every file lands in it directly).
  bool restore_paths = true;
  // What becomes of something already at an entry's name (Never: it stays, the entry is skipped).
  Overwrite overwrite = Overwrite::Never;
  // Which entries are taken by their time against what is at their name (All: every chosen one).
  Refresh refresh = Refresh::All;
  // With Overwrite::Ask: whether to replace what is at path, the entry's place. Asked on the
  // calling thread, in the archive's order, once the folders on the way are made and before any
  // later entry is looked at (with threads, before the workers start on the entries after it).
  std::function<OverwriteAnswer(const Entry& entry, const std::string& path)> on_overwrite;
  // Worker threads decoding entries at once, each reading the archive through its own handle
  // (0: one per processor core). With more than one, callbacks come from the workers, one at a
  // time (never two at once), and progress percent is of the whole extraction; what becomes of
  // the entries (on_failure, on_kept) is still told in the archive's order. Archives opened from
  // memory and spanned sets extract on the calling thread. With a password callback, encrypted
  // entries are decoded on the calling thread, so that its questions come in the archive's order.
  unsigned threads = 1;
  // Chooses the entries to extract (all when empty).
  std::function<bool(const Entry& entry)> filter;
  // Told of each failing entry; extraction then goes on with the next. Without it the first
  // failure ends extract_all with its exception.
  std::function<void(const Error& error)> on_failure;
  // Told of each entry kept out because something is at its name (Overwrite::Never, or the answer
  // to on_overwrite), with the path.
  std::function<void(const Entry& entry, const std::string& path)> on_kept;
  // A file whose CRC-32 turns out wrong once written stays (the entry fails all the same, its
  // reason saying "the file was kept"), as unzip keeps it; false removes it.
  bool keep_damaged_files = false;
  // Told of each chosen entry once it is done, in the archive's order: failure is null when the
  // entry was extracted, tested or kept, else the Error that on_failure got.
  std::function<void(const Entry& entry, const Error* failure)> on_entry_done;
};

// Chooses entries by masks and exclusions as zipkit's list, test, extract and cat choose them,
// and remembers which masks matched something. For extract_all, test_all and the stream calls,
// hand it over by reference so that it sees the entries (it is asked on the calling thread):
//   abzip::MaskSelection selection({"docs/"}, {"*.tmp"});
//   options.filter = std::ref(selection);
//   archive.extract_all("out", options);
//   for (const std::string& mask : selection.unmatched()) ...
class MaskSelection {
public:
  // Every name is chosen when masks is empty; a name that any exclusion matches never is.
  explicit MaskSelection(std::vector<std::string> masks = {}, std::vector<std::string> exclusions = {},
                         MaskOptions options = {});

  // Whether the name is chosen; notes the masks that match it (excluded or not).
  bool choose(std::string_view name);
  bool operator()(const Entry& entry) { return choose(entry.name); }
  // The masks that have matched no name so far, in the order given.
  std::vector<std::string> unmatched() const;

private:
  std::vector<std::string> masks_;
  std::vector<std::string> exclusions_;
  MaskOptions options_;
  std::vector<bool> matched_;
};

struct ExtractSummary {
  std::size_t entries = 0;      // entries chosen (by the filter; tested, for the test calls)
  std::size_t files = 0;        // files and links written (tested entries that were files)
  std::size_t folders = 0;      // folder entries created
  std::size_t skipped = 0;      // existing files kept (Overwrite::Never, or the answer to on_overwrite)
  std::size_t passed_over = 0;  // entries Refresh left out: not newer, or (Freshen) nothing there
  std::size_t failed = 0;       // reported to on_failure
};

// One place where two careful readers could read an archive differently (Archive::audit), or
// what the default reading warns of (Archive::warnings, StreamOptions::on_warning).
struct Finding {
  std::string member;   // the entry's name (empty: about the archive as a whole)
  std::string field;    // what disagrees: "name", "flags", "CRC-32", "entries", "leading data", ...
  std::string local;    // the value where the finding was made: a local header, a data descriptor,
                        // an end record, the stream, the bytes (empty where there is none)
  std::string central;  // the central directory's value (empty where it gives none)
  std::string problem;  // the kind, one of the stable names Archive::audit lists
  std::string text;     // all of it in words, the member first
};

// One way the central directory, read at the end of a stream, disagrees with the entries the
// stream held.
struct Disagreement {
  std::string member;        // the entry's name (empty: about the stream as a whole)
  std::string field;         // "name", "method", "CRC-32", "sizes", "offset", "listing"; empty for the stream
  std::string in_stream;     // the value the stream gave (empty where it gave none)
  std::string in_directory;  // the value the central directory gives (empty where it gives none)
  std::string text;          // all of it in words, the member first ("b.txt: the CRC-32 is ...")
};

struct StreamOptions {
  // As OpenOptions::code_page.
  std::string code_page;
  // Tried first for encrypted entries; the callback is asked when it is missing or wrong.
  std::string password;
  PasswordCallback password_callback;
  // Asked with 0 before each entry and as entries decode on the calling thread; returning false
  // cancels (CancelledError). entry_count is 0: the stream's entries are not known ahead.
  ProgressCallback progress;
  // Told of each disagreement of the central directory with the stream. Without it each one is a
  // DataError for on_failure (naming the entry, the text as its reason), or ends the call.
  std::function<void(const Disagreement& disagreement)> on_disagreement;
  // Told, once the stream has been read, of what the reading warns of as unzip and 7-Zip do:
  // bytes in front of the first entry that are no self-extracting stub ("leading-data"), bytes
  // after the end record ("trailing-data"), another archive behind this one ("concatenated-archive",
  // whose entries a reader of the file would take). Warnings fail nothing.
  std::function<void(const Finding& warning)> on_warning;
};

// For each file entry of a stream: the sink its decoded bytes go to, or an empty Sink to pass the
// entry over (it is still decoded and checked). Called on the calling thread, in the order the
// entries arrive.
using EntryHandler = std::function<Sink(const Entry& entry)>;

// Extracts a ZIP archive read once, front to back, from input (a pipe, a download as it arrives)
// below folder, with the rules and options of Archive::extract_all; each entry is written as it
// arrives, and memory stays bounded whatever the archive's size. The entries handed to the filter
// and the callbacks come from the local headers: no external attributes (so no permissions or
// links are restored), and sizes that only follow the data read as 0.
// With options.threads other than 1, compressed entries of known size are read out whole and
// decoded by workers while the calling thread reads the next ones; callbacks all come from the
// calling thread, and what becomes of the entries is told in the order they arrive.
// An entry whose sizes follow its data must show where it ends: Stored, Deflate, Deflate64 and the
// newer methods do; the old methods (Shrink, Reduce, Implode) and WinZip AES entries do not, and
// reading stops there with a DataError. A spanned set, or an archive whose entries only the
// central directory finds, raises OpenError: such archives need a file.
// Once the stream reaches the central directory, it is compared with the entries met: each entry
// it does not list, lists under another name, method, size or CRC-32, or lists but never came, is
// a Disagreement (to StreamOptions::on_disagreement, else a failing entry).
// Raises OpenError when the stream holds no ZIP archive at all.
ExtractSummary extract_stream(std::istream& input, const std::string& folder, const ExtractAllOptions& options = {},
                              const StreamOptions& stream = {});
ExtractSummary extract_stream(const ReadFunction& read, const std::string& folder, const ExtractAllOptions& options = {},
                              const StreamOptions& stream = {});
// Decodes and checks every entry read from input as extract_stream would (the filter, threads,
// on_failure and the comparison with the central directory as there), writing nothing.
ExtractSummary test_stream(const ReadFunction& read, const ExtractAllOptions& options = {}, const StreamOptions& stream = {});
// Reads an archive from input as extract_stream does, handing each chosen file entry's bytes to
// the sink handler gives for it instead of a file (folder entries are passed over), one entry
// after another on the calling thread. The bytes of an entry are checked once all have been
// handed over: a caller keeps them only when on_failure is not told of that entry (the summary's
// files count the entries handed over whole and checked).
ExtractSummary stream_entries(const ReadFunction& read, const EntryHandler& handler,
                              const ExtractAllOptions& options = {}, const StreamOptions& stream = {});

// An entry's decoded bytes, handed out piece by piece as the caller asks for them (as libzip's
// zip_fread does). Made by Archive::open_entry; the Archive refuses other calls until the entry is
// decoded to its end or the reader is destroyed. An Archive destroyed or replaced while its
// reader decodes stops that decoding first; read() then raises an Error (ErrorCode::Other). The
// password and progress callbacks come from the decoding thread.
class EntryReader {
public:
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  // Stops the decoding when the entry was not read to its end.
  ~EntryReader();

  // Copies up to size decoded bytes into buffer and returns how many; 0 at the end of the entry,
  // once its CRC-32 (or AES authentication code) and size have been checked. Raises the entry's
  // Error where decoding fails: the bytes read so far count only when the end comes without one.
  std::size_t read(void* buffer, std::size_t size);

private:
  friend class Archive;
  struct Impl;
  explicit EntryReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class Archive {
public:
  // Opens and reads the central directory; OpenError when the file is missing or no ZIP archive.
  // Spanned sets (NAME.z01, NAME.z02, ..., NAME.zip) are opened by their last volume.
  static Archive open(const std::string& path, const OpenOptions& options = {});
  // Reads an archive held in memory without copying it: the bytes must stay unchanged and alive
  // as long as the Archive.
  static Archive open_memory(const void* data, std::size_t size, const OpenOptions& options = {});
  // Reads an archive through a range source (abzip/source.h), as a file is read: the tail first,
  // then the central directory, then each entry extracted or tested in one piece. name stands for
  // the archive in messages and Error::archive(). Spanned and split sets are refused (OpenError);
  // the source's failures end the call (OpenError while opening, SourceError afterwards). With
  // threads above 1, workers read through clones of the source (RangeSource::clone).
  static Archive open_source(std::unique_ptr<RangeSource> source, const std::string& name,
                             const OpenOptions& options = {});
  // Reads the archive at an http:// or https:// URL by range requests, as open_source: libcurl
  // does HTTP, TLS, redirects and proxies (http_proxy, https_proxy, no_proxy as curl honours
  // them). The first request asks for the last 16 KiB and learns the size and the ETag (or
  // Last-Modified); every later one carries If-Range, so that an archive replaced on the server
  // while it is read is never mixed with the old one: SourceError "the archive changed on the
  // server while it was read (...)". A server that answers a range request with the whole archive
  // is refused ("the server does not support range requests"; nothing of the body is read: read
  // such an archive front to back with extract_stream). Transient failures are retried as
  // options say; 401, 403, 404 and other refusals fail at once, with the status in the reason
  // ("the server has no such archive (HTTP 404 Not Found)"). Builds without libcurl
  // (ABZIP_HAS_HTTP 0) raise UnsupportedError.
  static Archive open_url(const std::string& url, const UrlOptions& options = {});

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  std::size_t size() const;
  // NotFoundError when index is not below size().
  const Entry& operator[](std::size_t index) const;
  const std::vector<Entry>& entries() const;
  std::vector<Entry>::const_iterator begin() const { return entries().begin(); }
  std::vector<Entry>::const_iterator end() const { return entries().end(); }
  // The entry with this UTF-8 name, or nullptr.
  const Entry* find(std::string_view name) const;
  // The entry with this UTF-8 name; NotFoundError when there is none.
  const Entry& at(std::string_view name) const;
  // The archive's comment as stored.
  std::string comment() const;
  // Names the central directory lists twice for the same data (as some jar files do): the entry
  // is listed once.
  const std::vector<std::string>& duplicate_names() const;
  // What the archive's source fetched so far (open_source, open_url); all zero for a file or
  // memory.
  SourceStats source_stats() const;
  // What the reading warns of, as unzip and 7-Zip do, found when the archive was opened: bytes in
  // front of the first entry that are no self-extracting stub ("leading-data"), bytes after the end
  // record ("trailing-data"), another archive in front or behind ("concatenated-archive": this
  // reading takes the archive whose end record ends the file, a reader from the front the first).
  // The entries are read all the same.
  const std::vector<Finding>& warnings() const;
  // Every place where two careful readers could read this archive differently, as package
  // registries and scanners now refuse them; empty when there is one canonical reading. Reads the
  // records (local headers, data descriptors, the bytes between entries) and decodes nothing:
  // test_all proves the data. Finding::problem is one of:
  //   local-mismatch        a local header field differs from the central record's (field: "name",
  //                         "version needed", "flags", "method", "time", "date", "CRC-32",
  //                         "compressed size", "uncompressed size")
  //   descriptor-mismatch   a data descriptor differs from the central record, or is missing
  //   no-local-header       no local header where the central record places it
  //   outside-archive       a local header or its data lies beyond the end of the file
  //   unlisted-member       a local header between entries that the central directory does not list
  //   gap                   bytes between entries, or before the directory, that no entry accounts for
  //   overlap               an entry's bytes run into the next entry's or the central directory
  //   misplaced-member      an entry after the central directory, which a reader from the front misses
  //   duplicate-name        a name listed twice
  //   folded-duplicate      two names that are one file on Windows (letter case, \ for /, trailing
  //                         dots and spaces)
  //   unsafe-name           a name with a ".." component, an absolute path, a drive or a NUL byte
  //   directory-mismatch    end record, ZIP64 records and central directory disagree (field:
  //                         "entries", "disk entries", "directory size", "directory end",
  //                         "directory offset", "ZIP64 locator", "... (ZIP64)")
  //   comment-length        the archive comment hides an end record signature, or one lies behind it
  //   leading-data          bytes in front of the first entry (a self-extracting stub included)
  //   trailing-data         bytes after the end record and its comment
  //   concatenated-archive  another ZIP archive in front of this one or behind it
  // A spanned set gets the checks of its central records only (names, duplicates, counts).
  std::vector<Finding> audit();

  // The password tried first for encrypted entries (kept, and replaced by the callback's answers).
  void set_password(std::string password);
  void set_password_callback(PasswordCallback callback);
  void set_progress_callback(ProgressCallback callback);

  // Decodes the entry, checking its CRC-32 (or the AES authentication code) and declared size.
  std::vector<std::uint8_t> extract(const Entry& entry);
  // Opens the entry for reading piece by piece (EntryReader::read); decoding runs on a thread of
  // its own, a block ahead of the reader.
  EntryReader open_entry(const Entry& entry);
  // Hands the decoded bytes to the sink as they come; they are checked only once all have been
  // handed over, so a caller keeps them only when no exception follows.
  void extract_to(const Entry& entry, const Sink& sink);
  void extract_to(const Entry& entry, std::ostream& stream);
  // Decodes the entry into memory the caller owns, checked as extract checks it, and returns the
  // count of bytes written (entry.size). The memory must hold entry.size bytes, or an Error
  // (ErrorCode::Other) is raised before anything is decoded. Deflate entries are decoded in
  // place, with no copy; nothing beyond the first entry.size bytes is written.
  std::size_t extract_into(const Entry& entry, void* buffer, std::size_t capacity);
  // Writes the entry to the file at path (replacing it), with its time and permissions; a
  // failure removes the partly written file.
  void extract_to_file(const Entry& entry, const std::string& path);
  // Extracts the entries below folder (created when missing) with the library's safety rules:
  // stored paths never leave the folder ("..", drives and leading separators are dropped), nothing
  // is written through a symbolic link, links are restored only when their target stays inside,
  // members overlapping others or lying outside the archive are refused.
  ExtractSummary extract_all(const std::string& folder, const ExtractAllOptions& options = {});
  // Decodes and checks the chosen entries as extraction would, and each local header against the
  // central directory, writing nothing (the filter, threads and on_failure as for extract_all).
  ExtractSummary test_all(const ExtractAllOptions& options = {});

private:
  struct Impl;
  explicit Archive(std::unique_ptr<Impl> impl);
  // The state; an Error (ErrorCode::Other) when this Archive was moved from.
  Impl& live() const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace abzip
