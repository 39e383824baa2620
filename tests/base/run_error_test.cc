#include "base/run_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zephalon {
namespace {

// A diagnostic names each code by its own general name; a value that is
// no code has none.
TEST(RunError, EveryCodeHasItsOwnMeaning) {
  std::set<std::string_view> meanings;
  for (int value = -1; value <= 255; ++value) {
    const std::string_view meaning = runErrorMeaning(static_cast<RunErrorCode>(value));
    if (meaning.empty()) continue;
    EXPECT_TRUE(meanings.insert(meaning).second) << value << " " << meaning;
  }
  EXPECT_EQ(meanings.size(), 26u);
  EXPECT_EQ(runErrorMeaning(kPermissionDenied), "permission denied");
  EXPECT_EQ(runErrorMeaning(kDeviceIoError), "device I/O error");
  EXPECT_EQ(runErrorMeaning(static_cast<RunErrorCode>(3)), "");
}

}  // namespace
}  // namespace zephalon
