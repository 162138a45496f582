// AbZipAudit.h - the audit of a loaded archive: every place where two careful readers could read
// it differently, each named as one finding. A reader that follows the central directory (unzip,
// 7-Zip, this library on a file) and one that follows the local headers from the front (a pipe, a
// scanner, Python's streaming readers) see the same members only when every local header agrees
// with its central record, no member hides between the listed ones, the end records agree with
// the directory they describe, nothing lies in front of the first member or behind the end record,
// and no two names land on one file. Names that leave the destination (`..`, absolute, drives) are
// findings too: a careful extractor strips them, a careless one follows them.
//
// The audit reads records only (local headers, data descriptors, the bytes between members); it
// decodes nothing: the test run proves the data.
#pragma once

#include <string>
#include <vector>

class TAbZipArchive;

// One finding. Problem is one of the stable kinds below; Local is the value read where the finding
// was made (a local header, a data descriptor, an end record, the bytes themselves), Central the
// central directory's value, either empty where it has none.
//
//   local-mismatch        a local header field (Field) differs from the central record's
//   descriptor-mismatch   a data descriptor's field differs from the central record's, or is missing
//   no-local-header       no local header where the central record places it
//   outside-archive       a local header or its data lies beyond the end of the file
//   unlisted-member       a local header between members that the central directory does not list
//   gap                   bytes between members (or before the directory) that no member accounts for
//   overlap               a member's data runs into the next member or the central directory
//   misplaced-member      a member placed after the central directory, unseen by a front-to-back reader
//   duplicate-name        a name listed twice
//   folded-duplicate      two names that one file takes on Windows (case, `\` for `/`, trailing dots)
//   unsafe-name           a name with a `..` component, an absolute path, a drive or a NUL byte
//   directory-mismatch    end record, ZIP64 records and central directory disagree (Field says where)
//   comment-length        the archive comment's length hides an end record signature behind it
//   leading-data          bytes in front of the first member (Text says when a stub, MZ or ELF)
//   trailing-data         bytes after the end record and its comment
//   concatenated-archive  another ZIP archive in front of this one or behind it
struct TAbZipFinding {
  std::string Member;  // the member's name as read; empty for the archive as a whole
  std::string Field;
  std::string Local;
  std::string Central;
  std::string Problem;
  std::string Text;  // the finding in words, the member first
};

// What the default reading warns of, as unzip and 7-Zip do: bytes in front of the first member
// that are no self-extracting stub, bytes after the end record, another archive in front or
// behind. Cheap: a few reads at the archive's ends. None for a spanned set.
std::vector<TAbZipFinding> AbArchiveWarnings(TAbZipArchive& archive);

// Every finding, in the order: the archive's ends, the directory records, the members in catalogue
// order, then the layout of the members in the file. A spanned set gets the checks of its central
// records only (names, duplicates, counts).
std::vector<TAbZipFinding> AbAuditArchive(TAbZipArchive& archive);
