#ifndef ZEPHALON_TESTS_SUPPORT_PRIVATE_TMP_H_
#define ZEPHALON_TESTS_SUPPORT_PRIVATE_TMP_H_

// A program run where /tmp is its own: in a mount namespace with a fresh
// tmpfs on /tmp, and a PID namespace, so that whatever a test starts there
// (holders that never let go) ends with it. The tree stays where it was,
// bound back into the new /tmp, so its paths do not change. For tests of
// what a run makes of /tmp, dosemu2's lock roots, which any account may
// fill: nothing of theirs reaches the machine's own /tmp.

#include <map>
#include <string>

#include "support/process.h"
#include "support/temp_tree.h"

namespace zephalon::testing {

struct PrivateTmpRun {
  /// Empty when it ran; else why this machine cannot give it a /tmp of
  /// its own.
  std::string skipped;
  ProcessResult result;
};

/// Runs the shell lines `setup` (as root, in the tree, with /tmp already
/// its own; TREE, PROGRAM and the variables of `environment` set), then
/// `program` on bbs.log in the tree as `zephalon` is run there, then ends
/// everything the setup started. ZEPHALON_DOSEMU2_LOCKS is unset unless
/// `environment` sets it; `options` apply to the whole of it.
PrivateTmpRun runWithPrivateTmp(const TempTree& tree, const std::string& setup, const std::string& program,
                                const std::map<std::string, std::string>& environment,
                                const ProcessOptions& options = {});

/// The lock name dosemu2 gives the host file `path`: '/' turned into '\'.
std::string lockNameOf(const std::string& path);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_PRIVATE_TMP_H_
