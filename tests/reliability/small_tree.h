#ifndef ZEPHALON_TESTS_RELIABILITY_SMALL_TREE_H_
#define ZEPHALON_TESTS_RELIABILITY_SMALL_TREE_H_

// The small tree that runs are killed or cut off in at every point: a log
// of three downloads in two areas.

#include <map>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace zephalon::testing {

/// Its lists, as paths in the tree.
extern const std::vector<std::string> kSmallTreeLists;

/// Writes it, with the files.bak of an earlier run where asked. List A has
/// no line end after its last line: only an exact copy gives its bytes
/// back.
void writeSmallTree(const TempTree& tree, bool withBackups);

/// Its lists' bytes, by path.
std::map<std::string, std::string> smallTreeListsOf(const TempTree& tree);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_RELIABILITY_SMALL_TREE_H_
