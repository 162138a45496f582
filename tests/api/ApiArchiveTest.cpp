// ApiArchiveTest.cpp - the public library (include/abzip/abzip.h) as a user calls it: opening from a
// file and from memory, entries, finding, the four extraction targets, passwords through the
// callback, extract_all's safety rules and summary, cancellation and the error classes.
#include <abzip/abzip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "archive/AbUtils.h"
#include "common/TestTree.h"
#include "platform/FileMetadata.h"
#include "zip/ZipTestSupport.h"

namespace {

using abtest::TMember;

// Two members of known content, a folder and a UTF-8 name, written as one archive.
std::string SampleArchive() {
  TMember hello;
  hello.Name = "docs/hello.txt";
  hello.Data = abtest::kHelloDeflated;
  hello.Method = 8;
  // The CRC and the unpacked size describe the plain text, while Data holds the packed bytes, as
  // ZIP headers require.
  hello.Crc = abtest::Crc(abtest::kHelloText);
  hello.UnpackedSize = static_cast<uint32_t>(abtest::kHelloText.size());
  TMember folder = abtest::Stored("docs/", "");
  // The literal is split before "e.bin" because a hex escape takes in every hex digit that
  // follows, and e is one; joined, the last escape would be too large for a char.
  TMember named = abtest::Stored("gr\xC3\xBC\xC3\x9F" "e.bin", abtest::SeededBinary(7, 3000));
  named.Flags = named.LocalFlags = 0x0800;  // UTF-8 name
  // The order fixes the indexes the tests rely on: folder 0, hello.txt 1, the UTF-8 name 2.
  return abtest::BuildArchive({folder, hello, named});
}

// Members are destroyed in reverse order, so the archive goes before the bytes it may be reading.
struct TOpened {
  std::string Bytes;  // kept alive for the memory view
  std::unique_ptr<abzip::Archive> Archive;
};

// Each way in: from a file and from memory.
using TOpener = std::function<TOpened(const std::string& bytes, const abtest::TScratch& dir)>;
const std::vector<std::pair<const char*, TOpener>> kOpeners = {
    {"file",
     [](const std::string& bytes, const abtest::TScratch& dir) {
       abtest::WriteFile(dir / "a.zip", bytes);
       return TOpened{bytes, std::make_unique<abzip::Archive>(abzip::Archive::open(dir / "a.zip"))};
     }},
    {"memory",
     [](const std::string& bytes, const abtest::TScratch&) {
       // The archive must view the copy in opened, because the caller's string is a temporary that
       // ends with the call. The copy is long enough to live on the heap, so its address holds
       // when opened is moved.
       TOpened opened{bytes, nullptr};
       opened.Archive = std::make_unique<abzip::Archive>(
           abzip::Archive::open_memory(opened.Bytes.data(), opened.Bytes.size()));
       return opened;
     }},
};

TEST(ApiArchive, OpensFromFileAndMemoryAndDescribesEntries) {
  for (const auto& [how, opener] : kOpeners) {
    SCOPED_TRACE(how);
    abtest::TScratch dir;
    const TOpened opened = opener(SampleArchive(), dir);
    const abzip::Archive& archive = *opened.Archive;
    ASSERT_EQ(archive.size(), 3u);
    EXPECT_TRUE(archive[0].is_directory);
    const abzip::Entry& hello = archive.at("docs/hello.txt");
    EXPECT_EQ(hello.index, 1u);
    EXPECT_EQ(hello.size, abtest::kHelloText.size());
    EXPECT_EQ(hello.packed_size, abtest::kHelloDeflated.size());
    EXPECT_EQ(hello.method, 8);
    EXPECT_EQ(hello.method_name, "Deflate");
    EXPECT_EQ(hello.crc32, abtest::Crc(abtest::kHelloText));
    EXPECT_EQ(hello.encryption, abzip::Encryption::None);
    // SampleArchive sets no time, so the values checked here are the ones the test support writes
    // by default.
    EXPECT_EQ(hello.dos_time.year, 2025);
    EXPECT_EQ(hello.dos_time.day, 15);
    EXPECT_EQ(hello.dos_time.hour, 12);
    EXPECT_FALSE(hello.is_directory);
    const abzip::Entry* named = archive.find("gr\xC3\xBC\xC3\x9F" "e.bin");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->raw_name, "gr\xC3\xBC\xC3\x9F" "e.bin");
    EXPECT_EQ(named->method_name, "Stored");
    // find answers a missing name with null, where at throws NotFoundError.
    EXPECT_EQ(archive.find("docs/missing.txt"), nullptr);
    std::size_t listed = 0;
    // An entry counts only if its index equals the number counted so far, so 3 proves the order 0,
    // 1, 2. An order of 1, 0, 2 would count just the 0 and end at 1.
    for (const abzip::Entry& entry : archive) listed += entry.index == listed ? 1 : 0;
    EXPECT_EQ(listed, 3u);
  }
}

