// ZipKitReportingTest.cpp - what zipkit prints about an archive and its members, and how much:
// -q (the failures alone), test -v (a line a member), the listing's permissions and link targets,
// and list --json and test --json read back by Python's json module.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::ReadFile;
using abtest::TScratch;
using abtest::TSplitRun;
using abtest::WriteFile;

TSplitRun Split(const TScratch& dir, const std::string& command) { return abtest::CaptureApart(dir.Path(), command); }

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// A good archive of three members (a folder among them) with a comment, and one whose second member
// fails its CRC-32.
void MakeArchives(const TScratch& dir) {
  fs::create_directories(dir / "src/docs");
  WriteFile(dir / "src/docs/a.txt", "alpha\n");
  WriteFile(dir / "src/b.txt", "beta\n");
  abtest::Run(dir / "src", "zip -q -r ../good.zip docs b.txt && echo 'the comment' | zip -q -z ../good.zip");
  abtest::TMember bad = abtest::Stored("crc.txt", "payload");
  bad.Crc ^= 1;
  WriteFile(dir / "bad.zip", abtest::BuildArchive({abtest::Stored("fine.txt", "fine"), bad}));
}

// -q leaves the failures and warnings alone: no heading, total, summary, kept files or notes.
TEST(ZipKitReporting, QuietSaysOnlyWhatFailed) {
  TScratch dir;
  MakeArchives(dir);
  const std::string kit = abtest::kZipKit + " ";
  const std::string good = dir / "good.zip", bad = dir / "bad.zip", out = dir / "out";
  struct Case {
    std::string command;
    int exitCode;
    size_t outLines;      // lines on standard output
    std::string err;      // standard error holds this (empty: nothing at all)
  } cases[] = {
      {kit + "list -q " + good, 0, 3, ""},  // docs/, docs/a.txt, b.txt: no heading, total or comment
      {kit + "list -q " + good + " nothing", 1, 0, "zipkit: nothing: no member matches\n"},
      {kit + "test -q " + good, 0, 0, ""},
      {kit + "test -q " + bad, 1, 0, "zipkit: crc.txt: damaged data (CRC-32 mismatch)\n"},
      {kit + "test -q - <" + bad, 1, 0, "zipkit: crc.txt: damaged data (CRC-32 mismatch)\n"},
      {kit + "test -q --strict " + bad, 1, 0, "zipkit: crc.txt: damaged data (CRC-32 mismatch)\n"},
      {kit + "extract -q " + good + " -d " + out, 0, 0, ""},
      {kit + "extract -q " + good + " -d " + out, 0, 0, ""},  // everything is there: kept, unsaid
      {kit + "extract -q - -d " + out + " <" + good, 0, 0, ""},
      {kit + "extract -q " + bad + " -d " + out, 1, 0, "zipkit: crc.txt: damaged data (CRC-32 mismatch); the file was kept\n"},
      {kit + "cat -q " + good + " b.txt -p unneeded", 0, 1, ""},  // no note about the password
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const TSplitRun r = Split(dir, c.command);
    EXPECT_EQ(r.ExitCode, c.exitCode) << r.Err;
    EXPECT_EQ(Lines(r.Out), c.outLines) << r.Out;
    EXPECT_EQ(r.Err, c.err);
  }
  EXPECT_EQ(ReadFile(out + "/docs/a.txt"), "alpha\n");
}

