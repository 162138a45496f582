// AbArcTypTest.cpp - the archive engine, driven through a small in-test archive kind whose items
// come from a list of names and whose extraction records each call and fails on request.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "archive/AbArcTyp.h"
#include "platform/Text.h"

namespace {

// An archive kind whose catalogue is a list of names. Extracting an item runs the failure set
// for its name, if any, and otherwise writes the item's name into the destination that
// PrepareDestination picks.
class TFakeArchive : public TAbArchive {
public:
  // The base constructor opens fileName for reading while leaving it open to others, so the file
  // must exist. Its content never matters here, because ReadCatalogue takes the items from names_.
  TFakeArchive(const std::string& fileName, std::vector<std::string> names)
      : TAbArchive(fileName, fmOpenRead | fmShareDenyNone), names_(std::move(names)) {}

  // Returns a raw heap item. Whoever adds it to ItemList hands it to the archive, which destroys
  // the items of its list.
  TAbArchiveItem* CreateItem(const std::string& fileSpec) override {
    auto* item = new TAbArchiveItem;
    item->SetStoredName(fileSpec);
    return item;
  }
  // The call, the status and the lock count are recorded before the scripted failure can throw, so
  // a failing item still appears in all three vectors. The failure is looked up under useName,
  // which is the new name when an item is extracted under another one.
  void ExtractItemToFile(int32_t index, const std::string& useName) override {
    extracted.push_back(useName);
    seenStatus.push_back(Status());
    seenHolds.push_back(PadLock().HoldCount());
    if (const auto failure = failures.find(useName); failure != failures.end()) failure->second();
    // PrepareDestination turns name into the destination path, so it gets a copy. useName stays as
    // it was and becomes the file's content, which lets a test tell from the content which item
    // produced a file.
    std::string name = useName;
    // A false result means that nothing is to be written, as when OnConfirmOverwrite refuses. The
    // method then returns normally, so the refusal is not reported as a failure.
    if (PrepareDestination(BaseDirectory(), name, ExtractOptions(), OnConfirmOverwrite)) abtest::WriteFile(name, useName);
  }
  void ExtractItemToStream(int32_t, TStream&) override {}
  // The scripted failure runs before the first Add, so a catalogue that fails leaves the list
  // without items. It may also call SetStatus before it throws, which the load test uses.
  void ReadCatalogue() override {
    if (catalogueFailure) catalogueFailure();
    for (const std::string& name : names_) ItemList().Add(CreateItem(name));
  }
  // Counting calls is enough, since the save tests ask whether the engine decides to write and not
  // what it writes.
  void WriteArchive() override { ++writes; }
  void TestItem(int32_t) override {}

  using TAbArchive::WriteLogLine;

  std::map<std::string, std::function<void()>> failures;
  std::function<void()> catalogueFailure;
  std::vector<std::string> extracted;
  std::vector<TAbArchiveState> seenStatus;
  std::vector<int32_t> seenHolds;
  int writes = 0;

private:
  std::vector<std::string> names_;
};

struct Failure {
  std::string name;
  TAbProcessType processType;
  TAbErrorClass errorClass;
  int32_t errorCode;
  // The defaulted comparison covers all four fields, so a test can check a whole vector of
  // failures, order included, with one EXPECT_EQ.
  bool operator==(const Failure&) const = default;
};

class ArchiveEngineTest : public ::testing::Test {
protected:
  // The file has to be on disk before a TFakeArchive is built, because that constructor opens it.
  // tmp is a member, so it is ready when this body runs.
  ArchiveEngineTest() { abtest::WriteFile(ArchivePath(), "fake archive"); }

  std::string ArchivePath() const { return tmp / "fake.arc"; }

