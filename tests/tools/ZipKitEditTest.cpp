// ZipKitEditTest.cpp - zipkit add and delete: members kept are copied raw (their method and bytes
// stay), replacing and -u, the result read by unzip, 7-Zip, Python and zipkit; archives that
// cannot be changed safely (encrypted, spanned, self-extracting, damaged or hostile layouts)
// refused with the old archive left byte for byte and nothing beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::ReadFile;
using abtest::TScratch;
using abtest::WriteFile;
using abtest::ZipKit;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// name, method, CRC-32 of each member, as Python reads them, one line each.
std::string Members(const std::string& folder, const std::string& archive) {
  return abtest::Capture("cd '" + folder + "' && python3 -c \"import zipfile\nz=zipfile.ZipFile('" + archive +
                         "')\nassert z.testzip() is None\nprint(z.comment.decode())\n"
                         "for i in z.infolist(): print(i.filename, i.compress_type, '%08x' % i.CRC)\"")
      .Output;
}

// The file's CRC-32 as Python prints it, with a line end.
std::string Crc(const std::string& path) {
  return abtest::Capture("python3 -c \"import zlib;print('%08x' % zlib.crc32(open('" + path + "','rb').read()))\"").Output;
}

// add puts new files after the members kept and replaces a member of the same name; the kept
// members keep their method (BZip2 here, while the files added get Deflate), so nothing was
// compressed again; -u replaces only by newer files; delete removes what the masks match and
// names masks that match nothing. Every step reads back in unzip, 7-Zip, Python and zipkit.
TEST(EditArchive, AddReplaceUpdateAndDelete) {
  TScratch dir;
  ASSERT_TRUE(CreateDir(dir / "src"));
  WriteFile(dir / "src/a.txt", abtest::SeededText(1, 50000));
  WriteFile(dir / "src/b.txt", "old b\n");
  WriteFile(dir / "c.txt", abtest::SeededText(2, 30000));
  const std::string in = "cd '" + dir.Path() + "' && ";
  abtest::Run(dir.Path(), "touch -d '2020-01-01' src/a.txt src/b.txt");
  ASSERT_EQ(ZipKit("create x.zip src -Z bzip2 -z 'the comment'", in).ExitCode, 0);
  const std::string before = Members(dir.Path(), "x.zip");

  WriteFile(dir / "src/b.txt", abtest::SeededText(4, 20000));
  const auto added = ZipKit("add x.zip src/b.txt c.txt -v", in);
  ASSERT_EQ(added.ExitCode, 0) << added.Output;
  EXPECT_EQ(added.Output, "added src/b.txt\nadded c.txt\n");
  const std::string aLine = before.substr(before.find("src/a.txt"), before.find('\n', before.find("src/a.txt")) + 1 - before.find("src/a.txt"));
  EXPECT_EQ(aLine.substr(0, 13), "src/a.txt 12 ");  // BZip2
  EXPECT_EQ(Members(dir.Path(), "x.zip"), "the comment\nsrc/ 0 00000000\n" + aLine + "src/b.txt 8 " + Crc(dir / "src/b.txt") +
                                              "c.txt 8 " + Crc(dir / "c.txt"));
  abtest::Run(dir.Path(), "unzip -tq x.zip && 7zz t -bd x.zip && " + abtest::kZipKit + " test x.zip");

  // -u: a.txt is older than its member (kept), b.txt newer (replaced).
  abtest::Run(dir.Path(), "touch -d '2019-01-01' src/a.txt && echo newest > src/b.txt && touch -d '2030-01-01' src/b.txt");
  const auto updated = ZipKit("add x.zip src -u -v", in);
  ASSERT_EQ(updated.ExitCode, 0) << updated.Output;
  EXPECT_EQ(updated.Output, "added src/b.txt\n");
  EXPECT_EQ(abtest::Capture(in + "unzip -p x.zip src/b.txt").Output, "newest\n");

  // As zip -d: "src/*" takes the folder entry src/ too.
  const auto deleted = ZipKit("delete x.zip 'src/*' nothing -v", in);
  EXPECT_EQ(deleted.ExitCode, 1);
  EXPECT_EQ(deleted.Output, "deleted src/\ndeleted src/a.txt\ndeleted src/b.txt\nzipkit: nothing: no member matches\n");
  EXPECT_EQ(Members(dir.Path(), "x.zip"), "the comment\nc.txt 8 " + Crc(dir / "c.txt"));
  abtest::Run(dir.Path(), "unzip -tq x.zip && 7zz t -bd x.zip");
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"c.txt", "src", "x.zip"}));
}

