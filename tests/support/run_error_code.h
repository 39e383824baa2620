#ifndef ZEPHALON_TESTS_SUPPORT_RUN_ERROR_CODE_H_
#define ZEPHALON_TESTS_SUPPORT_RUN_ERROR_CODE_H_

#include <functional>
#include <optional>

#include "base/run_error.h"

namespace zephalon::testing {

/// The code of the RunError an operation raises, or nothing when it
/// raises none.
inline std::optional<RunErrorCode> codeOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RunError& error) {
    return error.code;
  }
  return std::nullopt;
}

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_RUN_ERROR_CODE_H_
