// main.cpp - the zipkit program's command line.
#include <CLI/CLI.hpp>

#include "ZipKitTool.h"

int main(int argc, char** argv) {
  CLI::App app{"zipkit - list, test and extract ZIP archives"};
  app.require_subcommand(1);
  TZipKitCommand command;

  auto addPassword = [&command](CLI::App* sub) {
    sub->add_option("-p,--password", command.Password, "password for encrypted members");
  };
  auto addCodePage = [&command](CLI::App* sub) {
    sub->add_option("-O,--codepage", command.CodePage,
                    "code page of names stored without the UTF-8 flag, such as CP932 (Shift-JIS), CP866 or "
                    "CP936 (default: UTF-8 when the name is valid UTF-8, else CP437)");
  };
  CLI::App* list = app.add_subcommand("list", "list the members of an archive");
  list->add_option("ARCHIVE", command.Archive, "archive file")->required();
  CLI::App* test = app.add_subcommand("test", "decode every member and check its CRC");
  test->add_option("ARCHIVE", command.Archive, "archive file")->required();
  addPassword(test);
  CLI::App* extract = app.add_subcommand("extract", "extract members below a folder");
  extract->add_option("ARCHIVE", command.Archive, "archive file")->required();
  extract->add_option("MASK", command.Masks, "members to extract (wildcards * and ?); all when none");
  extract->add_option("-d,--directory", command.Directory, "target folder (created when missing)");
  extract->add_flag("-j,--junk-paths", command.JunkPaths, "drop stored folders");
  extract->add_flag("-o,--overwrite", command.Overwrite, "overwrite existing files");
  addPassword(extract);
  for (CLI::App* sub : {list, test, extract}) addCodePage(sub);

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
