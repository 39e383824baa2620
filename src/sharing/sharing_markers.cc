#include "sharing/sharing_markers.h"

#include <cerrno>
#include <new>

#include "base/run_error.h"
#include "dos/host_errors.h"
#include "sharing/lock_wait.h"

namespace zephalon {
namespace {

constexpr off_t kMarkerBase = 0x100000000LL;

off_t offsetOf(Marker marker) { return kMarkerBase + static_cast<int>(marker); }

}  // namespace

ByteMarkers::~ByteMarkers() {
  for (const File& file : files_) {
    if (file.fd >= 0) host_.close(file.fd);
  }
}

int ByteMarkers::enter(int fd) {
  HostFileIdentity identity;
  const int identified = host_.identify(fd, identity);
  if (identified < 0) raiseRunError(markerErrorCode(-identified));
  int freeSlot = -1;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].fd < 0) {
      freeSlot = static_cast<int>(i);
    } else if (files_[i].identity == identity) {
      ++files_[i].uses;
      return static_cast<int>(i);
    }
  }
  if (freeSlot < 0) {
    try {
      files_.emplace_back();
    } catch (const std::bad_alloc&) {
      raiseRunError(kOutOfMemory);
    }
    freeSlot = static_cast<int>(files_.size() - 1);
  }
  const int description = host_.duplicate(fd);
  if (description < 0) raiseRunError(markerErrorCode(-description));
  File& file = files_[static_cast<std::size_t>(freeSlot)];
  file = File{};
  file.identity = identity;
  file.fd = description;
  file.uses = 1;
  return freeSlot;
}

bool ByteMarkers::heldByOthers(int file, Marker marker) {
  const int held = host_.probeMarker(files_[static_cast<std::size_t>(file)].fd, offsetOf(marker));
  if (held < 0) raiseRunError(markerErrorCode(-held));
  return held > 0;
}

void ByteMarkers::claim(int file, Marker marker) {
  File& entry = files_[static_cast<std::size_t>(file)];
  int& claims = entry.claims[static_cast<int>(marker)];
  if (claims == 0) {
    const int claimed = host_.claimMarker(entry.fd, offsetOf(marker));
    if (claimed < 0) raiseRunError(markerErrorCode(-claimed));
  }
  ++claims;
}

void ByteMarkers::leave(int file, MarkerSet claimed, bool staysOpen) {
  File& entry = files_[static_cast<std::size_t>(file)];
  // The last use's markers go with the description, unless the file's
  // own descriptor keeps it.
  if (--entry.uses > 0 || staysOpen) {
    for (Marker marker : kMarkers) {
      if (!holdsMarker(claimed, marker)) continue;
      if (--entry.claims[static_cast<int>(marker)] == 0) host_.releaseMarker(entry.fd, offsetOf(marker));
    }
  }
  if (entry.uses == 0) {
    host_.close(entry.fd);
    entry = File{};
  }
}

DirectoryGuard::DirectoryGuard(HostFileSystem& host, int directoryFd) : host_(host), directory_(directoryFd) {
  waitForLock([&] {
    const int locked = host_.tryLockFile(directory_, WholeFileLock::Exclusive);
    if (locked == -EWOULDBLOCK) return false;
    if (locked < 0) raiseRunError(markerErrorCode(-locked));
    return true;
  });
}

DirectoryGuard::~DirectoryGuard() { host_.unlockFile(directory_); }

}  // namespace zephalon