// The listing shows the permissions as zipinfo shows them by default (ls's letters for members
// made on Unix, zipinfo's DOS attribute letters for the others) and each link's target as ls -l.
TEST(ZipKitReporting, ListShowsPermissionsAsZipinfoAndLinkTargets) {
  TScratch dir;
  fs::create_directories(dir / "src/folder");
  for (const auto& [name, mode] : std::vector<std::pair<std::string, std::string>>{
           {"plain.txt", "644"}, {"setid.sh", "4754"}, {"private", "600"}, {"sticky", "1707"}}) {
    WriteFile(dir / ("src/" + name), name);
    abtest::Run(dir / "src", "chmod " + mode + " " + name);
  }
  fs::create_symlink("folder/../plain.txt", dir / "src/link");
  abtest::Run(dir / "src", "zip -q -r -y ../unix.zip .");
  abtest::Run(dir.Path(), "python3 -c \"import zipfile\n"
                          "with zipfile.ZipFile('dos.zip', 'w') as z:\n"
                          "  for name, attr in [('ro.txt', 0x21), ('hid.txt', 0x06), ('dir/', 0x10), ('run.EXE', 0x20)]:\n"
                          "    i = zipfile.ZipInfo(name, (2020, 1, 2, 10, 0, 0)); i.create_system = 0; i.external_attr = attr\n"
                          "    z.writestr(i, b'x' if name[-1] != '/' else b'')\"");
  for (const char* archive : {"unix.zip", "dos.zip"}) {
    SCOPED_TRACE(archive);
    const auto ours = abtest::ZipKit("list " + (dir / archive));
    EXPECT_EQ(ours.ExitCode, 0) << ours.Output;
    const auto theirs = abtest::Capture("zipinfo " + (dir / archive));
    std::istringstream lines(theirs.Output);
    int members = 0;
    for (std::string line; std::getline(lines, line);) {
      const size_t nameAt = line.rfind(' ');
      if (line.size() < 10 || line.find(" files, ") != std::string::npos || line.rfind("Archive:", 0) == 0 ||
          line.rfind("Zip file size", 0) == 0)
        continue;
      const std::string permissions = line.substr(0, line.find(' ')), name = line.substr(nameAt + 1);
      const std::string target = name == "link" ? " -> folder/../plain.txt" : "";
      ++members;
      EXPECT_NE(ours.Output.find("\n" + permissions + " "), std::string::npos) << line << "\n" << ours.Output;
      const size_t at = ours.Output.find("  " + name + target + "\n");
      ASSERT_NE(at, std::string::npos) << name << target << "\n" << ours.Output;
      const size_t start = ours.Output.rfind('\n', at) + 1;
      EXPECT_EQ(ours.Output.substr(start, permissions.size() + 1), permissions + " ") << line;
    }
    EXPECT_GE(members, 4) << theirs.Output;
  }
}

