// ZipKitMethodsTest.cpp - zipkit on the methods beyond Deflate and on WinZip AES: archives made at
// test time by 7-Zip and Python extract byte for byte, AE-1 made by hand from 7-Zip's AE-2,
// wrong passwords and damaged authentication codes told apart, and the listing's method column.
#include <gtest/gtest.h>

#include <filesystem>

#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::ReadFile;
using abtest::TScratch;
using abtest::WriteFile;

const std::string kPatch = std::string("python3 ") + ABZ_TEST_DATA_DIR + "/methods/zip-patch.py";

// -v: failures carry the component's error class, code and text.
abtest::TRunResult ZipKit(const std::string& args) {
  return abtest::ZipKit(args + (args.rfind("list", 0) == 0 ? "" : " -v"));
}

// True when the output has a failure line for member name that contains detail.
bool Failed(const std::string& output, const std::string& name, const std::string& detail) {
  size_t at = 0;
  while ((at = output.find("zipkit: " + name + ": ", at)) != std::string::npos) {
    const std::string line = output.substr(at, output.find('\n', at) - at);
    if (line.find(detail) != std::string::npos) return true;
    ++at;
  }
  return false;
}

// Text, random bytes (stored by 7-Zip even inside AES), an empty file, a small file (AES members
// under 20 bytes), one of 1.5 MiB and a nested folder.
void MakeTree(const std::string& root) {
  fs::create_directories(root + "/docs/deep");
  WriteFile(root + "/readme.txt", abtest::SeededText(11, 30000));
  WriteFile(root + "/random.bin", abtest::SeededBinary(12, 70000));
  WriteFile(root + "/empty.dat", "");
  WriteFile(root + "/tiny.txt", "tiny\n");
  WriteFile(root + "/docs/deep/big.log", abtest::SeededText(13, 3 << 19));
}

void ExpectSameFiles(const std::string& expected, const std::string& actual) {
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(expected)) {
    if (entry.is_directory()) continue;
    ++files;
    const std::string rel = fs::relative(entry.path(), expected).string();
    ASSERT_TRUE(fs::exists(actual + "/" + rel)) << rel;
    EXPECT_TRUE(ReadFile(entry.path().string()) == ReadFile(actual + "/" + rel)) << rel;
  }
  EXPECT_EQ(files, 5u);
}

struct TMaker {
  const char* name;
  const char* command;  // run in the source tree, writes ../out.zip
  const char* password;
  const char* listed;   // what `zipkit list` shows for readme.txt's method and encryption
};

const char* kPythonZip =
    "python3 -c \"import zipfile,os,sys\nwith zipfile.ZipFile('../out.zip','w',getattr(zipfile,sys.argv[1])) as z:\n"
    " for r,ds,fs in sorted(os.walk('.')):\n  for f in sorted(fs): z.write(os.path.join(r,f))\" ";

const TMaker kMakers[] = {
    {"7zip_bzip2", "7zz a -tzip -mm=BZip2 -bd ../out.zip .", "", "BZip2      -"},
    {"7zip_lzma", "7zz a -tzip -mm=LZMA -bd ../out.zip .", "", "LZMA       -"},
    {"7zip_lzma_without_end_marker", "7zz a -tzip -mm=LZMA:eos=off -bd ../out.zip .", "", "LZMA       -"},
    {"7zip_xz", "7zz a -tzip -mm=XZ -bd ../out.zip .", "", "XZ         -"},
    {"7zip_bzip2_zipcrypto", "7zz a -tzip -mm=BZip2 -p'pass word' -mem=ZipCrypto -bd ../out.zip .", "pass word",
     "BZip2      ZipCrypto"},
    {"7zip_aes128_bzip2", "7zz a -tzip -mm=BZip2 -pse.cret -mem=AES128 -bd ../out.zip .", "se.cret", "BZip2      AES-128"},
    {"7zip_aes192_lzma", "7zz a -tzip -mm=LZMA -pse.cret -mem=AES192 -bd ../out.zip .", "se.cret", "LZMA       AES-192"},
    {"7zip_aes256_xz", "7zz a -tzip -mm=XZ -pse.cret -mem=AES256 -bd ../out.zip .", "se.cret", "XZ         AES-256"},
    {"7zip_aes256_deflate", "7zz a -tzip -pse.cret -mem=AES256 -bd ../out.zip .", "se.cret", "Deflate    AES-256"},
    {"7zip_aes128_stored", "7zz a -tzip -mx0 -pse.cret -mem=AES128 -bd ../out.zip .", "se.cret", "Stored     AES-128"},
    {"7zip_aes256_ae1_by_hand", "7zz a -tzip -pse.cret -mem=AES256 -bd ../out.zip . && zip-patch ae1 ../out.zip",
     "se.cret", "Deflate    AES-256"},
    {"python_bzip2", "python-zip ZIP_BZIP2", "", "BZip2      -"},
    {"python_lzma", "python-zip ZIP_LZMA", "", "LZMA       -"},
};

