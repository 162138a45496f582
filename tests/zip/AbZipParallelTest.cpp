// AbZipParallelTest.cpp - the parallel extraction engine through its library interface: an abort
// stops every worker and leaves only whole files, a password one worker was given serves the
// others, and outcomes name the failing member.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "archive/AbExcept.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipParallel.h"
#include "ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::Stored;
using abtest::TMember;

// Writes the members to an archive, loads it and turns each into a job of item index and target
// path. The base directory has to be set before the targets are prepared, and a member whose
// target is refused gets no job. The scratch folder is declared first, so it is destroyed last,
// after the archive object.
struct TParallelFixture {
  abtest::TScratch dir;
  std::unique_ptr<TAbZipArchive> archive;
  std::vector<TAbParallelJob> jobs;

  explicit TParallelFixture(const std::vector<TMember>& members) {
    abtest::WriteFile(dir / "p.zip", abtest::BuildArchive(members));
    fs::create_directories(dir / "out");
    archive = std::make_unique<TAbZipArchive>(dir / "p.zip", fmOpenRead | fmShareDenyNone);
    archive->Load();
    archive->SetBaseDirectory(dir / "out");
    for (int32_t i = 0; i < archive->ItemCount(); ++i) {
      std::string path;
      if (PrepareMemberTarget(*archive, archive->Items(i)->StoredName(), path)) jobs.push_back({i, path});
    }
  }
};

std::vector<TMember> LargeMembers(int count) {
  std::vector<TMember> members;
  // Each member has its own seed, so data written to the wrong file is noticed.
  for (int i = 0; i < count; ++i) members.push_back(Stored("m" + std::to_string(i), abtest::SeededBinary(40 + i, 400000)));
  return members;
}

TEST(AbZipParallel, AnAbortStopsEveryWorkerAndLeavesOnlyWholeFiles) {
  const std::vector<TMember> members = LargeMembers(8);
  TParallelFixture f(members);
  TAbParallelExtractor engine(*f.archive);
  int reports = 0;
  // The callbacks change these sets without a lock, so the test relies on the engine not running
  // them at the same time.
  std::set<int32_t> ended, stopped;
  engine.OnProgress = [&](uint64_t done, uint64_t total, bool& abort) {
    ++reports;
    // Asks for the abort once more than a third is done: for a total of 3200000, from 1066667 on.
    abort = done * 3 > total;
  };
  engine.OnMemberEnd = [&](const TAbParallelOutcome& o) { (o.Stopped ? stopped : ended).insert(o.Index); };
  EXPECT_THROW(engine.Run(f.jobs, 4), EAbUserAbort);
  EXPECT_GT(reports, 0);
  EXPECT_FALSE(stopped.empty());
  EXPECT_LT(ended.size(), members.size());
  for (const auto& entry : fs::directory_iterator(f.dir / "out")) {
    const std::string name = entry.path().filename().string();
    // Stops the test here, because the number behind the "m" is parsed next and another name would
    // make stoul throw.
    ASSERT_EQ(name[0], 'm') << "a file left half-made: " << name;
    const size_t i = std::stoul(name.substr(1));
    EXPECT_TRUE(ended.contains(static_cast<int32_t>(i))) << name;
    EXPECT_TRUE(abtest::ReadFile(entry.path().string()) == members[i].Data) << name;
  }
  for (int32_t i : stopped) EXPECT_FALSE(fs::exists(f.dir / ("out/m" + std::to_string(i))));
}

TEST(AbZipParallel, APasswordServesEveryWorkerAndFailuresNameTheirMember) {
  std::vector<TMember> members = LargeMembers(3);
  for (const std::string name : {"e1", "e2", "e3", "e4"}) {
    TMember m = Stored(name, abtest::SeededText(name[1], 100000));
    m.Flags = Ab_ZipFlagEncrypted;
    // Stored has already taken the CRC of the plain text, and its top byte goes into the
    // encryption as the check byte. Only the data is replaced, so the CRC still describes the
    // decrypted text.
    m.Data = abtest::Encrypt("right", static_cast<uint8_t>(m.Crc >> 24), abtest::SeededText(name[1], 100000));
    members.push_back(m);
  }
  TMember bad = Stored("bad", "payload");
  bad.Crc ^= 1;
  members.push_back(bad);
  TParallelFixture f(members);
  TAbParallelExtractor engine(*f.archive);
  int questions = 0;
  engine.OnNeedPassword = [&](int32_t, std::string& answer) {
    ++questions;
    answer = "right";
  };
  std::vector<TAbParallelOutcome> outcomes;
  engine.OnMemberEnd = [&](const TAbParallelOutcome& o) { outcomes.push_back(o); };
  engine.Run(f.jobs, 3);
  EXPECT_GE(questions, 1);
  EXPECT_LE(questions, 3);  // at most one per worker that began before the first answer
  // The bad member gets an outcome like the others, and its failure does not make Run throw.
  ASSERT_EQ(outcomes.size(), members.size());
  for (const TAbParallelOutcome& o : outcomes) {
    // Outcomes arrive in the order members finish, so each is matched through its index and not
    // its place in the list.
    const std::string name = f.archive->Items(o.Index)->StoredName();
    EXPECT_EQ(o.Failed(), name == "bad") << name;
    const TMember& m = members[static_cast<size_t>(o.Index)];
    const std::string written = abtest::ReadFile(f.dir / ("out/" + name));
    if (name == "bad") {
      EXPECT_TRUE(o.Reported && o.ErrorCode == AbZipBadCRC);
    } else if (m.Flags) {
      // The member's Data holds the encrypted bytes here, so the plain text is made again from the
      // same seed.
      EXPECT_EQ(written, abtest::SeededText(name[1], 100000)) << name;
    } else {
      EXPECT_TRUE(written == m.Data) << name;
    }
  }

  // One worker shows the order jobs are handed out in: largest first.
  TAbParallelExtractor single(*f.archive);
  std::vector<uint64_t> sizes;
  single.OnMemberStart = [&](int32_t index) { sizes.push_back(f.archive->ZipItem(index).PackedSize64()); };
  single.Run(f.jobs, 1);
  ASSERT_EQ(sizes.size(), members.size());
  // Sorted when read backwards means never growing from start to end; equal sizes, as of the three
  // large members, may follow each other. The check below rules out a list of all equal sizes,
  // which would pass too.
  EXPECT_TRUE(std::is_sorted(sizes.rbegin(), sizes.rend()));
  EXPECT_GT(sizes.front(), sizes.back());
}

}  // namespace
