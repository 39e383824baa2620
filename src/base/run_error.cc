#include "base/run_error.h"

namespace zephalon {

std::string_view runErrorMeaning(RunErrorCode code) {
  switch (code) {
    case kIllegalFunctionCall: return "illegal function call";
    case kOverflow: return "overflow";
    case kOutOfMemory: return "out of memory";
    case kSubscriptOutOfRange: return "subscript out of range";
    case kDivisionByZero: return "division by zero";
    case kOutOfStringSpace: return "out of string space";
    case kDeviceTimeout: return "device timeout";
    case kDeviceFault: return "device fault";
    case kOutOfPaper: return "out of paper";
    case kBadFileNameOrNumber: return "bad file name or number";
    case kFileNotFound: return "file not found";
    case kBadFileMode: return "bad file mode";
    case kFileAlreadyOpen: return "file already open";
    case kDeviceIoError: return "device I/O error";
    case kDiskFull: return "disk full";
    case kInputPastEndOfFile: return "input past end of file";
    case kBadFileName: return "bad file name";
    case kTooManyFiles: return "too many files";
    case kDeviceUnavailable: return "device unavailable";
    case kPermissionDenied: return "permission denied";
    case kDiskNotReady: return "disk not ready";
    case kDiskMediaError: return "disk-media error";
    case kFeatureUnavailable: return "feature unavailable";
    case kPathFileAccessError: return "path/file access error";
    case kPathNotFound: return "path not found";
    case kLineFeedOnlyText: return "LF-only line ends";
  }
  return {};
}

}  // namespace zephalon
