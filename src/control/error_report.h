#ifndef ZEPHALON_CONTROL_ERROR_REPORT_H_
#define ZEPHALON_CONTROL_ERROR_REPORT_H_

// The error handler: what the user is told for each RunErrorCode, and how
// a failed run ends. It runs when anything may have failed, even memory,
// so it allocates nothing and a second error while it reports is dropped.

#include <cstddef>
#include <string_view>

#include "base/run_error.h"
#include "run/run_services.h"

namespace zephalon {

/// The one or two lines of a message; reading them allocates nothing, so
/// the handler can report a run that ran out of memory.
struct MessageLines {
  std::string_view lines[2];
  std::size_t count = 0;
  const std::string_view* begin() const { return lines; }
  const std::string_view* end() const { return lines + count; }
};

/// The line or lines the handler prints for an error code.
MessageLines errorMessageLines(RunErrorCode code);

/// The one error handler: prints the message lines for the code, ends
/// every open channel, and gives the exit status after an error.
int reportRunError(RunServices& services, RunErrorCode code);

/// After an error or an interruption: ends every channel and puts back
/// every list the run rewrote. True when every list is as before. Never
/// raises.
bool putBackEveryList(RunServices& services);

}  // namespace zephalon

#endif  // ZEPHALON_CONTROL_ERROR_REPORT_H_
