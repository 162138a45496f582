// AbZipHostileTest.cpp - archives made to hurt a reader: overlapping members (zip bombs), sizes
// and offsets beyond the file, members larger or smaller than declared, end records and entry
// counts that lie, duplicates, volume chains that go round. Each is refused with a clear message,
// writes nothing outside the destination and leaves no partial file; other members still come out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "archive/AbExcept.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"
#include "ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::LE;
using abtest::Stored;
using abtest::TMember;

struct TExtraction {
  std::vector<std::string> Files;      // what the destination holds afterwards
  std::map<std::string, int32_t> Failures;  // member name -> error code
  std::map<std::string, std::string> Messages;
};

// Loads the archive and extracts every member into a fresh folder inside the scratch folder.
TExtraction ExtractAll(const abtest::TScratch& scratch, const std::string& bytes) {
  abtest::WriteFile(scratch / "t.zip", bytes);
  fs::create_directories(scratch / "out");
  TAbZipArchive archive(scratch / "t.zip", fmOpenRead | fmShareDenyNone);
  archive.Load();
  archive.SetBaseDirectory(scratch / "out");
  TExtraction result;
  std::string message;
  archive.ExtractToFileHook = [&](TAbZipArchive& a, TAbZipItem& item, const std::string& name) {
    try {
      ExtractMemberToFile(a, item, name);
    } catch (const std::exception& e) {
      message = e.what();
      throw;
    }
  };
  archive.OnProcessItemFailure = [&](TObject*, TAbArchiveItem* item, TAbProcessType, TAbErrorClass, int32_t code) {
    result.Failures[item->StoredName()] = code;
    result.Messages[item->StoredName()] = message;
  };
  archive.ExtractFiles("*");
  for (const auto& entry : fs::recursive_directory_iterator(scratch.Path()))
    if (entry.is_regular_file() && entry.path().filename() != "t.zip")
      result.Files.push_back(fs::relative(entry.path(), scratch.Path()).string());
  std::sort(result.Files.begin(), result.Files.end());
  return result;
}

// Three members; the last stays sound in every case below.
std::string Archive(std::vector<TMember> members) {
  members.push_back(Stored("sound.txt", "sound"));
  return abtest::BuildArchive(members);
}

