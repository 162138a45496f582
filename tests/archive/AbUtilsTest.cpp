// AbUtilsTest.cpp - path splitting, masks, destination paths, image names and percentages, each
// as a table of cases in the Windows form and in the POSIX form.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "archive/AbUtils.h"
#include "archive/PatternMatchReference.h"

namespace {

const char* StyleName(const TAbPathStyle& s) { return s.HasDrives ? "windows" : "posix"; }

}  // namespace

// In the Windows form "x:" and even a doubled backslash in the middle of a path count as absolute,
// but a single leading backslash only as relative. In the POSIX form a leading slash makes a path
// absolute; a backslash still separates, and a colon is a plain character, so "C:x" is a name
// only.
TEST(PathUtils, PathKindInBothForms) {
  struct Case {
    TAbPathStyle style;
    const char* path;
    TAbPathKind kind;
  } cases[] = {
      {WindowsPathStyle, "C:\\x", AbsolutePath},    {WindowsPathStyle, "\\\\s\\x", AbsolutePath},
      {WindowsPathStyle, "a\\\\b", AbsolutePath},   {WindowsPathStyle, "x:", AbsolutePath},
      {WindowsPathStyle, "\\x", RelativePath},      {WindowsPathStyle, "a/b", RelativePath},
      {WindowsPathStyle, "x.zip", NameOnly},        {WindowsPathStyle, "", NameOnly},
      {PosixPathStyle, "/x", AbsolutePath},         {PosixPathStyle, "//s/x", AbsolutePath},
      {PosixPathStyle, "a/b", RelativePath},        {PosixPathStyle, "a\\b", RelativePath},
      {PosixPathStyle, "C:\\x", RelativePath},      {PosixPathStyle, "C:x", NameOnly},
      {PosixPathStyle, "x.zip", NameOnly},          {PosixPathStyle, "", NameOnly},
  };
  for (const Case& c : cases) EXPECT_EQ(PathKind(c.path, c.style), c.kind) << StyleName(c.style) << " " << c.path;
}