  // Builds an archive whose events feed the fixture's vectors, but does not call Load. That leaves
  // room to script a catalogue failure or replace a handler first. The handlers capture this and
  // the raw archive pointer, so they are valid only while both objects live.
  std::unique_ptr<TFakeArchive> Open(std::vector<std::string> names) {
    auto archive = std::make_unique<TFakeArchive>(ArchivePath(), std::move(names));
    archive->OnProcessItemFailure = [this, a = archive.get()](TObject* sender, TAbArchiveItem* item,
                                                               TAbProcessType processType, TAbErrorClass errorClass,
                                                               int32_t errorCode) {
      EXPECT_EQ(sender, a);
      failures.push_back({item->GetStoredName(), processType, errorClass, errorCode});
    };
    archive->OnArchiveProgress = [this](TObject*, uint8_t progress, bool& abort) {
      progress_.push_back(progress);
      // Zero means never abort. Otherwise the abort comes with the report that brings the count to
      // abortAfter, so a value of 1 aborts on the first report.
      abort = abortAfter > 0 && static_cast<int>(progress_.size()) >= abortAfter;
    };
    // Extracted files go to a scratch folder of their own, apart from the one that holds the
    // archive and the logs.
    archive->SetBaseDirectory(out.Path());
    return archive;
  }

  abtest::TScratch tmp;
  abtest::TScratch out;
  std::vector<Failure> failures;
  std::vector<int> progress_;
  int abortAfter = 0;
};

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  return names;
}

}  // namespace

TEST_F(ArchiveEngineTest, ConstructorOpensTheFileAndSettlesDefaults) {
  TFakeArchive archive(ArchivePath(), {});
  EXPECT_EQ(archive.Status(), stIdle);
  EXPECT_EQ(archive.ArchiveName(), ArchivePath());
  EXPECT_NE(dynamic_cast<TAbSpanStream*>(archive.ArchiveStream()), nullptr);
  EXPECT_TRUE(archive.OwnsStream());
  EXPECT_EQ(archive.ItemCount(), 0);
  EXPECT_TRUE(archive.ExtractOptions().Empty());
  EXPECT_TRUE(archive.StoreOptions().Empty());
  EXPECT_FALSE(archive.IsDirty());
  EXPECT_FALSE(archive.Logging());
  std::string programFolder = DirectoryPartOf(ProgramFileName());
  // DirectoryPartOf keeps the trailing separator while the base directory is stored without one,
  // so the last character is dropped before comparing.
  programFolder.pop_back();
  EXPECT_EQ(archive.BaseDirectory(), programFolder);
  EXPECT_TRUE(archive.OnProgress);
}

TEST_F(ArchiveEngineTest, ConstructorRefusesRelativeAndMissingFiles) {
  // The two failures differ in kind. A relative name is refused with the engine's own exception,
  // while a full path to a missing file fails in the file open and surfaces as EFOpenError.
  EXPECT_THROW(TFakeArchive("fake.arc", {}), EAbException);
  EXPECT_THROW(TFakeArchive(tmp / "missing.arc", {}), EFOpenError);
}

// Load is tried three ways: it succeeds, the catalogue throws, and the catalogue sets stInvalid
// before throwing. OnLoad fires each time. A plain failure returns the status to stIdle, but
// stInvalid is kept and makes a later ExtractFiles raise code 27.
TEST_F(ArchiveEngineTest, LoadFiresOnLoadAlsoWhenTheCatalogueFails) {
  auto archive = Open({"a", "b"});
  int loads = 0;
  archive->OnLoad = [&](TObject*) { ++loads; };
  archive->Load();
  EXPECT_EQ(archive->ItemCount(), 2);
  EXPECT_EQ(archive->Status(), stIdle);

  auto broken = Open({"a"});
  broken->OnLoad = [&](TObject*) { ++loads; };
  broken->catalogueFailure = [] { throw EAbReadError(); };
  EXPECT_THROW(broken->Load(), EAbReadError);
  EXPECT_EQ(broken->Status(), stIdle);

  auto rejected = Open({"a"});
  rejected->OnLoad = [&](TObject*) { ++loads; };
  rejected->catalogueFailure = [r = rejected.get()] {
    r->SetStatus(stInvalid);
    throw EAbZipInvalid();
  };
  EXPECT_THROW(rejected->Load(), EAbZipInvalid);
  EXPECT_EQ(rejected->Status(), stInvalid);
  EXPECT_EQ(loads, 3);
  try {
    rejected->ExtractFiles("*.*");
    FAIL() << "extraction of an invalid archive";
  } catch (const EAbException& e) {
    EXPECT_EQ(e.ErrorCode(), 27);
  }
}

