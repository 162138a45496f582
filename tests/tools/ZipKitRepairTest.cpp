// ZipKitRepairTest.cpp - zipkit repair (abzip::repair_archive): archives written by Info-ZIP zip
// (to a file, to a pipe, encrypted) and then cut short, damaged in one member or stripped of their
// central directory give archives that unzip -t and zipkit test --strict pass and that hold exactly
// the sound members:
// their decoded bytes equal the files, and their compressed bytes those of the intact archive
// (copied, never compressed again). Python's zipfile reads both archives for the comparison.
#include <gtest/gtest.h>

#include "zip/ZipTestSupport.h"

namespace {

using abtest::Capture;
using abtest::TScratch;
using abtest::WriteFile;

const char* const kFiles = "m1.txt m2.bin m3.txt m4.bin m5.txt";
const char* const kAll = "m1.txt,m2.bin,m3.txt,m4.bin,m5.txt";

// damage.py MODE IN OUT: a copy of IN cut in the middle of the third member's data (cut), with
// bytes there inverted (flip), with the central directory and end record zeroed (wipe), with the
// end record alone zeroed (end), or as it is (none).
const char* const kDamage = R"(import struct, sys, zipfile
mode, src, dst = sys.argv[1:4]
data = bytearray(open(src, 'rb').read())
third = zipfile.ZipFile(src).infolist()[2]
n, e = struct.unpack('<HH', data[third.header_offset + 26:third.header_offset + 30])
middle = third.header_offset + 30 + n + e + third.compress_size // 2
if mode == 'cut':
    data = data[:middle]
elif mode == 'flip':
    for i in range(middle, middle + 16):
        data[i] ^= 0xFF
elif mode == 'end':
    end = data.rfind(b'PK\x05\x06')
    data[end:end + 22] = bytes(22)
elif mode == 'wipe':
    directory = struct.unpack('<I', data[data.rfind(b'PK\x05\x06') + 16:][:4])[0]
    data[directory:] = bytes(len(data) - directory)
open(dst, 'wb').write(data)
)";

// check.py INTACT REPAIRED SRC PASSWORD NAMES: REPAIRED holds exactly NAMES, in that order, each
// decoding to the file of that name in SRC, with the compressed bytes INTACT has for it.
const char* const kCheck = R"(import struct, sys, zipfile
intact, repaired, src, password, names = sys.argv[1:6]
def raw(path):
    found = {}
    with zipfile.ZipFile(path) as z, open(path, 'rb') as f:
        for i in z.infolist():
            f.seek(i.header_offset + 26)
            n, e = struct.unpack('<HH', f.read(4))
            f.seek(i.header_offset + 30 + n + e)
            found[i.filename] = f.read(i.compress_size)
    return found
z = zipfile.ZipFile(repaired)
listed = [i.filename for i in z.infolist()]
assert listed == names.split(','), listed
before, after = raw(intact), raw(repaired)
for name in listed:
    assert after[name] == before[name], name + ': compressed bytes differ'
    assert z.read(name, pwd=password.encode() or None) == open(src + '/' + name, 'rb').read(), name
print('ok')
)";

struct TRepairCase {
  const char* Label;
  const char* Write;     // run in src/, writes ../a.zip
  const char* Damage;    // a mode of damage.py
  const char* Password;  // for -p, unzip -P and the check; empty: none
  const char* Kept;      // the members the repaired archive must hold
};

const TRepairCase kCases[] = {
    {"truncated", "zip -q ../a.zip FILES", "cut", "", "m1.txt,m2.bin"},
    {"damaged_member", "zip -q ../a.zip FILES", "flip", "", "m1.txt,m2.bin,m4.bin,m5.txt"},
    {"directory_wiped", "zip -q ../a.zip FILES", "wipe", "", kAll},
    {"end_record_wiped", "zip -q ../a.zip FILES", "end", "", kAll},
    {"from_a_pipe", "(zip -q - FILES | cat > ../a.zip)", "none", "", kAll},
    {"from_a_pipe_truncated", "(zip -q - FILES | cat > ../a.zip)", "cut", "", "m1.txt,m2.bin"},
    {"from_a_pipe_directory_wiped", "(zip -q - FILES | cat > ../a.zip)", "wipe", "", kAll},
    {"encrypted_damaged_member", "zip -q -P secret ../a.zip FILES", "flip", "secret", "m1.txt,m2.bin,m4.bin,m5.txt"},
    {"encrypted_directory_wiped", "zip -q -P secret ../a.zip FILES", "wipe", "secret", kAll},
};

