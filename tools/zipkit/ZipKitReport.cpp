// ZipKitReport.cpp - zipkit test --strict and --json: the library's audit of the archive
// (abzip::Archive::audit; for standard input, the central directory's disagreements with the
// stream and the stream's warnings) beside what became of each member when tested. --strict fails
// the test on any finding; --json writes the whole report to standard output as one JSON object,
// findings included whether or not they fail the test.
#include "ZipKitTool.h"

#include <abzip/abzip.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZipKitArchive.h"
#include "ZipKitJson.h"
#include "ZipKitMessages.h"
#include "ZipKitPassword.h"
#include "ZipKitRemote.h"
#include "platform/Streams.h"
#include "platform/Terminal.h"

namespace {

// Tests an archive and reports each member's verdict beside the findings about its structure, and
// also lists an archive as JSON. RunZipKitReport creates a TReportRun, lets ReportArchive (file or
// URL) or ReportStream (standard input) fill its TReport through callbacks, and then calls Finish,
// which prints the report and picks the exit code. The callbacks point into the TReportRun, so it
// must outlive the test. RunZipKitListJson goes its own way and shares only the member fields,
// through MemberFields.
struct TMemberVerdict {
  abzip::Entry Entry;
  std::string Reason;  // empty: tested good
  bool Failed = false;
  std::optional<std::string> LinkTarget;
};

// Findings and Members grow while the test runs; Finish and JsonOf read them afterwards. A
// non-empty Error means that no test result is to be reported, and it decides the exit code before
// anything else.
struct TReport {
  std::string Archive;
  std::vector<abzip::Finding> Findings;
  std::vector<TMemberVerdict> Members;
  std::string Error;  // the archive could not be opened or read
};

// Leading zeros are kept, so 0x1A2B reads "00001a2b"; the ninth char holds the ending zero.
std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// "2020-01-02T10:00:00Z" from an exact time (UTC); the DOS date and time without a zone, as it is
// local time of some machine.
std::string IsoTime(const abzip::Entry& entry) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (entry.modified_utc) {
    // Days since 1970 to a civil date (proleptic Gregorian calendar).
    const std::int64_t seconds = *entry.modified_utc;
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division rounds toward zero, so times before 1970 need a day borrowed: -1 gives days 0 and
    // rest -1, which become day -1 and 86399, that is 23:59:59 on 1969-12-31.
    if (rest < 0) rest += 86400, --days;
    hour = static_cast<int>(rest / 3600), minute = static_cast<int>(rest / 60 % 60), second = static_cast<int>(rest % 60);
    // Moves the day count's origin from 1970-01-01 to 0000-03-01. With years starting in March the
    // leap day comes last and does not shift the other months.
    days += 719468;
    // An era is 400 years or 146097 days. Taking off 146096 first makes the division round down
    // for negative days, so dayOfEra stays within 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // The corrections take out leap days before dividing by 365. For 1970-01-01, days is 719468,
    // era 4 and dayOfEra 135080, so yearOfEra is (135080 - 92 + 3 - 0) / 365 = 369.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month 0 is March, and five months from there span 153 days. For 1970-01-01, dayOfYear is
    // 306, which gives monthIndex 10, day 1 and month 1.
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February belong to the March-based year before, so they add one: 369 + 4 * 400 +
    // 1 = 1970.
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  } else {
    const abzip::DosTime& t = entry.dos_time;
    year = t.year, month = t.month, day = t.day, hour = t.hour, minute = t.minute, second = t.second;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%s", year, month, day, hour, minute, second,
                entry.modified_utc ? "Z" : "");
  return text;
}

// These are the report's spellings; the create command's --encryption takes "aes128", without the
// hyphen.
const char* EncryptionName(abzip::Encryption encryption) {
  switch (encryption) {
    case abzip::Encryption::None: return "none";
    case abzip::Encryption::Traditional: return "zipcrypto";
    case abzip::Encryption::Aes128: return "aes-128";
    case abzip::Encryption::Aes192: return "aes-192";
    case abzip::Encryption::Aes256: return "aes-256";
  }
  return "none";
}

