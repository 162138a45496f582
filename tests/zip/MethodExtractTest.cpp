// MethodExtractTest.cpp - member extraction of the method-table methods on hand-made members:
// Zstandard under both ids, streams made by each method's own command-line tool, and hostile
// streams (empty, truncated, bit-flipped, short LZMA headers) that must fail with a clear error.
#include <gtest/gtest.h>

#include "archive/AbExcept.h"
#include "methods/AbMethods.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"
#include "ZipTestSupport.h"

namespace {

using abtest::TMember;

// The packed form of data made by a shell command that reads standard input and writes standard output.
std::string Pack(const std::string& command, const std::string& data) {
  abtest::TScratch dir;
  abtest::WriteFile(dir / "in", data);
  const std::string full = "cd '" + dir.Path() + "' && " + command + " < in > out";
  EXPECT_EQ(std::system(full.c_str()), 0) << full;
  return abtest::ReadFile(dir / "out");
}

// The ZIP LZMA form: version 9.20, properties size 5, the properties, the raw stream with end marker.
const char* kLzmaCommand =
    "python3 -c \"import lzma,sys\nf=[{'id':lzma.FILTER_LZMA1}]\n"
    "sys.stdout.buffer.write(bytes([9,20,5,0])+lzma._encode_filter_properties(f[0])+"
    "lzma.compress(sys.stdin.buffer.read(),format=lzma.FORMAT_RAW,filters=f))\"";

TMember Packed(uint16_t method, const std::string& plain, const std::string& packed, uint16_t flags = 0) {
  TMember m = abtest::Stored("m" + std::to_string(method), plain);
  m.Method = method;
  m.Data = packed;
  m.Flags = flags;
  m.NeededVersion = 63;
  return m;
}

std::string Extract(const std::vector<TMember>& members, int index) {
  abtest::TScratch dir;
  abtest::WriteFile(dir / "t.zip", abtest::BuildArchive(members));
  TAbZipArchive archive(dir / "t.zip", fmOpenRead | fmShareDenyNone);
  archive.Load();
  TMemoryStream out;
  ExtractMemberToStream(archive, archive.ZipItem(index), &out);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// The message of what extraction raised, or "" when it succeeded.
std::string FailureOf(const TMember& member) {
  try {
    Extract({member}, 0);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

struct TMethodCase {
  const char* name;
  uint16_t method;
  std::string command;
  uint16_t flags;
};

const TMethodCase kMethods[] = {
    {"bzip2", 12, "bzip2 -c", 0},
    {"lzma", 14, kLzmaCommand, Ab_ZipFlagLzmaEndMarker},
    {"xz", 95, "xz -c", 0},
    {"zstd", 93, "zstd -q -c", 0},
    {"zstd_old_id", 20, "zstd -q -c --no-check", 0},
};

class MethodStream : public ::testing::TestWithParam<TMethodCase> {};

TEST_P(MethodStream, DecodesTheToolsOutputAndEveryDamagedFormFails) {
  const TMethodCase& c = GetParam();
  const std::string plain = abtest::SeededText(21, 200000) + abtest::SeededBinary(22, 50000);
  const std::string packed = Pack(c.command, plain);
  TMember good = Packed(c.method, plain, packed, c.flags);
  EXPECT_TRUE(Extract({good}, 0) == plain);
  // Two streams one after another, as parallel writers make them, for the formats that allow it.
  if (c.method != 14) {
    TMember twice = Packed(c.method, plain + plain, packed + packed, c.flags);
    EXPECT_TRUE(Extract({twice}, 0) == plain + plain);
  }
  const std::string empty = Pack(c.command, "");
  EXPECT_EQ(Extract({Packed(c.method, "", empty, c.flags)}, 0), "");

  // Nothing at all and prefixes of several lengths: each a clear error.
  for (size_t size : {size_t{0}, size_t{1}, size_t{9}, size_t{100}, packed.size() / 2, packed.size() - 1})
    EXPECT_NE(FailureOf(Packed(c.method, plain, packed.substr(0, size), c.flags)), "") << c.name << " prefix " << size;
  // Single bit flips spread over the stream: an error, or (a flip in bytes the decoder never
  // needs, such as padding) the right data; never other data reported as good.
  for (size_t at = 5; at < packed.size(); at += packed.size() / 13) {
    std::string flipped = packed;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
    std::string message;
    std::string output;
    try {
      output = Extract({Packed(c.method, plain, flipped, c.flags)}, 0);
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_TRUE(!message.empty() || output == plain) << c.name << " flip at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, MethodStream, ::testing::ValuesIn(kMethods),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MethodExtract, LzmaHeadersThatAreShortOrWrong) {
  const std::string packed = Pack(kLzmaCommand, "some text some text\n");
  for (size_t size = 1; size < 9; ++size)
    EXPECT_EQ(FailureOf(Packed(14, "some text some text\n", packed.substr(0, size), 2)),
              "LZMA header is shorter than its 9 bytes")
        << size;
  std::string wrongSize = packed;
  wrongSize[2] = 4;
  EXPECT_EQ(FailureOf(Packed(14, "some text some text\n", wrongSize, 2)),
            "LZMA header declares 4 bytes of properties, not 5");
  // An end marker that the flags do not announce is damage.
  EXPECT_EQ(FailureOf(Packed(14, "some text some text\n", packed, 0)), "LZMA data is damaged (corrupt data)");

  // A dictionary declared at 4 GiB: a member of known size needs no more than its size; one whose
  // size is not known (read from a pipe) asks for more than any encoder writes and is refused.
  std::string hugeDictionary = packed;
  hugeDictionary.replace(5, 4, "\xff\xff\xff\xff");
  EXPECT_EQ(Extract({Packed(14, "some text some text\n", hugeDictionary, 2)}, 0), "some text some text\n");
  const auto decoder = AbMakeDecoder({.Method = 14, .Flags = 2, .EndsWithStream = true});
  std::string out(64, '\0');
  TAbDecodeBuffers b{.In = reinterpret_cast<const uint8_t*>(hugeDictionary.data()), .InSize = hugeDictionary.size(),
                     .Out = reinterpret_cast<uint8_t*>(out.data()), .OutSize = out.size(), .InputEnds = true};
  try {
    decoder->Decode(b);
    ADD_FAILURE() << "a 4 GiB dictionary was allowed";
  } catch (const EAbZipMemoryLimit& e) {
    EXPECT_STREQ(e.what(), "LZMA needs 4294967295 bytes of memory; the limit is 1536 MiB");
  }
}

TEST(MethodExtract, MoreOutputThanDeclaredIsDamage) {
  const std::string plain = abtest::SeededText(23, 100000);
  TMember m = Packed(93, plain.substr(0, 1000), Pack("zstd -q -c", plain));
  EXPECT_EQ(FailureOf(m), "Zstandard data decodes to more than the member's size");
}

TEST(MethodExtract, UnknownMethodsFailAloneWithTheirName) {
  TMember wavpack = Packed(97, "x", "x");
  TMember tokenize = Packed(7, "x", "x");
  tokenize.NeededVersion = 20;
  TMember unassigned = Packed(77, "x", "x");
  TMember aesWithoutExtra = Packed(99, "x", "x");
  aesWithoutExtra.Flags = Ab_ZipFlagEncrypted;
  const std::vector<TMember> members = {wavpack, tokenize, unassigned, aesWithoutExtra, abtest::Stored("ok", "fine")};
  const char* expected[] = {"Cannot extract file - unsupported compression method 97 (WavPack)",
                            "Cannot extract file - unsupported compression method 7 (Tokenize)",
                            "Cannot extract file - unsupported compression method 77",
                            "WinZip AES member without its 0x9901 extra block"};
  for (int i = 0; i < 4; ++i) {
    try {
      Extract(members, i);
      ADD_FAILURE() << i;
    } catch (const EAbZipInvalidMethod& e) {
      EXPECT_EQ(e.what(), std::string(expected[i])) << i;
      EXPECT_EQ(e.ErrorCode(), AbZipInvalidMethod);
    } catch (const EAbException& e) {
      EXPECT_EQ(e.what(), std::string(expected[i])) << i;
    }
  }
  EXPECT_EQ(Extract(members, 4), "fine");
  EXPECT_EQ(AbMethodName(12), "BZip2");
  EXPECT_EQ(AbMethodName(4711), "method 4711");
}

}  // namespace

namespace {

// A WinZip AES member asks the password event again after a wrong verifier, as traditional
// encryption does: up to PasswordRetries answers, an empty answer cancels.
TEST(MethodExtract, AesPasswordsGoThroughTheEventWithRetries) {
  abtest::TScratch dir;
  const std::string plain = abtest::SeededText(31, 5000);
  abtest::WriteFile(dir / "f.txt", plain);
  abtest::Run(dir.Path(), "7zz a -tzip -mm=BZip2 -pright -mem=AES256 -bd a.zip f.txt");
  struct Case {
    std::vector<std::string> answers;
    std::string expected;  // the data, or the failure's message
    size_t asked;
  } cases[] = {
      {{"wrong2", "right"}, plain, 2},
      {{"wrong2", "wrong3", "wrong4", "right"}, "Cannot extract file - invalid password", 3},
      {{"wrong2", ""}, "Process aborted by user", 2},
  };
  for (const Case& c : cases) {
    TAbZipArchive archive(dir / "a.zip", fmOpenRead | fmShareDenyNone);
    archive.Load();
    archive.SetPassword("wrong1");
    size_t asked = 0;
    archive.OnNeedPassword = [&](TObject*, std::string& answer) { answer = c.answers[asked++]; };
    std::string got;
    try {
      TMemoryStream out;
      ExtractMemberToStream(archive, archive.ZipItem(0), &out);
      got.assign(out.Bytes().begin(), out.Bytes().end());
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_TRUE(got == c.expected) << got.substr(0, 80);
    EXPECT_EQ(asked, c.asked);
  }
}

}  // namespace