std::string Expand(std::string command) {
  for (const auto& [word, replacement] : {std::pair<std::string, std::string>{"zip-patch", kPatch}, {"python-zip ", kPythonZip}}) {
    const size_t at = command.find(word);
    if (at != std::string::npos) command.replace(at, word.size(), replacement);
  }
  return command;
}

class MethodArchive : public ::testing::TestWithParam<TMaker> {};

TEST_P(MethodArchive, ListsTestsAndExtractsByteForByte) {
  TScratch dir;
  MakeTree(dir / "src");
  abtest::Run(dir / "src", Expand(GetParam().command));
  const std::string password = *GetParam().password ? std::string(" -p '") + GetParam().password + "'" : "";
  const auto list = ZipKit("list " + (dir / "out.zip"));
  EXPECT_EQ(list.ExitCode, 0) << list.Output;
  EXPECT_NE(list.Output.find(GetParam().listed), std::string::npos) << list.Output;
  const auto test = ZipKit("test " + (dir / "out.zip") + password);
  EXPECT_EQ(test.ExitCode, 0) << test.Output;
  const auto extract = ZipKit("extract " + (dir / "out.zip") + password + " -d " + (dir / "dst"));
  EXPECT_EQ(extract.ExitCode, 0) << extract.Output;
  ExpectSameFiles(dir / "src", dir / "dst");
}

INSTANTIATE_TEST_SUITE_P(Makers, MethodArchive, ::testing::ValuesIn(kMakers),
                         [](const auto& info) { return std::string(info.param.name); });

// 7-Zip writes AE-2 (no CRC) for every member; the hand-made AE-1 keeps the CRC and is checked by it too.
TEST(ZipKitMethods, SevenZipWritesAe2AndAe1CrcIsChecked) {
  TScratch dir;
  MakeTree(dir / "src");
  abtest::Run(dir / "src", "7zz a -tzip -pk -mem=AES128 -bd ../ae.zip readme.txt tiny.txt");
  const std::string ae2 = ReadFile(dir / "ae.zip");
  EXPECT_NE(ae2.find(std::string("\x01\x99\x07\x00\x02\x00" "AE", 8)), std::string::npos);
  EXPECT_EQ(ae2.find(std::string("\x01\x99\x07\x00\x01\x00" "AE", 8)), std::string::npos);
  // An AE-1 member whose stored CRC is wrong fails although its authentication code is right.
  abtest::Run(dir / "src", kPatch + " ae1 ../ae.zip");
  std::string ae1 = ReadFile(dir / "ae.zip");
  ae1[14] = static_cast<char>(ae1[14] ^ 0x55);  // the first member's local CRC
  const size_t central = ae1.find(std::string("PK\x01\x02", 4));
  ae1[central + 16] = static_cast<char>(ae1[central + 16] ^ 0x55);
  WriteFile(dir / "ae.zip", ae1);
  const auto r = ZipKit("test " + (dir / "ae.zip") + " -p k");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(Failed(r.Output, "readme.txt", "[ecRivudiro, code 23")) << r.Output;
  EXPECT_EQ(r.Output.find("tiny.txt:"), std::string::npos) << r.Output;
}

