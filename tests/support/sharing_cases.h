#ifndef ZEPHALON_TESTS_SUPPORT_SHARING_CASES_H_
#define ZEPHALON_TESTS_SUPPORT_SHARING_CASES_H_

// Every way the program opens a file against every mode a DOS program
// under dosemu2 can hold it in, with the pairs that may hold one file at
// once, and the check that runs them all, in both directions, for both
// programs, in one lock scheme.

#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "sharing/lock_roots.h"
#include "files/text_files.h"
#include "support/share_holder.h"
#include "support/temp_tree.h"

namespace zephalon::testing {

/// How the program has a file: a channel in a mode, or a hold.
struct OurMode {
  const char* name;
  bool hold;
  OpenMode mode;
};
inline constexpr OurMode kOurModes[] = {{"ReadShared", false, OpenMode::ReadShared},
                                        {"ReadDenyAll", false, OpenMode::ReadDenyAll},
                                        {"WriteDenyWrite", false, OpenMode::WriteDenyWrite},
                                        {"Hold", true, OpenMode::ReadShared}};

inline constexpr const char* kHolderModes[] = {"ReadShared",  "ReadDenyRead",   "ReadDenyWrite", "ReadDenyAll",
                                               "WriteShared", "WriteDenyWrite", "DenyWrite",     "Compat"};

/// [holder mode][our mode]: true when both may have the file at once.
inline constexpr bool kMayShare[8][4] = {
    //  ReadShared ReadDenyAll WriteDenyWrite Hold
    {true, false, true, true},    // ReadShared
    {false, false, true, true},   // ReadDenyRead
    {true, false, false, true},   // ReadDenyWrite
    {false, false, false, true},  // ReadDenyAll
    {true, false, false, false},  // WriteShared
    {true, false, false, false},  // WriteDenyWrite
    {true, true, false, true},    // DenyWrite
    {false, false, false, false}, // Compat
};

/// Opens `name` on channel 2 in `our` mode, or holds it; the code raised,
/// or nothing when it is now open (or held) until `release`.
std::optional<RunErrorCode> openOurWay(TextFiles& files, const std::string& name, const OurMode& our,
                                       HoldId& hold);
void releaseOurWay(TextFiles& files, const OurMode& our, HoldId hold);

/// Where the two sides of a check take their locks: the dosemu2 stand-in
/// in the byte markers or in a lock root of the tree ("locks"), the
/// program always in the byte markers and in that root when there is one.
enum class Scheme { ByteMarkers, LockDirectories };

/// The stand-in's schemes for `scheme` on `tree`.
Dosemu2Schemes schemesOf(Scheme scheme, const TempTree& tree);
/// The program's lock roots for `scheme` on `tree`.
LockRootChoice lockRootsOf(Scheme scheme, const TempTree& tree);

/// What the stand-in may do with the tree's `file` right now, as
/// "ReadShared ready; WriteShared refused; ".
std::string othersMay(const Dosemu2Schemes& theirs, const TempTree& tree, const std::string& file = "FILES.BBS");

/// Every pair, both ways, both programs. A refused open of ours leaves the
/// lock root as the stand-in alone has it, and once both let go it is
/// empty.
void checkEveryPairOfModes(Scheme scheme);

/// Our channels and holds on one file never refuse each other, and each
/// gives back only its own markers: what the stand-in may do follows.
void checkOurOpensNeverRefuseEachOther(Scheme scheme);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_SHARING_CASES_H_