TEST(HostileMembers, AreRefusedWhileSoundOnesAreExtracted) {
  const std::string kernel = abtest::kHelloDeflated;
  struct TCase {
    const char* What;
    std::function<std::string()> Make;
    std::map<std::string, int32_t> Refused;  // name -> code
    const char* Says;
  };
  const std::vector<TCase> cases = {
      {"full overlap: two names at one local header",
       [&] {
         TMember a = Stored("a.txt", "payload-a");
         TMember b = Stored("b.txt", "payload-b");
         b.EditCentral = [](TAbZipDirectoryFileHeader& h) { h.LocalHeaderOffset = 0; };
         return Archive({a, b});
       },
       {{"a.txt", AbZipOverlap}, {"b.txt", AbZipOverlap}}, "possible zip bomb"},
      {"quoted overlap: the next local header inside a stored member",
       [&] {
         TMember inner = Stored("inner.txt", "inner data");
         const std::string innerBytes = abtest::BuildArchive({inner});
         const std::string innerLocal = innerBytes.substr(0, 30 + 9 + 10);
         TMember outer = Stored("outer.txt", innerLocal);
         TMember quoted = Stored("inner.txt", "inner data");
         // The central record of inner points into outer's data, where its local header is quoted.
         quoted.EditCentral = [](TAbZipDirectoryFileHeader& h) {
           h.LocalHeaderOffset = 30 + 9;
           h.PackedSize = 10;
         };
         quoted.Data.clear();
         quoted.EditLocal = [](TAbZipLocalFileHeader& h) { h.SetName("x"); };
         return Archive({outer, quoted});
       },
       {{"outer.txt", AbZipOverlap}}, "overlaps the next member"},
      {"data overlapping the central directory",
       [&] {
         TMember m = Stored("long.txt", "0123456789");
         m.EditCentral = [](TAbZipDirectoryFileHeader& h) { h.PackedSize = h.UnpackedSize = 40; };
         m.EditLocal = [](TAbZipLocalFileHeader& h) { h.PackedSize = h.UnpackedSize = 40; };
         return abtest::BuildArchive({Stored("sound.txt", "sound"), m});
       },
       {{"long.txt", AbZipOverlap}}, "central directory"},
      {"compressed size past the end of the file",
       [&] {
         TMember m = Stored("huge.txt", "0123456789");
         m.EditCentral = [](TAbZipDirectoryFileHeader& h) { h.PackedSize = 0x7FFFFFF0; };
         return Archive({m});
       },
       {{"huge.txt", AbZipOutOfBounds}}, "run past the end of the archive"},
      {"ZIP64 size past the end of the file",
       [&] {
         TMember m = Stored("huge64.txt", "0123456789");
         m.EditCentral = [](TAbZipDirectoryFileHeader& h) {
           h.PackedSize = h.UnpackedSize = Ab_Zip64Marker32;
           h.SetExtra(LE(1, 2) + LE(16, 2) + LE(uint64_t{1} << 40, 8) + LE(uint64_t{1} << 40, 8));
         };
         return Archive({m});
       },
       {{"huge64.txt", AbZipOutOfBounds}}, "run past the end of the archive"},
      {"local header offset past the end of the file",
       [&] {
         TMember m = Stored("far.txt", "x");
         m.EditCentral = [](TAbZipDirectoryFileHeader& h) { h.LocalHeaderOffset = 0x40000000; };
         return Archive({m});
       },
       {{"far.txt", AbZipOutOfBounds}}, "lies beyond the end of the archive"},
      {"decodes to more than declared",
       [&] {
         TMember m = Stored("bomb.txt", kernel);
         m.Method = 8;
         m.Crc = abtest::Crc(abtest::kHelloText);
         m.UnpackedSize = 5;
         return Archive({m});
       },
       {{"bomb.txt", AbZipSizeExceeded}}, "more than its declared size of 5 bytes"},
      {"stored member declaring more than its data",
       [&] {
         TMember m = Stored("short.txt", "12345");
         m.UnpackedSize = 40;
         return Archive({m});
       },
       {{"short.txt", AbZipSizeShort}}, "decodes to 5 bytes, not its declared 40"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    abtest::TScratch scratch;
    const TExtraction r = ExtractAll(scratch, c.Make());
    std::map<std::string, int32_t> refused;
    for (const auto& [name, code] : r.Failures) refused[name] = code;
    EXPECT_EQ(refused, c.Refused);
    for (const auto& [name, message] : r.Messages)
      EXPECT_NE(message.find(c.Says), std::string::npos) << name << ": " << message;
    // Only sound members were written, all inside the destination; no partial file stayed.
    for (const std::string& file : r.Files) {
      EXPECT_EQ(file.rfind("out/", 0), 0u) << file;
      EXPECT_EQ(c.Refused.count(file.substr(4)), 0u) << file;
    }
    EXPECT_NE(std::find(r.Files.begin(), r.Files.end(), "out/sound.txt"), r.Files.end());
    if (std::string(c.What).find("quoted") != std::string::npos) {
      EXPECT_EQ(abtest::ReadFile(scratch / "out/inner.txt"), "inner data");
    }
  }
}

// Bytes between the last member and the central directory (a signing block, as in APK files)
// and a self-extracting stub in front with unadjusted offsets: no overlap alarm.
TEST(HostileMembers, GapsAndMisplacedDirectoriesRaiseNoAlarm) {
  TMember last = Stored("last.txt", "last");
  last.AfterData = std::string(200, 's');
  for (const std::string& stub : {std::string(), std::string("MZ") + std::string(500, 'z')}) {
    abtest::TScratch scratch;
    const std::string bytes = stub + abtest::BuildArchive({Stored("first.txt", "first"), last});
    const TExtraction r = ExtractAll(scratch, bytes);
    EXPECT_TRUE(r.Failures.empty()) << r.Messages.begin()->second;
    EXPECT_EQ(r.Files, (std::vector<std::string>{"out/first.txt", "out/last.txt"}));
  }
}

// The same name at the same local header, as some jar files have: one item, extracted once,
// and the archive says which name was listed twice.
TEST(HostileMembers, ExactDuplicateIsKeptOnceWithAWarning) {
  TMember twice = Stored("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n");
  TMember copy = twice;
  copy.EditCentral = [](TAbZipDirectoryFileHeader& h) { h.LocalHeaderOffset = 0; };
  copy.Data = "unused";
  abtest::TScratch scratch;
  abtest::WriteFile(scratch / "t.zip", abtest::BuildArchive({twice, copy, Stored("b", "b")}));
  TAbZipArchive archive(scratch / "t.zip", fmOpenRead | fmShareDenyNone);
  archive.Load();
  ASSERT_EQ(archive.ItemCount(), 3 - 1);
  EXPECT_EQ(archive.ZipItem(0).RawName(), "META-INF/MANIFEST.MF");
  EXPECT_EQ(archive.ZipItem(1).RawName(), "b");
  EXPECT_EQ(archive.DuplicateEntries(), std::vector<std::string>{"META-INF/MANIFEST.MF"});
  TMemoryStream out;
  ExtractMemberToStream(archive, archive.ZipItem(0), &out);
  EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), "Manifest-Version: 1.0\n");
}