// A member's fields after its name (and, for test, its verdict), as the README lists them.
void MemberFields(TZipKitJson& json, const abzip::Entry& entry, const std::optional<std::string>& linkTarget) {
  json.String("type", entry.is_directory ? "folder" : entry.is_symlink ? "link" : "file")
      .Number("size", entry.size)
      .Number("packed_size", entry.packed_size)
      .String("crc32", Hex8(entry.crc32))
      .String("method", entry.method_name)
      .Number("method_id", entry.method)
      .Bool("encrypted", entry.encrypted())
      .String("encryption", EncryptionName(entry.encryption))
      .String("modified", IsoTime(entry))
      .String("mode", ModeText(entry));
  // Mode 0 is written as null, not as "000000". A regular file with rights 644 gives "100644".
  if (entry.unix_mode != 0) {
    char octal[16];
    std::snprintf(octal, sizeof octal, "%06o", static_cast<unsigned>(entry.unix_mode));
    json.String("unix_mode", octal);
  } else {
    json.Null("unix_mode");
  }
  if (linkTarget) json.String("link_target", *linkTarget);
  else json.Null("link_target");
}

// Names and texts go in without EscapedName, because JsonString does the escaping JSON needs. The
// "error" key appears only after a failure, while "findings" and "members" are present even when
// empty.
std::string JsonOf(const TReport& report) {
  TZipKitJson json;
  json.BeginObject().String("archive", report.Archive);
  if (!report.Error.empty()) json.String("error", report.Error);
  json.BeginArray("findings");
  for (const abzip::Finding& f : report.Findings)
    json.BeginObject({})
        .String("member", f.member)
        .String("field", f.field)
        .String("local", f.local)
        .String("central", f.central)
        .String("problem", f.problem)
        .String("text", f.text)
        .EndObject();
  json.EndArray().BeginArray("members");
  for (const TMemberVerdict& m : report.Members) {
    json.BeginObject({})
        .String("name", m.Entry.name)
        .String("name_hex", Hex(m.Entry.raw_name))
        .String("verdict", m.Failed ? "failed" : "ok");
    // The Failed flag decides, not the text of Reason, so a failure with an empty reason is still
    // reported as failed.
    if (m.Failed) json.String("reason", m.Reason);
    else json.Null("reason");
    MemberFields(json, m.Entry, m.LinkTarget);
    json.EndObject();
  }
  json.EndArray().EndObject();
  return json.Text() + "\n";
}

// The stable kind of a disagreement between a stream and its central directory.
abzip::Finding FindingOf(const abzip::Disagreement& d) {
  // Any field not picked out below counts as a mismatch between the two headers. The stream's
  // value takes the local side and the directory's the central side.
  std::string problem = "local-mismatch";
  if (d.field == "listing") problem = "unlisted-member";
  else if (d.field == "offset") problem = "no-local-header";
  else if (d.field.empty()) problem = "unreadable";
  return {d.member, d.field, d.in_stream, d.in_directory, problem, d.text};
}

// Holds the state of one test run: the report, the mask selection and the password prompt. Options
// and Question hand out callbacks that use this object, so it must stay in place until the test
// has ended; Finish comes last.
class TReportRun {
public:
  TReportRun(const TZipKitCommand& command, std::FILE* err)
      : command_(command), err_(err), passwords_([this] { std::fflush(err_); }), selection_(SelectionOf(command)) {}

