// AbExcept.cpp - the message table, the constructors of the archive exceptions and their
// classification for the item-failure event.
#include "archive/AbExcept.h"

#include "platform/Text.h"

// Turns numeric codes into exception texts, and caught exceptions back into a class and a code for
// reporting. The constructors below look their text up in this table through MessageForCode and
// hand text and code to their base class, which keeps both. ClassifyException later reads that
// code back from the caught object. The table holds constant data, so lookups share no changing
// state. MessageTableRows must equal the number of rows: with one row too many the array does not
// compile, and with one too few it ends in a zero-filled row whose Text is null.
const TAbMessageRow MessageTable[MessageTableRows] = {
    // Archive, ZIP, extraction and prompt texts.
    {1, "Cannot extract file - newer version required"},
    {2, "Cannot extract file - unsupported compression method"},
    {3, "Cannot extract file - no extraction support provided"},
    {4, "Cannot extract file - invalid password"},
    {5, "Cannot insert file - no insertion support provided"},
    {6, "Invalid Reduce Factor"},
    {7, "Cannot insert file - duplicates stored name"},
    {8, "Cannot insert file - unsupported compression method"},
    {9, AbAbortProgressText},
    {10, "Archive is busy - cannot process new requests"},
    {11, "Insert floppy"},
    {12, "Insert the last disk in the spanned disk set"},
    {13, "Spanned archives must be opened as file streams"},
    {14, "Insert disk number %d of the spanned disk set"},
    {15, "Cannot update an existing spanned disk set"},
    {16, "Cannot make a self-extracting spanned disk set"},
    {17, "Insert a blank floppy disk"},
    {18, "Stream write error"},
    {19, "Directory does not exist"},
    {20, "Cannot inflate block"},
    {21, "Invalid Stream"},
    {22, "Error truncating Zip File"},
    {23, "Failed CRC Check"},
    {24, "Stub must be an executable"},
    {25, "File not found"},
    {26, "Invalid Local File Header entry"},
    {27, "Archive does not exist - FileName is blank"},
    {28, "Invalid file - not a PKZip file"},
    {29, "Error reading archive"},
    {30, "Invalid archive item index"},
    {31, "Invalid archive size threshold"},
    {32, "Specify spanned image file # "},
    {33, "Specify the last file name in the spanned image set"},
    {34, "Image file name"},
    {35, "Unhandled Archive Type"},
    {36, "Spanning not supported by this Archive type"},
    {37, "Insert span number %d of the spanned file set"},
    {38, "Error creating Log File"},
    {40, "BBS: request to read too many bytes [%d]"},
    {41, "BBS: New position is outside the buffer"},
    {42, "BBS: Invalid Origin value"},
    {43, "BBS: request to write too many bytes [%d]"},
    // Cabinet archives.
    {50, "Cannot load cabinet.dll"},
    {51, "FCI cannot open file"},
    {52, "FCI cannot read file"},
    {53, "FCI cannot write file"},
    {54, "FCI close file error"},
    {55, "FCI file seek error"},
    {56, "FCI file delete error"},
    {57, "FCI cannot add file"},
    {58, "FCI cannot create context"},
    {59, "FCI cannot flush cabinet"},
    {60, "FCI cannot flush folder"},
    {61, "FDI cannot enumerate files"},
    {62, "FDI cannot create context"},
    {63, "Invalid cab file template"},
    {64, "Invalid file - not a cabinet file"},
    // Sliding-window stream.
    {80, "TabSlidingWindowStream.Write: Not at end of stream"},
    {81, "TabSlidingWindowStream.bsWriteChunk: seek failed"},
    {82, "TabSlidingWindowStream.bsWriteChunk: write failed"},
    {83, "TabSlidingWindowStream.Seek: invalid origin"},
    {84, "TabSlidingWindowStream.Seek: invalid new position"},
    // Viewer and dialog captions.
    {100, "Version %s"},
    {101, "Stored"},
    {102, "Shrunk"},
    {103, "Reduced"},
    {104, "Reduced"},
    {105, "Reduced"},
    {106, "Reduced"},
    {107, "Imploded"},
    {108, "Tokenized"},
    {109, "Deflated"},
    {110, "Enhanced Deflation"},
    {111, "DCL Imploded"},
    {112, "Best Method"},
    {113, "Compressed Size: %d"},
    {114, "Uncompressed Size: %d"},
    {115, "Compression Method: %s"},
    {116, "Compression Ratio: %2.0f%%"},
    {117, "CRC: %x"},
    {118, "r"},
    {119, "h"},
    {120, "s"},
    {121, "a"},
    {122, "External File Attributes: %s"},
    {123, "File Type: %s"},
    {124, "Text"},
    {125, "Binary"},
    {126, "Encryption: %s"},
    {127, "Encrypted"},
    {128, "Not Encrypted"},
    {129, "Unknown"},
    {130, "Time Stamp: %s"},
    {131, "Made by Version: %f"},
    {132, "Version Needed to Extract: %f"},
    {133, "Comment: %s"},
    {134, "*.zip"},
    {135, "PKZip Archives (*.zip)|*.zip|Self Extracting Archives (*.exe)|*.exe|All Files (*.*)|*.*"},
    {136, "Select File Name"},
    {137, "OK"},
    {138, "Cancel"},
    {139, "Select Directory"},
    {140, "Enter Password"},
    {141, "&Password"},
    {142, "&Verify"},
    {150, "*.cab"},
    {151, "Cabinet Archives (*.cab)|*.CAB|All Files (*.*)|*.*"},
    {152, "*.txt"},
    {153, "Text Files (*.txt)|*.TXT|All Files (*.*)|*.*"},
    {154, "*.exe"},
    {155, "Self-Extracting Zip Files (*.exe)|*.EXE|All Files (*.*)|*.*"},
    // Swap-file stream.
    {200, "VMS: request to read too many bytes [%d]"},
    {201, "VMS: invalid origin %d, should be 0, 1, 2"},
    {202, "VMS: Cannot open swap file %s"},
    {203, "VMS: Failed to seek in swap file %s"},
    {204, "VMS: Failed to read %d bytes from swap file %s"},
    {205, "VMS: Failed to write %d bytes to swap file %s"},
    {206, "VMS: request to write too many bytes [%d]"},
    // Column labels and cabinet method names.
    {250, "Name"},
    {251, "Packed"},
    {252, "Method"},
    {253, "Ratio (%)"},
    {254, "CRC32"},
    {255, "Attributes"},
    {256, "Format"},
    {257, "Encrypted"},
    {258, "Time Stamp"},
    {259, "Size"},
    {260, "Version Made"},
    {261, "Version Needed"},
    {262, "Path"},
    {263, "Partial"},
    {264, "Executable"},
    {290, "None"},
    {291, "MSZip"},
    // Log verbs.
    {310, " added "},
    {311, " deleted "},
    {312, " extracted "},
    {313, " freshened "},
    {314, " moved "},
    {315, " replaced "},
    {316, " logging "},
    // GZIP archives.
    {400, "Invalid Gzip"},
    {401, "Bad CRC"},
    {402, "Bad File Size"},
    // The log word for an unhandled item.
    {513, "Unhandled Entity"},
};

