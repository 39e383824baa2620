/*
 * Writes a fixed log and two lists into a temporary tree and reads the lists back by the same
 * relative paths, so the states before and after a run compare as two maps.
 */
#include "reliability/small_tree.h"

#include "support/dos_lines.h"
#include "support/log_lines.h"

namespace zephalon::testing {

const std::vector<std::string> kSmallTreeLists = {"A/FILES.BBS", "B/FILES.BBS"};

void writeSmallTree(const TempTree& tree, bool withBackups) {
  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\A\\A.ZIP"), binkDownloadLine("C:\\B\\B.ZIP"),
                                   maxDownloadLine("C:\\A\\A2.ZIP")}));
  tree.write("A/FILES.BBS", " Area A\r\nA.ZIP  first\r\nA2.ZIP  second");
  // OTHER.ZIP is in no line of the log, so its entry has no download to count.
  tree.write("B/FILES.BBS", "B.ZIP  bee\r\nOTHER.ZIP  not counted\r\n");
  if (withBackups) {
    tree.write("A/files.bak", "an older backup\r\n");
    tree.write("B/files.bak", "an older backup\r\n");
  }
}

std::map<std::string, std::string> smallTreeListsOf(const TempTree& tree) {
  std::map<std::string, std::string> lists;
  for (const std::string& list : kSmallTreeLists) lists[list] = tree.read(list);
  return lists;
}

}  // namespace zephalon::testing