  abzip::ExtractAllOptions Options() {
    abzip::ExtractAllOptions options;
    options.threads = command_.Threads;
    // Passed by reference, so that the selection Finish gives to ReportUnmatched is the one that
    // saw the members. A copy would keep its matches to itself.
    options.filter = std::ref(selection_);
    // Does nothing, as on_entry_done receives the same failures and records them.
    options.on_failure = [](const abzip::Error&) {};
    options.on_entry_done = [this](const abzip::Entry& entry, const abzip::Error* failure) {
      // A null failure means the member tested good. The link target is left unset here;
      // ReportArchive fills it in after the test.
      TMemberVerdict verdict{entry, failure ? failure->reason() : std::string(), failure != nullptr, std::nullopt};
      if (failure && !command_.Json)
        std::fprintf(err_, "zipkit: %s: %s\n", EscapedName(entry.name).c_str(), EscapedName(Words(*failure)).c_str());
      report_.Members.push_back(std::move(verdict));
    };
    return options;
  }
  abzip::PasswordCallback Question() {
    // No question is asked when a password was given, even an empty one, or when nobody can answer
    // at a terminal.
    if (command_.HasPassword || !InputIsTerminal()) return nullptr;
    return [this](const abzip::Entry& entry, int) { return passwords_.Ask(EscapedName(entry.name)); };
  }
  TReport& Report() { return report_; }

  // Writes the report and gives the exit code.
  int Finish(std::FILE* out) {
    const bool opened = report_.Error.empty();
    if (!opened && !command_.Json)
      std::fprintf(err_, "zipkit: cannot open %s: %s\n", report_.Archive.c_str(), EscapedName(report_.Error).c_str());
    size_t failed = 0;
    for (const TMemberVerdict& m : report_.Members) failed += m.Failed ? 1 : 0;
    if (command_.Json) {
      std::fputs(JsonOf(report_).c_str(), out);
    } else if (opened) {
      if (command_.Verbose && !command_.Quiet)  // a line a member, as test -v without --strict
        for (const TMemberVerdict& m : report_.Members)
          std::fprintf(out, "%s  %s%s\n", m.Failed ? "FAILED" : "OK    ", EscapedName(m.Entry.name).c_str(),
                       m.Failed ? (": " + EscapedName(m.Reason)).c_str() : "");
      for (const abzip::Finding& f : report_.Findings)
        std::fprintf(err_, "zipkit: finding: %s [%s]\n", EscapedName(f.text).c_str(), f.problem.c_str());
      if (!command_.Quiet)
        std::fprintf(out, "%zu member(s) tested, %zu failed, %zu finding(s)\n", report_.Members.size(), failed,
                     report_.Findings.size());
    }
    if (!opened) return kExitCannotOpen;
    // Findings are printed in either case, but they change the exit code only with --strict.
    const bool findingsFail = command_.Strict && !report_.Findings.empty();
    // Called before the return expression, whose short-circuit would otherwise skip the unmatched
    // masks' messages once a member had failed.
    const bool unmatched = ReportUnmatched(selection_, err_) > 0;
    return failed == 0 && !findingsFail && !unmatched && stopped_.empty() ? kExitOk : kExitMemberFailed;
  }
  // Members tested before the stop remain in the report; the reason kept here makes Finish return
  // kExitMemberFailed.
  void Stopped(const abzip::Error& e) {
    stopped_ = e.reason();
    if (!command_.Json) std::fprintf(err_, "zipkit: testing stopped: %s\n", EscapedName(stopped_).c_str());
  }

private:
  std::string Words(const abzip::Error& e) const {
    std::string words = e.reason();
    if (command_.Verbose && !e.detail().empty()) words += " [" + e.detail() + "]";
    return words;
  }

  const TZipKitCommand& command_;
  std::FILE* err_;
  TTerminalPasswords passwords_;
  abzip::MaskSelection selection_;
  TReport report_;
  std::string stopped_;
};