TEST(ApiArchive, EveryTargetReceivesTheSameBytes) {
  abtest::TScratch dir;
  for (const auto& [how, opener] : kOpeners) {
    SCOPED_TRACE(how);
    TOpened opened = opener(SampleArchive(), dir);
    abzip::Archive& archive = *opened.Archive;
    // One deflated and one stored member, so that both ways of decoding go through every target.
    for (const char* name : {"docs/hello.txt", "gr\xC3\xBC\xC3\x9F" "e.bin"}) {
      SCOPED_TRACE(name);
      const abzip::Entry& entry = archive.at(name);
      const std::vector<std::uint8_t> memory = archive.extract(entry);
      const std::string expected(memory.begin(), memory.end());
      // The result of extract is checked against the entry's CRC first, because it then serves as
      // the reference for the other targets.
      EXPECT_EQ(abtest::Crc(expected), entry.crc32);
      std::ostringstream stream;
      archive.extract_to(entry, stream);
      EXPECT_EQ(stream.str(), expected);
      std::string sunk;
      archive.extract_to(entry, [&sunk](const std::uint8_t* data, std::size_t size) {
        sunk.append(reinterpret_cast<const char*>(data), size);
      });
      EXPECT_EQ(sunk, expected);
      // The scratch folder is shared by all rounds, so from the second round on out.bin already
      // exists and must be replaced completely.
      archive.extract_to_file(entry, dir / "out.bin");
      EXPECT_EQ(abtest::ReadFile(dir / "out.bin"), expected);
      // Ten spare zero bytes show two things: the return value is the entry's size and not the
      // buffer's, and nothing is written past the entry.
      std::string placed(expected.size() + 10, '\0');
      EXPECT_EQ(archive.extract_into(entry, placed.data(), placed.size()), expected.size());
      EXPECT_EQ(placed.substr(0, expected.size()), expected);
      EXPECT_EQ(placed.substr(expected.size()), std::string(10, '\0'));
      try {
        // One byte too few must be refused, with an error that still names the member.
        archive.extract_into(entry, placed.data(), expected.size() - 1);
        FAIL() << "memory too small was accepted";
      } catch (const abzip::Error& e) {
        EXPECT_EQ(e.code(), abzip::ErrorCode::Other);
        EXPECT_EQ(e.member(), name);
      }
    }
  }
}

// Decoded in place or copied, a member longer or shorter than its declared size fails alike.
TEST(ApiArchive, InPlaceExtractionChecksTheDeclaredSize) {
  for (const int delta : {-1, +1}) {
    SCOPED_TRACE(delta);
    TMember hello;
    hello.Name = "hello.txt";
    hello.Data = abtest::kHelloDeflated;
    hello.Method = 8;
    hello.Crc = abtest::Crc(abtest::kHelloText);
    // With -1 the data unpacks to one byte more than declared, with +1 to one byte less.
    hello.UnpackedSize = static_cast<uint32_t>(static_cast<int>(abtest::kHelloText.size()) + delta);
    const std::string bytes = abtest::BuildArchive({hello});
    abzip::Archive archive = abzip::Archive::open_memory(bytes.data(), bytes.size());
    const abzip::Entry& entry = archive.at("hello.txt");
    // Kept from the first failure, so that the second one can be compared with it whatever the
    // wording is.
    std::string reasonOfCopy;
    try {
      archive.extract(entry);
      FAIL() << "extract accepted the member";
    } catch (const abzip::DataError& e) {
      reasonOfCopy = e.reason();
    }
    // Ten bytes more than the text are enough for either declared size, so a failure comes from
    // the size check and not from a small buffer.
    std::string memory(abtest::kHelloText.size() + 10, '\0');
    try {
      archive.extract_into(entry, memory.data(), memory.size());
      FAIL() << "extract_into accepted the member";
    } catch (const abzip::DataError& e) {
      EXPECT_EQ(e.reason(), reasonOfCopy);
    }
  }
}