// Searches by comparing codes, not by indexing, because the numbering has gaps: code 39 has no
// row, so code 40 sits at index 38. The scan does not rely on the ascending order. The first match
// wins, so a second row with the same code would never be found.
std::string MessageForCode(int32_t code) {
  for (const TAbMessageRow& row : MessageTable) {
    if (row.Code == code) return row.Text;
  }
  // Reached for a code without a row, such as 39 or the refusal codes 601 to 605, whose classes
  // bring their own message.
  return {};
}

namespace {

// Fills the placeholders of a row. The arguments must agree with the row's placeholders in number,
// order and kind, and the compiler does not check this, so a change to a row's text has to be
// matched in the constructor that uses it. Callers widen each int32_t to int64_t before it becomes
// a FormatArg.
std::string FormattedRow(int32_t code, std::initializer_list<FormatArg> args) {
  return Format(MessageForCode(code), args);
}

}  // namespace

// Defines the constructor that the header's declaring macro announces. Code is used twice, for the
// text and for the stored number, so the two cannot drift apart. Parent must be the direct base
// named in the header, or the initializer does not compile. The text is taken as it stands, so
// this suits only rows without placeholders; rows 40, 43 and 201 to 205 need the written-out
// constructors further down.
#define AB_DEFINE_CODED_EXCEPTION(Name, Parent, Code) \
  Name::Name() : Parent(MessageForCode(Code), Code) {}

