#ifndef ZEPHALON_SHARING_SHARING_MARKERS_H_
#define ZEPHALON_SHARING_SHARING_MARKERS_H_

// The byte markers of dosemu2 2.0pre9: one-byte open-file-description
// locks far beyond any file content (0x100000000 + the marker), guarded by
// a flock of the file's directory. A marker is claimed as a read lock and
// probed with a write lock.
//
// The process keeps one open file description per file (by device and
// inode) for all of its claims on it, because a probe through a
// description does not see that description's own locks: so our own
// channels and holds never refuse each other, and every other process's
// markers are seen.

#include <string>
#include <vector>

#include "dos/file_service_flavour.h"
#include "sharing/sharing_rules.h"
#include "host/host_file_system.h"

namespace zephalon {

class ByteMarkers {
 public:
  explicit ByteMarkers(HostFileSystem& host) : host_(host) {}
  ~ByteMarkers();
  ByteMarkers(const ByteMarkers&) = delete;
  ByteMarkers& operator=(const ByteMarkers&) = delete;

  /// Starts a use of the file open on `fd`: the index of the file's
  /// description, made from `fd` for its first use. Every enter is ended
  /// by one leave.
  int enter(int fd);
  /// True when someone else holds `marker` on the file.
  bool heldByOthers(int file, Marker marker);
  /// Claims `marker` for this use.
  void claim(int file, Marker marker);
  /// Ends a use, giving back the markers it claimed (those that no other
  /// use of ours still claims). The last use leaves them with the file's
  /// description, unless the file's own descriptor `staysOpen`. Never
  /// raises.
  void leave(int file, MarkerSet claimed, bool staysOpen = false);

 private:
  struct File {
    HostFileIdentity identity;
    int fd = -1;  // -1: a free slot
    int uses = 0;
    int claims[kMarkerCount] = {};
  };

  HostFileSystem& host_;
  std::vector<File> files_;
};

/// The byte scheme's guard: flock(LOCK_EX) of a file's directory (open on
/// `directoryFd`, a description of its own), held while an open probes and
/// claims, waited for within the bound.
class DirectoryGuard {
 public:
  DirectoryGuard(HostFileSystem& host, int directoryFd);
  ~DirectoryGuard();
  DirectoryGuard(const DirectoryGuard&) = delete;
  DirectoryGuard& operator=(const DirectoryGuard&) = delete;

 private:
  HostFileSystem& host_;
  int directory_;
};

}  // namespace zephalon

#endif  // ZEPHALON_SHARING_SHARING_MARKERS_H_
