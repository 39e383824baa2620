#ifndef ZEPHALON_FILES_SHARING_MARKERS_H_
#define ZEPHALON_FILES_SHARING_MARKERS_H_

// What other processes may do with a file while it is open here. Linux
// enforces no DOS share modes, so an open states its own with one-byte
// open-file-description locks far beyond any file content, laid out as
// dosemu2 lays them: a DOS BBS running under it and this program see each
// other's opens. Programs that ignore the markers are not held back.

#include <string>

#include "base/run_error.h"
#include "files/file_service_flavour.h"
#include "host/host_file_system.h"

namespace zephalon {

enum class OpenMode {
  ReadShared,      ///< read; others may read and write
  ReadDenyRead,    ///< read; others may write, not read
  WriteDenyWrite,  ///< create or replace; others may read, not write
};

constexpr bool isWriteMode(OpenMode mode) { return mode == OpenMode::WriteDenyWrite; }

/// Takes the markers of `mode` on the open file `fd`, after checking that
/// no other open's markers forbid it, under a lock of the file's directory
/// `hostDirectory` so that two opens never check at once. Raises
/// kPermissionDenied for a conflict, kFeatureUnavailable without OFD locks,
/// and an open's code when the directory cannot be opened.
void claimSharing(HostFileSystem& host, int fd, const std::string& hostDirectory, OpenMode mode,
                  const FileServiceFlavour& flavour);

}  // namespace zephalon

#endif  // ZEPHALON_FILES_SHARING_MARKERS_H_
