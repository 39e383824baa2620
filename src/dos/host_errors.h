#ifndef ZEPHALON_DOS_HOST_ERRORS_H_
#define ZEPHALON_DOS_HOST_ERRORS_H_

// The host-error table: the code a failed host call raises, by what the
// call was doing. Lists and logs are judged by these codes, so each errno
// keeps the meaning the DOS error handler gives it. Every errno that passes
// through here is noted as the host error behind the failure being raised,
// for its diagnostic.

#include "base/run_error.h"
#include "dos/file_service_flavour.h"

namespace zephalon {

/// The code for an open that failed with `error`. Reading and writing
/// differ only in what an unlisted error means: a read is refused access, a
/// write could not create its file.
RunErrorCode openErrorCode(int error, bool forWriting, const FileServiceFlavour& flavour);

/// The code for creating a file that failed with `error`: its directory
/// can only be missing when it went away since the name was looked up.
RunErrorCode createErrorCode(int error, const FileServiceFlavour& flavour);

/// The code for a failed read, write, cut, sync or close of an open file.
RunErrorCode transferErrorCode(int error, const FileServiceFlavour& flavour);

/// The code for a sharing marker or lock, or the guard around it, that
/// could not be taken: kFeatureUnavailable without OFD locks, descriptors
/// and memory running out as for an open, and otherwise kPermissionDenied.
RunErrorCode markerErrorCode(int error);

}  // namespace zephalon

#endif  // ZEPHALON_DOS_HOST_ERRORS_H_