// Members written by others with data descriptors (stored and deflated) are copied with their
// descriptors: after deleting one member the rest still tests clean everywhere.
TEST(EditArchive, MembersWithDataDescriptorsCopied) {
  for (const char* fixture : {"misc/data_descriptor.zip", "misc/Zip.none.datadescriptors.zip"}) {
    SCOPED_TRACE(fixture);
    TScratch dir;
    abtest::Run(dir.Path(), "cp '" + std::string(ABZ_TEST_DATA_DIR) + "/corpus/" + fixture + "' x.zip && echo extra > extra.txt");
    const auto add = ZipKit("add x.zip extra.txt", "cd '" + dir.Path() + "' && ");
    ASSERT_EQ(add.ExitCode, 0) << add.Output;
    const auto test = ZipKit("test " + (dir / "x.zip"));
    EXPECT_EQ(test.ExitCode, 0) << test.Output;
    abtest::Run(dir.Path(), "unzip -tq x.zip && 7zz t -bd x.zip");
  }
}

// After a deletion the large members behind it keep their data at the same offset modulo 4 KiB
// (an alignment block in the first one's local header), so file systems that share extents clone
// them instead of copying; small members move as they are. The result reads everywhere, byte for byte.
TEST(EditArchive, DeletionKeepsLargeMembersBlockAligned) {
  TScratch dir;
  const std::string in = "cd '" + dir.Path() + "' && ";
  abtest::Run(dir.Path(), "printf 'x%.0s' $(seq 1 1000) > a.txt && head -c 3000000 /dev/urandom > b.bin && "
                          "head -c 2000000 /dev/urandom > c.bin && echo small > d.txt");
  ASSERT_EQ(ZipKit("create x.zip a.txt b.bin c.bin d.txt -Z store", in).ExitCode, 0);
  // Where the data of each member of 1 MiB or more starts, modulo 4 KiB, from the local headers.
  const std::string offsets =
      "python3 -c \"import zipfile,struct\nz=zipfile.ZipFile('x.zip');f=open('x.zip','rb')\n"
      "for i in z.infolist():\n f.seek(i.header_offset);h=f.read(30);n,e=struct.unpack('<HH',h[26:30])\n"
      " if i.file_size >= 1<<20: print(i.filename, (i.header_offset+30+n+e) % 4096)\"";
  const std::string before = abtest::Capture(in + offsets).Output;
  ASSERT_EQ(ZipKit("delete x.zip a.txt", in).ExitCode, 0);
  EXPECT_EQ(abtest::Capture(in + offsets).Output, before);
  abtest::Run(dir.Path(), "unzip -tq x.zip && 7zz t -bd x.zip >/dev/null && " + abtest::kZipKit +
                              " test --strict x.zip >/dev/null && mkdir out && cd out && unzip -q ../x.zip && "
                              "cmp b.bin ../b.bin && cmp c.bin ../c.bin && cmp d.txt ../d.txt");
}