// As an example, this gives EAbBadStream the text "Invalid Stream" and the code 21. AbWithDetail
// builds on these argumentless constructors: EAbFileNotFound with the detail "a.zip" reads "File
// not found: a.zip" and keeps code 25.
AB_DEFINE_CODED_EXCEPTION(EAbBadStream, EAbException, 21)
AB_DEFINE_CODED_EXCEPTION(EAbDuplicateName, EAbException, 7)
AB_DEFINE_CODED_EXCEPTION(EAbFileNotFound, EAbException, 25)
AB_DEFINE_CODED_EXCEPTION(EAbNoArchive, EAbException, 27)
AB_DEFINE_CODED_EXCEPTION(EAbUserAbort, EAbException, 9)
AB_DEFINE_CODED_EXCEPTION(EAbNoSuchDirectory, EAbException, 19)
AB_DEFINE_CODED_EXCEPTION(EAbUnhandledType, EAbException, 35)
AB_DEFINE_CODED_EXCEPTION(EAbSpanningNotSupported, EAbException, 36)

AB_DEFINE_CODED_EXCEPTION(EAbZipBadSpanStream, EAbZipException, 13)
AB_DEFINE_CODED_EXCEPTION(EAbZipBadCRC, EAbZipException, 23)
AB_DEFINE_CODED_EXCEPTION(EAbZipInvalid, EAbZipException, 28)
AB_DEFINE_CODED_EXCEPTION(EAbZipInvalidFactor, EAbZipException, 6)
AB_DEFINE_CODED_EXCEPTION(EAbZipInvalidLFH, EAbZipException, 26)
AB_DEFINE_CODED_EXCEPTION(EAbZipInvalidMethod, EAbZipException, 2)
AB_DEFINE_CODED_EXCEPTION(EAbZipInvalidPassword, EAbZipException, 4)
AB_DEFINE_CODED_EXCEPTION(EAbZipNoExtraction, EAbZipException, 3)
AB_DEFINE_CODED_EXCEPTION(EAbZipNoInsertion, EAbZipException, 5)
AB_DEFINE_CODED_EXCEPTION(EAbZipSpanOverwrite, EAbZipException, 15)
AB_DEFINE_CODED_EXCEPTION(EAbZipVersion, EAbZipException, 1)
AB_DEFINE_CODED_EXCEPTION(EAbReadError, EAbZipException, 29)
AB_DEFINE_CODED_EXCEPTION(EAbBBSSeekOutsideBuffer, EAbZipException, 41)
AB_DEFINE_CODED_EXCEPTION(EAbBBSInvalidOrigin, EAbZipException, 42)

AB_DEFINE_CODED_EXCEPTION(EAbNoCabinetDll, EAbCabException, 50)
AB_DEFINE_CODED_EXCEPTION(EAbFCIFileOpenError, EAbCabException, 51)
AB_DEFINE_CODED_EXCEPTION(EAbFCIFileReadError, EAbCabException, 52)
AB_DEFINE_CODED_EXCEPTION(EAbFCIFileWriteError, EAbCabException, 53)
AB_DEFINE_CODED_EXCEPTION(EAbFCIFileCloseError, EAbCabException, 54)
AB_DEFINE_CODED_EXCEPTION(EAbFCIFileSeekError, EAbCabException, 55)
AB_DEFINE_CODED_EXCEPTION(EAbFCIFileDeleteError, EAbCabException, 56)
AB_DEFINE_CODED_EXCEPTION(EAbFCIAddFileError, EAbCabException, 57)
AB_DEFINE_CODED_EXCEPTION(EAbFCICreateError, EAbCabException, 58)
AB_DEFINE_CODED_EXCEPTION(EAbFDICopyError, EAbCabException, 61)
AB_DEFINE_CODED_EXCEPTION(EAbFDICreateError, EAbCabException, 62)
AB_DEFINE_CODED_EXCEPTION(EAbInvalidCabFile, EAbCabException, 64)

