// ZipKitCreateTest.cpp - zipkit create: archives read back byte for byte by Info-ZIP unzip, 7-Zip,
// bsdtar, Python zipfile and zipkit itself; the header fields other readers rely on; the options;
// failures that must name the file and leave no archive behind, paths that cannot become members,
// comments readers would misread, and a second interrupt. The ZIP64 cases (a member
// over 4 GiB, more than 65,535 entries) are slow and disabled by default (scripts/test-slow.sh).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <vector>
#include <thread>

#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::ReadFile;
using abtest::TScratch;
using abtest::WriteFile;
using abtest::ZipKit;

// Every file, folder and link below root: relative path -> content, "<folder>" or "-> target".
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Lexically: fs::relative would resolve a link to the file it names.
    const std::string relative = entry.path().lexically_relative(root).string();
    if (entry.is_symlink())
      tree[relative] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      tree[relative] = "<folder>";
    else
      tree[relative] = ReadFile(entry.path().string());
  }
  return tree;
}

// A small tree with one of each kind: a member Deflate shrinks, one it cannot (stored), an empty
// file, an empty folder, a non-ASCII name, an executable and a link.
void MakeSource(const std::string& src) {
  for (const char* folder : {"", "/sub", "/sub/deeper", "/empty"}) ASSERT_TRUE(CreateDir(src + folder));
  WriteFile(src + "/text.txt", abtest::SeededText(1, 200000));
  WriteFile(src + "/sub/random.bin", abtest::SeededBinary(2, 70000));
  WriteFile(src + "/sub/deeper/zero", "");
  WriteFile(src + "/sub/Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC.txt", "non-ASCII name\n");
  WriteFile(src + "/run.sh", "#!/bin/sh\necho hi\n");
  ASSERT_EQ(::chmod((src + "/run.sh").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("text.txt", (src + "/link").c_str()), 0);
}

struct TReader {
  const char* Name;
  const char* Command;  // run in the scratch folder: extracts out.zip into dst/
  bool RestoresModes;   // Python's zipfile leaves permissions alone
};

const TReader kReaders[] = {
    {"unzip", "unzip -q out.zip -d dst", true},
    {"7zip", "7zz x -bd -y -odst out.zip", true},
    {"bsdtar", "mkdir dst && bsdtar -xf out.zip -C dst", true},
    {"python", "python3 -c \"import zipfile,os\nz=zipfile.ZipFile('out.zip')\nassert z.testzip() is None\n"
               "for i in z.infolist():\n"
               " p=os.path.join('dst',i.filename)\n"
               " if (i.external_attr>>16)&0o170000==0o120000: os.makedirs(os.path.dirname(p),exist_ok=True); "
               "os.symlink(z.read(i).decode(),p)\n"
               " else: z.extract(i,'dst')\"",
     false},
    {"zipkit", "$ZIPKIT extract out.zip -d dst", true},
};

class CreateRoundTrip : public ::testing::TestWithParam<TReader> {};

TEST_P(CreateRoundTrip, ReaderGetsTheTreeBackByteForByte) {
  TScratch dir;
  MakeSource(dir / "src");
  const auto run = ZipKit("create " + (dir / "out.zip") + " src -z 'made by zipkit'", "cd '" + dir.Path() + "' && ");
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  abtest::Run(dir.Path(), "ZIPKIT='" + abtest::kZipKit + "' && " + GetParam().Command);
  EXPECT_EQ(Tree(dir / "dst/src"), Tree(dir / "src"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "dst/src/run.sh").c_str(), &st), 0);
  if (GetParam().RestoresModes) {
    EXPECT_EQ(st.st_mode & 0777, 0755u);
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, CreateRoundTrip, ::testing::ValuesIn(kReaders),
                         [](const auto& info) { return std::string(info.param.Name); });

// What other readers rely on, read with Python: methods (stored when Deflate does not shrink),
// the UTF-8 flag on non-ASCII names only, Unix "made by" and modes, the extended timestamp with
// the file's time, no ZIP64 extra where nothing needs it, and the comment.
TEST(CreateHeaders, FieldsAsOtherReadersExpectThem) {
  TScratch dir;
  MakeSource(dir / "src");
  ASSERT_EQ(ZipKit("create " + (dir / "out.zip") + " src -z 'made by zipkit'", "cd '" + dir.Path() + "' && ").ExitCode, 0);
  const auto dump = abtest::Capture(
      "cd '" + dir.Path() + "' && python3 -c \"import zipfile,os,struct\nz=zipfile.ZipFile('out.zip')\n"
      "print('comment', z.comment.decode())\n"
      "for i in z.infolist():\n"
      " ut=i.extra.find(b'UT\\x05\\x00\\x01')\n"
      " t=struct.unpack('<I',i.extra[ut+5:ut+9])[0] if ut>=0 else None\n"
      " src=os.lstat(i.filename.rstrip('/'))\n"
      " print(i.filename, i.compress_type, hex(i.flag_bits), i.create_system, oct(i.external_attr>>16),\n"
      "       t==int(src.st_mtime), (i.external_attr>>16)==src.st_mode, b'\\x01\\x00' in i.extra[:2], i.extract_version)\"");
  ASSERT_EQ(dump.ExitCode, 0) << dump.Output;
  const std::string out = dump.Output;
  EXPECT_NE(out.find("comment made by zipkit\n"), std::string::npos) << out;
  for (const char* line : {
           "src/ 0 0x0 3 0o40755 True True False 10\n",
           "src/text.txt 8 0x0 3 0o100644 True True False 20\n",
           "src/sub/random.bin 0 0x0 3 0o100644 True True False 10\n",
           "src/sub/deeper/zero 0 0x0 3 0o100644 True True False 10\n",
           "src/sub/Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC.txt 0 0x800 3 0o100644 True True False 10\n",
           "src/run.sh 0 0x0 3 0o100755 True True False 10\n",
           "src/link 0 0x0 3 0o120777 True True False 10\n",
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << "in\n" << out;
}

// The reader of kReaders named so.
const TReader& ReaderNamed(const std::string& name) {
  for (const TReader& reader : kReaders)
    if (name == reader.Name) return reader;
  throw std::out_of_range(name);
}

// Every method through every reader that reads it (Info-ZIP unzip 6 knows BZip2 but not LZMA, XZ
// or Zstandard; Python 3.11's zipfile knows LZMA but not XZ or Zstandard): the tree comes back.
TEST(CreateMethods, EveryReaderOfTheMethodGetsTheTreeBack) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"-Z store", {"unzip", "7zip", "bsdtar", "python", "zipkit"}},
      {"-Z bzip2", {"unzip", "7zip", "bsdtar", "python", "zipkit"}},
      {"-Z lzma -9", {"7zip", "bsdtar", "python", "zipkit"}},
      {"-Z xz -1", {"7zip", "bsdtar", "zipkit"}},
      {"-Z zstd --level 19", {"7zip", "bsdtar", "zipkit"}},
      {"-Z deflate --level 12", {"unzip", "7zip", "bsdtar", "python", "zipkit"}},
  };
  TScratch source;
  MakeSource(source / "src");
  for (const auto& [options, readers] : cases) {
    for (const std::string& name : readers) {
      SCOPED_TRACE(std::string(options) + " read by " + name);
      TScratch dir;
      const auto run = ZipKit("create " + (dir / "out.zip") + " src " + options, "cd '" + source.Path() + "' && ");
      ASSERT_EQ(run.ExitCode, 0) << run.Output;
      abtest::Run(dir.Path(), "ZIPKIT='" + abtest::kZipKit + "' && " + ReaderNamed(name).Command);
      EXPECT_EQ(Tree(dir / "dst/src"), Tree(source / "src"));
    }
  }
}

