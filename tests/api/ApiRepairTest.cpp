// ApiRepairTest.cpp - abzip::repair_archive's report: each member kept or dropped with the reason
// and kind of failure the test calls give, whether the central directory survived, and the
// refusals (a missing archive, an output that is the damaged archive itself, even through a link).
// The archives repaired and their contents are checked byte for byte in tests/tools.
#include <abzip/writer.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "zip/ZipTestSupport.h"

namespace {

using abtest::TScratch;

// Keeps the report's order, so comparing the result with a list checks the order of the members as
// well as their names.
std::vector<std::string> Kept(const abzip::RepairReport& report) {
  std::vector<std::string> names;
  for (const abzip::RepairedMember& m : report.members)
    if (m.kept) names.push_back(m.name);
  return names;
}

TEST(ApiRepair, ReportsEachMemberWithTheReasonAndKindOfItsDrop) {
  TScratch dir;
  abzip::RepairOptions secret;
  secret.password = "secret";
  abtest::Run(dir.Path(), "mkdir src");
  abtest::WriteFile(dir / "src/a.txt", abtest::SeededText(1, 3000));
  abtest::WriteFile(dir / "src/b.txt", abtest::SeededText(2, 3000));
  abtest::Run(dir / "src", "zip -q -P secret ../e.zip a.txt b.txt");

  // Without the password the call still returns a report instead of throwing: both members are
  // listed as dropped, and the directory counts as survived because that does not depend on what
  // was kept.
  const abzip::RepairReport none = abzip::repair_archive(dir / "e.zip", dir / "r.zip");
  ASSERT_EQ(none.members.size(), 2u);
  EXPECT_EQ(none.kept(), 0u);
  for (const abzip::RepairedMember& m : none.members) {
    EXPECT_FALSE(m.kept);
    EXPECT_EQ(m.code, abzip::ErrorCode::Password) << m.name;
    EXPECT_EQ(m.reason, "needs a password") << m.name;
  }
  EXPECT_TRUE(none.directory_survived);

  const abzip::RepairReport right = abzip::repair_archive(dir / "e.zip", dir / "r.zip", secret);
  EXPECT_EQ(Kept(right), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(right.directory_survived);
  std::string wiped = abtest::ReadFile(dir / "e.zip");
  // The end of central directory record holds the directory's start as four little-endian bytes at
  // offset 16. Searching from the back finds that record rather than the same four bytes in
  // earlier data. Zeroing from the directory's start to the end of the file removes the directory
  // and the end record but leaves the local headers and data, from which both members must be
  // recovered.
  const size_t directory = abtest::LoadLE(wiped, wiped.rfind("PK\x05\x06") + 16, 4);
  std::fill(wiped.begin() + static_cast<std::ptrdiff_t>(directory), wiped.end(), '\0');
  abtest::WriteFile(dir / "w.zip", wiped);
  const abzip::RepairReport lost = abzip::repair_archive(dir / "w.zip", dir / "r.zip", secret);
  EXPECT_EQ(Kept(lost), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_FALSE(lost.directory_survived);

  abtest::TMember hidden = abtest::Stored("hidden.sh", "echo hidden\n");
  // The member gets a local header and data but no central record, so it is reported after the
  // listed one, at index 1, and as a data failure.
  hidden.Unlisted = true;
  abtest::WriteFile(dir / "h.zip", abtest::BuildArchive({abtest::Stored("a.txt", "a"), hidden}));
  const abzip::RepairReport unlisted = abzip::repair_archive(dir / "h.zip", dir / "r.zip");
  ASSERT_EQ(unlisted.members.size(), 2u);
  EXPECT_EQ(unlisted.members[1].name, "hidden.sh");
  EXPECT_EQ(unlisted.members[1].reason, "a local header the central directory does not list");
  EXPECT_EQ(unlisted.members[1].code, abzip::ErrorCode::Data);
}

TEST(ApiRepair, RefusesAMissingArchiveAndAnOutputThatIsTheArchiveItself) {
  TScratch dir;
  const std::string bytes = abtest::BuildArchive({abtest::Stored("a.txt", "a")});
  abtest::WriteFile(dir / "a.zip", bytes);
  abtest::Run(dir.Path(), "ln -s a.zip link.zip");
  try {
    abzip::repair_archive(dir / "a.zip", dir / "link.zip");
    // ADD_FAILURE does not leave the test, so the bytes are compared below even if the call went
    // through.
    ADD_FAILURE() << "repaired over itself";
  } catch (const abzip::Error& e) {
    EXPECT_EQ(e.code(), abzip::ErrorCode::Other);
  }
  // The refusal has to come before anything is written: through the link, opening the output for
  // writing would already have truncated the input.
  EXPECT_EQ(abtest::ReadFile(dir / "a.zip"), bytes);
  // The output path here is usable, so the error can only come from the archive that does not
  // exist.
  EXPECT_THROW(abzip::repair_archive(dir / "missing.zip", dir / "r.zip"), abzip::OpenError);
}

}  // namespace
