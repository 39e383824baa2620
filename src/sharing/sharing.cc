#include "sharing/sharing.h"

#include <new>

#include "base/run_error.h"

namespace zephalon {

SharingClaim& SharingClaim::operator=(SharingClaim&& other) noexcept {
  if (this == &other) return *this;
  end();
  sharing_ = other.sharing_;
  byteFile_ = other.byteFile_;
  byteMarkers_ = other.byteMarkers_;
  directoryClaims_ = std::move(other.directoryClaims_);
  other.sharing_ = nullptr;
  other.byteFile_ = -1;
  other.byteMarkers_ = 0;
  other.directoryClaims_.clear();
  return *this;
}

void SharingClaim::end() {
  if (sharing_ == nullptr) return;
  if (byteFile_ >= 0) sharing_->bytes_.leave(byteFile_, byteMarkers_);
  endLockDirectories();
}

void SharingClaim::endWhileOpen() {
  if (sharing_ == nullptr) return;
  if (byteFile_ >= 0) sharing_->bytes_.leave(byteFile_, byteMarkers_, true);
  endLockDirectories();
}

void SharingClaim::endLockDirectories() {
  for (int claim : directoryClaims_) sharing_->directories_.release(claim);
  directoryClaims_.clear();
  sharing_ = nullptr;
  byteFile_ = -1;
  byteMarkers_ = 0;
}

Sharing::Sharing(HostFileSystem& host, AccountRights& rights, LockRootChoice lockRoots)
    : host_(host), bytes_(host), directories_(host, rights, std::move(lockRoots)) {}

std::vector<int> Sharing::lockRootsFor(const HostFileInfo& file, const std::string& canonicalPath,
                                       std::string& lockName) {
  // Without a lock root the lock directories cost nothing.
  if (directories_.empty()) return {};
  try {
    std::vector<int> roots = directories_.rootsFor(file);
    if (!roots.empty()) lockName = LockDirectories::lockNameOf(canonicalPath);
    return roots;
  } catch (const std::bad_alloc&) {
    raiseRunError(kOutOfMemory);
  }
}

void Sharing::refuseWhenHeld(int byteFile, MarkerSet refusing, const std::vector<int>& roots,
                             const std::string& lockName) {
  for (Marker marker : kMarkers) {
    if (holdsMarker(refusing, marker) && bytes_.heldByOthers(byteFile, marker)) raiseRunError(kPermissionDenied);
  }
  for (const int root : roots) {
    if (directories_.heldByOthers(root, lockName, refusing)) raiseRunError(kPermissionDenied);
  }
}

void Sharing::takeMarkers(SharingClaim& claim, MarkerSet claimed, const std::vector<int>& roots,
                          const std::string& lockName) {
  for (Marker marker : kMarkers) {
    if (!holdsMarker(claimed, marker)) continue;
    bytes_.claim(claim.byteFile_, marker);
    claim.byteMarkers_ |= markerBit(marker);
  }
  try {
    claim.directoryClaims_.reserve(roots.size() * (kMarkerCount + 1));
  } catch (const std::bad_alloc&) {
    raiseRunError(kOutOfMemory);
  }
  for (const int root : roots) {
    for (Marker marker : kMarkers) {
      if (!holdsMarker(claimed, marker)) continue;
      claim.directoryClaims_.push_back(directories_.claim(root, LockDirectories::markerNameOf(lockName, marker)));
    }
    // "This file is open".
    claim.directoryClaims_.push_back(directories_.claim(root, lockName));
  }
}

SharingClaim Sharing::claim(int fd, const HostFileInfo& file, const std::string& canonicalPath, int directoryFd,
                            const ShareRequest& request) {
  const DirectoryGuard byteGuard(host_, directoryFd);
  std::string lockName;
  const std::vector<int> roots = lockRootsFor(file, canonicalPath, lockName);
  const LockDirectories::Guards guards(directories_, lockName, roots);
  // Declared after the guards, so a refused open gives back what it
  // claimed while it still holds them.
  SharingClaim claim;
  claim.sharing_ = this;
  claim.byteFile_ = bytes_.enter(fd);
  refuseWhenHeld(claim.byteFile_, refusingMarkers(request), roots, lockName);
  takeMarkers(claim, claimedMarkers(request), roots, lockName);
  return claim;
}

}  // namespace zephalon
