// main.cpp - the zipkit program's command line: commands, options, help and version.
#include <CLI/CLI.hpp>

#include <algorithm>

#include <abzip/abzip.h>

#include "ZipKitTool.h"
#include "platform/Text.h"

#ifndef ABZ_VERSION
// Must stay a string literal: it is joined to its neighbours by literal concatenation in the
// program description and the version text, so a `const char*` or a number would not compile.
#define ABZ_VERSION "unknown"
#endif

namespace {

// A raw string, so quotes, backslashes and line breaks reach the help text exactly as typed here,
// including the line break it opens with. The text ends at the first closing parenthesis directly
// followed by a double quote, so an example must not contain that pair.
const char* kExamples = R"(
Examples:
  zipkit list setup.zip
  zipkit test backup.zip -p secret
  zipkit test --strict --json upload.zip      one canonical reading or the findings, as JSON
  zipkit extract setup.zip -d out             restore the stored folders below out/
  zipkit extract photos.zip '*.jpg' -j -o     only the JPEG files, without folders, overwriting
  zipkit extract a.zip docs -x '*.tmp'        the folder docs/ with all below it, less the .tmp files
  zipkit extract -u backup.zip -d out         only members newer than their files in out/, or missing there
  zipkit extract -i setup.zip                 ask before replacing a file ([y]es, [n]o, [A]ll, [N]one)
  zipkit list --json setup.zip                one JSON object a member: names and their bytes, mode, link target
  zipkit extract set.zip -d out               a split set: set.z01, set.z02, ... lie beside set.zip
  zipkit extract https://host/data.zip '*.csv'   fetch only the tail, the directory and the CSV members
  curl -s URL | zipkit extract - -d out       read the archive from standard input as it arrives
  zipkit cat setup.zip README.txt | less     a member to standard output (also: extract -c)
  zipkit create backup.zip docs notes.txt -x '*.o'   docs/ with all below it, without object files
  zipkit create logs.zip logs -Z zstd --level 19 -p secret   Zstandard, encrypted with AES-256
  zipkit create - src | ssh host 'cat >src.zip'     write the archive to standard output
  zipkit add backup.zip notes.txt -u          replace notes.txt only when the file is newer
  zipkit delete backup.zip '*.tmp'            remove members (the others are copied, not recompressed)
  zipkit repair cut.zip fixed.zip             the members that decode sound, copied into a new archive

An encrypted member without -p asks for the password on a terminal (typed without echo); the
answer serves the following members too.

Exit codes: 0 everything worked; 1 some member failed or a mask matched nothing;
2 the archive cannot be opened or the command line is wrong.
Options of one command: zipkit COMMAND --help)";

}  // namespace