TEST(ZipKitMethods, WrongPasswordAndDamagedAuthenticationCodeAreToldApart) {
  TScratch dir;
  MakeTree(dir / "src");
  abtest::Run(dir / "src", "7zz a -tzip -mm=BZip2 -pright -mem=AES256 -bd ../a.zip readme.txt tiny.txt");
  auto r = ZipKit("extract " + (dir / "a.zip") + " -p wrong -d " + (dir / "w"));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(Failed(r.Output, "readme.txt", "[ecRivudiro, code 4: Cannot extract file - invalid password"))
      << r.Output;
  EXPECT_FALSE(fs::exists(dir / "w/readme.txt"));

  // The last byte of the authentication code, then a byte of the encrypted data: the password is
  // right, the data is not; no partial file stays behind, the other member extracts.
  for (const char* at : {"-1", "40"}) {
    abtest::Run(dir / "src", std::string("cp ../a.zip ../d.zip && ") + kPatch + " flip ../d.zip readme.txt " + at);
    r = ZipKit("extract " + (dir / "d.zip") + " -p right -d " + (dir / "d"));
    EXPECT_EQ(r.ExitCode, 1) << at;
    EXPECT_TRUE(Failed(r.Output, "readme.txt", "[ecRivudiro, code 23: WinZip AES authentication code does not match"))
        << at << r.Output;
    EXPECT_FALSE(fs::exists(dir / "d/readme.txt"));
    EXPECT_EQ(ReadFile(dir / "d/tiny.txt"), "tiny\n");
  }
}

TEST(ZipKitMethods, BitFlipsInEveryMethodFailTheMemberWithAMessage) {
  for (const char* method : {"BZip2", "LZMA", "XZ", "LZMA:eos=off"}) {
    TScratch dir;
    fs::create_directories(dir / "src");
    WriteFile(dir / "src/readme.txt", abtest::SeededText(11, 30000));
    WriteFile(dir / "src/tiny.txt", "tiny\n");
    abtest::Run(dir / "src", std::string("7zz a -tzip -mm=") + method + " -bd ../a.zip readme.txt tiny.txt");
    for (const char* at : {"20", "300", "-3"}) {
      abtest::Run(dir / "src", std::string("cp ../a.zip ../d.zip && ") + kPatch + " flip ../d.zip readme.txt " + at);
      const auto r = ZipKit("extract " + (dir / "d.zip") + " -d " + (dir / "d"));
      EXPECT_EQ(r.ExitCode, 1) << method << " " << at << r.Output;
      EXPECT_TRUE(Failed(r.Output, "readme.txt", "[ecRivudiro")) << method << " " << at << r.Output;
      EXPECT_FALSE(fs::exists(dir / "d/readme.txt")) << method << " " << at;
      EXPECT_EQ(ReadFile(dir / "d/tiny.txt"), "tiny\n");
      fs::remove_all(dir / "d");
    }
  }
}

}  // namespace

namespace {

// A member whose packed size leaves no room for salt, verifier and authentication code (16 + 2 +
// 10 bytes for AES-256), and a member of a method nobody here reads, beside a good one.
TEST(ZipKitMethods, ShortAesMemberAndUnknownMethodFailAlone) {
  TScratch dir;
  MakeTree(dir / "src");
  abtest::Run(dir / "src", "7zz a -tzip -mx0 -pk -mem=AES256 -bd ../a.zip tiny.txt && zip -q ../a.zip readme.txt");
  std::string bytes = ReadFile(dir / "a.zip");
  const size_t central = bytes.find(std::string("PK\x01\x02", 4));
  for (size_t at : {size_t{18}, central + 20}) bytes[at] = 20;  // packed size 20
  WriteFile(dir / "a.zip", bytes);
  auto r = ZipKit("test " + (dir / "a.zip") + " -p k");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(Failed(r.Output, "tiny.txt", "[ecRivudiro, code 0: WinZip AES member is shorter than its salt"))
      << r.Output;
  EXPECT_EQ(r.Output.find("readme.txt:"), std::string::npos) << r.Output;

  // Method 97 (WavPack) in both headers of readme.txt.
  bytes = ReadFile(dir / "a.zip");
  const size_t local = bytes.rfind(std::string("PK\x03\x04", 4), central);
  const size_t central2 = bytes.rfind(std::string("PK\x01\x02", 4));
  bytes[local + 8] = 97;
  bytes[central2 + 10] = 97;
  WriteFile(dir / "a.zip", bytes);
  r = ZipKit("extract " + (dir / "a.zip") + " -p k -d " + (dir / "x"));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(Failed(r.Output, "readme.txt", "[ecRivudiro, code 2: Cannot extract file - unsupported compression method 97 (WavPack)"))
      << r.Output;
  r = ZipKit("list " + (dir / "a.zip"));
  EXPECT_NE(r.Output.find("WavPack"), std::string::npos) << r.Output;
}

}  // namespace