TEST(ApiArchive, FailuresAreErrorsNamingTheMemberAndTheReason) {
  abtest::TScratch dir;
  std::string bytes = SampleArchive();
  abtest::WriteFile(dir / "notzip.bin", "no archive here");
  // The end record stands last and takes 22 bytes when it has no comment, so a cut of 30 removes
  // it together with the tail of the central directory.
  abtest::WriteFile(dir / "truncated.zip", bytes.substr(0, bytes.size() - 30));
  abtest::WriteFile(dir / "empty.zip", "");
  // Why an archive cannot be opened, in words, naming the archive.
  const struct {
    std::string path;
    const char* reason;
  } unopened[] = {{dir / "notzip.bin", "not a ZIP archive"},
                  {dir / "empty.zip", "not a ZIP archive"},
                  {dir / "missing.zip", "no such file"},
                  {dir / "truncated.zip", "ends early (truncated?)"},
                  {dir.Path(), "is a folder"}};
  for (const auto& c : unopened) {
    try {
      abzip::Archive::open(c.path);
      // ADD_FAILURE lets the loop go on to the remaining paths, where FAIL would leave the test.
      ADD_FAILURE() << c.path << " opened";
    } catch (const abzip::OpenError& e) {
      EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
      EXPECT_EQ(e.archive(), c.path);
      EXPECT_EQ(e.member(), "");
    }
  }

  // One data byte of the stored member flipped: its CRC-32 no longer matches.
  const size_t data = bytes.find("gr\xC3\xBC\xC3\x9F" "e.bin") + 10;
  // find meets the name first in the local header, right before the member's data, so this offset
  // lands among the 3000 stored bytes and leaves the headers intact. XOR with a nonzero value is
  // sure to change the byte.
  bytes[data + 100] ^= 0x55;
  abzip::Archive archive = abzip::Archive::open_memory(bytes.data(), bytes.size());
  EXPECT_THROW(archive.at("nothing.txt"), abzip::NotFoundError);
  try {
    archive.extract_to_file(archive.at("gr\xC3\xBC\xC3\x9F" "e.bin"), dir / "damaged.bin");
    FAIL() << "a damaged member was extracted";
  } catch (const abzip::DataError& e) {
    EXPECT_EQ(e.member(), "gr\xC3\xBC\xC3\x9F" "e.bin");
    EXPECT_EQ(e.reason(), "damaged data (CRC-32 mismatch)");
    EXPECT_EQ(e.archive(), "(memory)");
    EXPECT_EQ(e.detail(), "ecRivudiro, code 23: Failed CRC Check");
    EXPECT_EQ(std::string(e.what()), e.member() + ": " + e.reason());
  }
  // The mismatch shows only after the data has been decoded, so the output must not be left
  // behind. The next line shows that the failure does not spoil the archive for other members.
  EXPECT_FALSE(FileExists(dir / "damaged.bin"));
  EXPECT_EQ(archive.extract(archive.at("docs/hello.txt")).size(), abtest::kHelloText.size());
}

// Traditional encryption (corpus, password 12345678) and WinZip AES-256 (made by 7-Zip).
struct TEncryptedCase {
  const char* Label;
  std::function<std::string(const abtest::TScratch&)> Make;  // archive path
  const char* Member;
  const char* Password;
  abzip::Encryption Encryption;
  uint32_t ContentCrc;  // AE-2 members store none of their own
};

