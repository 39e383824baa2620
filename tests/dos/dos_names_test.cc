#include "dos/dos_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "base/run_error.h"
#include "dos/diagnostics.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

struct ResolutionCase {
  const char* spec;
  const char* expected;  // the resolved DOS path, or "!64" / "!68" / "!root"
};

std::string resolveOrCode(std::string_view spec, NameUse use) {
  DriveMap drives;
  drives.roots['C'] = "/c";
  drives.roots['D'] = "/d";
  CurrentDirectory current;
  current.drive = 'C';
  current.dosComponents = {"BBS", "WORK"};
  current.hostComponents = {"bbs", "work"};
  try {
    const ResolvedName name = resolveDosName(spec, use, drives, current);
    return name.leavesRoot ? "!root" : name.fullPath;
  } catch (const RunError& error) {
    return "!" + std::to_string(error.code);
  }
}

TEST(DosNames, ResolvesByTheDosRules) {
  const ResolutionCase cases[] = {
      {"bbs.log", "C:\\BBS\\WORK\\BBS.LOG"},
      {"\\FILES\\UTIL\\FILES.BBS", "C:\\FILES\\UTIL\\FILES.BBS"},
      {"c:/files/util/files.bbs", "C:\\FILES\\UTIL\\FILES.BBS"},
      {"D:foo.zip", "D:\\FOO.ZIP"},  // another drive's current directory is its root
      {"C:foo.zip", "C:\\BBS\\WORK\\FOO.ZIP"},
      {"..\\x.log", "C:\\BBS\\X.LOG"},
      {".\\a\\.\\b\\..\\c.txt", "C:\\BBS\\WORK\\A\\C.TXT"},
      {"\\..\\x", "!root"},
      {"..\\..\\..\\x", "!root"},
      {"C:\\LOGS\\", "C:\\LOGS\\"},
      {"C:", "C:\\BBS\\WORK\\"},
      {"longfilename", "C:\\BBS\\WORK\\LONGFILE.NAM"},
      {"longname.text", "C:\\BBS\\WORK\\LONGNAME.TEX"},
      {"filenames.zip", "!64"},  // the dot inserted after eight characters is a second dot
      {"a.b.c", "!64"},
      {"BBS.LOG X", "C:\\BBS\\WORK\\BBS.LOG"},  // the extension keeps three characters
      {"BBS LOG", "C:\\BBS\\WORK\\BBS LOG"},    // a blank is an ordinary character
      {"foo.", "C:\\BBS\\WORK\\FOO"},
      {"BBSLOG  ", "C:\\BBS\\WORK\\BBSLOG"},  // blanks ending a part are DOS's padding
      {"BBS .LOG", "C:\\BBS\\WORK\\BBS.LOG"},
      {"BBS.L  ", "C:\\BBS\\WORK\\BBS.L"},
      {"A B.C D", "C:\\BBS\\WORK\\A B.C D"},
      {"C:\\LOGS\\.", "C:\\LOGS\\"},
      {"C:\\LOGS\\. \\X", "!64"},  // a dot and padding: no name at all
      {"\xe4xyz.zip", "C:\\BBS\\WORK\\\xe4XYZ.ZIP"},
      {"a+b", "!64"},
      {"[x]", "!64"},
      {"a\"b", "!64"},
      {"a,b", "!64"},
      {"a;b", "!64"},
      {"a<b", "!64"},
      {"a=b", "!64"},
      {"a>b", "!64"},
      {"a|b", "!64"},
      {"ab:c", "!64"},
      {"a:b", "!68"},  // drive A: with the file B
      {"1:x", "!64"},
      {"\tBBS.LOG", "!64"},
      {"Q:\\X.LOG", "!68"},
      {"*.*", "C:\\BBS\\WORK\\*.*"},
  };
  for (const ResolutionCase& c : cases) {
    EXPECT_EQ(resolveOrCode(c.spec, NameUse::Search), c.expected) << "spec: " << c.spec;
  }
  EXPECT_EQ(resolveOrCode("*.log", NameUse::Open), "!64");
  EXPECT_EQ(resolveOrCode("a?.log", NameUse::Open), "!64");
}