// Archives that cannot be changed safely: add and delete refuse them with exit code 2 and one
// line saying why, and leave the file as it was with nothing beside it.
TEST(EditArchive, HostileArchivesRefusedAndLeftAlone) {
  struct TCase {
    const char* Name;
    const char* Make;  // shell commands in the scratch folder that make x.zip (src/ and good.zip exist)
    const char* Says;
  };
  const TCase cases[] = {
      {"encrypted", "$ZIPKIT create x.zip src -p pw", "\"src/a.txt\" is encrypted: archives with encrypted members are not changed"},
      {"self-extracting", "printf 'MZ stub of a self-extracting file' > x.zip && cat good.zip >> x.zip && zip -Aq x.zip",
       "bytes lie in front of the first member (a self-extracting archive?): not changed"},
      {"two names, one local header",  // a second central record, for src/c.txt, points at src/a.txt's header
       "python3 -c \"import struct\nd=open('good.zip','rb').read()\ne=d.rfind(b'PK\\x05\\x06')\n"
       "n,size,off=struct.unpack('<HII',d[e+10:e+20])\nc=d[off:off+size]\n"
       "a=c.find(b'src/a.txt')-46\nrec=c[a:a+46+sum(struct.unpack('<HHH',c[a+28:a+34]))].replace(b'src/a.txt',b'src/c.txt')\n"
       "end=d[e:e+8]+struct.pack('<HHII',n+1,n+1,size+len(rec),off)+d[e+20:]\n"
       "open('x.zip','wb').write(d[:off]+c+rec+end)\"",
       "\"src/c.txt\": its local header names another member"},
      {"data over the next member",  // src/a.txt's packed size reaches into src/b.txt
       "python3 -c \"import struct\nd=bytearray(open('good.zip','rb').read())\nc=d.find(b'src/a.txt',d.find(b'PK\\x01\\x02'))-46\n"
       "p=struct.unpack('<I',d[c+20:c+24])[0]\nd[c+20:c+24]=struct.pack('<I',p+40)\nopen('x.zip','wb').write(d)\"",
       "\"src/a.txt\" overlaps \"src/b.txt\""},
      {"offset beyond the end",
       "python3 -c \"import struct\nd=bytearray(open('good.zip','rb').read())\nc=d.find(b'PK\\x01\\x02')\n"
       "d[c+42:c+46]=struct.pack('<I',len(d)+1000)\nopen('x.zip','wb').write(d)\"",
       "its local header lies beyond the end of the file"},
      {"data beyond the end",
       "python3 -c \"import struct\nd=bytearray(open('good.zip','rb').read())\nc=d.rfind(b'PK\\x01\\x02')\n"
       "d[c+20:c+24]=struct.pack('<I',len(d)*4)\nopen('x.zip','wb').write(d)\"",
       "beyond the end of the file"},
      {"local header elsewhere",
       "python3 -c \"import struct\nd=bytearray(open('good.zip','rb').read())\nc=d.rfind(b'PK\\x01\\x02')\n"
       "o=struct.unpack('<I',d[c+42:c+46])[0]\nd[c+42:c+46]=struct.pack('<I',o+3)\nopen('x.zip','wb').write(d)\"",
       "no local header where the central directory places it"},
      {"not an archive", "head -c 3000 /dev/urandom > x.zip", ""},
      {"cut short", "head -c 200 good.zip > x.zip", ""},
  };
  for (const TCase& c : cases) {
    for (const char* command : {"add x.zip new.txt", "delete x.zip 'src/*'"}) {
      SCOPED_TRACE(std::string(c.Name) + ": " + command);
      TScratch dir;
      ASSERT_TRUE(CreateDir(dir / "src"));
      WriteFile(dir / "src/a.txt", abtest::SeededText(3, 3000));
      WriteFile(dir / "src/b.txt", "b\n");
      WriteFile(dir / "new.txt", "new\n");
      const std::string in = "cd '" + dir.Path() + "' && ";
      ASSERT_EQ(ZipKit("create good.zip src", in).ExitCode, 0);
      abtest::Run(dir.Path(), "ZIPKIT='" + abtest::kZipKit + "' && " + c.Make);
      const std::string old = ReadFile(dir / "x.zip");
      const std::vector<std::string> names = Names(dir.Path());
      const auto run = ZipKit(command, in);
      EXPECT_EQ(run.ExitCode, 2) << run.Output;
      EXPECT_EQ(run.Output.rfind("zipkit: x.zip: not changed: ", 0), 0u) << run.Output;
      EXPECT_NE(run.Output.find(c.Says), std::string::npos) << run.Output;
      EXPECT_EQ(std::count(run.Output.begin(), run.Output.end(), '\n'), 1) << run.Output;
      EXPECT_TRUE(ReadFile(dir / "x.zip") == old);
      EXPECT_EQ(Names(dir.Path()), names);
    }
  }
}

// A split set is refused as a whole; none of its volumes changes.
TEST(EditArchive, SplitSetRefused) {
  TScratch dir;
  abtest::Run(dir.Path(), "cp '" + std::string(ABZ_TEST_DATA_DIR) + "/corpus/split/'split_zip_created_by_zip.* . && echo n > new.txt");
  const std::string old = ReadFile(dir / "split_zip_created_by_zip.zip");
  const auto run = ZipKit("add split_zip_created_by_zip.zip new.txt", "cd '" + dir.Path() + "' && ");
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Output, "zipkit: split_zip_created_by_zip.zip: not changed: a spanned or split archive is not changed\n");
  EXPECT_TRUE(ReadFile(dir / "split_zip_created_by_zip.zip") == old);
  EXPECT_EQ(Names(dir.Path()).size(), 4u);
}

// A changed archive is the archive it replaces, as zip keeps it: a private one (0600) stays private
// through add and delete, and one named through a symbolic link is changed where the link leads,
// the link staying a link.
TEST(EditArchive, KeepsPermissionsAndWritesThroughALink) {
  TScratch dir;
  abtest::Run(dir.Path(), "echo a > a.txt && echo b > b.txt && zip -q real.zip a.txt && chmod 600 real.zip && "
                          "ln -s real.zip link.zip");
  const auto mode = [&dir] { return fs::status(dir / "real.zip").permissions() & fs::perms::all; };
  for (const char* change : {"add link.zip b.txt", "delete link.zip b.txt", "add real.zip b.txt", "delete real.zip a.txt"}) {
    const auto run = ZipKit(change, "cd '" + dir.Path() + "' && umask 022 && ");
    EXPECT_EQ(run.ExitCode, 0) << change << "\n" << run.Output;
    EXPECT_TRUE(fs::is_symlink(dir / "link.zip")) << change;
    EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write) << change;
  }
  EXPECT_EQ(Members(dir.Path(), "link.zip"), "\nb.txt 0 " + Crc(dir / "b.txt"));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"a.txt", "b.txt", "link.zip", "real.zip"}));
}

}  // namespace
