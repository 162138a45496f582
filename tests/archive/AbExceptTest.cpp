// AbExceptTest.cpp - the message table, the exception classes' codes and texts, and the
// classification that the item-failure event reports.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>

#include "archive/AbExcept.h"
#include "platform/Text.h"

// Stands for the decoders' exceptions, which derive straight from the platform exception.
class DecoderError : public Exception {
public:
  using Exception::Exception;
};

TEST(MessageTable, HoldsAllRowsWithUniqueAscendingCodesAndText) {
  std::set<int32_t> codes;
  // Starting at 0 and asking for strictly greater codes makes them positive, ascending and unique
  // in one check, so the size of the set below equals the number of rows.
  int32_t previous = 0;
  for (const TAbMessageRow& row : MessageTable) {
    EXPECT_GT(row.Code, previous) << "rows out of order after code " << previous;
    ASSERT_NE(row.Text, nullptr);
    EXPECT_NE(std::string(row.Text), "") << row.Code;
    codes.insert(row.Code);
    previous = row.Code;
  }
  EXPECT_EQ(codes.size(), 146u);
  EXPECT_EQ(*codes.begin(), 1);
  EXPECT_EQ(*codes.rbegin(), 513);
}

// Codes outside the table, and gaps inside it such as 39, give an empty text and raise nothing.
// Rows with placeholders come back unformatted, so the caller has to pass them through Format.
TEST(MessageTable, LooksUpTextsExactly) {
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {0, ""},
      {39, ""},
      {-1, ""},
      {514, ""},
      {1, "Cannot extract file - newer version required"},
      {9, "Process aborted by user"},
      {32, "Specify spanned image file # "},
      {38, "Error creating Log File"},
      {43, "BBS: request to write too many bytes [%d]"},
      {64, "Invalid file - not a cabinet file"},
      {84, "TabSlidingWindowStream.Seek: invalid new position"},
      {116, "Compression Ratio: %2.0f%%"},
      {135, "PKZip Archives (*.zip)|*.zip|Self Extracting Archives (*.exe)|*.exe|All Files (*.*)|*.*"},
      {155, "Self-Extracting Zip Files (*.exe)|*.EXE|All Files (*.*)|*.*"},
      {204, "VMS: Failed to read %d bytes from swap file %s"},
      {253, "Ratio (%)"},
      {291, "MSZip"},
      {310, " added "},
      {312, " extracted "},
      {315, " replaced "},
      {316, " logging "},
      {402, "Bad File Size"},
      {513, "Unhandled Entity"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageForCode(c.code), c.text) << c.code;
}