TEST(DosNames, LimitsTheFullPathTo129Characters) {
  // "C:\" plus 14 directories of 8 characters and a separator each is 129.
  std::string spec = "C:";
  for (int i = 0; i < 14; ++i) spec += "\\ABCDEFGH";
  spec += "\\";  // a trailing separator: the directory itself
  EXPECT_EQ(resolveOrCode(spec, NameUse::Search).size(), 129u);
  EXPECT_EQ(resolveOrCode(spec + "X", NameUse::Search), "!64");
  // The current directory counts toward the limit.
  EXPECT_EQ(resolveOrCode(std::string(spec.substr(3)) + "X", NameUse::Search), "!64");
}

TEST(DosNames, MatchesShortNamePatterns) {
  EXPECT_TRUE(matchesShortNamePattern("*.*", "FOO.ZIP"));
  EXPECT_TRUE(matchesShortNamePattern("*.*", "FOO"));
  EXPECT_TRUE(matchesShortNamePattern("*", "FOO"));
  EXPECT_FALSE(matchesShortNamePattern("*", "FOO.ZIP"));
  EXPECT_TRUE(matchesShortNamePattern("F?O.Z*", "FOO.ZIP"));
  EXPECT_TRUE(matchesShortNamePattern("FO?", "FO"));
  EXPECT_FALSE(matchesShortNamePattern("FOO.ZIP", "FOO.ZIQ"));
}

TEST(DosNames, ReachesOnlyValidShortHostNames) {
  EXPECT_TRUE(isValidShortHostName("files.bbs"));
  EXPECT_TRUE(isValidShortHostName("FILES"));
  EXPECT_TRUE(isValidShortHostName("a b"));
  EXPECT_FALSE(isValidShortHostName("longfilename.txt"));
  EXPECT_FALSE(isValidShortHostName("a.tar.gz"));
  EXPECT_FALSE(isValidShortHostName(".profile"));
  EXPECT_FALSE(isValidShortHostName("name.text"));
  EXPECT_FALSE(isValidShortHostName("a+b"));
}

TEST(DosNames, PlacesTheWorkingDirectoryOnItsDrive) {
  DriveMap drives;
  drives.roots['C'] = "/";
  drives.roots['D'] = "/srv/files";
  CurrentDirectory current = currentDirectoryFor(drives, "/srv/files/util");
  EXPECT_EQ(current.drive, 'D');  // the longest root wins
  EXPECT_EQ(current.dosComponents, std::vector<std::string>{"UTIL"});
  current = currentDirectoryFor(drives, "/home/sysop");
  EXPECT_EQ(current.drive, 'C');
  EXPECT_EQ(current.dosComponents, (std::vector<std::string>{"HOME", "SYSOP"}));
  drives.roots.erase('C');
  current = currentDirectoryFor(drives, "/home/sysop");
  EXPECT_EQ(current.drive, 'D');
  EXPECT_TRUE(current.dosComponents.empty());
}

TEST(DosNames, ParsesTheDriveMap) {
  EXPECT_EQ(parseDriveMap(nullptr).roots.at('C'), "/");
  EXPECT_TRUE(parseDriveMap(nullptr).problems.empty());
  // Roots are canonical; empty entries add nothing; what cannot be read
  // is kept as one problem an entry, and the rest is still read.
  testing::TempTree tree;
  tree.write("A.TXT", "");
  tree.makeDirectory("DOS");
  const std::string text = "c=" + tree.root() + "/DOS/../DOS/;;D=/;bad;E;F=" + tree.path("GONE") + ";G=" +
                           tree.path("A.TXT") + ";d=/tmp;H=tmp;";
  const DriveMap map = parseDriveMap(text.c_str());
  EXPECT_EQ(map.roots, (std::map<char, std::string>{{'C', tree.path("DOS")}, {'D', "/"}}));
  EXPECT_EQ(map.problems, (std::vector<std::string>{
                              "ZEPHALON_DRIVES: \"bad\": not LETTER=/DIRECTORY",
                              "ZEPHALON_DRIVES: \"E\": not LETTER=/DIRECTORY",
                              "ZEPHALON_DRIVES: \"F=" + tree.path("GONE") + "\": No such file or directory",
                              "ZEPHALON_DRIVES: \"G=" + tree.path("A.TXT") + "\": Not a directory",
                              "ZEPHALON_DRIVES: \"d=/tmp\": a second root for the same drive",
                              "ZEPHALON_DRIVES: \"H=tmp\": not LETTER=/DIRECTORY",
                          }));
  EXPECT_EQ(parseDriveMap(";").problems, std::vector<std::string>{"ZEPHALON_DRIVES: \";\": maps no drive"});
}

