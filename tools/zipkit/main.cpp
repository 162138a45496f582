// main.cpp - the zipkit program's command line: commands, options, help and version.
#include <CLI/CLI.hpp>

#include "ZipKitTool.h"

#ifndef ABZ_VERSION
#define ABZ_VERSION "unknown"
#endif

namespace {

const char* kExamples = R"(
Examples:
  zipkit list setup.zip
  zipkit test backup.zip -p secret
  zipkit extract setup.zip -d out             restore the stored folders below out/
  zipkit extract photos.zip '*.jpg' -j -o     only the JPEG files, without folders, overwriting
  zipkit extract set.zip -d out               a split set: set.z01, set.z02, ... lie beside set.zip
  curl -s URL | zipkit extract - -d out       read the archive from standard input as it arrives

An encrypted member without -p asks for the password on a terminal (typed without echo); the
answer serves the following members too.

Exit codes: 0 everything worked; 1 some member failed or a mask matched nothing;
2 the archive cannot be opened or the command line is wrong.
Options of one command: zipkit COMMAND --help)";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zipkit " ABZ_VERSION " - list, test and extract ZIP archives"};
  app.name("zipkit");
  app.require_subcommand(1);
  app.set_version_flag("--version", "zipkit " ABZ_VERSION);
  app.footer(kExamples);
  TZipKitCommand command;

  auto addArchive = [&command](CLI::App* sub) {
    sub->add_option("ARCHIVE", command.Archive, "archive file (.zip, a self-extracting .exe or the first of a split set; - reads standard input for test and extract)")
        ->required();
    sub->add_flag("-v,--verbose", command.Verbose, "with each failure, the component's error class, code and text");
  };
  auto addCodePage = [&command](CLI::App* sub) {
    sub->add_option("-O,--codepage", command.CodePage,
                    "code page of names stored without the UTF-8 flag, such as CP932 (Shift-JIS), CP866 or "
                    "CP936 (default: UTF-8 when the name is valid UTF-8, else CP437)");
  };
  auto addPassword = [&command](CLI::App* sub) {
    sub->add_option("-p,--password", command.Password, "password for encrypted members (else asked on a terminal)");
  };
  CLI::App* list = app.add_subcommand("list", "list the members of an archive with sizes, method, time and CRC-32");
  addArchive(list);
  CLI::App* test = app.add_subcommand("test", "decode every member and check its CRC-32, writing nothing");
  addArchive(test);
  addPassword(test);
  CLI::App* extract = app.add_subcommand("extract", "extract members below a folder, never outside it");
  addArchive(extract);
  extract->add_option("MASK", command.Masks, "members to extract (wildcards * and ?); all when none");
  extract->add_option("-d,--directory", command.Directory, "target folder (created when missing)");
  extract->add_flag("-j,--junk-paths", command.JunkPaths, "drop stored folders");
  extract->add_flag("-o,--overwrite", command.Overwrite, "overwrite existing files (default: keep them)");
  addPassword(extract);
  for (CLI::App* sub : {list, test, extract}) addCodePage(sub);
  for (CLI::App* sub : {test, extract})
    sub->add_option("-T,--threads", command.Threads,
                    "members decoded at once (default: one per core; 1: one after another)");

  if (argc <= 1) {
    std::fputs(app.help().c_str(), stdout);
    return kExitOk;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? kExitOk : kExitCannotOpen;
  }
  for (CLI::App* sub : {list, test, extract})
    if (sub->parsed()) command.Action = sub->get_name();
  command.HasPassword = !command.Password.empty();
  return RunZipKit(command, stdout, stderr);
}