// With no items there is not even the closing report of 100 that a filled archive sends.
TEST_F(ArchiveEngineTest, EmptyArchiveExtractsWithoutProgress) {
  auto archive = Open({});
  archive->Load();
  archive->ExtractFiles("*.*");
  EXPECT_TRUE(progress_.empty());
  EXPECT_TRUE(archive->extracted.empty());
}

TEST_F(ArchiveEngineTest, ProgressFollowsEachItemThenOneMoreHundred) {
  auto archive = Open(Numbered(10));
  archive->Load();
  archive->ExtractFiles("*.*");
  // After item n of 10 the report is n * 10, so the tenth item already gives 100. The second 100
  // is sent once the loop is done, which makes eleven reports for ten items.
  EXPECT_EQ(progress_, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100}));
  EXPECT_EQ(archive->extracted.size(), 10u);
}

TEST_F(ArchiveEngineTest, MasksSelectAndExclude) {
  auto archive = Open({"a.txt", "dir/", "dir/b.TXT", "c.doc", "d.txt"});
  archive->Load();
  // Both options are needed for dir/b.TXT. With eoRestorePath alone its missing folder would raise
  // an error instead of being created.
  archive->SetExtractOptions({eoRestorePath, eoCreateDirs});
  // The exclude mask d* drops d.txt but not dir/b.TXT, so a mask without a folder is held against
  // the last part of the name. Masks are separated by semicolons and ignore case.
  archive->ExtractFilesExcluding("*.*", "d*;*.doc");
  EXPECT_EQ(archive->extracted, (std::vector<std::string>{"a.txt", "dir/b.TXT"}));
  // extracted grows over calls, so it is emptied before the second selection, which also shows
  // that spaces around a semicolon do not count.
  archive->extracted.clear();
  archive->ExtractFilesExcluding("*.txt ; DIR/", "");
  EXPECT_EQ(archive->extracted, (std::vector<std::string>{"a.txt", "dir/", "dir/b.TXT", "d.txt"}));
}

TEST_F(ArchiveEngineTest, FailingItemsAreClassifiedReportedAndSkipped) {
  auto archive = Open({"ok1", "crc", "create", "io", "abort", "folder/x", "plain", "ok2"});
  archive->Load();
  // eoCreateDirs is left out on purpose: folder/x has no scripted failure and fails in
  // PrepareDestination with code 19, because its folder does not exist.
  archive->SetExtractOptions({eoRestorePath});
  archive->failures["crc"] = [] { throw EAbZipBadCRC(); };
  archive->failures["create"] = [] { throw EFCreateError("cannot create"); };
  archive->failures["io"] = [] { throw EInOutError("denied", 5); };
  // EAbAbortProgress gives up this one item. It is reported as ecOther with code 0 and the loop
  // goes on to the next, unlike EAbUserAbort, which ends the whole extraction.
  archive->failures["abort"] = [] { throw EAbAbortProgress(); };
  archive->failures["plain"] = [] { throw std::runtime_error("plain"); };
  archive->ExtractFiles("*");
  const std::vector<Failure> expected = {
      {"crc", ptExtract, ecRivudiro, 23},   {"create", ptExtract, ecFileCreateError, 0},
      {"io", ptExtract, ecInOutError, 5},   {"abort", ptExtract, ecOther, 0},
      {"folder/x", ptExtract, ecRivudiro, 19}, {"plain", ptExtract, ecOther, 0},
  };
  EXPECT_EQ(failures, expected);
  // All eight names are recorded, six of them failing, because the fake notes the call before it
  // throws.
  EXPECT_EQ(archive->extracted.size(), 8u);
  EXPECT_EQ(abtest::ReadFile(out / "ok2"), "ok2");
  EXPECT_EQ(archive->Status(), stIdle);
}