// Works in three stages. First the subcommands are declared, each option bound to a field of the
// one command struct. Then the line is parsed, which fills those fields. Last, the values that no
// single option supplies are derived (Action, HasPassword, AskPassword, the memory limit) and one
// Run function is called, whose result becomes the exit code. Errors found before that call return
// kExitCannotOpen.
int main(int argc, char** argv) {
  CLI::App app{"zipkit " ABZ_VERSION " - list, test, extract, create and change ZIP archives"};
  app.name("zipkit");
  // Exactly one subcommand per run. This is what lets several subcommands bind the same fields of
  // command: only the chosen one's options are ever filled in.
  app.require_subcommand(1);
  app.set_version_flag("--version", "zipkit " ABZ_VERSION);
  app.footer(kExamples);
  TZipKitCommand command;

  // The helpers below declare options that several subcommands share. CLI11 keeps references to
  // the bound fields and writes them during parse, so command has to outlive the parser's work and
  // must not be moved or copied in between.
  auto addArchive = [&command](CLI::App* sub) {
    // A name without dashes makes a positional, and positionals fill in the order they are
    // declared. ARCHIVE therefore has to be added before MASK: in "extract a.zip docs" the first
    // word goes to Archive and "docs" to Masks.
    sub->add_option("ARCHIVE", command.Archive, "archive file (.zip, a self-extracting .exe or the first of a split set; - reads standard input for test and extract; "
                    "an http:// or https:// URL is read by range requests, fetching only what is needed)")
        ->required();
    sub->add_flag("-v,--verbose", command.Verbose,
                  "with each failure, the reader's own account (error class, code, text) in brackets; test: a line a member "
                  "(OK, or FAILED and why); extract: each existing file kept; for a URL, each request made and what was fetched");
  };
  auto addCodePage = [&command](CLI::App* sub) {
    sub->add_option("-O,--codepage", command.CodePage,
                    "code page of names stored without the UTF-8 flag, such as CP932 (Shift-JIS), CP866 or "
                    "CP936 (default: UTF-8 when the name is valid UTF-8, else CP437)");
  };
  // Here -p needs a value, unlike the -p of create and add, which may stand alone.
  auto addPassword = [&command](CLI::App* sub) {
    sub->add_option("-p,--password", command.Password, "password for encrypted members (else asked on a terminal)");
  };
  // Masks as unzip's: * and ? across /, a folder's name for all below it, case-sensitive.
  auto addMasks = [&command](CLI::App* sub, const char* what) {
    // Not required, and bound to a vector: it collects each remaining positional word, and an
    // empty vector means all members.
    sub->add_option("MASK", command.Masks,
                    std::string("members to ") + what + ": * and ? match across /, a folder's name (docs or docs/) takes all below it; all when none");
    // Also a vector, so it goes on taking words until the next option. "extract a.zip docs -x
    // '*.tmp'" has one mask and one exclusion, while "extract a.zip -x '*.tmp' docs" turns docs
    // into a second exclusion and leaves no mask.
    sub->add_option("-x,--exclude", command.Excludes, "leave out the members these masks match (put -x after the masks: it takes the words that follow)");
    sub->add_flag("-C,--ignore-case", command.IgnoreCase, "masks match letters of either case alike");
  };
  CLI::App* list = app.add_subcommand("list", "list the members of an archive with sizes, method, time and CRC-32");
  addArchive(list);
  addMasks(list, "list");
  // Shares its field with test's --json; Action tells the two apart.
  list->add_flag("--json", command.Json, "write the listing as JSON to standard output, one object a member");
  CLI::App* test = app.add_subcommand("test", "decode every member and check its CRC-32, writing nothing");
  addArchive(test);
  addMasks(test, "test");
  addPassword(test);
  test->add_flag("--strict", command.Strict,
                 "fail (exit code 1) on anything two careful readers could read differently: local headers against "
                 "the central directory, hidden or duplicate members, end records, data around the archive, unsafe names");
  test->add_flag("--json", command.Json,
                 "write the report as JSON to standard output: the audit's findings and each member's verdict");
  CLI::App* extract = app.add_subcommand("extract", "extract members below a folder, never outside it");
  addArchive(extract);
  addMasks(extract, "extract");
  // Kept outside the command struct because it only changes Action, once parsing is over.
  bool toStandardOutput = false;
  extract->add_flag("-c,--stdout", toStandardOutput, "write the members to standard output instead (as zipkit cat)");
  extract->add_option("-d,--directory", command.Directory, "target folder (created when missing)");
  extract->add_flag("-j,--junk-paths", command.JunkPaths, "drop stored folders");
  // The option pointers are kept so that the conflicting flags below can name each other. CLI11
  // makes an exclusion hold in both directions, so declaring it on one side is enough; giving two
  // of -o, -n and -i together is a parse error and ends with exit code 2.
  CLI::Option* always = extract->add_flag("-o,--overwrite", command.Overwrite, "replace existing files");
  // Has a field of its own although keeping files is the default: with -u or -f older files are
  // replaced unless -n is given, so an explicit -n must differ from giving nothing.
  CLI::Option* never = extract->add_flag("-n,--never-overwrite", command.KeepExisting,
                                         "keep existing files (the default; how many were kept is said once at the end)");
  never->excludes(always);
  extract->add_flag("-i,--interactive", command.AskOverwrite,
                    "ask on the terminal before replacing a file: [y]es, [n]o, [A]ll, [N]one (off a terminal, "
                    "or with the archive on standard input, nobody is asked and files are kept)")
      ->excludes(always)
      ->excludes(never);
  CLI::Option* update = extract->add_flag(
      "-u,--update", command.UpdateOnly,
      "only members newer than the file at their name, or without one; older files are replaced (-n keeps them, -i asks)");
  // Excludes only -u. Either of the two may still be combined with one of -o, -n or -i, which
  // decide what happens to an older file.
  extract->add_flag("-f,--freshen", command.FreshenOnly,
                    "only members newer than the file at their name: no new file or folder is made; older files "
                    "are replaced (-n keeps them, -i asks)")
      ->excludes(update);
  addPassword(extract);
  CLI::App* cat = app.add_subcommand("cat", "write members to standard output, one after another, nothing else there");
  addArchive(cat);
  addMasks(cat, "write");
  addPassword(cat);
  for (CLI::App* sub : {list, test, extract, cat}) {
    addCodePage(sub);
    sub->add_flag("-q,--quiet", command.Quiet,
                  sub == list ? "the member lines alone: no heading, total or comment"
                              : "no progress bar, summary or notes: only failures and warnings, on standard error");
  }
  // Held as text because the value may carry a suffix such as M or G; it is converted after
  // parsing.
  std::string memoryLimit;
  for (CLI::App* sub : {test, extract}) {
    sub->add_option("-T,--threads", command.Threads,
                    "members decoded at once (default: one per core; 1: one after another)");
    sub->add_option("--memory-limit", memoryLimit,
                    "memory the decoders may take together, and one alone (512M, 2G, ...; default 512M "
                    "together, 1536M alone, or ABZIP_MEMORY_LIMIT)");
  }
  // Searched after parsing to set Action. A new subcommand has to be added here too, or Action
  // stays empty when it is used.
  std::vector<CLI::App*> commands{list, test, extract, cat};
#if ABZIP_HAS_WRITER
  // The options of the commands that compress files: create and add.
  std::vector<CLI::Option*> passwordOptions;
  // Called once for create and once for add, so passwordOptions ends up with one -p option for
  // each of them.
  auto addWriteOptions = [&command, &passwordOptions](CLI::App* sub) {
    sub->add_option("-x,--exclude", command.Excludes, "leave out files and folders whose stored name matches (masks as extract's)");
    sub->add_flag("-j,--junk-paths", command.JunkPaths, "store each file under its own name alone, no folders");
    sub->add_flag("-v,--verbose", command.Verbose, "list the members added");
    sub->add_option("-z,--comment", command.Comment, "the archive's comment");
    // Declares the ten flags -0 to -9. The callback runs during parse, long after this loop has
    // ended, so level is captured by value; with -9 it stores 9 in command.Level. Every arm of the
    // help text is a std::string so that the conditional has a single type.
    for (int level = 0; level <= 9; ++level)
      sub->add_flag_callback("-" + std::to_string(level), [&command, level] { command.Level = level; },
                             level == 0   ? std::string("store without compression")
                             : level == 1 ? std::string("level 1 (fastest)")
                             : level == 9 ? std::string("level 9 (smallest but Zstandard's)")
                                          : "level " + std::to_string(level));
    sub->add_option("-T,--threads", command.Threads, "files compressed at once (default: one per core)");
    sub->add_option("-Z,--compression-method", command.Method, "store, deflate (the default), bzip2, lzma, xz or zstd");
    // The valid range depends on the method, so the number is only stored here. When no level is
    // given, the field keeps -1, the method's default.
    sub->add_option("--level", command.Level,
                    "the method's level: deflate 1-12 (default 6), bzip2 1-9 (9), lzma and xz 1-9 (6), zstd 1-22 (3); 0 stores");
    // Zero or one value is accepted, so -p may stand without a password. The option itself is
    // remembered because an empty Password alone cannot tell "-p without a value" from "no -p";
    // its count can.
    passwordOptions.push_back(
        sub->add_option("-p,--password", command.Password, "encrypt the files with this password (alone: ask for it)")
            ->expected(0, 1));
    sub->add_flag("-e,--encrypt", command.AskPassword, "encrypt the files with a password asked on the terminal");
    sub->add_option("--encryption", command.Encryption,
                    "aes256 (the default with a password), aes192, aes128, or zipcrypto (weak: only for old readers)");
  };
  CLI::App* create = app.add_subcommand("create", "write a new archive from files and folders (folders with all below them)");
  create->add_option("ARCHIVE", command.Archive, "archive to write (replaced once the new one is complete; - writes standard output)")->required();
  create->add_option("PATH", command.Paths, "files and folders to add")->required();
  create->add_flag("-o,--overwrite", command.Overwrite, "replace ARCHIVE when it exists (default: refuse)");
  addWriteOptions(create);
  commands.push_back(create);
  CLI::App* add = app.add_subcommand("add", "add files and folders to an archive, replacing members of the same name");
  add->add_option("ARCHIVE", command.Archive, "archive to change (created when missing; replaced once the new one is complete)")->required();
  add->add_option("PATH", command.Paths, "files and folders to add")->required();
  // The same letter as extract's -u, but a different field: this one compares files on disk with
  // members already in the archive.
  add->add_flag("-u,--update", command.OnlyNewer, "replace a member only by a newer file");
  addWriteOptions(add);
  commands.push_back(add);
  // The variable is called remove because delete is a C++ keyword; the subcommand's own name is
  // what ends up in Action.
  CLI::App* remove = app.add_subcommand("delete", "remove the members that match from an archive");
  remove->add_option("ARCHIVE", command.Archive, "archive to change (replaced once the new one is complete)")->required();
  // Required here, unlike in addMasks, where no mask means all members. A bare "delete a.zip" is
  // thus a usage error instead of a request to empty the archive.
  remove->add_option("MASK", command.Masks, "members to remove (masks as extract's)")->required();
  remove->add_flag("-C,--ignore-case", command.IgnoreCase, "masks match letters of either case alike");
  remove->add_flag("-v,--verbose", command.Verbose, "list the members removed");
  commands.push_back(remove);
  CLI::App* repair = app.add_subcommand("repair", "copy the members of a damaged archive that decode sound into a new archive");
  repair->add_option("IN", command.Archive, "the damaged archive")->required();
  repair->add_option("OUT", command.Output, "the archive to write (replaced once complete; not IN)")->required();
  addPassword(repair);
  addCodePage(repair);
  commands.push_back(repair);
#endif

  // Has to come before parse, which would report the absent subcommand as an error. A bare
  // "zipkit" prints the help to standard output and succeeds.
  if (argc <= 1) {
    std::fputs(app.help().c_str(), stdout);
    return kExitOk;
  }
  // A first word that is no option must name a command.
  const std::string first = argv[1];
  // The filter form returns every declared subcommand. The form without arguments returns only
  // those already parsed, which at this point would be none.
  const auto known = app.get_subcommands([](CLI::App*) { return true; });
  // An empty first argument is handled as well: first[0] is then the terminating null character,
  // not a dash, so it is reported as an unknown command.
  if (first[0] != '-' && std::none_of(known.begin(), known.end(), [&first](CLI::App* sub) { return sub->get_name() == first; })) {
    std::string names;
    // The separator goes before each name but the first, giving "list, test, extract, cat" and, in
    // builds with the writer, the four changing commands after them.
    for (CLI::App* sub : known) names += (names.empty() ? "" : ", ") + sub->get_name();
    std::fprintf(stderr, "zipkit: %s: no such command; the commands are %s (zipkit --help)\n", first.c_str(), names.c_str());
    return kExitCannotOpen;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version, with exit code 0. Those go to app.exit, which
    // prints the requested text; real errors get the single line below and this program's own exit
    // code instead of CLI11's.
    if (e.get_exit_code() == 0) return app.exit(e);
    // Points to the help that fits: after "zipkit extract --bogus" it names "zipkit extract
    // --help", and after a leading option plain "zipkit --help". The temporary string lives until
    // the call returns, so its c_str() stays valid.
    std::fprintf(stderr, "zipkit: %s (zipkit %s--help shows the options)\n", e.what(),
                 first[0] == '-' ? "" : (first + " ").c_str());
    return kExitCannotOpen;
  }
  for (CLI::App* sub : commands)
    if (sub->parsed()) command.Action = sub->get_name();
  // Must follow the loop above, which has just set Action to "extract".
  if (toStandardOutput) command.Action = "cat";
  // An empty password counts as none given.
  command.HasPassword = !command.Password.empty();
#if ABZIP_HAS_WRITER
  // For "create b.zip docs -p" the count is 1 and Password is empty, so the password is asked for,
  // just as with -e.
  for (CLI::Option* password : passwordOptions)
    if (password->count() > 0 && command.Password.empty()) command.AskPassword = true;
#endif
  // Without the option the library's own limit is left untouched. Text that does not parse and a
  // size of zero are both refused with exit code 2. The limit is set before the command runs, so
  // that its decoders work under it.
  if (!memoryLimit.empty()) {
    uint64_t bytes = 0;
    if (!ParseByteCount(memoryLimit, bytes) || bytes == 0) {
      std::fprintf(stderr, "zipkit: --memory-limit %s: not a size (such as 512M or 2G)\n", memoryLimit.c_str());
      return kExitCannotOpen;
    }
    abzip::set_memory_limit(bytes);
  }
#if ABZIP_HAS_WRITER
  // Changing an archive.
  if (add->parsed()) return RunZipKitAdd(command, stdout, stderr);
  // The three commands that work on an existing archive have entry points of their own and are
  // chosen by the parsed subcommand, not by Action.
  if (remove->parsed()) return RunZipKitDelete(command, stdout, stderr);
  if (repair->parsed()) return RunZipKitRepair(command, stdout, stderr);
#endif
  // Takes the rest: list, test, extract, cat and, where it is built in, create, told apart by
  // Action.
  return RunZipKit(command, stdout, stderr);
}