// The fields other readers go by, read with Python: the method id, the version needed and the
// flags as 7-Zip writes them (BZip2 46, LZMA 63 with bit 1 for its end marker, XZ 20, Zstandard
// 63), members the method cannot shrink stored; with AES the method 99, the encryption flag, no
// CRC-32 (AE-2) and the 0x9901 extra naming the strength and the real method.
TEST(CreateHeaders, MethodAndEncryptionFields) {
  TScratch dir;
  MakeSource(dir / "src");
  const std::string in = "cd '" + dir.Path() + "' && ";
  const std::pair<const char*, const char*> cases[] = {
      {"-Z bzip2", "12 46 0x0 aes None|0 10 0x0 aes None\n"},
      {"-Z lzma", "14 63 0x2 aes None|0 10 0x0 aes None\n"},
      {"-Z xz", "95 20 0x0 aes None|0 10 0x0 aes None\n"},
      {"-Z zstd", "93 63 0x0 aes None|0 10 0x0 aes None\n"},
      {"-p pw", "99 51 0x1 aes 0200414503 0800 crc 0|99 51 0x1 aes 0200414503 0000 crc 0\n"},
      {"-p pw --encryption aes128 -Z zstd", "99 63 0x1 aes 0200414501 5d00 crc 0|99 51 0x1 aes 0200414501 0000 crc 0\n"},
      {"-p pw --encryption zipcrypto -Z bzip2", "12 46 0x1 aes None|0 20 0x1 aes None\n"},
  };
  for (const auto& [options, fields] : cases) {
    SCOPED_TRACE(options);
    const auto run = ZipKit(std::string("create -o out.zip src ") + options, in);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const auto dump = abtest::Capture(
        in + "python3 -c \"import zipfile\nz=zipfile.ZipFile('out.zip')\nout=[]\n"
             "for n in ('src/text.txt','src/sub/random.bin'):\n"
             " i=z.getinfo(n); p=i.extra.find(b'\\x01\\x99\\x07\\x00')\n"
             " aes=i.extra[p+4:p+9].hex()+' '+i.extra[p+9:p+11].hex()+' crc '+str(i.CRC) if p>=0 else None\n"
             " out.append('%d %d %s aes %s' % (i.compress_type, i.extract_version, hex(i.flag_bits), aes))\n"
             "print('|'.join(out))\"");
    EXPECT_EQ(dump.Output, fields);
  }
}

