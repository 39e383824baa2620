#ifndef ZEPHALON_TESTS_SUPPORT_SCRATCH_H_
#define ZEPHALON_TESTS_SUPPORT_SCRATCH_H_

// Where tests keep what they make, so that a test run leaves the machine as
// it found it: the test script points TMPDIR (and ZEPHALON_TEST_MEMORY, for
// directories in memory) at directories of its own and removes them at the
// end, whatever the tests did. A test process also keeps a private
// directory of its own, removed when it ends, for what its children need.

#include <string>

namespace zephalon::testing {

/// $TMPDIR when it names an absolute directory, else /tmp.
std::string scratchDirectory();

/// $ZEPHALON_TEST_MEMORY when it names an absolute directory, else /dev/shm.
std::string memoryScratchDirectory();

/// A directory of this test process alone (mode 0711, so that another
/// account may reach what is put in it by name), made at the first call
/// and removed with everything in it when the process ends.
const std::string& processDirectory();

/// A copy of the program at `path` that any account can execute, in
/// processDirectory(): a build in a clone other accounts cannot enter
/// (root's home, mode 0700) is out of their reach. Made once per program.
std::string reachableCopyOf(const std::string& path);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_SCRATCH_H_