TEST_F(ArchiveEngineTest, FailuresWithoutHandlerAreDropped) {
  auto archive = Open({"crc", "ok"});
  // Open has installed a handler, so it is taken away here. The item's exception must then neither
  // leave ExtractFiles nor keep the next item from being written.
  archive->OnProcessItemFailure = nullptr;
  archive->Load();
  archive->failures["crc"] = [] { throw EAbZipBadCRC(); };
  archive->ExtractFiles("*.*");
  EXPECT_EQ(abtest::ReadFile(out / "ok"), "ok");
}

TEST_F(ArchiveEngineTest, AbortFromArchiveProgressStopsAfterTheCurrentItem) {
  auto archive = Open(Numbered(5));
  archive->Load();
  abortAfter = 1;
  try {
    archive->ExtractFiles("*.*");
    FAIL() << "no abort";
  } catch (const EAbUserAbort& e) {
    EXPECT_EQ(e.ErrorCode(), 9);
    EXPECT_EQ(e.Message(), "Process aborted by user");
  }
  EXPECT_EQ(archive->extracted, std::vector<std::string>{"f0.txt"});
  // The first of five items reports 100 / 5 = 20 and the handler asks for the abort there. The
  // item already extracted stays, and neither the remaining items nor the closing 100 follow.
  EXPECT_EQ(progress_, std::vector<int>{20});
}

