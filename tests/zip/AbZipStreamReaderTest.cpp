// AbZipStreamReaderTest.cpp - the forward-only reader on hand-made archives fed a few bytes per
// read: data descriptors (and a fake one inside stored data), stubs, truncation, the archives it
// must send to a file, and the table of local/central disagreements it must report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "zip/AbBitBkt.h"
#include "zip/AbZipStreamReader.h"
#include "zip/ZipTestSupport.h"

namespace {

using abtest::BuildArchive;
using abtest::TMember;

// A source that hands out at most 7 bytes a read, so that every record straddles the reader's
// refills.
class TTrickle : public TStream {
public:
  explicit TTrickle(std::string bytes) : bytes_(std::move(bytes)) {}
  int32_t Read(void* buffer, int32_t count) override {
    const auto n = static_cast<int32_t>(std::min<size_t>({static_cast<size_t>(count), 7, bytes_.size() - at_}));
    std::memcpy(buffer, bytes_.data() + at_, static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return -1; }

private:
  std::string bytes_;
  size_t at_ = 0;
};

struct TOutcome {
  std::vector<std::pair<std::string, std::string>> Members;  // name, decoded bytes
  std::vector<std::string> Failures;                         // name: message
  std::vector<std::string> Problems;                         // of Finish
  std::string StreamError;                                   // reading stopped
};

TOutcome ReadAll(const std::string& archive, const std::string& password = "") {
  TTrickle source(archive);
  TAbZipStreamReader reader(source, {});
  reader.Context().SetPassword(password);
  TOutcome outcome;
  try {
    while (reader.Next()) {
      TMemoryStream out;
      try {
        reader.Decode(out);
        outcome.Members.emplace_back(reader.Name(), std::string(out.Bytes().begin(), out.Bytes().end()));
      } catch (const std::exception& e) {
        outcome.Failures.push_back(reader.Name() + ": " + e.what());
      }
    }
    for (const TAbStreamDisagreement& problem : reader.Finish()) outcome.Problems.push_back(problem.Text());
  } catch (const EAbZipStreamError& e) {
    outcome.StreamError = e.what();
  }
  return outcome;
}

std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A member whose local header says the sizes follow, with its descriptor behind the data.
TMember WithDescriptor(TMember m, bool signature) {
  m.LocalFlags = Ab_ZipFlagDataDescriptor;
  m.Flags = Ab_ZipFlagDataDescriptor;
  m.EditLocal = [](TAbZipLocalFileHeader& h) { h.Crc32 = h.PackedSize = h.UnpackedSize = 0; };
  m.AfterData = (signature ? Le32(Ab_ZipDataDescriptorSignature) : "") + Le32(m.Crc) +
                Le32(static_cast<uint32_t>(m.Data.size())) + Le32(m.UnpackedSize);
  return m;
}

TMember Deflated(const std::string& name) {
  TMember m;
  m.Name = name;
  m.Data = abtest::kHelloDeflated;
  m.Method = 8;
  m.Crc = abtest::Crc(abtest::kHelloText);
  m.UnpackedSize = static_cast<uint32_t>(abtest::kHelloText.size());
  return m;
}

TEST(ZipStreamReader, ReadsMembersWithAndWithoutDescriptors) {
  const std::string big = abtest::SeededBinary(5, 700000);  // longer than one look-ahead
  const std::string archive = BuildArchive({
      abtest::Stored("plain.txt", "plain bytes"),
      WithDescriptor(Deflated("signed.txt"), true),
      WithDescriptor(Deflated("unsigned.txt"), false),
      WithDescriptor(abtest::Stored("stored-signed.bin", big), true),
      WithDescriptor(abtest::Stored("stored-unsigned.txt", "short"), false),
      WithDescriptor(abtest::Stored("empty", ""), true),
  });
  const TOutcome o = ReadAll(archive);
  EXPECT_TRUE(o.Failures.empty()) << o.Failures.front();
  EXPECT_TRUE(o.Problems.empty()) << o.Problems.front();
  EXPECT_EQ(o.StreamError, "");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"plain.txt", "plain bytes"},       {"signed.txt", abtest::kHelloText}, {"unsigned.txt", abtest::kHelloText},
      {"stored-signed.bin", big},         {"stored-unsigned.txt", "short"},   {"empty", ""}};
  EXPECT_TRUE(o.Members == expected);
}

