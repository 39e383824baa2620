#ifndef ZEPHALON_TESTS_RELIABILITY_REALISTIC_TREE_H_
#define ZEPHALON_TESTS_RELIABILITY_REALISTIC_TREE_H_

// A BBS tree like a sysop's, generated the same way every time: a log of
// ordinary mailer and BBS lines with downloads among them, and file areas
// whose lists hold a few hundred lines of the kinds real lists hold
// (headers, blank and continuation lines, counted and uncounted entries,
// lower-case names, tabs, bytes from 0x80 up, a long line, trailing blanks).
//
// The areas sort so that C:\FILES\ is visited twice (its subdirectory
// 6PACK sorts between its own files), one area has no list, and some names
// stand in several lists.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/log_lines.h"
#include "support/temp_tree.h"

namespace zephalon::testing {

struct RealisticTree {
  /// Host paths relative to the tree root, and their bytes.
  std::map<std::string, std::string> files;
  /// The lists that a run rewrites (relative paths).
  std::vector<std::string> lists;
  /// Directories whose files.bak a run creates (relative paths).
  std::vector<std::string> areas;

  /// Puts the tree back as it was before any run: every file rewritten,
  /// every files.bak removed, the journal empty.
  void writeTo(const TempTree& tree) const {
    const std::string clear = "rm -rf '" + tree.journal() + "'";
    if (std::system(clear.c_str()) != 0) std::perror("rm");
    for (const auto& [path, bytes] : files) tree.write(path, bytes);
    for (const std::string& area : areas) {
      unlink(tree.path(area + "/files.bak").c_str());
      unlink(tree.path(area + "/FILES.BAK").c_str());
    }
    tree.makeDirectory("FILES/GONE");
  }
};

inline std::string realisticList(const std::string& prefix, int lines, unsigned seed) {
  std::string list;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  list += "\r\n This area holds " + prefix + " files for the BATPOWER conference.\r\n\r\n";
  list += " ---------------------------   \r\n";
  // Names every list shares, so a row counted in one list meets the next.
  list += "BATHINTS.ZIP ALL \"novice\" and \"regular\" bathints.\r\n";
  list += "QUERY.ZIP    [  12] Ask the user a question from a batch file\r\n";
  for (int i = 0; static_cast<int>(std::count(list.begin(), list.end(), '\n')) < lines; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%03d.ZIP", prefix.c_str(), i);
    switch (next() % 9) {
      case 0:
        list += std::string(name) + "  [" + std::to_string(next() % 400) + "] Counted before, unpadded\r\n";
        break;
      case 1:
        list += "                 continuation of the entry above, indented\r\n";
        break;
      case 2:
        list += "\r\n";
        break;
      case 3:
        list += std::string(name) + "\tA tab before the description\r\n";
        break;
      case 4:
        list += std::string(name) + "  \xD0\xA3\xD1\x82\xD0\xB8\xD0\xBB\xD0\xB8\xD1\x82\xD1\x8B (Cyrillic)  \r\n";
        break;
      case 5: {
        std::string lower(name);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        list += lower + "  lower-case entries are never counted\r\n";
        break;
      }
      default:
        list += std::string(name) + "     A utility, number " + std::to_string(i) + "\r\n";
    }
    if (i == lines / 2) list += std::string(name) + " " + std::string(600, '=') + "\r\n";
  }
  list += "TEE2.ZIP     Split a pipe into a file and the screen\r\n";
  return list;
}

/// The tree for a run. `extraAreas` adds further areas (for longer runs);
/// `downloadsPerArea` repeats the downloads of each.
inline RealisticTree realisticTree(int linesPerList = 300, int extraAreas = 0, int downloadsPerArea = 1) {
  RealisticTree tree;
  struct Area {
    std::string host;    // relative host directory
    std::string dos;     // its DOS directory
    std::string prefix;  // names of its generated entries
    bool hasList;
  };
  std::vector<Area> areas = {
      {"FILES", "C:\\FILES\\", "DOC", true},
      {"FILES/6PACK", "C:\\FILES\\6PACK\\", "SIX", true},
      {"FILES/GONE", "C:\\FILES\\GONE\\", "GON", false},
      {"FILES/POWER", "C:\\FILES\\POWER\\", "PWR", true},
  };
  for (int i = 0; i < extraAreas; ++i) {
    const std::string name = "AREA" + std::to_string(i);
    areas.push_back({"FILES/" + name, "C:\\FILES\\" + name + "\\", "A" + std::to_string(i) + "X", true});
  }

  std::string log = "! 12 Mar 10:11:00 BINK begin, BinkleyTerm 2.60\r\n";
  auto other = [&log](int i) {
    log += "# 12 Mar 10:11:" + std::to_string(10 + i % 50) + " MAX  Caller " + std::to_string(i) + " on-line\r\n";
    log += "  12 Mar 10:12:00 SQSH Tossing mail, packet " + std::to_string(i) + "\r\n";
  };
  unsigned seed = 7;
  int line = 0;
  for (const Area& area : areas) {
    if (area.hasList) {
      tree.files[area.host + "/FILES.BBS"] = realisticList(area.prefix, linesPerList, seed++);
      tree.lists.push_back(area.host + "/FILES.BBS");
      tree.areas.push_back(area.host);
    }
    for (int d = 0; d < downloadsPerArea; ++d) {
      const std::string names[] = {area.prefix + "007.ZIP", "BATHINTS.ZIP", "QUERY.ZIP", area.prefix + "031.ZIP",
                                   "TEE2.ZIP"};
      for (const std::string& name : names) {
        other(line++);
        if (line % 2 == 0) {
          log += binkDownloadLine(area.dos + name) + "\r\n";
        } else {
          // The BBS writes some paths in lower case, with trailing blanks.
          std::string lower = area.dos + name + "  ";
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          log += maxDownloadLine(lower) + "\r\n";
        }
      }
    }
  }
  // Files of C:\FILES\ itself that sort after its subdirectory 6PACK.
  log += binkDownloadLine("C:\\FILES\\TEE2.ZIP") + "\r\n";
  log += maxDownloadLine("C:\\FILES\\DOC044.ZIP") + "\r\n";
  tree.files["BBS.LOG"] = log;
  return tree;
}

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_RELIABILITY_REALISTIC_TREE_H_
