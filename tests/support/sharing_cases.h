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
#include "files/lock_roots.h"
#include "files/text_files.h"
#include "support/share_holder.h"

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

/// Every pair, both ways, both programs, with a dosemu2_holder taking
/// `schemes` and the program taking `lockRoots` (and always the byte
/// markers). A refused open of ours leaves the lock root as the holder
/// alone has it.
void checkEveryPairOfModes(const Dosemu2Schemes& schemes, const std::string& lockRoots);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_SHARING_CASES_H_
