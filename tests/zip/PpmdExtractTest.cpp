// PpmdExtractTest.cpp - method 98, our PPMd variant I decoder, against two independent encoders:
// 7-Zip's ZIP writer (levels, model orders and memory sizes; members smaller and larger than the
// model memory, so that the model restarts or is cut off) and Debian's python3-ppmd (module
// `ppmd`) for the parameter combinations 7-Zip does not choose by itself. Damaged streams and
// parameter words fail with a clear message while the other members are extracted.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "methods/AbMethods.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"
#include "ZipTestSupport.h"

namespace {

using abtest::TMember;

std::string ExtractAt(const std::string& zip, int index) {
  TAbZipArchive archive(zip, fmOpenRead | fmShareDenyNone);
  archive.Load();
  TMemoryStream out;
  ExtractMemberToStream(archive, archive.ZipItem(index), &out);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// The message of what extracting member `index` raised, or "" when it succeeded with `expected`.
std::string FailureAt(const std::string& zip, int index, const std::string& expected) {
  try {
    return ExtractAt(zip, index) == expected ? "" : "wrong data without an error";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Text with long repeats and a binary stretch: the model grows in every kind of context.
std::string MixedData(uint32_t seed, size_t size) {
  return abtest::SeededText(seed, size * 3 / 4) + abtest::SeededBinary(seed + 1, size / 4);
}

// The method-98 form of `plain` made by python3-ppmd: parameter word, then the range-coded stream.
std::string PythonPpmd(const std::string& plain, unsigned order, unsigned memoryMiB, unsigned restore) {
  abtest::TScratch dir;
  abtest::WriteFile(dir / "in", plain);
  const std::string word = std::to_string((order - 1) | (memoryMiB - 1) << 4 | restore << 12);
  const std::string command =
      "cd '" + dir.Path() + "' && /usr/bin/python3 -c \"import io,ppmd,sys\nb=io.BytesIO()\n"
      "b.write((" + word + ").to_bytes(2,'little'))\n"
      "e=ppmd.Ppmd8Encoder(b," + std::to_string(order) + "," + std::to_string(memoryMiB << 20) + "," +
      std::to_string(restore) + ")\ne.encode(open('in','rb').read())\ne.flush()\n"
      "open('out','wb').write(b.getvalue())\"";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return abtest::ReadFile(dir / "out");
}

TMember PpmdMember(const std::string& name, const std::string& plain, const std::string& packed) {
  TMember m = abtest::Stored(name, plain);
  m.Method = Ab_MethodPpmd;
  m.Data = packed;
  m.NeededVersion = 63;
  return m;
}

struct TSevenZipCase {
  const char* name;
  const char* options;
  size_t bigSize;
};

// 7-Zip picks order and memory from the level; the explicit ones give 1 MiB of model memory to a
// member of 1.5 MB so that the model fills up and is restarted or cut off.
const TSevenZipCase kSevenZipCases[] = {
    {"level1", "-mm=PPMd -mx=1", 300000},
    {"level9", "-mm=PPMd -mx=9", 300000},
    {"order2_mem1m", "-mm=PPMd:o=2:mem=1m", 1500000},
    {"order6_mem1m", "-mm=PPMd:o=6:mem=1m", 1500000},
    {"order16_mem1m", "-mm=PPMd:o=16:mem=1m", 1500000},
};

class PpmdSevenZip : public ::testing::TestWithParam<TSevenZipCase> {};

TEST_P(PpmdSevenZip, ExtractsEveryMemberByteForByte) {
  const TSevenZipCase& c = GetParam();
  abtest::TScratch dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty", ""}, {"tiny", "PPMd"}, {"text", abtest::SeededText(5, 40000)}, {"big", MixedData(6, c.bigSize)}};
  abtest::Run(dir.Path(), "mkdir src");
  for (const auto& [name, data] : files) abtest::WriteFile(dir / ("src/" + name), data);
  abtest::Run(dir / "src", std::string("7zz a -tzip ") + c.options + " -bd ../a.zip empty tiny text big >/dev/null");
  TAbZipArchive archive(dir / "a.zip", fmOpenRead | fmShareDenyNone);
  archive.Load();
  ASSERT_EQ(archive.ItemCount(), 4);
  for (int i = 0; i < 4; ++i) {
    const std::string name = archive.ZipItem(i).StoredName();
    const auto file = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == name; });
    ASSERT_NE(file, files.end()) << name;
    // 7-Zip stores the members that PPMd would not make smaller.
    if (file->second.size() > 1000) {
      EXPECT_EQ(archive.ZipItem(i).CompressionMethod(), Ab_MethodPpmd) << name;
    }
    EXPECT_TRUE(ExtractAt(dir / "a.zip", i) == file->second) << c.name << " " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Ppmd, PpmdSevenZip, ::testing::ValuesIn(kSevenZipCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TPythonCase {
  unsigned order;
  unsigned memoryMiB;
  unsigned restore;
  size_t size;
};

// Restart (0) and cut-off (1) both exercised with members beyond the model memory.
const TPythonCase kPythonCases[] = {
    {2, 1, 0, 1200000}, {3, 1, 1, 1200000}, {8, 1, 1, 1200000}, {16, 1, 0, 1200000}, {6, 2, 1, 200000}, {4, 16, 0, 200000},
};

class PpmdPython : public ::testing::TestWithParam<TPythonCase> {};

TEST_P(PpmdPython, DecodesTheReferenceEncodersStreams) {
  const TPythonCase& c = GetParam();
  const std::string plain = MixedData(c.order * 31 + c.restore, c.size);
  abtest::TScratch dir;
  abtest::WriteFile(dir / "p.zip",
                    abtest::BuildArchive({PpmdMember("m", plain, PythonPpmd(plain, c.order, c.memoryMiB, c.restore))}));
  EXPECT_TRUE(ExtractAt(dir / "p.zip", 0) == plain);
}

INSTANTIATE_TEST_SUITE_P(Ppmd, PpmdPython, ::testing::ValuesIn(kPythonCases), [](const auto& info) {
  const TPythonCase& c = info.param;
  return "order" + std::to_string(c.order) + "_mem" + std::to_string(c.memoryMiB) + "_restore" + std::to_string(c.restore);
});

// The empty and a two-byte member, runs of one byte, every byte value once and short repeats: the binary contexts, the order-0
// context and the first escapes, where a slip shows at once.
TEST(PpmdExtract, SmallStreamsOfTheReferenceEncoder) {
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
  const std::string inputs[] = {"", "ab", std::string(5000, 'a'), allBytes, "abracadabra abracadabra abracadabra\n",
                                [] {
                                  std::string s;
                                  for (int i = 0; i < 400; ++i) s += "abacabad";
                                  return s;
                                }()};
  std::vector<TMember> members;
  for (const std::string& plain : inputs) members.push_back(PpmdMember("m", plain, PythonPpmd(plain, 6, 1, 0)));
  abtest::TScratch dir;
  abtest::WriteFile(dir / "s.zip", abtest::BuildArchive(members));
  for (size_t i = 0; i < std::size(inputs); ++i) EXPECT_TRUE(ExtractAt(dir / "s.zip", static_cast<int>(i)) == inputs[i]) << i;
}

TEST(PpmdExtract, DamagedStreamsFailAloneWithAClearMessage) {
  const std::string plain = MixedData(77, 60000);
  const std::string packed = PythonPpmd(plain, 6, 1, 1);
  std::vector<TMember> members;
  // Truncations: nothing, the parameter word alone, part of the coder's first bytes, half.
  for (size_t size : {size_t{0}, size_t{2}, size_t{4}, packed.size() / 2})
    members.push_back(PpmdMember("cut", plain, packed.substr(0, size)));
  // Bit flips spread over the stream.
  for (size_t at = 3; at < packed.size(); at += packed.size() / 9) {
    std::string flipped = packed;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x08);
    members.push_back(PpmdMember("flip", plain, flipped));
  }
  members.push_back(abtest::Stored("ok", "fine"));
  abtest::TScratch dir;
  abtest::WriteFile(dir / "d.zip", abtest::BuildArchive(members));
  const int damaged = static_cast<int>(members.size()) - 1;
  for (int i = 0; i < damaged; ++i) {
    const std::string failure = FailureAt(dir / "d.zip", i, plain);
    // A flip in the coder's last bytes may leave the data intact; anything else is an error
    // (our decoder's own message or the CRC check), never other data reported as good.
    if (i < 4) {
      EXPECT_NE(failure, "") << i;
    }
    EXPECT_NE(failure, "wrong data without an error") << i;
  }
  EXPECT_EQ(ExtractAt(dir / "d.zip", damaged), "fine");
}

TEST(PpmdExtract, ParameterWordsOutsideTheFormatAreRefused) {
  const std::string stream = PythonPpmd("some text", 4, 1, 0).substr(2);
  struct Case {
    uint16_t word;
    const char* expected;
  } cases[] = {
      {0x0000, "PPMd parameters declare model order 1; the order must be 2 to 16"},
      {0x2003, "Cannot extract file - unsupported compression method 98 (PPMd): restoration method 2 (freeze) is "
               "not supported"},
      {0x3003, "PPMd parameters declare restoration method 3; only 0 (restart), 1 (cut off) and 2 (freeze) exist"},
  };
  std::vector<TMember> members;
  for (const Case& c : cases)
    members.push_back(PpmdMember("p", "some text", abtest::LE(c.word, 2) + stream));
  abtest::TScratch dir;
  abtest::WriteFile(dir / "w.zip", abtest::BuildArchive(members));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(FailureAt(dir / "w.zip", static_cast<int>(i), "some text"), cases[i].expected) << i;
}

}  // namespace
