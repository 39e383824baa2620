#ifndef ZEPHALON_BASE_RUN_ERROR_H_
#define ZEPHALON_BASE_RUN_ERROR_H_

// The one error convention: an operation that fails throws RunError with
// the code of what went wrong, and the error handler in the driver is the
// only place that catches it. No function returns an error status.

#include <cstdint>
#include <string_view>

namespace zephalon {

/// The error codes that the system's operations raise. The numbering is the
/// one the error handler's message table is keyed on.
enum RunErrorCode : int16_t {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kDivisionByZero = 11,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kFeatureUnavailable = 73,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  /// Outside the DOS numbering, so the handler has no message of its own
  /// for it: a log whose lines end in LF alone, which the DOS line rules
  /// would read as one line.
  kLineFeedOnlyText = 100,
};

/// The general name of a code, lower-cased as a diagnostic writes it
/// ("permission denied"); empty for a value that names no code.
std::string_view runErrorMeaning(RunErrorCode code);

/// Thrown by every operation that fails. Nothing returns an error status;
/// the one handler in the driver reports the code and ends the run.
struct RunError {
  RunErrorCode code;
};

/// Ends the operation with `code`: throws RunError{code}.
[[noreturn]] inline void raiseRunError(RunErrorCode code) { throw RunError{code}; }

}  // namespace zephalon

#endif  // ZEPHALON_BASE_RUN_ERROR_H_