// Stored data holding what looks like a descriptor: wrong CRC, or right CRC and size but no record
// after it. Neither may end the member.
TEST(ZipStreamReader, StoredDataWithFakeDescriptorsInside) {
  const std::string head = "first part ";
  const std::string wrongCrc = Le32(Ab_ZipDataDescriptorSignature) + Le32(0x12345678) +
                               Le32(static_cast<uint32_t>(head.size())) + Le32(static_cast<uint32_t>(head.size())) +
                               Le32(Ab_ZipLocalFileHeaderSignature);
  const std::string part = head + wrongCrc;
  const std::string unfollowed = Le32(Ab_ZipDataDescriptorSignature) + Le32(abtest::Crc(part)) +
                                 Le32(static_cast<uint32_t>(part.size())) + Le32(static_cast<uint32_t>(part.size())) +
                                 "no record here";
  const std::string data = part + unfollowed + " end";
  const TOutcome o = ReadAll(BuildArchive({WithDescriptor(abtest::Stored("s.bin", data), true), abtest::Stored("n", "x")}));
  ASSERT_EQ(o.Members.size(), 2u) << (o.Failures.empty() ? o.StreamError : o.Failures.front());
  EXPECT_TRUE(o.Members[0].second == data);
  EXPECT_TRUE(o.Problems.empty());
}

// Stored data that is would-be descriptors from end to end, over more than one look-ahead: each
// has the sizes of the bytes before it and a record signature behind it, only its CRC-32 is wrong,
// so each costs a CRC-32 check. The CRC-32 carried from one to the next must still come out right
// at the real descriptor, in the signed and the unsigned form.
TEST(ZipStreamReader, StoredDataMadeOfFakeDescriptors) {
  std::string data;
  for (uint32_t at = 0; data.size() < 300000; at = static_cast<uint32_t>(data.size()))
    data += Le32(Ab_ZipDataDescriptorSignature) + Le32(0x12345678) + Le32(at) + Le32(at);
  data += "tail";
  for (bool signature : {true, false}) {
    const TOutcome o = ReadAll(BuildArchive({WithDescriptor(abtest::Stored("f.bin", data), signature),
                                             abtest::Stored("n", "x")}));
    ASSERT_EQ(o.Members.size(), 2u) << (o.Failures.empty() ? o.StreamError : o.Failures.front());
    EXPECT_TRUE(o.Members[0].second == data) << signature;
    EXPECT_TRUE(o.Problems.empty()) << o.Problems.front();
  }
}

// A descriptor inside the data that matches the bytes before it and has a record behind it ends the
// member there: the first that matches is taken, the member's own descriptor is never reached.
TEST(ZipStreamReader, StoredDataEndsAtTheFirstMatchingDescriptor) {
  const std::string head = abtest::SeededBinary(4, 5000);
  const std::string early = Le32(Ab_ZipDataDescriptorSignature) + Le32(abtest::Crc(head)) +
                            Le32(static_cast<uint32_t>(head.size())) + Le32(static_cast<uint32_t>(head.size()));
  const std::string data = head + early + Le32(Ab_ZipCentralDirectorySignature) + "rest of the data";
  const TOutcome o = ReadAll(BuildArchive({WithDescriptor(abtest::Stored("s.bin", data), true)}));
  ASSERT_EQ(o.Members.size(), 1u) << (o.Failures.empty() ? o.StreamError : o.Failures.front());
  EXPECT_TRUE(o.Members[0].second == head);
  // What follows is taken for the central directory, which then disagrees with the member.
  EXPECT_FALSE(o.Problems.empty() && o.StreamError.empty());
}

std::string Le16(uint16_t v) { return Le32(v).substr(0, 2); }

// The 30 bytes of a local header and its name, as a stub's code or data may hold them by chance.
std::string FakeLocalHeader(uint16_t version, uint16_t flags, uint16_t method, uint16_t date, uint32_t packed,
                            const std::string& name) {
  return Le32(Ab_ZipLocalFileHeaderSignature) + Le16(version) + Le16(flags) + Le16(method) + Le16(0x6000) +
         Le16(date) + Le32(0) + Le32(packed) + Le32(packed) + Le16(static_cast<uint16_t>(name.size())) + Le16(0) + name;
}