TEST(AbExceptions, EachClassCarriesItsCodeAndText) {
  struct Case {
    // Each entry throws its own concrete class when called. Storing the exceptions by value as a
    // common base would slice them and lose the type that is being tested.
    std::function<void()> raise;
    int32_t code;
    // For classes that take arguments this is the finished message, so 70000 already stands in
    // place of the placeholder. The last entry is built from a text alone and therefore carries
    // code 0.
    std::string text;
  } cases[] = {
      {[] { throw EAbBadStream(); }, 21, "Invalid Stream"},
      {[] { throw EAbDuplicateName(); }, 7, "Cannot insert file - duplicates stored name"},
      {[] { throw EAbFileNotFound(); }, 25, "File not found"},
      {[] { throw EAbNoArchive(); }, 27, "Archive does not exist - FileName is blank"},
      {[] { throw EAbUserAbort(); }, 9, "Process aborted by user"},
      {[] { throw EAbNoSuchDirectory(); }, 19, "Directory does not exist"},
      {[] { throw EAbUnhandledType(); }, 35, "Unhandled Archive Type"},
      {[] { throw EAbSpanningNotSupported(); }, 36, "Spanning not supported by this Archive type"},
      {[] { throw EAbZipBadSpanStream(); }, 13, "Spanned archives must be opened as file streams"},
      {[] { throw EAbZipBadCRC(); }, 23, "Failed CRC Check"},
      {[] { throw EAbZipInvalid(); }, 28, "Invalid file - not a PKZip file"},
      {[] { throw EAbZipInvalidFactor(); }, 6, "Invalid Reduce Factor"},
      {[] { throw EAbZipInvalidLFH(); }, 26, "Invalid Local File Header entry"},
      {[] { throw EAbZipInvalidMethod(); }, 2, "Cannot extract file - unsupported compression method"},
      {[] { throw EAbZipInvalidPassword(); }, 4, "Cannot extract file - invalid password"},
      {[] { throw EAbZipNoExtraction(); }, 3, "Cannot extract file - no extraction support provided"},
      {[] { throw EAbZipNoInsertion(); }, 5, "Cannot insert file - no insertion support provided"},
      {[] { throw EAbZipSpanOverwrite(); }, 15, "Cannot update an existing spanned disk set"},
      {[] { throw EAbZipVersion(); }, 1, "Cannot extract file - newer version required"},
      {[] { throw EAbReadError(); }, 29, "Error reading archive"},
      {[] { throw EAbBBSReadTooManyBytes(70000); }, 40, "BBS: request to read too many bytes [70000]"},
      {[] { throw EAbBBSSeekOutsideBuffer(); }, 41, "BBS: New position is outside the buffer"},
      {[] { throw EAbBBSInvalidOrigin(); }, 42, "BBS: Invalid Origin value"},
      {[] { throw EAbBBSWriteTooManyBytes(-3); }, 43, "BBS: request to write too many bytes [-3]"},
      {[] { throw EAbVMSInvalidOrigin(7); }, 201, "VMS: invalid origin 7, should be 0, 1, 2"},
      {[] { throw EAbVMSErrorOpenSwap("s.swp"); }, 202, "VMS: Cannot open swap file s.swp"},
      {[] { throw EAbVMSSeekFail("s.swp"); }, 203, "VMS: Failed to seek in swap file s.swp"},
      {[] { throw EAbVMSReadFail(12, "s.swp"); }, 204, "VMS: Failed to read 12 bytes from swap file s.swp"},
      {[] { throw EAbVMSWriteFail(13, "s.swp"); }, 205, "VMS: Failed to write 13 bytes to swap file s.swp"},
      {[] { throw EAbNoCabinetDll(); }, 50, "Cannot load cabinet.dll"},
      {[] { throw EAbFCIFileOpenError(); }, 51, "FCI cannot open file"},
      {[] { throw EAbFCIFileReadError(); }, 52, "FCI cannot read file"},
      {[] { throw EAbFCIFileWriteError(); }, 53, "FCI cannot write file"},
      {[] { throw EAbFCIFileCloseError(); }, 54, "FCI close file error"},
      {[] { throw EAbFCIFileSeekError(); }, 55, "FCI file seek error"},
      {[] { throw EAbFCIFileDeleteError(); }, 56, "FCI file delete error"},
      {[] { throw EAbFCIAddFileError(); }, 57, "FCI cannot add file"},
      {[] { throw EAbFCICreateError(); }, 58, "FCI cannot create context"},
      {[] { throw EAbFDICopyError(); }, 61, "FDI cannot enumerate files"},
      {[] { throw EAbFDICreateError(); }, 62, "FDI cannot create context"},
      {[] { throw EAbInvalidCabFile(); }, 64, "Invalid file - not a cabinet file"},
      {[] { throw EAbGzipInvalid(); }, 400, "Invalid Gzip"},
      {[] { throw EAbGzipBadCRC(); }, 401, "Bad CRC"},
      {[] { throw EAbGzipBadFileSize(); }, 402, "Bad File Size"},
      {[] { throw EAbException("Full Path Required"); }, 0, "Full Path Required"},
  };
  for (const Case& c : cases) {
    try {
      c.raise();
      // Reached only if nothing was thrown. It records the failure without leaving the test, so
      // the remaining classes are still checked.
      ADD_FAILURE() << "nothing raised for code " << c.code;
    } catch (const EAbException& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.Message(), c.text);
      // Exceptions of the EAbException family are classified as ecRivudiro with their own code
      // passed on. That also holds for the one built from a text, which reports code 0 but is not
      // put under ecOther.
      const TAbClassifiedError classified = ClassifyException(e);
      EXPECT_EQ(classified.ErrorClass, ecRivudiro) << c.text;
      EXPECT_EQ(classified.ErrorCode, c.code) << c.text;
    }
  }
}

