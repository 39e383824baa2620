#ifndef ZEPHALON_SHARING_SHARING_H_
#define ZEPHALON_SHARING_SHARING_H_

// What other processes may do with a file while we have it. Linux enforces
// no DOS share modes, so an open states its own in the two schemes that
// dosemu2 has used, side by side: the byte markers of its 2022 release and
// the lock directories of its builds since mid-2023. A DOS BBS under
// either sees our opens, and we see its. Programs that take neither are
// not held back.
//
// An open takes the guards of both schemes (the byte scheme's directory
// flock first, then each lock root's in their order), probes the other
// processes' markers by the refusal rules, claims its own, and lets the
// guards go. A refusal by either scheme leaves nothing of the open behind.
// The claims of one process never refuse each other.

#include <string>
#include <vector>

#include "dos/file_service_flavour.h"
#include "sharing/lock_directories.h"
#include "sharing/lock_roots.h"
#include "sharing/sharing_markers.h"
#include "sharing/sharing_rules.h"
#include "dos/tree_access.h"
#include "host/host_file_system.h"

namespace zephalon {

class Sharing;

/// The markers one open (a channel or a hold) claimed, in both schemes,
/// given back when it is destroyed or ended.
class SharingClaim {
 public:
  SharingClaim() = default;
  ~SharingClaim() { end(); }
  SharingClaim(SharingClaim&& other) noexcept { *this = std::move(other); }
  SharingClaim& operator=(SharingClaim&& other) noexcept;

  /// Gives every marker back. Never raises.
  void end();
  /// The same, for a file whose descriptor stays open a while.
  void endWhileOpen();

 private:
  friend class Sharing;
  /// Gives the lock directories back and holds nothing any more.
  void endLockDirectories();
  Sharing* sharing_ = nullptr;
  int byteFile_ = -1;
  MarkerSet byteMarkers_ = 0;
  std::vector<int> directoryClaims_;
};

class Sharing {
 public:
  Sharing(HostFileSystem& host, AccountRights& rights, LockRootChoice lockRoots);
  Sharing(const Sharing&) = delete;
  Sharing& operator=(const Sharing&) = delete;

  /// Claims `request` for the file open on `fd` (`file` tells what it is),
  /// whose canonical host path is `canonicalPath`, in the directory open on
  /// `directoryFd` (whose flock is the byte scheme's guard), in the lock
  /// roots that serve it. Raises kPermissionDenied when
  /// another process's markers refuse it or a guard stays taken for the
  /// whole wait, kFeatureUnavailable without OFD locks; Interrupted when a
  /// signal ends a wait.
  SharingClaim claim(int fd, const HostFileInfo& file, const std::string& canonicalPath, int directoryFd,
                     const ShareRequest& request);

 private:
  friend class SharingClaim;
  /// The lock roots that serve the file, and its lock name in them.
  std::vector<int> lockRootsFor(const HostFileInfo& file, const std::string& canonicalPath, std::string& lockName);
  /// Raises kPermissionDenied when another process holds a marker of
  /// `refusing`, in either scheme.
  void refuseWhenHeld(int byteFile, MarkerSet refusing, const std::vector<int>& roots, const std::string& lockName);
  void takeMarkers(SharingClaim& claim, MarkerSet claimed, const std::vector<int>& roots, const std::string& lockName);
  HostFileSystem& host_;
  ByteMarkers bytes_;
  LockDirectories directories_;
};

}  // namespace zephalon

#endif  // ZEPHALON_SHARING_SHARING_H_