TEST_F(ArchiveEngineTest, RefusedConfirmationSkipsSilentlyAndLogsNothing) {
  auto archive = Open({"a", "b", "c"});
  archive->Load();
  archive->SetLogFile(tmp / "log.txt");
  archive->SetLogging(true);
  std::vector<std::string> asked;
  archive->OnConfirmProcessItem = [&](TObject*, TAbArchiveItem* item, TAbProcessType type, bool& confirm) {
    EXPECT_EQ(type, ptExtract);
    asked.push_back(item->GetStoredName());
    // The handler is asked about b as about the others, but its refusal leaves no extraction, no
    // failure event and no log line.
    confirm = item->GetStoredName() != "b";
  };
  archive->ExtractFiles("*.*");
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(archive->extracted, (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(failures.empty());
  archive->SetLogging(false);
  const std::string log = abtest::ReadFile(tmp / "log.txt");
  EXPECT_EQ(log.find("b extracted "), std::string::npos);
  EXPECT_NE(log.find("a extracted "), std::string::npos);
}

TEST_F(ArchiveEngineTest, LogStartsWithTheArchiveAndHasOneLinePerConfirmedItem) {
  auto archive = Open({"one.txt", "two.txt"});
  archive->Load();
  archive->SetLogFile(tmp / "log.txt");
  archive->SetLogging(true);
  archive->ExtractFiles("*.*");
  archive->SetLogging(false);  // closes the log
  const std::string log = abtest::ReadFile(tmp / "log.txt");
  std::vector<std::string> lines;
  // Walks the log line by line. Each line is cut before its CR LF and the next starts two bytes
  // later, so a last line without an ending fails the assertion.
  for (size_t start = 0; start < log.size();) {
    const size_t end = log.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "line without CR LF";
    lines.push_back(log.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_EQ(lines.size(), 3u);
  // The clock may have moved on since the lines were written, so the stamp lends only its length.
  // Each line is checked by its prefix and its total size.
  const std::string stamp = NowDateTimeText();
  const std::string prefixes[] = {ArchivePath() + " logging ", "one.txt extracted ", "two.txt extracted "};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].compare(0, prefixes[i].size(), prefixes[i]), 0) << lines[i];
    EXPECT_EQ(lines[i].size(), prefixes[i].size() + stamp.size()) << lines[i];
  }
}

TEST_F(ArchiveEngineTest, EachProcessTypeLogsItsWord) {
  auto archive = Open({"item"});
  archive->Load();
  archive->SetLogFile(tmp / "log.txt");
  archive->SetLogging(true);
  const std::pair<TAbProcessType, std::string> words[] = {
      {ptAdd, " added "},       {ptDelete, " deleted "}, {ptExtract, " extracted "},       {ptFreshen, " freshened "},
      {ptMove, " moved "},      {ptReplace, " replaced "}, {ptFoundUnhandled, "Unhandled Entity"},
  };
  for (const auto& [type, word] : words) {
    // Starts as false and must come back true, which shows that an item counts as confirmed when
    // no OnConfirmProcessItem handler is set.
    bool confirm = false;
    archive->DoConfirmProcessItem(archive->Items(0), type, confirm);
    EXPECT_TRUE(confirm);
  }
  archive->SetLogging(false);
  const std::string log = abtest::ReadFile(tmp / "log.txt");
  size_t at = log.find("\r\n") + 2;  // after the " logging " line
  for (const auto& [type, word] : words) {
    // The 4 is the length of "item", so for " added " eleven bytes are compared. The text for
    // ptFoundUnhandled has no leading space and follows the name directly.
    EXPECT_EQ(log.compare(at, 4 + word.size(), "item" + word), 0) << word;
    at = log.find("\r\n", at) + 2;
  }
  // Ending exactly at the end of the log proves that each confirmation wrote one line and nothing
  // came after the last.
  EXPECT_EQ(at, log.size());
}

TEST_F(ArchiveEngineTest, LogLinesAreCutTo255BytesAndKeepTheirEnd) {
  auto archive = Open({});
  archive->SetLogFile(tmp / "log.txt");
  archive->SetLogging(true);
  const std::string header = abtest::ReadFile(tmp / "log.txt");
  archive->WriteLogLine(std::string(400, 'n'), " extracted ");
  archive->SetLogging(false);
  const std::string line = abtest::ReadFile(tmp / "log.txt").substr(header.size());
  // The limit includes the line ending: 253 bytes of text plus CR LF make 255. The 400-byte name
  // uses up all the text, so the word and the time stamp are cut off.
  EXPECT_EQ(line.size(), 255u);
  EXPECT_EQ(line.substr(0, 253), std::string(253, 'n'));
  EXPECT_EQ(line.substr(253), "\r\n");
}

TEST_F(ArchiveEngineTest, LogThatCannotBeCreatedRaisesAndLogsNothing) {
  auto archive = Open({"a"});
  archive->Load();
  archive->SetLogFile(tmp / "missing/log.txt");
  try {
    archive->SetLogging(true);
    FAIL() << "log created in a missing folder";
  } catch (const EAbException& e) {
    EXPECT_EQ(e.Message(), "Error creating Log File");
    // The text is the one in the message table under 38, yet the code is 0, as with other
    // exceptions built from a text.
    EXPECT_EQ(e.ErrorCode(), 0);
  }
  // Logging stays switched on although no log is open, so the extraction below must cope with
  // having nowhere to write its lines.
  EXPECT_TRUE(archive->Logging());
  archive->ExtractFiles("*.*");
  EXPECT_EQ(archive->extracted, std::vector<std::string>{"a"});
}

TEST_F(ArchiveEngineTest, BaseDirectoryIsNormalisedAndChecked) {
  auto archive = Open({});
  struct Case {
    std::string value;
    // A trailing separator is removed except from the root, which would otherwise become empty. An
    // empty value is kept, and means the current folder when files are extracted.
    std::string stored;
  } cases[] = {{tmp.Path() + "/", tmp.Path()}, {"/", "/"}, {"", ""}, {tmp.Path(), tmp.Path()}};
  for (const Case& c : cases) {
    archive->SetBaseDirectory(c.value);
    EXPECT_EQ(archive->BaseDirectory(), c.stored);
  }
  EXPECT_THROW(archive->SetBaseDirectory(tmp / "missing"), EAbNoSuchDirectory);
  // A refused folder leaves the former value in place. This relies on the last case above having
  // set tmp.Path().
  EXPECT_EQ(archive->BaseDirectory(), tmp.Path());
}

TEST_F(ArchiveEngineTest, DestinationsFollowBaseDirectoryAndOptions) {
  abtest::WriteFile(out / "keep.txt", "old");
  auto archive = Open({"a/b/c.txt", "keep.txt"});
  archive->Load();
  archive->OnConfirmOverwrite = [](std::string&, bool& confirm) { confirm = false; };
  {
    CurrentFolderScope cwd(tmp.Path());
    archive->SetBaseDirectory("");
    // Without eoRestorePath the folders of a/b/c.txt are dropped and it lands as c.txt in the
    // current folder. With the options set below, the same item goes to a/b/c.txt.
    archive->ExtractFiles("*.*");
    EXPECT_EQ(abtest::ReadFile(tmp / "c.txt"), "a/b/c.txt");
    archive->SetExtractOptions({eoRestorePath, eoCreateDirs});
    archive->ExtractFiles("c.txt");
    EXPECT_EQ(abtest::ReadFile(tmp / "a/b/c.txt"), "a/b/c.txt");
  }
  archive->SetBaseDirectory(out.Path());
  archive->ExtractFiles("keep.txt");
  EXPECT_EQ(abtest::ReadFile(out / "keep.txt"), "old");
  EXPECT_TRUE(failures.empty());
}

TEST_F(ArchiveEngineTest, ExtractItemTakesANewNameAndChecksTheIndex) {
  auto archive = Open({"a"});
  archive->Load();
  archive->ExtractItem(0, "renamed");
  EXPECT_EQ(archive->extracted, std::vector<std::string>{"renamed"});
  // The current item remains set after the extraction has ended. The progress test depends on this
  // when it sends progress by hand.
  EXPECT_EQ(archive->CurrentItem(), archive->Items(0));
  EXPECT_THROW(archive->ExtractItem(1, ""), EListError);
  EXPECT_THROW(archive->ExtractItem(-1, ""), EListError);
}

TEST_F(ArchiveEngineTest, ExtractionRunsBusyUnderTheLockAndReleasesIt) {
  SetMultiThread(true);
  auto archive = Open({"ok", "crc"});
  archive->Load();
  archive->failures["crc"] = [] { throw EAbZipBadCRC(); };
  archive->ExtractFiles("*.*");
  SetMultiThread(false);
  EXPECT_EQ(archive->seenStatus, (std::vector<TAbArchiveState>{stBusy, stBusy}));
  // The lock is held once during each item. The count of 0 afterwards matters most for the second
  // item, whose exception must not leave the lock held.
  EXPECT_EQ(archive->seenHolds, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(archive->PadLock().HoldCount(), 0);
  EXPECT_EQ(archive->Status(), stIdle);
}

TEST_F(ArchiveEngineTest, SaveWritesOnlyWhatIsPendingOrAnEmptyArchive) {
  auto empty = Open({});
  int saves = 0;
  empty->OnSave = [&](TObject*) { ++saves; };
  // Nothing is pending here, but an archive without items is written all the same. The loaded
  // archive below has an unchanged item, so its Save writes nothing.
  empty->Save();
  EXPECT_EQ(empty->writes, 1);
  EXPECT_EQ(saves, 1);

  auto loaded = Open({"a"});
  loaded->Load();
  loaded->Save();
  EXPECT_EQ(loaded->writes, 0);

  loaded->SetIsDirty(true);
  loaded->OnConfirmSave = [](TObject*, bool& confirm) { confirm = false; };
  loaded->Save();
  EXPECT_EQ(loaded->writes, 0);
  // Refusing the save keeps the archive dirty, so the change is still there for a later Save.
  EXPECT_TRUE(loaded->IsDirty());

  // The refusing handler has to go first, or it would also turn down the save that ExtractItem
  // starts for the pending item.
  loaded->OnConfirmSave = nullptr;
  loaded->Items(0)->PendingAction = ItemAction::Freshened;
  loaded->ExtractItem(0, "");  // a pending item is saved first
  EXPECT_EQ(loaded->writes, 1);
  EXPECT_FALSE(loaded->IsDirty());

  // An empty archive would normally be written again, so the unchanged count shows that stInvalid
  // blocks the save.
  empty->SetStatus(stInvalid);
  empty->Save();
  EXPECT_EQ(empty->writes, 1);
}

TEST_F(ArchiveEngineTest, DecodingProgressReachesTheCurrentItemAndAborts) {
  auto archive = Open({"a"});
  archive->Load();
  // Makes the item current, since the progress calls below carry no item and the event reports the
  // current one.
  archive->ExtractItem(0, "");
  std::vector<int> seen;
  archive->OnArchiveItemProgress = [&](TObject*, TAbArchiveItem* item, uint8_t progress, bool& abort) {
    EXPECT_EQ(item, archive->Items(0));
    seen.push_back(progress);
    abort = progress >= 50;
  };
  archive->DoPercentDone(10);
  // Set to true beforehand so that the check proves the call cleared it. This route hands the
  // handler's answer back in the flag, whereas DoSparePercentDone raises EAbAbortProgress.
  bool abort = true;
  archive->OnProgress(20, abort);
  EXPECT_FALSE(abort);
  try {
    archive->DoSparePercentDone(50);
    FAIL() << "no abort";
  } catch (const EAbAbortProgress& e) {
    EXPECT_STREQ(e.what(), "Process aborted by user");
  }
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 50}));
}