// Encrypted archives come back whole through the readers that know the cipher, with the password;
// a wrong one is refused. ZipCrypto is written only when asked, with a warning.
TEST(CreateEncrypted, ReadersWithThePasswordGetTheTreeBack) {
  struct TCase {
    const char* Options;
    std::vector<std::string> Readers;
  };
  const TCase cases[] = {
      {"-p 'pass word'", {"7zip", "bsdtar", "zipkit"}},
      {"-p 'pass word' --encryption aes128 -Z bzip2", {"7zip", "zipkit"}},
      {"-p 'pass word' --encryption aes192 -Z zstd", {"7zip", "zipkit"}},
      {"-p 'pass word' -Z lzma", {"7zip", "zipkit"}},
      {"-p 'pass word' --encryption zipcrypto", {"unzip", "7zip", "bsdtar", "python", "zipkit"}},
  };
  const std::map<std::string, std::string> withPassword = {
      {"unzip", "unzip -q -P 'pass word' out.zip -d dst"},
      {"7zip", "7zz x -bd -y '-ppass word' -odst out.zip"},
      {"bsdtar", "mkdir dst && bsdtar -xf out.zip -C dst --passphrase 'pass word'"},
      {"python", "python3 -c \"import zipfile,os\nz=zipfile.ZipFile('out.zip')\nz.setpassword(b'pass word')\n"
                 "for i in z.infolist():\n"
                 " p=os.path.join('dst',i.filename)\n"
                 " if (i.external_attr>>16)&0o170000==0o120000: os.makedirs(os.path.dirname(p),exist_ok=True); "
                 "os.symlink(z.read(i).decode(),p)\n"
                 " else: z.extract(i,'dst')\""},
      {"zipkit", "$ZIPKIT extract out.zip -d dst -p 'pass word'"},
  };
  TScratch source;
  MakeSource(source / "src");
  for (const TCase& c : cases) {
    TScratch dir;
    const auto run = ZipKit("create " + (dir / "out.zip") + " src " + c.Options, "cd '" + source.Path() + "' && ");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const bool weak = std::string(c.Options).find("zipcrypto") != std::string::npos;
    EXPECT_EQ(run.Output.find("ZipCrypto is weak") != std::string::npos, weak) << run.Output;
    for (const std::string& name : c.Readers) {
      SCOPED_TRACE(std::string(c.Options) + " read by " + name);
      abtest::Run(dir.Path(), "rm -rf dst && ZIPKIT='" + abtest::kZipKit + "' && " + withPassword.at(name));
      EXPECT_EQ(Tree(dir / "dst/src"), Tree(source / "src"));
    }
    EXPECT_NE(abtest::Capture("cd '" + dir.Path() + "' && 7zz t -bd -pwrong out.zip").ExitCode, 0);
    const auto wrong = ZipKit("test " + (dir / "out.zip") + " -p wrong </dev/null");
    EXPECT_EQ(wrong.ExitCode, 1);
    EXPECT_NE(wrong.Output.find("wrong password"), std::string::npos) << wrong.Output;
  }
}