const TEncryptedCase kEncrypted[] = {
    {"traditional", [](const abtest::TScratch&) { return abtest::CorpusPath("crypto/Zip.deflate.pkware.zip"); },
     "Folder/File.txt", "12345678", abzip::Encryption::Traditional, 0x0aec8a95},
    {"aes256",
     [](const abtest::TScratch& dir) {
       abtest::WriteFile(dir / "f.txt", abtest::SeededText(3, 5000));
       // The command names its files relative to the scratch folder, so the member is plain f.txt.
       // The test needs 7zz on the machine.
       abtest::Run(dir.Path(), "7zz a -tzip -mm=Deflate -psecret -mem=AES256 -bd aes.zip f.txt");
       return dir / "aes.zip";
     },
     "f.txt", "secret", abzip::Encryption::Aes256, abtest::Crc(abtest::SeededText(3, 5000))},
};

TEST(ApiArchive, PasswordsComeFromTheCallbackAndWrongOnesNameTheMember) {
  for (const TEncryptedCase& c : kEncrypted) {
    SCOPED_TRACE(c.Label);
    abtest::TScratch dir;
    const std::string path = c.Make(dir);
    abzip::Archive archive = abzip::Archive::open(path);
    const abzip::Entry& entry = archive.at(c.Member);
    EXPECT_EQ(entry.encryption, c.Encryption);
    // A WinZip AES header carries method 99 and keeps the real method in an extra field; the entry
    // must report the real one.
    EXPECT_EQ(entry.method_name, "Deflate");

    std::vector<std::string> asked;
    archive.set_password_callback([&](const abzip::Entry& e, int attempt) {
      asked.push_back(e.name + "#" + std::to_string(attempt));
      // Attempts count from 1, so the first question gets a wrong password and the second the
      // right one. For the AES case asked becomes "f.txt#1", "f.txt#2".
      return attempt == 1 ? std::string("wrong") : std::string(c.Password);
    });
    const std::vector<std::uint8_t> bytes = archive.extract(entry);
    // The expected CRC comes from the known content and not from the entry, since an AE-2 entry
    // has none to compare with.
    EXPECT_EQ(abtest::Crc(std::string(bytes.begin(), bytes.end())), c.ContentCrc);
    EXPECT_EQ(asked, (std::vector<std::string>{std::string(c.Member) + "#1", std::string(c.Member) + "#2"}));

    // A wrong password, answered again and again, ends with PasswordError naming the member.
    abzip::Archive wrong = abzip::Archive::open(path);
    wrong.set_password("wrong");
    // This callback never gives up, so the extraction ends only because the number of attempts is
    // limited.
    wrong.set_password_callback([](const abzip::Entry&, int) { return std::string("still wrong"); });
    try {
      wrong.extract(wrong.at(c.Member));
      FAIL() << "a wrong password was taken";
    } catch (const abzip::PasswordError& e) {
      EXPECT_EQ(e.member(), c.Member);
      EXPECT_EQ(e.reason(), "wrong password");
    }
    // Nobody to ask, or an empty answer: the member needs a password.
    abzip::Archive none = abzip::Archive::open(path);
    EXPECT_THROW(none.extract(none.at(c.Member)), abzip::PasswordError);
    // The same Archive is used after its first failure, now with a callback that gives an empty
    // password.
    none.set_password_callback([](const abzip::Entry&, int) { return std::string(); });
    try {
      none.extract(none.at(c.Member));
      FAIL() << "extracted without a password";
    } catch (const abzip::PasswordError& e) {
      // This reason differs from "wrong password", so a caller can tell a missing password from a
      // refused one.
      EXPECT_EQ(e.reason(), "needs a password");
    }
  }
}

// A member made on Unix as a symbolic link to target.
TMember LinkMember(const std::string& name, const std::string& target) {
  TMember link = abtest::Stored(name, target);
  // The high byte 3 marks Unix as the maker, so the upper half of the external attributes is read
  // as a Unix mode; the low byte 0x14 is format version 2.0.
  link.MadeByVersion = 0x0314;
  // Octal 0120000 is the file type of a symbolic link and 0777 its permissions; a Unix mode stands
  // in the upper 16 bits.
  link.ExternalAttributes = 0120777u << 16;
  return link;
}

