#ifndef ZEPHALON_CONTROL_ERROR_REPORT_H_
#define ZEPHALON_CONTROL_ERROR_REPORT_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "services/run_services.h"

namespace zephalon {

/// The line or lines the handler prints for an error code.
std::vector<std::string_view> errorMessageLines(int16_t code);

/// The one error handler: prints the message lines for the code, ends
/// every open channel, and gives the exit status after an error.
int reportRunError(RunServices& services, int16_t code);

}  // namespace zephalon

#endif  // ZEPHALON_CONTROL_ERROR_REPORT_H_