TEST(PathUtils, NthBackslashOffsetInBothForms) {
  struct Case {
    TAbPathStyle style;
    const char* path;
    // Counts from 1, while the offset counts from 0: "C:\A\B" has separators at 2 and 4. If there
    // is no such separator, as for n = 3 or n = 0, the length of the path comes back. Only the
    // form's own separator counts, so "a/b" yields 3 in the Windows form.
    int32_t n;
    int32_t offset;
  } cases[] = {
      {WindowsPathStyle, "C:\\A\\B", 1, 2}, {WindowsPathStyle, "C:\\A\\B", 2, 4}, {WindowsPathStyle, "C:\\A\\B", 3, 6},
      {WindowsPathStyle, "a/b", 1, 3},      {WindowsPathStyle, "", 1, 0},         {WindowsPathStyle, "C:\\A", 0, 4},
      {PosixPathStyle, "/a/b", 1, 0},       {PosixPathStyle, "/a/b", 2, 2},       {PosixPathStyle, "/a/b", 3, 4},
      {PosixPathStyle, "a\\b", 1, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NthBackslashOffset(c.path, c.n, c.style), c.offset) << StyleName(c.style) << " " << c.path << " " << c.n;
}

TEST(PathUtils, SplitFileSpecInBothForms) {
  // The separator after a Windows root belongs to no part, whereas the directory keeps its final
  // one, and separators come back in the style's own form. A server and its share are one root in
  // the Windows form; in the POSIX form "//srv/x/f" has the root "/" and srv is an ordinary
  // folder.
  struct Case {
    TAbPathStyle style;
    const char* path;
    const char* root;
    const char* dir;
    const char* name;
  } cases[] = {
      {WindowsPathStyle, "C:\\DATA\\FILE.TXT", "C:", "DATA\\", "FILE.TXT"},
      {WindowsPathStyle, "\\\\SRV\\SHARE\\DIR\\F.TXT", "\\\\SRV\\SHARE", "DIR\\", "F.TXT"},
      {WindowsPathStyle, "\\\\SRV\\SHARE\\F", "\\\\SRV\\SHARE", "", "F"},
      {WindowsPathStyle, "dir/sub/f", "", "dir\\sub\\", "f"},
      {WindowsPathStyle, "C:F", "C:", "", "F"},
      {WindowsPathStyle, "f", "", "", "f"},
      {WindowsPathStyle, "dir\\", "", "dir\\", ""},
      {PosixPathStyle, "/data/file.txt", "/", "data/", "file.txt"},
      {PosixPathStyle, "//srv/x/f", "/", "srv/x/", "f"},
      {PosixPathStyle, "/f", "/", "", "f"},
      {PosixPathStyle, "dir\\sub/f", "", "dir/sub/", "f"},
      {PosixPathStyle, "C:f", "", "", "C:f"},
      {PosixPathStyle, "", "", "", ""},
  };
  for (const Case& c : cases) {
    const TAbFileSpec parts = SplitFileSpec(c.path, c.style);
    EXPECT_EQ(parts.Root, c.root) << StyleName(c.style) << " " << c.path;
    EXPECT_EQ(parts.Directory, c.dir) << StyleName(c.style) << " " << c.path;
    EXPECT_EQ(parts.Name, c.name) << StyleName(c.style) << " " << c.path;
  }
}

using abtest::ReferenceMatch;

// "*.*" as the whole pattern accepts a name without a dot, but "?*.*" does not. For "MISSISSIPPI"
// and "M*SS*PI" the first star takes "I", and the second has to take "ISSIP" so that "PI" can
// close the name.
TEST(PatternMatch, Cases) {
  struct Case {
    const char* name;
    // One-based start in the name, as j is in the pattern, so "XXAB" from 3 is compared as "AB". A
    // start beyond the end leaves nothing to compare: "ABC" from 9 still matches "A*" from 2,
    // where only the star remains, although an empty name does not match "*".
    int32_t i;
    const char* pattern;
    int32_t j;
    bool match;
  } cases[] = {
      {"README", 1, "*.*", 1, true},      {"A.B.C", 1, "*.*", 1, true},        {"README", 1, "?*.*", 1, false},
      {"", 1, "*", 1, false},             {"", 1, "", 1, true},                {"X", 1, "", 1, false},
      {"AB", 1, "*A*B", 1, true},         {"XAYB", 1, "*A*B", 1, true},        {"ABC", 1, "A?C", 1, true},
      {"AC", 1, "A?C", 1, false},         {"A\\B\\C.TXT", 1, "*\\*.TXT", 1, true}, {"ABCD", 1, "*D", 1, true},
      {"ABCD", 1, "*C", 1, false},        {"ABC", 1, "ABC*", 1, true},         {"ABC", 1, "ABCD", 1, false},
      {"ABCD", 1, "ABC", 1, false},       {"a", 1, "A", 1, false},             {"AAAB", 1, "*AB", 1, true},
      {"MISSISSIPPI", 1, "M*SS*PI", 1, true}, {"MISSISSIPPI", 1, "M*SS*PX", 1, false},
      {"XXAB", 3, "AB", 1, true},         {"AB", 1, "XAB", 2, true},           {"AB", 3, "", 1, true},
      {"ABC", 2, "*", 1, true},           {"ABC", 9, "*A", 1, false},          {"ABC", 9, "A*", 2, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PatternMatch(c.name, c.i, c.pattern, c.j), c.match) << c.name << " ~ " << c.pattern;
    // The reference is held to the same table, since the random test below uses it as the judge.
    EXPECT_EQ(ReferenceMatch(c.name, c.i, c.pattern, c.j), c.match) << "reference: " << c.name << " ~ " << c.pattern;
  }
}

TEST(PatternMatch, AgreesWithTheRecursiveDefinitionOnRandomInput) {
  std::mt19937 rng(20261215);
  const char alphabet[] = {'A', 'B', '.', '*', '?'};
  auto randomText = [&](int maxLength) {
    std::string t(rng() % static_cast<unsigned>(maxLength + 1), ' ');
    for (char& ch : t) ch = alphabet[rng() % 5];
    return t;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string s = randomText(7);
    // Names get no wildcards; each becomes 'A', which also makes repeated letters, and so partial
    // matches, more common.
    for (char& ch : s) {
      if (ch == '*' || ch == '?') ch = 'A';
    }
    const std::string p = randomText(6);
    // Runs two past the last character: size + 1 leaves an empty rest, size + 2 starts beyond the
    // name. The pattern loop ends at its empty rest.
    for (int i = 1; i <= static_cast<int>(s.size()) + 2; ++i) {
      for (int j = 1; j <= static_cast<int>(p.size()) + 1; ++j) {
        ASSERT_EQ(PatternMatch(s, i, p, j), ReferenceMatch(s, i, p, j)) << s << " " << i << " ~ " << p << " " << j;
      }
    }
  }
}

// No time is measured: a matcher that tried every way of sharing the name among the 5000 stars
// would simply not finish. The final "B", which the name lacks, makes it prove a failure.
TEST(PatternMatch, LongStarRunsAndLongNamesStayCheap) {
  const std::string name(200000, 'A');
  std::string stars;
  for (int k = 0; k < 5000; ++k) stars += "*A";
  EXPECT_FALSE(PatternMatch(name, 1, stars + "B", 1));
  EXPECT_TRUE(PatternMatch(name, 1, stars + "*", 1));
  EXPECT_TRUE(PatternMatch(name, 1, std::string(100000, '*') + "A", 1));
  // 200001 question marks face 200000 characters, so one is left without a partner.
  EXPECT_FALSE(PatternMatch(name, 1, std::string(100000, '?') + std::string(100001, '?'), 1));
}

// A mask without a folder is compared with the name part alone, so "*.txt" finds "docs/a.txt",
// while "DOCS\*.TXT" needs the folder. An entry ending in a separator has no name part and is not
// selected by "*.*". Case is ignored for ASCII letters only: the bytes C4 and E4 stay different.
TEST(Masks, MatchesMaskInBothForms) {
  struct Case {
    TAbPathStyle style;
    const char* name;
    // In the Windows form a mask loses its drive, or its server and share, before the comparison,
    // so "C:\DATA\*.TXT" selects "data/f.txt" and "D:*.TXT" behaves like "*.TXT". In the POSIX
    // form the colon is an ordinary character.
    const char* mask;
    bool match;
  } cases[] = {
      {WindowsPathStyle, "readme.txt", "*.TXT", true},
      {WindowsPathStyle, "docs\\a.txt", "*.txt", true},
      {WindowsPathStyle, "docs/a.txt", "*.txt", true},
      {WindowsPathStyle, "a.txt", "DOCS\\*.TXT", false},
      {WindowsPathStyle, "a\\b\\c.txt", "*\\*.TXT", true},
      {WindowsPathStyle, "dir/", "*.*", false},
      {WindowsPathStyle, "dir/", "DIR\\", true},
      {WindowsPathStyle, "dir/", "DIR/", true},
      {WindowsPathStyle, "data/f.txt", "C:\\DATA\\*.TXT", true},
      {WindowsPathStyle, "data/f.txt", "\\\\SRV\\SHARE\\DATA\\*.TXT", true},
      {WindowsPathStyle, "data/f.txt", "D:*.TXT", true},
      {WindowsPathStyle, "other/f.txt", "C:\\DATA\\*.TXT", false},
      {WindowsPathStyle, "\xC4.txt", "\xE4.TXT", false},
      {WindowsPathStyle, "\xC4.txt", "\xC4.TXT", true},
      {WindowsPathStyle, "", "*.*", false},
      {WindowsPathStyle, "f.txt", "", false},
      {PosixPathStyle, "readme.txt", "*.TXT", true},
      {PosixPathStyle, "docs/a.txt", "*.txt", true},
      {PosixPathStyle, "docs\\a.txt", "*.txt", true},
      {PosixPathStyle, "a.txt", "DOCS/*.TXT", false},
      {PosixPathStyle, "a/b/c.txt", "*/*.TXT", true},
      {PosixPathStyle, "a\\b/c.txt", "*\\*.TXT", true},
      {PosixPathStyle, "dir/", "*.*", false},
      {PosixPathStyle, "dir/", "DIR/", true},
      {PosixPathStyle, "dir\\", "DIR/", true},
      {PosixPathStyle, "data/f.txt", "/DATA/*.TXT", true},
      {PosixPathStyle, "c:f.txt", "C:*.TXT", true},
      {PosixPathStyle, "\xC4.txt", "\xE4.TXT", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask, c.style), c.match) << StyleName(c.style) << " " << c.name << " ~ " << c.mask;
}

TEST(Masks, MaskListsSplitAtSemicolonsAndTrimBlanks) {
  struct Case {
    const char* name;
    // Blanks, tabs and line ends around a mask are dropped and empty items select nothing here, so
    // ";;" fails but "*.doc;;*.txt" still reaches its last mask.
    const char* list;
    bool match;
  } cases[] = {
      {"f.txt", "*.doc ; *.txt", true}, {"f.txt", "", false},         {"f.txt", ";;", false},
      {"f.txt", "*.doc;;*.txt", true},  {"f.txt", " \t*.TXT\r\n", true}, {"f.doc", "*.txt", false},
      {"", "", false},                  {"a/f.txt", "b/*;a/*", true},    {"f.txt", "*.doc;", false},
  };
  for (const TAbPathStyle& style : {WindowsPathStyle, PosixPathStyle}) {
    for (const Case& c : cases)
      EXPECT_EQ(MatchesMaskList(c.name, c.list, style), c.match) << StyleName(style) << " " << c.name << " ~ " << c.list;
  }
}

TEST(Masks, AnyBytesOfAnyLengthAreHandled) {
  std::mt19937 rng(7);
  // One byte per element makes sizeof the element count used below. The null byte checks that
  // lengths are honoured instead of stopping at a terminator.
  const char maskBytes[] = {'*', '?', ';', '/', '\\', ':', '.', 'A', 'a', ' ', '\0', '\xFF'};
  for (const TAbPathStyle& style : {WindowsPathStyle, PosixPathStyle}) {
    for (int round = 0; round < 2000; ++round) {
      std::string name(rng() % 64, '\0');
      std::string masks(rng() % 64, '\0');
      for (char& ch : name) ch = static_cast<char>(rng() % 256);
      for (char& ch : masks) ch = maskBytes[rng() % sizeof maskBytes];
      std::string unified = name;
      SlashesToBackslashes(unified, style);
      const bool anyName = !NamePartOf(unified, style).empty();
      // "*" selects exactly the names with a name part; a list is the "or" of its masks (an
      // empty list in front of ";" turns into one empty mask).
      ASSERT_EQ(MatchesMaskList(name, "*", style), anyName);
      // An empty list selects nothing, but ";*" starts with an empty mask, which may match;
      // without this term the two sides would differ for such a name.
      const bool emptyMask = masks.empty() && MatchesMask(name, "", style);
      ASSERT_EQ(MatchesMaskList(name, masks + ";*", style), MatchesMaskList(name, masks, style) || anyName || emptyMask)
          << testing::PrintToString(name) << " " << testing::PrintToString(masks);
    }
  }
}

// The masks of the public library and zipkit: '*' and '?' across '/', case mattering unless asked,
// a folder's name taking everything below it, ';' a plain character.
TEST(UnixMasks, MatchAsUnzipSevenZipAndBsdtar) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
    // Expected result of the same call with case ignored. Folding stops at ASCII: C3 84 and C3 A4,
    // the two cases of one letter, stay different.
    bool ignoringCase;
  } cases[] = {
      {"docs/sub/deep.txt", "docs/*", true, true},    {"docs/", "docs/*", true, true},
      {"docs/sub/deep.txt", "docs", true, true},      {"docs/sub/deep.txt", "docs/", true, true},
      {"docs/sub/deep.txt", "docs//", true, true},    {"docs", "docs/", true, true},
      {"docs/", "docs", true, true},                  {"docsx/a", "docs", false, false},
      {"other/docs/a", "docs", false, false},         {"other/docs/a", "*/docs", true, true},
      {"docs/sub/deep.txt", "d?cs/s?b", true, true},  {"docs/a", "docs?a", true, true},
      {"a/b.txt", "*.txt", true, true},               {"a.txt", "*.TXT", false, true},
      {"README.md", "readme.md", false, true},        {"\xC3\x84.txt", "\xC3\xA4.txt", false, false},
      {"a;b.txt", "a;b.txt", true, true},             {"a", "a;b.txt", false, false},
      {"b.txt", "a;b.txt", false, false},             {"x.txt", "*.*", true, true},
      {"x", "*.*", false, false},                     {"\xC3\xA9t\xC3\xA9", "?t?", true, true},
      {"\xC3\xA9t\xC3\xA9", "??t??", false, false},   {"docs\\sub\\a.txt", "docs/sub", true, true},
      {"docs\\sub\\a.txt", "docs\\*.txt", true, true}, {"a", "", false, false},
      {"", "*", true, true},                          {"", "", false, false},
      {"abc", "a*c*", true, true},                    {"abcbd", "a*b?", true, true},
      {"aXbXc", "a*X*c", true, true},                 {"ab", "a*b*c", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesUnixMask(c.name, c.mask, false), c.match) << c.name << " ~ " << c.mask;
    EXPECT_EQ(MatchesUnixMask(c.name, c.mask, true), c.ignoringCase) << c.name << " ~ " << c.mask << " (-C)";
  }
}