// test -v: a line a member in the archive's order, the same from a file, on workers, from a pipe
// and with --strict; failures still on standard error.
TEST(ZipKitReporting, TestVerboseGivesALineAMember) {
  TScratch dir;
  MakeArchives(dir);
  const std::string kit = abtest::kZipKit + " test -v ", bad = dir / "bad.zip";
  const std::string lines = "OK      fine.txt\nFAILED  crc.txt: damaged data (CRC-32 mismatch)\n";
  struct Case {
    std::string command, summary;
  } cases[] = {
      {kit + bad + " -T 1", "2 member(s) tested, 1 failed\n"},
      {kit + bad + " -T 4", "2 member(s) tested, 1 failed\n"},
      {kit + "- <" + bad, "2 member(s) tested, 1 failed\n"},
      {kit + "--strict " + bad, "2 member(s) tested, 1 failed, 0 finding(s)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const TSplitRun r = Split(dir, c.command);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, lines + c.summary);
    EXPECT_NE(r.Err.find("zipkit: crc.txt: damaged data (CRC-32 mismatch) ["), std::string::npos) << r.Err;
  }
}

// Reads the JSON with Python's json module and compares each member with what Python's zipfile
// reads of the same archive: names (control characters, a CP437 name) and their bytes, sizes, CRC,
// method, times, modes, link targets, and for test the verdicts. Prints "ok" or what differs.
const char* const kJsonCheck = R"(import json, re, sys, zipfile
report, archive, kind = json.load(open(sys.argv[1])), zipfile.ZipFile(sys.argv[2]), sys.argv[3]
keys = {'name', 'name_hex', 'type', 'size', 'packed_size', 'crc32', 'method', 'method_id', 'encrypted',
        'encryption', 'modified', 'mode', 'unix_mode', 'link_target'}
if kind == 'test': keys |= {'verdict', 'reason'}
infos = archive.infolist()
assert [m['name'] for m in report['members']] == [i.filename for i in infos], report['members']
for m, i in zip(report['members'], infos):
    assert set(m) == keys, sorted(set(m) ^ keys)
    raw = i.orig_filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')
    assert bytes.fromhex(m['name_hex']) == raw, (m['name_hex'], raw)
    assert (m['size'], m['packed_size'], int(m['crc32'], 16), m['method_id']) == (i.file_size, i.compress_size, i.CRC, i.compress_type), m
    assert re.fullmatch(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ?', m['modified']), m['modified']
    mode = i.external_attr >> 16
    assert m['unix_mode'] == ('%06o' % mode if i.create_system == 3 and mode else None), m
    link = i.create_system == 3 and (mode & 0o170000) == 0o120000
    assert m['type'] == ('link' if link else 'folder' if i.is_dir() else 'file'), m
    assert m['link_target'] == (archive.read(i).decode() if link else None), m
    if kind == 'test':
        bad = i.filename == 'crc.txt'
        assert (m['verdict'], m['reason']) == (('failed', 'damaged data (CRC-32 mismatch)') if bad else ('ok', None)), m
print('ok')
)";

TEST(ZipKitReporting, JsonOfListAndTestReadsBackInPython) {
  TScratch dir;
  MakeArchives(dir);
  WriteFile(dir / "check.py", kJsonCheck);
  abtest::Run(dir.Path(), "python3 -c \"import zipfile\n"
                          "with zipfile.ZipFile('names.zip', 'w') as z:\n"
                          "  z.writestr('tab\\there.txt', 'tab'); z.writestr('ctl\\x01\\x1b[31m.txt', 'ctl')\n"
                          "  z.writestr('caf\\u00e9.txt', 'cp437'); z.writestr('\\u0444\\u0430\\u0439\\u043b', 'utf-8')\n"
                          "  z.writestr('folder/', '')\n"
                          "  link = zipfile.ZipInfo('link'); link.create_system = 3; link.external_attr = 0o120777 << 16\n"
                          "  z.writestr(link, 'folder/../tab\\there.txt')\"");
  struct Case {
    std::string command, archive, kind;
    int exitCode;
  } cases[] = {
      {"list --json " + (dir / "names.zip"), "names.zip", "list", 0},
      {"test --json " + (dir / "names.zip"), "names.zip", "test", 0},
      {"list --json " + (dir / "good.zip"), "good.zip", "list", 0},
      {"test --json " + (dir / "bad.zip"), "bad.zip", "test", 1},
      {"test --json -T 4 " + (dir / "bad.zip"), "bad.zip", "test", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const TSplitRun r = Split(dir, abtest::kZipKit + " " + c.command);
    EXPECT_EQ(r.ExitCode, c.exitCode) << r.Err;
    WriteFile(dir / "report.json", r.Out);
    const auto check = abtest::Capture("python3 " + (dir / "check.py") + " " + (dir / "report.json") + " " + (dir / c.archive) + " " + c.kind);
    EXPECT_EQ(check.Output, "ok\n") << r.Out;
  }
  // The listing keeps the archive's comment; an archive that cannot be opened still gives JSON.
  const TSplitRun comment = Split(dir, abtest::kZipKit + " list --json " + (dir / "good.zip"));
  EXPECT_NE(comment.Out.find("\"comment\":\"the comment\""), std::string::npos) << comment.Out;
  const TSplitRun missing = Split(dir, abtest::kZipKit + " list --json " + (dir / "none.zip"));
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_EQ(missing.Out, "{\"archive\":\"" + (dir / "none.zip") + "\",\"error\":\"no such file\",\"members\":[]}\n");
}

}  // namespace