TEST(ApiArchive, ExtractAllKeepsEveryPathInsideTheFolder) {
  abtest::TScratch dir;
  const std::string bytes = abtest::BuildArchive({
      abtest::Stored("made/", ""),
      abtest::Stored("../escape.txt", "up"),
      abtest::Stored("/absolute.txt", "root"),
      abtest::Stored("sub/../../../deep.txt", "deep"),
      LinkMember("outside", "../../etc"),
      abtest::Stored("sub/", ""),
      abtest::Stored("sub/kept.txt", "kept"),
  });
  // dest lies one level below the scratch folder, so a file that climbed out by one ".." would
  // land where the checks below look for it.
  CreateDir(dir / "dest");
  // Without its leading slash "/absolute.txt" becomes this same path, so the entry meets an
  // existing file and is skipped by default.
  abtest::WriteFile(dir / "dest/absolute.txt", "already there");
  abzip::Archive archive = abzip::Archive::open_memory(bytes.data(), bytes.size());
  std::vector<std::pair<std::string, abzip::ErrorCode>> failures;
  abzip::ExtractAllOptions options;
  options.on_failure = [&](const abzip::Error& e) { failures.emplace_back(e.member(), e.code()); };
  const abzip::ExtractSummary summary = archive.extract_all(dir / "dest", options);

  EXPECT_EQ(abtest::ReadFile(dir / "dest/escape.txt"), "up");
  // Here "sub/../../../deep.txt" loses its three ".." parts and keeps the rest, sub/deep.txt.
  EXPECT_EQ(abtest::ReadFile(dir / "dest/sub/deep.txt"), "deep");  // ".." components dropped
  EXPECT_EQ(abtest::ReadFile(dir / "dest/sub/kept.txt"), "kept");
  EXPECT_EQ(abtest::ReadFile(dir / "dest/absolute.txt"), "already there");
  EXPECT_TRUE(DirExists(dir / "dest/made"));
  EXPECT_FALSE(FileExists(dir / "escape.txt"));
  EXPECT_FALSE(FileExists(dir / "deep.txt"));
  EXPECT_FALSE(IsSymbolicLink(dir / "dest/outside"));
  // The link is the one failure, because its target leads out of the folder; the entries with
  // unsafe names are placed inside and not refused.
  EXPECT_EQ(failures, (std::vector<std::pair<std::string, abzip::ErrorCode>>{{"outside", abzip::ErrorCode::File}}));
  // The seven entries add up: escape, deep and kept are written, made and sub are folders,
  // absolute is skipped and the link fails.
  EXPECT_EQ(summary.files, 3u);
  EXPECT_EQ(summary.folders, 2u);
  EXPECT_EQ(summary.skipped, 1u);
  EXPECT_EQ(summary.failed, 1u);

  // Without on_failure the refused link ends extraction with its error; overwrite replaces.
  options.on_failure = nullptr;
  options.overwrite = abzip::Overwrite::Always;
  EXPECT_THROW(archive.extract_all(dir / "dest", options), abzip::FileError);
  // absolute.txt stands before the link in the archive, so it has been replaced by the time the
  // link's error ends the call.
  EXPECT_EQ(abtest::ReadFile(dir / "dest/absolute.txt"), "root");
}

