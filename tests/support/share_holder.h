#ifndef ZEPHALON_TESTS_SUPPORT_SHARE_HOLDER_H_
#define ZEPHALON_TESTS_SUPPORT_SHARE_HOLDER_H_

// Real second processes holding a file of a tree in a sharing mode, as the
// BBS (or a second run) would: the share_holder program, through the
// program's own file services, and dosemu2_holder, a stand-in for a DOS
// program under dosemu2 written apart from them.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "files/text_files.h"
#include "support/temp_tree.h"

namespace zephalon::testing {

/// The mode's name as the holder programs take it.
const char* openModeName(OpenMode mode);

/// A helper program that holds something until it is destroyed (its
/// standard input closed), and first says how its open went.
class HolderProcess {
 public:
  /// The environment holds only PATH, LANG=C and `environment`. With a
  /// `uid` of 0 or more it runs as that user and `gid` (the caller being
  /// root), from a copy of the program that user can reach.
  HolderProcess(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment = {}, int uid = -1, int gid = -1);
  ~HolderProcess();
  HolderProcess(const HolderProcess&) = delete;
  HolderProcess& operator=(const HolderProcess&) = delete;

  /// Its first line: "ready", "refused", "error CODE".
  const std::string& answer() const { return answer_; }
  /// Ends it with SIGKILL, as a crash would, and waits for it.
  void kill();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string answer_;
};

/// share_holder: the program's own services hold `name` (a DOS name on
/// the tree's drive C:) in `mode` (or "Hold"), taking the lock roots
/// `lockRoots` (ZEPHALON_DOSEMU2_LOCKS) beside the byte markers.
class ShareHolder : public HolderProcess {
 public:
  ShareHolder(const TempTree& tree, const std::string& name, const std::string& mode,
              const std::string& lockRoots = "");
  ShareHolder(const TempTree& tree, const std::string& name, OpenMode mode, const std::string& lockRoots = "")
      : ShareHolder(tree, name, std::string(openModeName(mode)), lockRoots) {}
};

/// The schemes a dosemu2_holder takes: the byte markers, the lock
/// directories of `roots`, or both.
struct Dosemu2Schemes {
  bool bytes = false;
  std::vector<std::string> roots;
  /// The account it runs as, as dosemu2 runs as the BBS's; -1: ours.
  int uid = -1;
  int gid = -1;
  /// As the holder's first arguments.
  std::vector<std::string> arguments() const;
};

/// dosemu2_holder holding the host file `hostPath` in `mode`
/// ("ReadShared", ... "DenyWrite", "Compat").
class Dosemu2Holder : public HolderProcess {
 public:
  Dosemu2Holder(const Dosemu2Schemes& schemes, const std::string& mode, const std::string& hostPath);
};

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_SHARE_HOLDER_H_