// Create options that cannot be applied are command-line errors (exit code 2), and nothing is
// written: an unknown method or cipher, a level the method lacks, -e off a terminal.
TEST(CreateOptions, MethodLevelAndCipherMistakes) {
  TScratch dir;
  WriteFile(dir / "a.txt", "a\n");
  const std::pair<const char*, const char*> cases[] = {
      {"-Z lzw", "-Z lzw: not store, deflate, bzip2, lzma, xz or zstd"},
      {"-Z bzip2 --level 10", "level 10 is not one of bzip2's (1 to 9, or 0 to store)"},
      {"-Z zstd --level 23", "level 23 is not one of zstd's (1 to 22, or 0 to store)"},
      {"-p x --encryption aes512", "--encryption aes512: not aes128, aes192, aes256 or zipcrypto"},
      {"--encryption aes128", "--encryption needs a password: give it with -p or -e"},
      {"-e", "-e needs a terminal to ask the password on: give it with -p"},
  };
  for (const auto& [options, says] : cases) {
    const auto run = ZipKit(std::string("create c.zip a.txt ") + options + " </dev/null", "cd '" + dir.Path() + "' && ");
    EXPECT_EQ(run.ExitCode, 2) << options;
    EXPECT_EQ(run.Output, std::string("zipkit: c.zip: not written: ") + says + "\n");
    EXPECT_FALSE(FileExists(dir / "c.zip"));
  }
}