// extract_all on workers against one entry after the other, on an archive file with a damaged
// entry, a name met twice, a file standing where a later entry needs a folder, a link, and a file
// already in the destination: the same tree, summary and failures, with and without overwrite.
TEST(ApiArchive, ExtractAllOnWorkersGivesWhatOneThreadGives) {
  abtest::TScratch dir;
  std::vector<TMember> members;
  // Sizes grow from 2000 bytes for f0 to 2000 * 12 * 12 = 288000 for f11, so the workers get
  // uneven loads and can finish out of order.
  for (int i = 0; i < 12; ++i)
    members.push_back(abtest::Stored("f" + std::to_string(i) + ".bin", abtest::SeededBinary(i, 2000 * (i + 1) * (i + 1))));
  TMember damaged = abtest::Stored("damaged.bin", "not what the CRC says");
  // One flipped bit in the stored CRC makes the intact data look damaged.
  damaged.Crc ^= 1;
  members.push_back(damaged);
  members.push_back(abtest::Stored("dup.txt", "first"));
  // "way" becomes a file first, so the folder that way/inside.txt needs cannot be made and that
  // entry must fail.
  members.push_back(abtest::Stored("way", "a file"));
  members.push_back(abtest::Stored("way/inside.txt", "blocked"));
  members.push_back(abtest::Stored("dup.txt", "second"));
  members.push_back(abtest::Stored("sub/", ""));
  members.push_back(LinkMember("sub/link", "../f1.bin"));
  abtest::WriteFile(dir / "a.zip", abtest::BuildArchive(members));

  using TFailures = std::vector<std::pair<std::string, abzip::ErrorCode>>;
  struct TResult {
    std::map<std::string, std::string> Tree;
    std::vector<std::size_t> Counts;
    TFailures Failures;
  };
  const auto extract = [&](unsigned threads, bool overwrite) {
    // Each run gets a folder of its own, such as out1k or out4o, so no run sees the files of
    // another.
    const std::string out = dir / ("out" + std::to_string(threads) + (overwrite ? "o" : "k"));
    CreateDir(out);
    abtest::WriteFile(out + "/f3.bin", "already there");
    // A fixed time makes the existing file start out the same in each run.
    std::filesystem::last_write_time(out + "/f3.bin", std::filesystem::file_time_type{});
    abzip::Archive archive = abzip::Archive::open(dir / "a.zip");
    abzip::ExtractAllOptions options;
    options.threads = threads;
    options.overwrite = overwrite;  // the bool the option was before it could ask still converts
    TResult result;
    options.on_failure = [&](const abzip::Error& e) { result.Failures.emplace_back(e.member(), e.code()); };
    const abzip::ExtractSummary s = archive.extract_all(out, options);
    result.Tree = abtest::TreeOf(out);
    result.Counts = {s.files, s.folders, s.skipped, s.failed};
    // Workers may report failures in any order; sorting makes the lists comparable and lets the
    // checks below go by position.
    std::sort(result.Failures.begin(), result.Failures.end());
    return result;
  };
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "keep");
    const TResult serial = extract(1, overwrite);
    const TResult parallel = extract(4, overwrite);
    EXPECT_EQ(serial.Tree, parallel.Tree);
    EXPECT_EQ(serial.Counts, parallel.Counts);
    EXPECT_EQ(serial.Failures, parallel.Failures);
    const std::string out = dir / ("out4" + std::string(overwrite ? "o" : "k"));
    // The second dup.txt finds the first one in place: keeping leaves "first", overwriting ends
    // with "second". Workers must respect the archive's order here.
    EXPECT_EQ(abtest::ReadFile(out + "/dup.txt"), overwrite ? "second" : "first");
    // f3 has 2000 * 4 * 4 = 32000 bytes, which replace the older file only when overwriting.
    EXPECT_EQ(abtest::ReadFile(out + "/f3.bin"), overwrite ? abtest::SeededBinary(3, 32000) : "already there");
    EXPECT_EQ(abtest::ReadFile(out + "/f11.bin"), abtest::SeededBinary(11, 288000));
    EXPECT_FALSE(FileExists(out + "/damaged.bin"));
    // From sub the target ../f1.bin stays inside the destination, so this link is made.
    EXPECT_TRUE(IsSymbolicLink(out + "/sub/link"));
    // ASSERT stops here on a wrong count, before the next lines index into the list.
    ASSERT_EQ(parallel.Failures.size(), 2u);
    EXPECT_EQ(parallel.Failures[0].first, "damaged.bin");
    EXPECT_EQ(parallel.Failures[1].first, "way/inside.txt");
  }
}