AB_DEFINE_CODED_EXCEPTION(EAbGzipInvalid, EAbGzipException, 400)
AB_DEFINE_CODED_EXCEPTION(EAbGzipBadCRC, EAbGzipException, 401)
AB_DEFINE_CODED_EXCEPTION(EAbGzipBadFileSize, EAbGzipException, 402)

#undef AB_DEFINE_CODED_EXCEPTION

EAbBBSReadTooManyBytes::EAbBBSReadTooManyBytes(int32_t count)
    : EAbZipException(FormattedRow(40, {int64_t{count}}), 40) {}

// The row number appears twice, for the text and for the error code, and both must change
// together. A count of 70000 gives "BBS: request to write too many bytes [70000]" with code 43.
EAbBBSWriteTooManyBytes::EAbBBSWriteTooManyBytes(int32_t count)
    : EAbZipException(FormattedRow(43, {int64_t{count}}), 43) {}

// Only the rejected value is filled in; the accepted values 0, 1 and 2 are fixed text in row 201.
EAbVMSInvalidOrigin::EAbVMSInvalidOrigin(int32_t value)
    : EAbZipException(FormattedRow(201, {int64_t{value}}), 201) {}

// The name is formatted into the message at once, so the exception does not depend on swapName
// afterwards.
EAbVMSErrorOpenSwap::EAbVMSErrorOpenSwap(const std::string& swapName)
    : EAbZipException(FormattedRow(202, {swapName}), 202) {}

// Differs from the open failure in row and code alone, so handlers can tell the two apart by type
// or by code 203.
EAbVMSSeekFail::EAbVMSSeekFail(const std::string& swapName)
    : EAbZipException(FormattedRow(203, {swapName}), 203) {}

// Row 204 has %d before %s, hence the count comes first. With 4096 and "swap.tmp" the message is
// "VMS: Failed to read 4096 bytes from swap file swap.tmp".
EAbVMSReadFail::EAbVMSReadFail(int32_t count, const std::string& swapName)
    : EAbZipException(FormattedRow(204, {int64_t{count}, swapName}), 204) {}

// Takes its arguments in the same order as the read failure, since row 205 also names the count
// before the file.
EAbVMSWriteFail::EAbVMSWriteFail(int32_t count, const std::string& swapName)
    : EAbZipException(FormattedRow(205, {int64_t{count}, swapName}), 205) {}

// Tries the types in turn and returns at the first match. The casts are on pointers, so a mismatch
// yields null; a cast to a reference would throw, which would end the program in a noexcept
// function. No path returns ecCabError: cabinet exceptions derive from EAbException and leave
// through the first test with their codes from 50 to 64.
TAbClassifiedError ClassifyException(const std::exception& e) noexcept {
  // Matches descendants at any depth: EAbZipBadCRC gives ecRivudiro with 23, EAbZipMemoryLimit
  // gives 605. An EAbException built from a message alone reports 0, so a code of 0 here does not
  // mean success.
  if (const auto* ab = dynamic_cast<const EAbException*>(&e)) return {ecRivudiro, ab->ErrorCode()};
  // This code comes from a different number range than the table's. CreateDirectoryPath, for one,
  // stores the operating system's error number in it, so a code can be read only together with its
  // error class.
  if (const auto* io = dynamic_cast<const EInOutError*>(&e)) return {ecInOutError, io->ErrorCode()};
  // EReadError and EWriteError are filer errors, so this covers short stream transfers too.
  if (dynamic_cast<const EFilerError*>(&e)) return {ecFilerError, 0};
  // The class alone carries the information from here on, and the code stays 0.
  // EAbFCIFileOpenError does not get this far, being an EAbException.
  if (dynamic_cast<const EFOpenError*>(&e)) return {ecFileOpenError, 0};
  if (dynamic_cast<const EFCreateError*>(&e)) return {ecFileCreateError, 0};
  // Takes whatever is left, for example std::bad_alloc. EAbAbortProgress ends here too, while
  // EAbUserAbort is reported as ecRivudiro with code 9, so the two kinds of abort look different
  // to the receiver of the event.
  return {ecOther, 0};
}