// SOURCE_DATE_EPOCH: two copies of a tree made in another order, with other (later) times, in
// other time zones and with other thread counts give the same bytes; without it they differ. A
// time before the limit is kept.
TEST(CreateReproducible, SourceDateEpochClampsTimesAndTheBytesAgree) {
  TScratch dir;
  ASSERT_TRUE(CreateDir(dir / "one"));
  MakeSource(dir / "one/src");
  abtest::Run(dir.Path(), "mkdir two && cp -a one/src two/src && find two/src -exec touch -h -d '2030-01-01 12:00' {} +"
                          " && touch -d '2001-02-03 04:05:06 UTC' one/src/run.sh two/src/run.sh");
  const std::string epoch = "1700000000";  // 2023-11-14 22:13:20 UTC
  const auto first = ZipKit("create ../a.zip src -T 1", "cd '" + dir.Path() + "/one' && TZ=UTC SOURCE_DATE_EPOCH=" + epoch + " ");
  ASSERT_EQ(first.ExitCode, 0) << first.Output;
  const auto second = ZipKit("create ../b.zip src -T 3", "cd '" + dir.Path() + "/two' && TZ=Asia/Tokyo SOURCE_DATE_EPOCH=" + epoch + " ");
  ASSERT_EQ(second.ExitCode, 0) << second.Output;
  EXPECT_TRUE(ReadFile(dir / "a.zip") == ReadFile(dir / "b.zip"));
  ASSERT_EQ(ZipKit("create ../c.zip src", "cd '" + dir.Path() + "/two' && TZ=UTC ").ExitCode, 0);
  EXPECT_FALSE(ReadFile(dir / "a.zip") == ReadFile(dir / "c.zip"));

  const auto times = abtest::Capture("cd '" + dir.Path() + "' && python3 -c \"import zipfile,struct\nz=zipfile.ZipFile('b.zip')\n"
                                     "for n in ('src/text.txt','src/run.sh'):\n"
                                     " i=z.getinfo(n); u=i.extra.find(b'UT\\x05\\x00\\x01')\n"
                                     " print(n, i.date_time, struct.unpack('<I',i.extra[u+5:u+9])[0])\"");
  EXPECT_EQ(times.Output, "src/text.txt (2023, 11, 14, 22, 13, 20) 1700000000\n"
                          "src/run.sh (2001, 2, 3, 4, 5, 6) 981173106\n");
  const auto bad = ZipKit("create d.zip one", "cd '" + dir.Path() + "' && SOURCE_DATE_EPOCH=yesterday ");
  EXPECT_EQ(bad.ExitCode, 2);
  EXPECT_EQ(bad.Output, "zipkit: d.zip: not written: SOURCE_DATE_EPOCH=yesterday: not a number of seconds since 1970\n");
}

// "-" writes the archive to standard output and nothing else goes there: bsdtar reads it from a
// pipe (a link comes out as a file holding its target: only the central directory says it is a
// link), unzip from a file. The file over 16 MiB is compressed in pieces and has its CRC-32 and
// sizes in a data descriptor, as Python sees.
TEST(CreatePipe, StandardOutputCarriesTheArchiveAlone) {
  TScratch dir;
  MakeSource(dir / "src");
  WriteFile(dir / "src/big.txt", abtest::SeededText(8, (16u << 20) + 5000));
  const std::string in = "cd '" + dir.Path() + "' && ";
  const auto piped = abtest::Capture(in + "mkdir piped && " + abtest::kZipKit + " create - src -T 2 | bsdtar -xf - -C piped");
  ASSERT_EQ(piped.ExitCode, 0) << piped.Output;
  std::map<std::string, std::string> expected = Tree(dir / "src");
  expected["link"] = "text.txt";
  EXPECT_TRUE(Tree(dir / "piped/src") == expected);

  const auto run = abtest::Capture(in + "(" + abtest::kZipKit + " create - src -v -Z bzip2 >out.zip 2>err.txt)");
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_NE(ReadFile(dir / "err.txt").find("added src/big.txt\n"), std::string::npos);
  abtest::Run(dir.Path(), "unzip -q out.zip -d unzipped");
  EXPECT_EQ(Tree(dir / "unzipped/src"), Tree(dir / "src"));
  const auto fields = abtest::Capture(in + "python3 -c \"import zipfile\nz=zipfile.ZipFile('out.zip')\n"
                                           "for n in ('src/big.txt','src/text.txt'):\n"
                                           " i=z.getinfo(n); print(n, hex(i.flag_bits), i.compress_type)\"");
  EXPECT_EQ(fields.Output, "src/big.txt 0x8 12\nsrc/text.txt 0x0 12\n");
}