namespace {

// The recursive definition of GlobMatch (byte-wise '?', for names without UTF-8 sequences).
bool ReferenceGlob(const std::string& s, size_t i, const std::string& p, size_t j) {
  if (j == p.size()) return i == s.size();
  // The star either takes nothing and the pattern moves on, or takes one character and stays; the
  // length check ends the second branch. The branches multiply, so this suits short inputs only.
  if (p[j] == '*') return ReferenceGlob(s, i, p, j + 1) || (i < s.size() && ReferenceGlob(s, i + 1, p, j));
  return i < s.size() && (p[j] == '?' || p[j] == s[i]) && ReferenceGlob(s, i + 1, p, j + 1);
}

}  // namespace

TEST(UnixMasks, GlobAgreesWithTheRecursiveDefinitionAndStaysCheap) {
  std::mt19937 rng(11);
  const char bytes[] = {'*', '?', 'a', 'b', '/'};
  for (int round = 0; round < 20000; ++round) {
    std::string name(rng() % 10, 'a'), mask(rng() % 8, 'a');
    // Indexes 2 to 4 leave out the two wildcards, so they appear in masks only.
    for (char& ch : name) ch = bytes[2 + rng() % 3];
    for (char& ch : mask) ch = bytes[rng() % 5];
    ASSERT_EQ(GlobMatch(name, mask, false), ReferenceGlob(name, 0, mask, 0)) << name << " ~ " << mask;
  }
  const std::string name(200000, 'A');
  std::string stars;
  for (int k = 0; k < 5000; ++k) stars += "*A";
  EXPECT_FALSE(MatchesUnixMask(name, stars + "B", false));
  EXPECT_TRUE(MatchesUnixMask(name, stars + "*", false));
}