// EXPECT_THROW accepts derived types, so each line checks a base class. The swap file errors
// belong to EAbZipException too, so a handler for that type also receives them.
TEST(AbExceptions, IntermediateBasesCatchTheirFamilies) {
  EXPECT_THROW(throw EAbZipBadCRC(), EAbZipException);
  EXPECT_THROW(throw EAbVMSSeekFail("x"), EAbZipException);
  EXPECT_THROW(throw EAbInvalidCabFile(), EAbCabException);
  EXPECT_THROW(throw EAbGzipBadCRC(), EAbGzipException);
  // Even the abort by the user derives from Exception, so a broad handler has to let it through if
  // it is meant to end the whole extraction.
  EXPECT_THROW(throw EAbUserAbort(), Exception);
}

TEST(AbExceptions, DiskPromptFormatsTheDiskNumber) {
  // The table row holds a placeholder for the number, and Format fills it in. MessageForCode alone
  // would return the row with the placeholder still in it.
  EXPECT_EQ(Format(MessageForCode(AbDiskNumRequest), {int64_t{3}}), "Insert disk number 3 of the spanned disk set");
}

// Three classes have kinds of their own: EInOutError, EFOpenError and EFCreateError. Read and
// write errors share ecFilerError with EFilerError. What is left, a plain EStreamError included,
// ends as ecOther.
TEST(ClassifyException, MapsEveryPlatformKind) {
  struct Case {
    std::function<void()> raise;
    TAbErrorClass errorClass;
    // Of the kinds in this table only EInOutError passes its code on, here 5. The 2 given to
    // EOSError is dropped and 0 is reported.
    int32_t code;
  } cases[] = {
      {[] { throw EInOutError("Access denied", 5); }, ecInOutError, 5},
      {[] { throw EReadError(kSReadError); }, ecFilerError, 0},
      {[] { throw EWriteError(kSWriteError); }, ecFilerError, 0},
      {[] { throw EFilerError("filer"); }, ecFilerError, 0},
      {[] { throw EFOpenError("cannot open"); }, ecFileOpenError, 0},
      {[] { throw EFCreateError("cannot create"); }, ecFileCreateError, 0},
      {[] { throw EStreamError("other stream"); }, ecOther, 0},
      {[] { throw EListError("index"); }, ecOther, 0},
      {[] { throw EOSError("os", 2); }, ecOther, 0},
      {[] { throw EAbAbortProgress(); }, ecOther, 0},
      {[] { throw DecoderError("bad block"); }, ecOther, 0},
      {[] { throw std::runtime_error("plain"); }, ecOther, 0},
  };
  for (const Case& c : cases) {
    try {
      c.raise();
    } catch (const std::exception& e) {
      // e is seen only as std::exception here, so ClassifyException must work from the object's
      // real type. That is also why a std::runtime_error, which is no platform exception, is
      // accepted.
      const TAbClassifiedError classified = ClassifyException(e);
      EXPECT_EQ(classified.ErrorClass, c.errorClass) << e.what();
      EXPECT_EQ(classified.ErrorCode, c.code) << e.what();
    }
  }
}

// This exception shares its text with EAbUserAbort but not its base, so a handler for EAbException
// does not catch it. In an extraction it therefore counts as the failure of one item, with class
// ecOther and code 0.
TEST(AbExceptions, AbortProgressCarriesTheAbortTextButNoArchiveCode) {
  const EAbAbortProgress e;
  EXPECT_STREQ(e.what(), "Process aborted by user");
  // Going through std::exception makes this a check of the real object at run time. A null result
  // shows that EAbException is not among its bases.
  EXPECT_EQ(dynamic_cast<const EAbException*>(static_cast<const std::exception*>(&e)), nullptr);
}