void ReportArchive(const TZipKitCommand& command, TReportRun& run) {
  TReport& report = run.Report();
  std::optional<abzip::Archive> archive;
  // Opening and auditing share one try: if either fails, Error is set, no member is tested and
  // Finish returns kExitCannotOpen.
  try {
    archive.emplace(OpenNamedArchive(command, stderr));  // a file, or a URL
    report.Findings = archive->audit();
  } catch (const abzip::Error& e) {
    report.Error = e.reason();
    return;
  }
  if (command.HasPassword) archive->set_password(command.Password);
  archive->set_password_callback(run.Question());
  // Returning false asks the library to stop, which is how an interrupt ends a long test.
  archive->set_progress_callback([](const abzip::Progress&) { return !Interrupted(); });
  try {
    archive->test_all(run.Options());
  } catch (const abzip::Error& e) {
    run.Stopped(e);
  }
  // Runs once test_all is over, also after a stop, and covers just the members that got a verdict.
  for (TMemberVerdict& verdict : report.Members) verdict.LinkTarget = LinkTarget(*archive, verdict.Entry);
}

void ReportStream(const TZipKitCommand& command, TReportRun& run) {
  TReport& report = run.Report();
  const std::unique_ptr<TStream> input = OpenStandardInput();
  const abzip::ReadFunction read = [&input](std::uint8_t* buffer, std::size_t size) {
    // Read takes a 32-bit count, so larger requests are cut to INT32_MAX; the library gets the
    // number of bytes read.
    return static_cast<std::size_t>(input->Read(buffer, static_cast<int32_t>(std::min<std::size_t>(size, INT32_MAX))));
  };
  abzip::StreamOptions stream;
  stream.code_page = command.CodePage;
  if (command.HasPassword) stream.password = command.Password;
  stream.progress = [](const abzip::Progress&) { return !Interrupted(); };
  stream.on_disagreement = [&report](const abzip::Disagreement& d) { report.Findings.push_back(FindingOf(d)); };
  stream.on_warning = [&report](const abzip::Finding& f) { report.Findings.push_back(f); };
  try {
    abzip::test_stream(read, run.Options(), stream);
  } catch (const abzip::Error& e) {
    // An Open error before any member was reported means the input could not be read as an
    // archive. After the first member it counts as a test that stopped, so the verdicts so far are
    // still printed.
    if (e.code() == abzip::ErrorCode::Open && report.Members.empty()) report.Error = e.reason();
    else run.Stopped(e);
  }
}

}  // namespace

// Collects the whole document before printing it, so out receives one complete JSON object on
// success and on failure.
int RunZipKitListJson(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
  TZipKitJson json;
  json.BeginObject().String("archive", command.Archive);
  std::optional<abzip::Archive> archive;
  try {
    archive.emplace(OpenNamedArchive(command, err));
  } catch (const abzip::Error& e) {
    // Closes the document with an empty member list, so a reader finds "members" here too.
    json.String("error", e.reason()).BeginArray("members").EndArray().EndObject();
    std::fprintf(out, "%s\n", json.Text().c_str());
    return kExitCannotOpen;
  }
  json.String("comment", archive->comment()).BeginArray("members");
  abzip::MaskSelection selection = SelectionOf(command);
  for (const abzip::Entry& entry : *archive) {
    if (!selection(entry)) continue;
    json.BeginObject({}).String("name", entry.name).String("name_hex", Hex(entry.raw_name));
    MemberFields(json, entry, LinkTarget(*archive, entry));
    json.EndObject();
  }
  json.EndArray().EndObject();
  std::fprintf(out, "%s\n", json.Text().c_str());
  // A mask that matched no member gives kExitMemberFailed, although the list itself was written.
  return ReportUnmatched(selection, err) == 0 ? kExitOk : kExitMemberFailed;
}

// Interrupts are caught before any reading starts, as the progress callbacks poll Interrupted().
// The archive's name is set first because Finish prints it even when opening fails.
int RunZipKitReport(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
  CatchInterrupts();
  TReportRun run(command, err);
  run.Report().Archive = command.Archive;
  if (command.Archive == "-") ReportStream(command, run);
  else ReportArchive(command, run);
  return run.Finish(out);
}
