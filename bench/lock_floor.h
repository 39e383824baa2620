#ifndef ZEPHALON_BENCH_LOCK_FLOOR_H_
#define ZEPHALON_BENCH_LOCK_FLOOR_H_

// The least work of dosemu2's lock directories, for a process that is
// alone with its lock root: what the design floor adds to every open of a
// file when it is given a root. Each open takes the guard of the file's
// name in dosemu2_ex, probes the markers that could refuse its mode in
// dosemu2_sh, claims its mode's markers and the file's own name as shared
// locks there, and gives the guard back; its close gives its claims back.
//
// What the steps cost, and only that: every call whose outcome is already
// known is left out. A kind's directory is made only for the first lock
// the floor holds in it and removed only with the last, and never opened:
// names in the root are reached from the root's descriptor. A probe of a
// kind nobody has made answers every marker at once, and one of a marker
// nobody holds is one lookup. The random names come from memory. Every
// other step is made as the scheme has it, the fchmod of a lock's
// directory and the flock of its holder file included.
//
// A claim of a name the floor holds already only counts it, as the run's
// own claims share one lock; a probe of such a name lists the lock's
// holders. Anything found in the root that the floor did not put there
// ends the floor: beside another holder, a floor means nothing.

#include <cstddef>
#include <random>
#include <string>
#include <vector>

class LockFloor {
 public:
  enum class Mode { ReadShared, ReadDenyAll, WriteDenyWrite };

  /// The claims of one open, by the floor's own numbers of its locks.
  using Claims = std::vector<std::size_t>;

  explicit LockFloor(const std::string& root);

  /// The scheme's steps of an open of `hostPath` (absolute) in `mode`.
  Claims open(const std::string& hostPath, Mode mode);
  /// Noncompat, deny-write and the name, counted once more: what keeps
  /// writers off a list between its copy and its rewrite. The list's
  /// copy must hold them.
  Claims holdAgainstWriters(const std::string& hostPath);
  /// Gives back what `claims` counted; a lock goes when nothing counts it.
  void close(Claims& claims);

 private:
  struct Lock {
    bool shared = true;  // in dosemu2_sh, not dosemu2_ex
    std::string name;
    int directory = -1;
    std::string holderName;
    int holder = -1;
    int counted = 0;  // 0: a free slot
    bool listed = false;
  };

  Lock take(bool shared, const std::string& name);
  void giveBack(Lock& lock);
  /// Fails the floor when anyone else holds `name` in dosemu2_sh.
  void probe(const std::string& name);
  /// Counts `name` once more, taking it when the floor holds it not yet.
  std::size_t claim(const std::string& name);
  Lock* own(const std::string& name);
  std::string randomSuffix();

  int root_ = -1;
  std::string holderPrefix_;
  std::vector<Lock> locks_;
  int sharedHeld_ = 0;  // live locks in dosemu2_sh
  std::minstd_rand random_;
};

#endif  // ZEPHALON_BENCH_LOCK_FLOOR_H_