class Repair : public ::testing::TestWithParam<TRepairCase> {};

TEST_P(Repair, KeepsExactlyTheSoundMembersByteForByte) {
  const TRepairCase& c = GetParam();
  TScratch dir;
  abtest::Run(dir.Path(), "mkdir src");
  WriteFile(dir / "src/m1.txt", abtest::SeededText(1, 20000));
  WriteFile(dir / "src/m2.bin", abtest::SeededBinary(2, 6000));
  WriteFile(dir / "src/m3.txt", abtest::SeededText(3, 30000));
  WriteFile(dir / "src/m4.bin", abtest::SeededText(4, 5000) + abtest::SeededBinary(5, 5000));
  WriteFile(dir / "src/m5.txt", abtest::SeededText(6, 100));
  WriteFile(dir / "damage.py", kDamage);
  WriteFile(dir / "check.py", kCheck);
  std::string write = c.Write;
  write.replace(write.find("FILES"), 5, kFiles);
  abtest::Run(dir / "src", write);
  const auto damage = Capture("cd '" + dir.Path() + "' && python3 damage.py " + c.Damage + " a.zip d.zip");
  ASSERT_EQ(damage.ExitCode, 0) << damage.Output;
  const std::string password = c.Password;
  const auto repair = abtest::ZipKit("repair " + (dir / "d.zip") + " " + (dir / "r.zip") +
                                     (password.empty() ? "" : " -p " + password));
  const bool allKept = std::string(c.Kept) == kAll;
  EXPECT_EQ(repair.ExitCode, allKept ? 0 : 1) << repair.Output;
  if (!allKept) {
    EXPECT_NE(repair.Output.find("dropped  m3.txt: "), std::string::npos) << repair.Output;
  }
  const auto unzip = Capture("unzip -tq " + (password.empty() ? "" : "-P " + password + " ") + (dir / "r.zip"));
  EXPECT_EQ(unzip.ExitCode, 0) << unzip.Output;
  const auto strict = abtest::ZipKit("test --strict " + (dir / "r.zip") + (password.empty() ? "" : " -p " + password));
  EXPECT_EQ(strict.ExitCode, 0) << strict.Output;
  const auto check = Capture("cd '" + dir.Path() + "' && python3 check.py a.zip r.zip src '" + password + "' " + c.Kept);
  EXPECT_EQ(check.Output, "ok\n") << repair.Output;
}

INSTANTIATE_TEST_SUITE_P(Archives, Repair, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Label); });

// A local header that a surviving central directory does not list is dropped; IN that holds no
// ZIP member, and OUT naming IN itself, are refused with exit code 2 and nothing written.
TEST(RepairRefusals, UnlistedMembersAreDroppedAndUnreadableOrSameFilesRefused) {
  TScratch dir;
  abtest::TMember hidden = abtest::Stored("hidden.sh", "echo hidden\n");
  hidden.Unlisted = true;
  const std::string archive =
      abtest::BuildArchive({abtest::Stored("a.txt", "alpha\n"), hidden, abtest::Stored("b.txt", "bravo\n")});
  WriteFile(dir / "h.zip", archive);
  const auto repair = abtest::ZipKit("repair " + (dir / "h.zip") + " " + (dir / "r.zip"));
  EXPECT_EQ(repair.ExitCode, 1) << repair.Output;
  EXPECT_NE(repair.Output.find("dropped  hidden.sh: "), std::string::npos) << repair.Output;
  const auto listed = Capture("python3 -c \"import zipfile; print(zipfile.ZipFile('" + (dir / "r.zip") + "').namelist())\"");
  EXPECT_EQ(listed.Output, "['a.txt', 'b.txt']\n");

  const auto same = abtest::ZipKit("repair " + (dir / "h.zip") + " " + (dir / "./h.zip"));
  EXPECT_EQ(same.ExitCode, 2) << same.Output;
  EXPECT_EQ(abtest::ReadFile(dir / "h.zip"), archive);
  WriteFile(dir / "none.zip", "no archive here");
  const auto none = abtest::ZipKit("repair " + (dir / "none.zip") + " " + (dir / "n.zip"));
  EXPECT_EQ(none.ExitCode, 2) << none.Output;
  EXPECT_NE(Capture("test -e '" + (dir / "n.zip") + "'").ExitCode, 0);
}

}  // namespace
