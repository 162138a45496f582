// AbZipAudit.h - what the default reading warns of, as unzip and 7-Zip do: bytes in front of the
// first member that are no self-extracting stub, bytes after the end record, another archive in
// front of this one or behind it. A reader that follows the central directory (unzip, 7-Zip, this
// library on a file) and one that follows the local headers from the front (a pipe) read such an
// archive differently; the reading goes on, and says so.
#pragma once

#include <string>
#include <vector>

class TAbZipArchive;

// One finding. Problem is one of the stable kinds below; Local is the value read where the finding
// was made (the bytes themselves), Central the central directory's value, either empty where it
// has none.
//
//   leading-data          bytes in front of the first member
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

// The warnings of a loaded archive: a few reads at its ends. None for a spanned set.
std::vector<TAbZipFinding> AbArchiveWarnings(TAbZipArchive& archive);
