#ifndef ZEPHALON_TESTS_SUPPORT_LOG_LINES_H_
#define ZEPHALON_TESTS_SUPPORT_LOG_LINES_H_

// Well-formed download lines of the two log dialects, as the mailer and the
// BBS write them (no line end).

#include <string>
#include <string_view>

namespace zephalon::testing {

/// '+ 12 Mar 10:11:12 BINK Sent-Z/32 <path>': the path starts at column 34.
std::string binkDownloadLine(std::string_view path);
/// '= 12 Mar 10:11:12 MAX  DL-Z <path>': the path starts at column 29.
std::string maxDownloadLine(std::string_view path);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_LOG_LINES_H_