TEST(ZipStreamReader, SkipsAStubAndMatchesOffsetsEitherWay) {
  const std::vector<TMember> members = {abtest::Stored("a", "A"), Deflated("b")};
  const uint16_t goodDate = (46 << 9) | (12 << 5) | 16;
  // Signature bytes inside the stub that do not start a member: each field out of range in turn,
  // and one whose data, within reach, is not followed by a record.
  const std::vector<std::string> fakes = {
      "",
      Le32(Ab_ZipLocalFileHeaderSignature) + "\x48\x8b\x45\xf8\x48\x8b\x40\x48\x5d\xc3",
      FakeLocalHeader(72, 0, 8, goodDate, 10, "name"),
      FakeLocalHeader(20, 0x0100, 8, goodDate, 10, "name"),
      FakeLocalHeader(20, 0, 0x4589, goodDate, 10, "name"),
      FakeLocalHeader(20, 0, 8, (46 << 9) | (13 << 5) | 16, 10, "name"),
      FakeLocalHeader(20, 0, 8, goodDate, 10, std::string("na\0me", 5)),
      FakeLocalHeader(20, 0, 8, goodDate, 10, "") + abtest::SeededBinary(3, 40),
      FakeLocalHeader(20, 0, 0, goodDate, 3, "name") + "abc" + "not a record",
  };
  for (const std::string& fake : fakes) {
    const std::string stub = "MZ" + abtest::SeededBinary(9, 3000) + fake + abtest::SeededBinary(10, 500);
    // Offsets counted from the stub (zip -A) and from the archive itself (a plain concatenation).
    for (const std::string& archive : {BuildArchive(members, "", stub), stub + BuildArchive(members)}) {
      const TOutcome o = ReadAll(archive);
      EXPECT_EQ(o.StreamError, "") << fake.size();
      EXPECT_EQ(o.Members.size(), 2u) << fake.size();
      EXPECT_TRUE(o.Problems.empty()) << o.Problems.front();
    }
  }
}

TEST(ZipStreamReader, StreamsThatCannotBeFollowed) {
  const std::string archive = BuildArchive({abtest::Stored("a.txt", "some text here"), Deflated("b")});
  const size_t directory = archive.find("PK\x01\x02");
  struct TCase {
    const char* Label;
    std::string Bytes;
    const char* Expected;  // in the stream error, or in the failure of the member
  } cases[] = {
      {"spanned set", Le32(Ab_ZipSpannedSetSignature) + archive, "spanned set"},
      {"directory first", archive.substr(directory), "central directory"},
      {"no ZIP at all", abtest::SeededBinary(3, 5000), "no ZIP member"},
      {"truncated in data", archive.substr(0, 40), "ends inside the data"},
      {"truncated in header", archive.substr(0, 20), "ends inside the local header"},
      {"garbage between members", archive.substr(0, 49) + "garbage" + archive.substr(49), "no ZIP record at offset 49"},
  };
  for (const TCase& c : cases) {
    const TOutcome o = ReadAll(c.Bytes);
    const std::string said = o.StreamError + (o.Failures.empty() ? "" : o.Failures.front());
    EXPECT_NE(said.find(c.Expected), std::string::npos) << c.Label << ": " << said;
  }
  // No central directory after complete members: reported, not silent.
  const TOutcome cut = ReadAll(archive.substr(0, directory));
  EXPECT_EQ(cut.Members.size(), 2u);
  ASSERT_EQ(cut.Problems.size(), 1u);
  EXPECT_NE(cut.Problems[0].find("without a central directory"), std::string::npos);
  // An archive without members is only its end record.
  const TOutcome empty = ReadAll(BuildArchive({}));
  EXPECT_TRUE(empty.Members.empty() && empty.Problems.empty() && empty.StreamError.empty()) << empty.StreamError;
}

// A member whose end cannot be found (an old method, sizes behind the data) fails; reading stops.
TEST(ZipStreamReader, LegacyMemberWithDescriptorStopsTheStream) {
  TMember shrunk = WithDescriptor(abtest::Stored("old.bin", "xxxxxxxx"), true);
  shrunk.Method = 1;
  const TOutcome o = ReadAll(BuildArchive({shrunk, abtest::Stored("after", "y")}));
  ASSERT_EQ(o.Failures.size(), 1u);
  EXPECT_NE(o.Failures[0].find("extract it from a file"), std::string::npos) << o.Failures[0];
  EXPECT_NE(o.StreamError.find("cannot be found"), std::string::npos) << o.StreamError;
}

