#include "files/sharing_markers.h"

#include "files/host_errors.h"

namespace zephalon {
namespace {

constexpr off_t kMarkerBase = 0x100000000LL;
constexpr off_t kCompatMarker = kMarkerBase + 0;
constexpr off_t kNoncompatMarker = kMarkerBase + 1;
constexpr off_t kDenyReadMarker = kMarkerBase + 2;
constexpr off_t kDenyWriteMarker = kMarkerBase + 3;
constexpr off_t kReadMarker = kMarkerBase + 4;
constexpr off_t kWriteMarker = kMarkerBase + 5;

// The lock of a file's directory that an open holds while it looks at the
// markers and takes its own; let go on every way out.
class DirectoryLock {
 public:
  DirectoryLock(HostFileSystem& host, const std::string& hostDirectory, OpenMode mode,
                const FileServiceFlavour& flavour)
      : host_(host), fd_(host.open(hostDirectory, HostOpenMode::Directory)) {
    if (fd_ < 0) raiseRunError(openErrorCode(-fd_, isWriteMode(mode), flavour));
    const int locked = host_.lockGuard(fd_);
    if (locked < 0) {
      host_.close(fd_);
      raiseRunError(markerErrorCode(-locked));
    }
  }
  ~DirectoryLock() {
    host_.unlockGuard(fd_);
    host_.close(fd_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  HostFileSystem& host_;
  int fd_;
};

}  // namespace

void claimSharing(HostFileSystem& host, int fd, const std::string& hostDirectory, OpenMode mode,
                  const FileServiceFlavour& flavour) {
  const DirectoryLock lock(host, hostDirectory, mode, flavour);

  const bool asksRead = !isWriteMode(mode);
  const bool asksWrite = isWriteMode(mode);
  const bool deniesRead = mode == OpenMode::ReadDenyRead;
  const bool deniesWrite = mode == OpenMode::WriteDenyWrite;

  struct Probe {
    bool wanted;
    off_t marker;
  };
  const Probe probes[] = {
      {true, kCompatMarker},
      {asksRead, kDenyReadMarker},
      {asksWrite, kDenyWriteMarker},
      {deniesRead, kReadMarker},
      {deniesWrite, kWriteMarker},
  };
  for (const Probe& probe : probes) {
    if (!probe.wanted) continue;
    const int held = host.probeMarker(fd, probe.marker);
    if (held < 0) raiseRunError(markerErrorCode(-held));
    if (held > 0) raiseRunError(kPermissionDenied);
  }

  const Probe claims[] = {
      {true, kNoncompatMarker},
      {asksRead, kReadMarker},
      {asksWrite, kWriteMarker},
      {deniesRead, kDenyReadMarker},
      {deniesWrite, kDenyWriteMarker},
  };
  for (const Probe& claim : claims) {
    if (!claim.wanted) continue;
    const int claimed = host.claimMarker(fd, claim.marker);
    if (claimed < 0) raiseRunError(markerErrorCode(-claimed));
  }
}

}  // namespace zephalon