// -0 stores, -j drops folders, -x leaves out by stored name (a folder with all below it), and
// the archive is the same whatever the thread count.
TEST(CreateOptions, LevelJunkExcludeAndThreads) {
  TScratch dir;
  MakeSource(dir / "src");
  const std::string in = "cd '" + dir.Path() + "' && ";
  ASSERT_EQ(ZipKit("create one.zip src -T 1", in).ExitCode, 0);
  ASSERT_EQ(ZipKit("create two.zip src -T 2", in).ExitCode, 0);
  EXPECT_TRUE(ReadFile(dir / "one.zip") == ReadFile(dir / "two.zip"));

  ASSERT_EQ(ZipKit("create stored.zip src -0", in).ExitCode, 0);
  const auto stored = ZipKit("list " + (dir / "stored.zip"));
  EXPECT_EQ(stored.Output.find("Deflate"), std::string::npos) << stored.Output;
  const auto deflated = ZipKit("list " + (dir / "one.zip"));
  EXPECT_NE(deflated.Output.find("Deflate"), std::string::npos) << deflated.Output;

  ASSERT_EQ(ZipKit("create junk.zip src/sub src/text.txt -j", in).ExitCode, 0);
  ASSERT_EQ(ZipKit("create excl.zip src -x '*.bin' 'src/sub/deeper'", in).ExitCode, 0);
  const auto names = abtest::Capture(
      in + "python3 -c \"import zipfile\nfor n in ('junk.zip','excl.zip'): print(n, sorted(zipfile.ZipFile(n).namelist()))\"");
  EXPECT_NE(names.Output.find("junk.zip ['Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC.txt', 'random.bin', 'text.txt', 'zero']"),
            std::string::npos)
      << names.Output;
  EXPECT_NE(names.Output.find("excl.zip ['src/', 'src/empty/', 'src/link', 'src/run.sh', 'src/sub/', 'src/sub/Gr\xC3\xBC\xC3\x9F"
                              "e \xE6\x97\xA5\xE6\x9C\xAC.txt', 'src/text.txt']"),
            std::string::npos)
      << names.Output;

  // Two files of one name under -j cannot both be stored.
  WriteFile(dir / "src/sub/text.txt", "again\n");
  const auto twice = ZipKit("create twice.zip src -j", in);
  EXPECT_EQ(twice.ExitCode, 1);
  EXPECT_NE(twice.Output.find("\"text.txt\" would be stored twice"), std::string::npos) << twice.Output;
  EXPECT_FALSE(FileExists(dir / "twice.zip"));
}

// The only files in the folder, to see that no temporary archive was left.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Failures name the file and leave the folder as it was: no archive, no temporary file, an
// archive that was there before unchanged.
TEST(CreateFailures, NameTheFileAndLeaveNothingBehind) {
  TScratch dir;
  MakeSource(dir / "src");
  ASSERT_TRUE(CreateDir(dir / "out"));
  ASSERT_EQ(::chmod((dir / "out").c_str(), 0777), 0);
  const std::string in = "cd '" + dir.Path() + "' && ";

  const auto missing = ZipKit("create out/a.zip src nowhere.txt", in);
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Output.find("out/a.zip: not written: nowhere.txt: No such file or directory"), std::string::npos)
      << missing.Output;

  // An unreadable file; as root, zipkit runs as nobody to meet the permission.
  WriteFile(dir / "src/secret.txt", "secret\n");
  ASSERT_EQ(::chmod((dir / "src/secret.txt").c_str(), 0000), 0);
  WriteFile(dir / "out/a.zip", "the old archive");
  const std::string asUser = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const auto unreadable = abtest::Capture(in + asUser + abtest::kZipKit + " create -o out/a.zip src </dev/null");
  EXPECT_EQ(unreadable.ExitCode, 1);
  EXPECT_NE(unreadable.Output.find("src/secret.txt"), std::string::npos) << unreadable.Output;
  EXPECT_NE(unreadable.Output.find("Permission denied"), std::string::npos) << unreadable.Output;
  EXPECT_EQ(ReadFile(dir / "out/a.zip"), "the old archive");
  ::chmod((dir / "src/secret.txt").c_str(), 0644);

  // A full disk: the archive's file may grow to 64 KiB only (RLIMIT_FSIZE, its signal ignored).
  WriteFile(dir / "src/big.bin", abtest::SeededBinary(7, 300000));
  const auto full = abtest::Capture(in + "trap '' XFSZ; ulimit -f 64 && " + abtest::kZipKit + " create -o out/a.zip src </dev/null");
  EXPECT_EQ(full.ExitCode, 1);
  EXPECT_NE(full.Output.find("out/a.zip: not written: out/a.zip: File too large"), std::string::npos) << full.Output;
  EXPECT_EQ(ReadFile(dir / "out/a.zip"), "the old archive");
  EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"a.zip"});
}

