#ifndef ZEPHALON_TESTS_SUPPORT_RUN_ERROR_CODE_H_
#define ZEPHALON_TESTS_SUPPORT_RUN_ERROR_CODE_H_

#include <cstdint>
#include <functional>

#include "base/run_error.h"

namespace zephalon::testing {

/// The code of the RunError an operation raises, or 0 when it raises none.
inline int16_t codeOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RunError& error) {
    return error.code;
  }
  return 0;
}

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_RUN_ERROR_CODE_H_