// The BBS's account writes the log that a run as root follows: root's map
// must be given, and keep every drive inside the BBS's tree.
TEST(DosNames, ARunAsRootNeedsADriveMapThatKeepsToTheTree) {
  testing::TempTree tree;
  EXPECT_EQ(parseDriveMap(nullptr, true).problems, std::vector<std::string>{std::string(kSuperuserWithoutDriveMap)});
  for (const std::string whole : {"/", "//", "/."}) {
    const std::string text = "C=" + tree.root() + ";D=" + whole;
    EXPECT_EQ(parseDriveMap(text.c_str(), true).problems,
              std::vector<std::string>{"ZEPHALON_DRIVES: \"D=" + whole + "\": " + std::string(kSuperuserWholeHost)})
        << whole;
    EXPECT_TRUE(parseDriveMap(text.c_str(), false).problems.empty()) << whole;
  }
  EXPECT_TRUE(parseDriveMap(tree.driveMapText().c_str(), true).problems.empty());
}

// A host path is named on the drive whose root holds it, the longest root
// winning, by the 8.3 forms of its components.
TEST(DosNames, NamesAHostPathOnItsDrive) {
  DriveMap drives;
  drives.roots = {{'C', "/srv/bbs"}, {'D', "/srv/bbs/files"}};
  struct Case {
    std::string hostPath;
    bool onDrive;
    std::string dosName;
    std::string notShortName;
  };
  const Case cases[] = {
      {"/srv/bbs/logs/bbs.log", true, "C:\\LOGS\\BBS.LOG", ""},
      {"/srv/bbs/files/util/FILES.BBS", true, "D:\\UTIL\\FILES.BBS", ""},
      {"/srv/bbs", true, "C:\\", ""},
      {"/srv/bbs/logs/activity.log.1", true, "", "activity.log.1"},
      {"/srv/bbsx/bbs.log", false, "", ""},
      {"/home/sysop/bbs.log", false, "", ""},
  };
  for (const Case& c : cases) {
    const DosNameOfHostPath named = dosNameOfHostPath(drives, c.hostPath);
    EXPECT_EQ(named.onDrive, c.onDrive) << c.hostPath;
    EXPECT_EQ(named.dosName, c.dosName) << c.hostPath;
    EXPECT_EQ(named.notShortName, c.notShortName) << c.hostPath;
  }
}

// The short forms a kept listing is indexed by meet exactly where
// hasShortForm says a host name has a DOS name for its short form: names with and
// without extensions, blanks that pad, dots, letters of either case.
TEST(DosNames, ShortFormKeysMeetWhereTheShortFormIs) {
  std::mt19937 random(8);
  const std::string pieces[] = {"a", "A", "foo", "FOO", ".", " ", "zip", "ZIP", "x1", "_", "..", "  "};
  const auto text = [&] {
    std::string made;
    for (int n = static_cast<int>(random() % 4); n >= 0; --n) made += pieces[random() % std::size(pieces)];
    return made;
  };
  int met = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const std::string host = text();
    std::string dos = text();
    for (char& c : dos) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool same = shortFormOfHostName(host) == shortFormOfDosName(dos);
    EXPECT_EQ(same, hasShortForm(host, dos)) << "'" << host << "' '" << dos << "'";
    met += same;
  }
  EXPECT_GT(met, 100);
}

}  // namespace
}  // namespace zephalon
