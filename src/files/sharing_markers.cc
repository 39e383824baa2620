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

std::optional<RunErrorCode> probeAndClaim(HostFileSystem& host, int fd, OpenMode mode) {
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
    if (held < 0) return markerErrorCode(-held);
    if (held > 0) return kPermissionDenied;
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
    if (claimed < 0) return markerErrorCode(-claimed);
  }
  return std::nullopt;
}

}  // namespace

std::optional<RunErrorCode> claimSharing(HostFileSystem& host, int fd, const std::string& hostDirectory,
                                         OpenMode mode, const FileServiceFlavour& flavour) {
  const int guard = host.open(hostDirectory, HostOpenMode::Directory);
  if (guard < 0) return openErrorCode(-guard, isWriteMode(mode), flavour);
  std::optional<RunErrorCode> refusal;
  const int locked = host.lockGuard(guard);
  if (locked < 0) {
    refusal = markerErrorCode(-locked);
  } else {
    refusal = probeAndClaim(host, fd, mode);
    host.unlockGuard(guard);
  }
  host.close(guard);
  return refusal;
}

}  // namespace zephalon
