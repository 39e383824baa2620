#ifndef ZEPHALON_TESTS_SUPPORT_DOS_LINES_H_
#define ZEPHALON_TESTS_SUPPORT_DOS_LINES_H_

// DOS text written inline: lines ended by CR LF, as logs, lists and
// redirected output hold them. No test framework, so the fuzz targets use
// it too.

#include <string>
#include <vector>

namespace zephalon::testing {

/// Each line followed by CR LF.
std::string crlfLines(const std::vector<std::string>& lines);

/// Converts "\n" to "\r\n", for writing expected console text readably.
std::string crlf(const std::string& text);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_DOS_LINES_H_