std::string LoadError(const std::string& bytes) {
  abtest::TScratch scratch;
  abtest::WriteFile(scratch / "t.zip", bytes);
  TAbZipArchive archive(scratch / "t.zip", fmOpenRead | fmShareDenyNone);
  try {
    archive.Load();
  } catch (const EAbZipInvalid& e) {
    EXPECT_EQ(e.ErrorCode(), AbErrZipInvalid);
    EXPECT_EQ(archive.Status(), stInvalid);
    return e.Message();
  }
  return "loaded " + std::to_string(archive.ItemCount()) + " member(s)";
}

// End records that do not describe the archive are never taken for an empty one.
TEST(HostileEndRecords, AreRefusedOrPassedOverForTheRealOne) {
  const std::string sound = abtest::BuildArchive({Stored("a", "1"), Stored("b", "2")});
  const size_t end = sound.size() - 22;
  std::string lyingCount = sound;
  lyingCount.replace(end + 8, 4, LE(1000, 2) + LE(1000, 2));
  std::string misplaced = sound;
  misplaced.replace(end + 12, 8, LE(end - 40, 4) + LE(3, 4));
  // A comment holding an empty end record of its own.
  const std::string fakeEmpty = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  const std::string withFake = abtest::BuildArchive({Stored("a", "1")}, "note " + fakeEmpty);
  // A ZIP64 end record claiming ten million entries for a small directory.
  std::string zip64Lie = sound.substr(0, end);
  const uint64_t directory = sound.find(std::string("PK\x01\x02", 4));
  const uint64_t zip64At = zip64Lie.size();
  zip64Lie += LE(Ab_Zip64EndRecordSignature, 4) + LE(44, 8) + LE(45, 2) + LE(45, 2) + LE(0, 8) +
              LE(10000000, 8) + LE(10000000, 8) + LE(end - directory, 8) + LE(directory, 8);
  zip64Lie += LE(Ab_Zip64LocatorSignature, 4) + LE(0, 4) + LE(zip64At, 8) + LE(1, 4);
  zip64Lie += LE(Ab_ZipEndCentralDirectorySignature, 4) + LE(0, 4) + LE(0xFFFF, 2) + LE(0xFFFF, 2) +
              LE(0xFFFFFFFF, 4) + LE(0xFFFFFFFF, 4) + LE(0, 2);
  // Markers in the end record and a locator whose record is not there.
  std::string lostZip64 = zip64Lie;
  lostZip64.replace(zip64At, 4, "XXXX");

  EXPECT_NE(LoadError(lyingCount).find("claims 1000 entries, but its"), std::string::npos) << LoadError(lyingCount);
  EXPECT_NE(LoadError(misplaced).find("no central directory where the end record says"), std::string::npos);
  EXPECT_EQ(LoadError(withFake), "loaded 1 member(s)");
  EXPECT_NE(LoadError(zip64Lie).find("claims 10000000 entries"), std::string::npos) << LoadError(zip64Lie);
  EXPECT_NE(LoadError(lostZip64).find("ZIP64 end record that the locator names is missing"), std::string::npos);
  EXPECT_EQ(LoadError(sound), "loaded 2 member(s)");
}

// A handler that keeps naming the same volume, none of which holds an end record.
TEST(HostileVolumes, ACycleStopsWithAnError) {
  abtest::TScratch scratch;
  abtest::WriteFile(scratch / "set.zip", std::string("PK\x07\x08", 4) + std::string(100, 'v'));
  abtest::WriteFile(scratch / "other.zip", std::string("PK\x07\x08", 4) + std::string(100, 'w'));
  TAbZipArchive archive(scratch / "set.zip", fmOpenRead | fmShareDenyNone);
  int asked = 0;
  archive.OnRequestImage = [&](TObject*, int32_t, std::string& name, bool&) {
    name = (++asked % 2 == 0) ? scratch / "set.zip" : scratch / "other.zip";
  };
  try {
    archive.Load();
    ADD_FAILURE() << "loaded";
  } catch (const EAbZipInvalid& e) {
    EXPECT_NE(e.Message().find("lead back to"), std::string::npos) << e.Message();
  }
  EXPECT_LE(asked, 3);
}

}  // namespace