// Paths that cannot become members: named on the command line, the run is refused with one line
// naming the path; met in a folder, each is left out with a line naming it, the rest is written and
// the exit code is 1. A pipe is never waited on (timeout turns a hang into a failure).
TEST(CreateSpecialPaths, RefusedWhenNamedLeftOutInFolders) {
  TScratch dir;
  ASSERT_TRUE(CreateDir(dir / "src"));
  ASSERT_TRUE(CreateDir(dir / "src/we\\ird"));
  WriteFile(dir / "src/plain.txt", "plain\n");
  WriteFile(dir / "src/back\\slash.txt", "slash\n");
  WriteFile(dir / "src/we\\ird/in.txt", "in\n");
  ASSERT_EQ(::mkfifo((dir / "src/fifo").c_str(), 0644), 0);
  const std::string in = "cd '" + dir.Path() + "' && timeout 60 ";

  const std::pair<const char*, const char*> named[] = {
      {"/dev/null", "/dev/null: not a regular file, folder or link"},
      {"src/fifo", "src/fifo: not a regular file, folder or link"},
      {"'src/back\\slash.txt'", "src/back\\slash.txt: name holds a backslash"},
      {"'src/we\\ird'", "src/we\\ird: name holds a backslash"},
  };
  for (const auto& [path, says] : named) {
    const auto run = ZipKit(std::string("create x.zip src/plain.txt ") + path, in);
    EXPECT_EQ(run.ExitCode, 1) << path;
    EXPECT_EQ(run.Output, std::string("zipkit: x.zip: not written: ") + says + "\n");
    EXPECT_FALSE(FileExists(dir / "x.zip"));
  }

  const auto walked = ZipKit("create x.zip src", in);
  EXPECT_EQ(walked.ExitCode, 1);
  EXPECT_EQ(walked.Output,
            "zipkit: src/back\\slash.txt: name holds a backslash: not added\n"
            "zipkit: src/fifo: not a regular file, folder or link: not added\n"
            "zipkit: src/we\\ird: name holds a backslash: not added\n");
  const auto names = abtest::Capture("cd '" + dir.Path() + "' && python3 -c \"import zipfile\nprint(zipfile.ZipFile('x.zip').namelist())\"");
  EXPECT_EQ(names.Output, "['src/', 'src/plain.txt']\n");
}

// A comment holding a record's signature would keep unzip, 7-Zip and Python from opening the
// archive: a command-line error, and nothing is written.
TEST(CreateComment, RecordSignatureIsACommandLineError) {
  TScratch dir;
  WriteFile(dir / "a.txt", "a\n");
  const auto run = ZipKit("create c.zip a.txt -z \"$(printf 'end PK\\005\\006 here')\"", "cd '" + dir.Path() + "' && ");
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Output,
            "zipkit: c.zip: not written: the archive comment holds a ZIP record's signature (\"PK\" and bytes 5, 6): "
            "readers would not open the archive\n");
  EXPECT_FALSE(FileExists(dir / "c.zip"));
}

