#ifndef ZEPHALON_BASE_BASIC_NUMBERS_H_
#define ZEPHALON_BASE_BASIC_NUMBERS_H_

// Numbers as BASIC reads and prints them: the old counter fields of the
// lists are read by its reading rules, and counts are printed in its form.
// Stored lists rely on both to the byte.

#include <optional>
#include <string>
#include <string_view>

namespace zephalon {

/// The numeric value of a text by the BASIC reading rules; nothing when the
/// reading fails (a "%" or "&" suffix that the number cannot take).
std::optional<double> numericValue(std::string_view text);

/// The number text BASIC prints for a whole, non-negative count: a blank
/// for the sign, the digits (exponent form from 10000000 up, 7 significant
/// digits), a blank: " 42 ".
std::string numberText(float value);

}  // namespace zephalon

#endif  // ZEPHALON_BASE_BASIC_NUMBERS_H_