TEST(ApiArchive, TheProgressCallbackCancels) {
  abtest::TScratch dir;
  const std::string big = abtest::SeededBinary(11, 300000);
  const std::string bytes = abtest::BuildArchive({abtest::Stored("one.bin", big), abtest::Stored("two.bin", "2")});
  abzip::Archive archive = abzip::Archive::open_memory(bytes.data(), bytes.size());
  std::vector<unsigned> seen;
  archive.set_progress_callback([&](const abzip::Progress& p) {
    seen.push_back(p.percent);
    EXPECT_EQ(p.entry->name, "one.bin");
    // Returning false cancels, which happens at the first report of 50 percent or more.
    return p.percent < 50;
  });
  try {
    archive.extract_to_file(archive.at("one.bin"), dir / "one.bin");
    FAIL() << "not cancelled";
  } catch (const abzip::CancelledError& e) {
    EXPECT_EQ(e.member(), "one.bin");
  }
  // Data had been written before the cancellation, and the partial file must be gone.
  EXPECT_FALSE(FileExists(dir / "one.bin"));
  ASSERT_FALSE(seen.empty());
  // The last report seen is the one that cancelled; a value below 50 would mean the extraction
  // stopped for another reason.
  EXPECT_GE(seen.back(), 50u);

  // extract_all stops too, even with a failure handler; the archive stays usable afterwards.
  abzip::ExtractAllOptions options;
  int reported = 0;
  // Cancelling is not a failure of an entry, so this handler must stay uncalled and the error must
  // reach the caller.
  options.on_failure = [&](const abzip::Error&) { ++reported; };
  std::vector<std::size_t> numbers;
  archive.set_progress_callback([&](const abzip::Progress& p) {
    numbers.push_back(p.entry_number);
    EXPECT_EQ(p.entry_count, 2u);
    // Entry numbers start at 1: reports for entry 1 continue, and the first one for entry 2
    // cancels. So one.bin is complete and two.bin must not exist.
    return p.entry_number < 2;
  });
  EXPECT_THROW(archive.extract_all(dir / "all", options), abzip::CancelledError);
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(numbers.back(), 2u);
  EXPECT_EQ(abtest::ReadFile(dir / "all/one.bin"), big);
  EXPECT_FALSE(FileExists(dir / "all/two.bin"));
  // A null callback removes the old one, which would otherwise still decide about the next
  // extraction.
  archive.set_progress_callback(nullptr);
  EXPECT_EQ(archive.extract(archive.at("two.bin")), std::vector<std::uint8_t>{'2'});
}

// Misuse fails with an Error saying so, never with a crash or a corrupted archive: an index past
// the end, an Archive moved from, and a second call while one is under way (from a callback, and
// from another thread).
TEST(ApiArchive, MisuseFailsWithAnErrorAndLeavesTheArchiveUsable) {
  const std::string bytes = abtest::BuildArchive({abtest::Stored("one.bin", abtest::SeededBinary(3, 200000)),
                                                  abtest::Stored("two.bin", "2")});
  abzip::Archive archive = abzip::Archive::open_memory(bytes.data(), bytes.size());
  // With two entries the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_THROW(archive[2], abzip::NotFoundError);

  abzip::Archive moved = std::move(archive);
  EXPECT_THROW(archive.size(), abzip::Error);  // NOLINT(bugprone-use-after-move): the misuse under test
  // The entry belongs to a valid archive; it is the moved-from object it is passed to that makes
  // the call fail.
  EXPECT_THROW(archive.extract(moved[0]), abzip::Error);

  std::vector<abzip::ErrorCode> refused;
  // Tries a second extraction and notes the error code. A call that went through would add
  // nothing, which the final comparison would notice.
  auto callIn = [&] {
    try {
      moved.extract(moved.at("two.bin"));
    } catch (const abzip::Error& e) {
      refused.push_back(e.code());
    }
  };
  moved.set_progress_callback([&](const abzip::Progress& p) {
    // The conditions limit the attempt to the start of one.bin; without the name test, a nested
    // call that was accepted would call itself again from its own reports.
    if (p.percent == 0 && p.entry->name == "one.bin") callIn();
    return true;
  });
  // The refused inner call must not disturb the outer one, which still delivers every byte.
  EXPECT_EQ(moved.extract(moved.at("one.bin")).size(), 200000u);

  // The two promises fix the order: the callback signals that extraction is under way, then waits
  // until the other thread has made its attempt.
  std::promise<void> inside, tried;
  moved.set_progress_callback([&](const abzip::Progress& p) {
    if (p.percent == 0 && p.entry->name == "one.bin") {
      // A promise can be set just once, so this relies on a single report at 0 percent for
      // one.bin.
      inside.set_value();
      tried.get_future().wait();
    }
    return true;
  });
  std::thread other([&] {
    inside.get_future().wait();
    callIn();
    // Set after callIn returns, so the extraction cannot finish before the other thread's call has
    // been refused.
    tried.set_value();
  });
  EXPECT_EQ(moved.extract(moved.at("one.bin")).size(), 200000u);
  other.join();
  // One refusal comes from inside the callback and one from the other thread; join before this
  // line makes reading the list well ordered.
  EXPECT_EQ(refused, (std::vector<abzip::ErrorCode>{abzip::ErrorCode::Other, abzip::ErrorCode::Other}));
  moved.set_progress_callback(nullptr);
  EXPECT_EQ(moved.extract(moved.at("two.bin")), std::vector<std::uint8_t>{'2'});
}

