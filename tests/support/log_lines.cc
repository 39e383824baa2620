#include "support/log_lines.h"

namespace zephalon::testing {

std::string binkDownloadLine(std::string_view path) {
  return "+ 12 Mar 10:11:12 BINK Sent-Z/32 " + std::string(path);
}

std::string maxDownloadLine(std::string_view path) {
  return "= 12 Mar 10:11:12 MAX  DL-Z " + std::string(path);
}

}  // namespace zephalon::testing
