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

struct TMemberVerdict {
  abzip::Entry Entry;
  std::string Reason;  // empty: tested good
  bool Failed = false;
};

struct TReport {
  std::string Archive;
  std::vector<abzip::Finding> Findings;
  std::vector<TMemberVerdict> Members;
  std::string Error;  // the archive could not be opened or read
};

std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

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
    if (m.Failed) json.String("reason", m.Reason);
    else json.Null("reason");
    json.Number("size", m.Entry.size)
        .Number("packed_size", m.Entry.packed_size)
        .String("crc32", Hex8(m.Entry.crc32))
        .String("method", m.Entry.method_name)
        .Bool("encrypted", m.Entry.encrypted())
        .EndObject();
  }
  json.EndArray().EndObject();
  return json.Text() + "\n";
}

// The stable kind of a disagreement between a stream and its central directory.
abzip::Finding FindingOf(const abzip::Disagreement& d) {
  std::string problem = "local-mismatch";
  if (d.field == "listing") problem = "unlisted-member";
  else if (d.field == "offset") problem = "no-local-header";
  else if (d.field.empty()) problem = "unreadable";
  return {d.member, d.field, d.in_stream, d.in_directory, problem, d.text};
}

class TReportRun {
public:
  TReportRun(const TZipKitCommand& command, std::FILE* err)
      : command_(command), err_(err), passwords_([this] { std::fflush(err_); }), selection_(SelectionOf(command)) {}

  abzip::ExtractAllOptions Options() {
    abzip::ExtractAllOptions options;
    options.threads = command_.Threads;
    options.filter = std::ref(selection_);
    options.on_failure = [](const abzip::Error&) {};
    options.on_entry_done = [this](const abzip::Entry& entry, const abzip::Error* failure) {
      TMemberVerdict verdict{entry, failure ? failure->reason() : std::string(), failure != nullptr};
      if (failure && !command_.Json)
        std::fprintf(err_, "zipkit: %s: %s\n", EscapedName(entry.name).c_str(), EscapedName(Words(*failure)).c_str());
      report_.Members.push_back(std::move(verdict));
    };
    return options;
  }
  abzip::PasswordCallback Question() {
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
      for (const abzip::Finding& f : report_.Findings)
        std::fprintf(err_, "zipkit: finding: %s [%s]\n", EscapedName(f.text).c_str(), f.problem.c_str());
      std::fprintf(out, "%zu member(s) tested, %zu failed, %zu finding(s)\n", report_.Members.size(), failed,
                   report_.Findings.size());
    }
    if (!opened) return kExitCannotOpen;
    const bool findingsFail = command_.Strict && !report_.Findings.empty();
    const bool unmatched = ReportUnmatched(selection_, err_) > 0;
    return failed == 0 && !findingsFail && !unmatched && stopped_.empty() ? kExitOk : kExitMemberFailed;
  }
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
  try {
    archive.emplace(OpenNamedArchive(command, stderr));  // a file, or a URL
    report.Findings = archive->audit();
  } catch (const abzip::Error& e) {
    report.Error = e.reason();
    return;
  }
  if (command.HasPassword) archive->set_password(command.Password);
  archive->set_password_callback(run.Question());
  archive->set_progress_callback([](const abzip::Progress&) { return !Interrupted(); });
  try {
    archive->test_all(run.Options());
  } catch (const abzip::Error& e) {
    run.Stopped(e);
  }
}

void ReportStream(const TZipKitCommand& command, TReportRun& run) {
  TReport& report = run.Report();
  const std::unique_ptr<TStream> input = OpenStandardInput();
  const abzip::ReadFunction read = [&input](std::uint8_t* buffer, std::size_t size) {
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
    if (e.code() == abzip::ErrorCode::Open && report.Members.empty()) report.Error = e.reason();
    else run.Stopped(e);
  }
}

}  // namespace

int RunZipKitReport(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
  CatchInterrupts();
  TReportRun run(command, err);
  run.Report().Archive = command.Archive;
  if (command.Archive == "-") ReportStream(command, run);
  else ReportArchive(command, run);
  return run.Finish(out);
}