// Two interrupts (SIGINT and SIGTERM, sent while zipkit is stopped so that neither can be handled
// before the other arrives) end zipkit at once, and the temporary archive goes with it.
TEST(CreateInterrupt, SecondInterruptLeavesNoTemporaryArchive) {
  TScratch dir;
  abtest::Run(dir.Path(), "truncate -s 1G zeros");
  const std::string archive = dir / "out.zip";
  const std::string zeros = dir / "zeros";
  const char* argv[] = {abtest::kZipKit.c_str(), "create", archive.c_str(), zeros.c_str(), "-9", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  // Waits (with a generous bound, as a guard only) for the temporary archive to appear.
  bool started = false;
  for (int i = 0; i < 60000 && !started; ++i) {
    for (const std::string& name : Names(dir.Path())) started = started || name.rfind("out.zip.abz", 0) == 0;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(started);
  const int status = abtest::InterruptTwiceAndWait(pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_TRUE(WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM) << WTERMSIG(status);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"zeros"});
}

// ZIP64 (slow): a member over 4 GiB of zeros from a sparse file, and more than 65,535 entries;
// read back by zipkit, unzip, 7-Zip and Python.
TEST(CreateZip64, DISABLED_MemberOver4GiB) {
  TScratch dir;
  ASSERT_TRUE(CreateDir(dir / "src"));
  abtest::Run(dir.Path(), "truncate -s 4294977296 src/zeros");
  WriteFile(dir / "src/after.txt", "tail\n");
  const auto run = ZipKit("create big.zip src", "cd '" + dir.Path() + "' && ");
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  const auto test = ZipKit("test " + (dir / "big.zip"));
  EXPECT_EQ(test.ExitCode, 0) << test.Output;
  EXPECT_NE(test.Output.find("3 member(s) tested, 0 failed"), std::string::npos) << test.Output;
  abtest::Run(dir.Path(), "unzip -tq big.zip && 7zz t -bd big.zip");
  const auto sizes = abtest::Capture("cd '" + dir.Path() + "' && python3 -c \"import zipfile\nz=zipfile.ZipFile('big.zip')\n"
                                     "i=z.getinfo('src/zeros')\nprint(i.file_size, z.read('src/after.txt'))\"");
  EXPECT_EQ(sizes.Output, "4294977296 b'tail\\n'\n");
}

// To a pipe, the member over 4 GiB has a data descriptor with 8-byte sizes.
TEST(CreateZip64, DISABLED_MemberOver4GiBToAPipe) {
  TScratch dir;
  ASSERT_TRUE(CreateDir(dir / "src"));
  abtest::Run(dir.Path(), "truncate -s 4294977296 src/zeros");
  WriteFile(dir / "src/after.txt", "tail\n");
  const auto run = abtest::Capture("cd '" + dir.Path() + "' && " + abtest::kZipKit + " create - src | cat >big.zip");
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  const auto test = ZipKit("test " + (dir / "big.zip"));
  EXPECT_EQ(test.ExitCode, 0) << test.Output;
  abtest::Run(dir.Path(), "unzip -tq big.zip && 7zz t -bd big.zip");
}

TEST(CreateZip64, DISABLED_MoreThan65535Entries) {
  TScratch dir;
  abtest::Run(dir.Path(), "mkdir src && cd src && seq -f 'f%05g' 0 69999 | xargs touch");
  WriteFile(dir / "src/f69999", "last\n");
  const auto run = ZipKit("create many.zip src", "cd '" + dir.Path() + "' && ");
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  const auto list = ZipKit("list " + (dir / "many.zip"));
  EXPECT_NE(list.Output.find(" 70001 member(s)"), std::string::npos);
  abtest::Run(dir.Path(), "unzip -tq many.zip && 7zz t -bd many.zip");
  const auto count = abtest::Capture("cd '" + dir.Path() + "' && python3 -c \"import zipfile\nz=zipfile.ZipFile('many.zip')\n"
                                     "print(len(z.infolist()), z.read('src/f69999'))\"");
  EXPECT_EQ(count.Output, "70001 b'last\\n'\n");
}

}  // namespace
