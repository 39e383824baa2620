#include "dos/host_errors.h"

#include <cerrno>

#include "dos/diagnostics.h"

namespace zephalon {

RunErrorCode openErrorCode(int error, bool forWriting, const FileServiceFlavour& flavour) {
  noteHostError(error);
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case ENAMETOOLONG:
      return kBadFileName;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EXDEV:
    case ETXTBSY:
      return kPathFileAccessError;
    case EROFS:
    case EAGAIN:
      return kPermissionDenied;
    case EMFILE:
    case ENFILE:
    case ENOSPC:
    case EDQUOT:
      return kTooManyFiles;
    case ENOMEM:
      return kOutOfMemory;
    case EIO:
      return flavour.os2ErrorCodes ? kPathFileAccessError : kDeviceIoError;
    default:
      return forWriting ? kTooManyFiles : kPathFileAccessError;
  }
}

RunErrorCode createErrorCode(int error, const FileServiceFlavour& flavour) {
  noteHostError(error);
  if (error == ENOENT) return kPathNotFound;
  return openErrorCode(error, true, flavour);
}

RunErrorCode transferErrorCode(int error, const FileServiceFlavour& flavour) {
  noteHostError(error);
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EROFS:
    case EAGAIN:
      return kPermissionDenied;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBADF:
    case EINVAL:
      return kPathFileAccessError;
    default:
      return flavour.os2ErrorCodes ? kPathFileAccessError : kDeviceIoError;
  }
}

RunErrorCode markerErrorCode(int error) {
  noteHostError(error);
  switch (error) {
    // A file system without OFD locks cannot keep the markers at all.
    case EINVAL:
    case ENOLCK:
    case EOPNOTSUPP:
      return kFeatureUnavailable;
    // The lock directories make descriptors, directories and files.
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENOMEM:
      return kOutOfMemory;
    default:
      return kPermissionDenied;
  }
}

}  // namespace zephalon