TEST(Destination, PathsInBothForms) {
  const TAbExtractOptions none{};
  const TAbExtractOptions restore{eoRestorePath};
  struct Case {
    TAbPathStyle style;
    const char* base;
    const char* name;
    TAbExtractOptions options;
    // ".." and "." are dropped, not resolved, so "a/../../b/./c" becomes a\b\c below the base. The
    // Windows form also drops parts made of dots and spaces, such as "...", which the POSIX form
    // keeps. A drive in front of a stored path goes in both forms. Without eoRestorePath only the
    // name part is used, and a name of ".." leaves just the base and its separator.
    const char* dest;
  } cases[] = {
      {WindowsPathStyle, "", "sub/f.txt", none, "f.txt"},
      {WindowsPathStyle, "", "sub/f.txt", restore, "sub\\f.txt"},
      {WindowsPathStyle, "C:\\T", "../../x.txt", restore, "C:\\T\\x.txt"},
      {WindowsPathStyle, "C:\\T\\", "a/b/c.txt", restore, "C:\\T\\a\\b\\c.txt"},
      {WindowsPathStyle, "C:\\T", "C:\\Windows\\x.dll", restore, "C:\\T\\Windows\\x.dll"},
      {WindowsPathStyle, "C:\\T", "\\\\srv\\share\\x", restore, "C:\\T\\srv\\share\\x"},
      {WindowsPathStyle, "C:\\T", "a/../../b/./c", restore, "C:\\T\\a\\b\\c"},
      {WindowsPathStyle, "C:\\T", "a/.../b", restore, "C:\\T\\a\\b"},
      {WindowsPathStyle, "C:\\T", "a/. ./b", restore, "C:\\T\\a\\b"},
      {WindowsPathStyle, "C:\\T", "dir/", restore, "C:\\T\\dir\\"},
      {WindowsPathStyle, "C:\\T", "dir/", none, "C:\\T\\"},
      {WindowsPathStyle, "C:\\T", "..", none, "C:\\T\\"},
      {WindowsPathStyle, "C:\\T", "C:x.txt", none, "C:\\T\\x.txt"},
      {WindowsPathStyle, "C:\\", "x", none, "C:\\x"},
      {PosixPathStyle, "", "sub/f.txt", none, "f.txt"},
      {PosixPathStyle, "", "sub\\f.txt", restore, "sub/f.txt"},
      {PosixPathStyle, "/t", "../../x.txt", restore, "/t/x.txt"},
      {PosixPathStyle, "/t/", "/etc/passwd", restore, "/t/etc/passwd"},
      {PosixPathStyle, "/t", "C:/x", restore, "/t/x"},
      {PosixPathStyle, "/t", "a/..\\..\\b", restore, "/t/a/b"},
      {PosixPathStyle, "/t", "a/.../b", restore, "/t/a/.../b"},
      {PosixPathStyle, "/t", "..", none, "/t/"},
      {PosixPathStyle, "/t", "a\\..", none, "/t/"},
      {PosixPathStyle, "/", "x", none, "/x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DestinationPath(c.base, c.name, c.options, c.style), c.dest) << StyleName(c.style) << " " << c.name;
}

// Whatever bytes a stored name holds, the destination stays below the base folder.
TEST(Destination, NeverLeavesTheBaseFolder) {
  std::mt19937 rng(99);
  const char bytes[] = {'.', '.', '.', '/', '\\', ':', 'C', 'a', ' ', '\0', '\xFF', '~'};
  for (const TAbPathStyle& style : {WindowsPathStyle, PosixPathStyle}) {
    const std::string base = style.HasDrives ? "C:\\T" : "/t";
    for (int round = 0; round < 5000; ++round) {
      std::string name(rng() % 24, ' ');
      for (char& ch : name) ch = bytes[rng() % sizeof bytes];
      for (const TAbExtractOptions options : {TAbExtractOptions{}, TAbExtractOptions{eoRestorePath}}) {
        const std::string dest = DestinationPath(base, name, options, style);
        // The separator is part of the compared prefix; without it a sibling such as "/tx" would
        // pass as lying below "/t".
        ASSERT_EQ(dest.compare(0, base.size() + 1, base + style.Delim), 0) << name;
        std::string rest = dest.substr(base.size() + 1);
        size_t start = 0;
        // The bound includes rest.size(), so the empty part behind a final separator is visited as
        // well; start then becomes size + 1 and ends the loop.
        while (start <= rest.size()) {
          size_t end = rest.find(style.Delim, start);
          if (end == std::string::npos) end = rest.size();
          const std::string component = rest.substr(start, end - start);
          ASSERT_NE(component, "..") << name;
          if (style.HasDrives) {
            // Windows ignores dots and spaces at the end of a name, so a part of nothing else
            // could turn into another folder. Empty parts and parts of spaces alone are let
            // through by this check.
            ASSERT_FALSE(!component.empty() && component.find_first_not_of(". ") == std::string::npos &&
                         component.find('.') != std::string::npos)
                << name;
          }
          start = end + 1;
        }
      }
    }
  }
}

// A root keeps its separator, because "C:" alone would mean the current folder of that drive.
// Elsewhere exactly one is removed, so a value ending in two separators still ends in one.
TEST(PathUtils, BaseDirectoryLosesItsFinalSeparatorUnlessARoot) {
  struct Case {
    TAbPathStyle style;
    const char* value;
    const char* trimmed;
  } cases[] = {
      {WindowsPathStyle, "C:\\Data\\", "C:\\Data"}, {WindowsPathStyle, "C:\\", "C:\\"},
      {WindowsPathStyle, "\\", "\\"},             {WindowsPathStyle, "C:\\Data", "C:\\Data"},
      {WindowsPathStyle, "", ""},                 {WindowsPathStyle, "D\\\\", "D\\"},
      {PosixPathStyle, "/data/", "/data"},        {PosixPathStyle, "/", "/"},
      {PosixPathStyle, "rel/", "rel"},            {PosixPathStyle, "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimBaseDirectory(c.value, c.style), c.trimmed) << StyleName(c.style) << " " << c.value;
}

// The first character of the extension stays, with its case, and the digits replace the rest:
// "a.zipx" becomes "a.z03". A name with no extension, or only a final dot, gets the digits behind
// the dot. A dot in a folder name does not count, hence "dir.d\file.02".
TEST(SpanImageName, NamesInBothForms) {
  struct Case {
    TAbPathStyle style;
    const char* name;
    // Only the last two decimal digits are used: 112 gives 12, 100 gives 00 and 65535 gives 35, so
    // numbers a hundred apart share a name.
    uint16_t n;
    const char* image;
  } cases[] = {
      {WindowsPathStyle, "BACKUP.ZIP", 1, "BACKUP.Z01"},  {WindowsPathStyle, "BACKUP.ZIP", 112, "BACKUP.Z12"},
      {WindowsPathStyle, "SET", 5, "SET.05"},             {WindowsPathStyle, "A.ZIP", 0, "A.Z00"},
      {WindowsPathStyle, "A.ZIP", 100, "A.Z00"},          {WindowsPathStyle, "x.", 7, "x.07"},
      {WindowsPathStyle, "a.zipx", 3, "a.z03"},           {WindowsPathStyle, "dir.d\\file", 2, "dir.d\\file.02"},
      {WindowsPathStyle, "C:\\S\\SET.ZIP", 65535, "C:\\S\\SET.Z35"}, {WindowsPathStyle, "", 1, ".01"},
      {PosixPathStyle, "/s/BACKUP.ZIP", 1, "/s/BACKUP.Z01"}, {PosixPathStyle, "dir.d/file", 2, "dir.d/file.02"},
      {PosixPathStyle, "set", 5, "set.05"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    SpanImageName(name, c.n, c.style);
    EXPECT_EQ(name, c.image) << StyleName(c.style) << " " << c.name << " " << c.n;
  }
}

// Results are clamped to 0 and 100, and both 0 of 0 and a negative total give 0. 100000000 times
// 100 does not fit 32 bits, so that product cannot simply be formed in int32_t. 16383999 of
// 16384000 is cut to 99, yet 8192000 of 16384001, just under half, has to give 50, which an exact
// truncating division would miss.
TEST(Percentage, Cases) {
  struct Case {
    int32_t part;
    int32_t total;
    int expected;
  } cases[] = {
      {0, 0, 0},           {5, 5, 100},        {1, 3, 33},           {100000000, 200000000, 50},
      {-5, 10, 0},         {20, 10, 100},      {10, -1, 0},          {INT32_MAX, INT32_MAX, 100},
      {1, INT32_MAX, 0},   {INT32_MIN, 10, 0}, {8192000, 16384001, 50}, {INT32_MAX / 2, INT32_MAX, 50},
      {16383999, 16384000, 99},
  };
  for (const Case& c : cases) EXPECT_EQ(Percentage(c.part, c.total), c.expected) << c.part << "/" << c.total;
}