TEST_F(ArchiveEngineTest, ReadingPastTheEndAsksForAVolumeThisEngineCannotGive) {
  auto archive = Open({});
  TStream& stream = *archive->ArchiveStream();
  // From the end of the file even one byte is more than is left, so the read turns to the next
  // volume and raises code 36.
  stream.Seek(0, soEnd);
  char c;
  try {
    stream.Read(&c, 1);
    FAIL() << "no spanning error";
  } catch (const EAbException& e) {
    EXPECT_EQ(e.ErrorCode(), 36);
  }
}

TEST_F(ArchiveEngineTest, AddAndMoveKeepNamesUnique) {
  auto archive = Open({"a"});
  archive->Load();
  archive->Add(archive->CreateItem("A"));
  // A name differing only in case counts as a duplicate. Add reports it through the failure event
  // with code 7 and returns, while Move below raises EAbDuplicateName for the same clash.
  EXPECT_EQ(failures, (std::vector<Failure>{{"A", ptAdd, ecRivudiro, 7}}));
  EXPECT_EQ(archive->ItemCount(), 1);
  archive->Add(archive->CreateItem("b"));
  EXPECT_EQ(archive->ItemCount(), 2);
  EXPECT_EQ(archive->Items(1)->PendingAction, ItemAction::Added);
  EXPECT_TRUE(archive->IsDirty());

  archive->Move(archive->Items(0), "c");
  // Move also updates the name index: the item keeps its position 0 but is found under the new
  // name and no longer under the old one.
  EXPECT_EQ(archive->ItemList().Find("c"), 0);
  EXPECT_EQ(archive->ItemList().Find("a"), -1);
  EXPECT_EQ(archive->Items(0)->PendingAction, ItemAction::Moved);
  EXPECT_THROW(archive->Move(archive->Items(0), "B"), EAbDuplicateName);
}
