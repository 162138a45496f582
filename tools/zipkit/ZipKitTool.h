// ZipKitTool.h - the zipkit command: list, test and extract ZIP archives through TAbZipKit.
#pragma once

#include <abzip/config.h>

#include <cstdio>
#include <string>
#include <vector>

// What one run of the command was asked to do.
struct TZipKitCommand {
  std::string Action;  // "list", "test", "extract", "cat", "create", "add" or "delete"
  std::string Archive;
  std::string Password;
  bool HasPassword = false;
  std::string Directory = ".";
  // Masks choosing members (list, test, extract, delete), exclusions (-x; create: of files), and
  // -C: letters of either case alike.
  std::vector<std::string> Masks;
  bool IgnoreCase = false;
  bool JunkPaths = false;
  bool Overwrite = false;  // extract: replace existing files (-o); create: replace an existing archive
  // extract: keep existing files (-n, the default), ask on the terminal (-i); take only members
  // newer than the file there or without one (-u), only newer ones with a file there (-f).
  bool KeepExisting = false;
  bool AskOverwrite = false;
  bool UpdateOnly = false;
  bool FreshenOnly = false;
  bool Verbose = false;  // failures also show the component's error class, code and text
  // list, test, extract, cat: no progress bar, no summary or member lines, no notes; failures and
  // warnings still go to standard error (-q).
  bool Quiet = false;
  // Code page of names stored without the UTF-8 flag that are not UTF-8 (empty: OEM 437).
  std::string CodePage;
  // Members decoded at once by test and extract (0: one per core; 1: one after another).
  unsigned Threads = 0;
  // create: the files and folders to add, masks of stored names to leave out, the level (0 stores).
  std::vector<std::string> Paths;
  std::vector<std::string> Excludes;  // -x: also list, test and extract
  int Level = -1;  // -1: the method's default
  std::string Comment;
  // create: the method's name for -Z, encryption's name for --encryption (empty: AES-256 when a
  // password is given), and -e: ask the password on the terminal.
  std::string Method = "deflate";
  std::string Encryption;
  bool AskPassword = false;
  // add: replace a member only by a newer file (-u).
  bool OnlyNewer = false;
  // test: fail on any finding of the audit (--strict); write the report as JSON (--json).
  bool Strict = false;
  bool Json = false;
  std::string Output;  // repair: the archive to write
};

// Exit codes of the command: everything worked; some member failed or a mask matched nothing;
// the archive cannot be opened or the command line is wrong.
inline constexpr int kExitOk = 0;
inline constexpr int kExitMemberFailed = 1;
inline constexpr int kExitCannotOpen = 2;

// The cat command (ZipKitCat.cpp; also extract -c): the chosen members' bytes to standard output.
int RunZipKitCat(const TZipKitCommand& command, std::FILE* out, std::FILE* err);

// Runs the command; messages go to out (listings) and err (failures, notes, progress). The archive
// "-" is standard input, read front to back by test and extract.
int RunZipKit(const TZipKitCommand& command, std::FILE* out, std::FILE* err);

// test --strict and --json (ZipKitReport.cpp): the audit's findings and each member's verdict;
// exit code 1 for a failed member, or with --strict for any finding.
int RunZipKitReport(const TZipKitCommand& command, std::FILE* out, std::FILE* err);
// list --json (ZipKitReport.cpp): the members the masks choose, one JSON object each.
int RunZipKitListJson(const TZipKitCommand& command, std::FILE* out, std::FILE* err);

#if ABZIP_HAS_WRITER
// The create command (builds with the archive writer only).
int RunZipKitCreate(const TZipKitCommand& command, std::FILE* out, std::FILE* err);
// The add and delete commands (ZipKitCreate.cpp): add takes Paths (OnlyNewer: -u), delete Masks.
int RunZipKitAdd(const TZipKitCommand& command, std::FILE* out, std::FILE* err);
int RunZipKitDelete(const TZipKitCommand& command, std::FILE* out, std::FILE* err);
// The repair command (ZipKitRepair.cpp): the sound members of Archive written to Output.
int RunZipKitRepair(const TZipKitCommand& command, std::FILE* out, std::FILE* err);
#endif