TEST(ZipStreamReader, DescriptorDisagreeingWithTheData) {
  TMember m = WithDescriptor(Deflated("d.txt"), true);
  m.AfterData = Le32(Ab_ZipDataDescriptorSignature) + Le32(m.Crc ^ 1) + Le32(static_cast<uint32_t>(m.Data.size())) +
                Le32(m.UnpackedSize);
  const TOutcome o = ReadAll(BuildArchive({m, abtest::Stored("next", "n")}));
  ASSERT_EQ(o.Failures.size(), 1u);
  EXPECT_NE(o.Failures[0].find("CRC"), std::string::npos) << o.Failures[0];
  EXPECT_EQ(o.Members.size(), 1u);  // the next member is still read
}

TEST(ZipStreamReader, EncryptedMembersFromTheStream) {
  TMember stored = abtest::Stored("secret.txt", "");
  stored.Data = abtest::Encrypt("pw", static_cast<uint8_t>(abtest::Crc("top secret") >> 24), "top secret");
  stored.UnpackedSize = 10;
  stored.Crc = abtest::Crc("top secret");
  stored.Flags = Ab_ZipFlagEncrypted;
  TMember deflated = Deflated("secret-deflated.txt");
  deflated.Data = abtest::Encrypt("pw", static_cast<uint8_t>(deflated.ModTime >> 8), abtest::kHelloDeflated);
  deflated = WithDescriptor(deflated, true);
  deflated.Flags = deflated.LocalFlags = Ab_ZipFlagEncrypted | Ab_ZipFlagDataDescriptor;
  const std::string archive = BuildArchive({stored, deflated});
  const TOutcome good = ReadAll(archive, "pw");
  ASSERT_EQ(good.Members.size(), 2u) << (good.Failures.empty() ? good.StreamError : good.Failures.front());
  EXPECT_EQ(good.Members[0].second, "top secret");
  EXPECT_EQ(good.Members[1].second, abtest::kHelloText);
  const TOutcome wrong = ReadAll(archive, "nope");
  EXPECT_EQ(wrong.Failures.size(), 2u);
}

// Each way the central directory can describe another archive than the local headers did.
TEST(ZipStreamReader, ReportsEveryDisagreementWithTheCentralDirectory) {
  struct TCase {
    const char* Label;
    std::function<void(TAbZipDirectoryFileHeader&)> EditCentral;  // of the second member
    std::vector<const char*> Expected;
  } cases[] = {
      {"name", [](auto& h) { h.SetName("other.txt"); }, {"names it other.txt"}},
      {"method", [](auto& h) { h.Method = 0; }, {"method is Deflate in the stream and Stored"}},
      {"crc", [](auto& h) { h.Crc32 ^= 0x100; }, {"CRC-32 is"}},
      {"size", [](auto& h) { h.UnpackedSize += 1; }, {"sizes are 11 packed, 24 unpacked"}},
      {"packed size", [](auto& h) { h.PackedSize -= 1; }, {"sizes are 11 packed"}},
      {"offset elsewhere",
       [](auto& h) { h.LocalHeaderOffset += 5; },
       {"has no member (a member of that name came at offset", "b.txt: not listed"}},
      {"offset of the first member",
       [](auto& h) { h.LocalHeaderOffset = 0; },
       {"a.txt: the central directory names it b.txt", "b.txt: not listed"}},
  };
  for (const TCase& c : cases) {
    TMember second = Deflated("b.txt");
    second.EditCentral = c.EditCentral;
    const TOutcome o = ReadAll(BuildArchive({abtest::Stored("a.txt", "aaa"), second}));
    EXPECT_EQ(o.Problems.size(), c.Expected.size()) << c.Label;
    for (const char* expected : c.Expected) {
      const bool found = std::any_of(o.Problems.begin(), o.Problems.end(),
                                     [&](const std::string& p) { return p.find(expected) != std::string::npos; });
      EXPECT_TRUE(found) << c.Label << ": " << expected << " not in " << (o.Problems.empty() ? "" : o.Problems[0]);
    }
  }
}

}  // namespace
