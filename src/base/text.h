#ifndef ZEPHALON_BASE_TEXT_H_
#define ZEPHALON_BASE_TEXT_H_

// Text values are byte strings. These helpers give them the system's byte
// semantics everywhere: unsigned comparison, only a-z upper-cased, only
// blanks (0x20) trimmed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zephalon {

/// The longest text value the system can hold.
constexpr std::size_t kMaxTextLength = 32767;

/// The value of a digit in `base` (2 to 16, letters in either case), or
/// -1 when `c` is none.
int digitValue(char c, int base);

/// Upper-cases the letters a to z; every other byte stays as it is.
inline char upperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string upperCased(std::string_view text);
void upperCaseInPlace(std::string& text);
/// Lower-cases the letters A to Z; every other byte stays as it is.
std::string lowerCased(std::string_view text);

/// Removes leading blanks (0x20 only; tabs stay).
std::string_view withoutLeadingBlanks(std::string_view text);
/// Removes trailing blanks (0x20 only).
std::string_view withoutTrailingBlanks(std::string_view text);
/// Removes blanks at both ends.
std::string_view trimmedBlanks(std::string_view text);

/// Byte-by-byte comparison on unsigned byte values; a proper prefix orders
/// before the longer text. Negative, zero or positive.
int compareTexts(std::string_view a, std::string_view b);

/// True when `text` begins with `prefix`, byte for byte.
inline bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

/// A count and its noun, singular for 1 and plural otherwise: "1 list",
/// "0 lists", "12 lists".
std::string quantity(std::int64_t count, std::string_view singular, std::string_view plural);

}  // namespace zephalon

#endif  // ZEPHALON_BASE_TEXT_H_
