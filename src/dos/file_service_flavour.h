#ifndef ZEPHALON_DOS_FILE_SERVICE_FLAVOUR_H_
#define ZEPHALON_DOS_FILE_SERVICE_FLAVOUR_H_

// The two details in which the file services of zephalon and zephalon2
// differ, and the two sets of them that exist.

namespace zephalon {

struct FileServiceFlavour {
  /// zephalon2 empties a file opened for writing at the open; zephalon cuts
  /// it at the first write-out of its buffer.
  bool cutAtOpen = false;
  /// zephalon2 reports every other error of a read, write or close as
  /// kPathFileAccessError, where zephalon reports kDeviceIoError.
  bool os2ErrorCodes = false;
};

/// The file services of zephalon, as DOS gave them.
constexpr FileServiceFlavour kDosFileServices{false, false};
/// The file services of zephalon2, as OS/2 gave them.
constexpr FileServiceFlavour kOs2FileServices{true, true};

}  // namespace zephalon

#endif  // ZEPHALON_DOS_FILE_SERVICE_FLAVOUR_H_