// An entry read piece by piece gives what extract gives; the Archive refuses other calls until
// the entry is decoded, and a reader dropped half-way stops its decoding and frees the Archive.
TEST(ApiArchive, AnEntryReadPieceByPiece) {
  // Large enough that the entry is still being decoded when the next call on the Archive is made.
  const std::string big = abtest::SeededText(5, 3000000);
  TMember deflated = abtest::Stored("big.txt", big);
  const std::string bytes = abtest::BuildArchive({deflated, abtest::Stored("small.txt", "small")});
  abzip::Archive archive = abzip::Archive::open_memory(bytes.data(), bytes.size());
  std::string read;
  {
    abzip::EntryReader reader = archive.open_entry(archive.at("big.txt"));
    EXPECT_THROW(archive.extract(archive.at("small.txt")), abzip::Error);  // decoding is under way
    char piece[1000];
    // A return of 0 means the end, so n is tested before it is used; the last piece may be shorter
    // than the buffer.
    for (std::size_t n; (n = reader.read(piece, sizeof piece)) > 0;) read.append(piece, n);
    // Reading again after the end gives 0 once more and no error.
    EXPECT_EQ(reader.read(piece, sizeof piece), 0u);
  }
  EXPECT_EQ(read, big);
  {
    abzip::EntryReader dropped = archive.open_entry(archive.at("big.txt"));
    char piece[10];
    // Ten bytes of three million are taken before the scope ends, so the reader is destroyed with
    // most of the entry unread. The extract that follows succeeds only if that freed the Archive.
    EXPECT_EQ(dropped.read(piece, sizeof piece), sizeof piece);
  }
  EXPECT_EQ(archive.extract(archive.at("small.txt")), (std::vector<std::uint8_t>{'s', 'm', 'a', 'l', 'l'}));

  // The Archive replaced while its reader decodes: the decoding stops first, and the reader says so.
  {
    abzip::Archive replaced = abzip::Archive::open_memory(bytes.data(), bytes.size());
    abzip::EntryReader orphan = replaced.open_entry(replaced.at("big.txt"));
    replaced = abzip::Archive::open_memory(bytes.data(), bytes.size());
    char piece[65536];
    // Bytes decoded before the replacement may still arrive, so the loop reads on until the error.
    // Ending with 0 would pass off a cut entry as complete and fails the check.
    EXPECT_THROW(while (orphan.read(piece, sizeof piece) > 0) {}, abzip::Error);
    EXPECT_EQ(replaced.extract(replaced.at("small.txt")).size(), 5u);
  }

  // A damaged entry: its bytes come, then its Error instead of the end.
  std::string damagedBytes = bytes;
  // "small.txt" has 9 characters and is found first in the local header, so this is the first data
  // byte, 's' turned into 'r'. The change is made in a copy because archive still views bytes.
  damagedBytes[damagedBytes.find("small.txt") + 9] ^= 1;
  abzip::Archive damaged = abzip::Archive::open_memory(damagedBytes.data(), damagedBytes.size());
  abzip::EntryReader reader = damaged.open_entry(damaged.at("small.txt"));
  char piece[16];
  // The CRC can be judged only after the last byte, so all five bytes are delivered first and the
  // next read throws. A caller must read to the end before relying on the data.
  EXPECT_EQ(reader.read(piece, sizeof piece), 5u);
  EXPECT_THROW(reader.read(piece, sizeof piece), abzip::DataError);
}

}  // namespace
