#include "filelist/counter_field.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/text.h"

namespace zephalon {

namespace {

// The field holds at most four characters of count text.
constexpr int32_t kLargestCount = 9999;
constexpr int32_t kSmallestCount = -999;

// Only the first four characters inside the brackets are read.
constexpr std::size_t kOldFieldWidth = 4;

constexpr std::string_view kStartingField = "[   1] ";

bool isSkippedInNumber(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c, int base) {
  int value;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else {
    return -1;
  }
  return value < base ? value : -1;
}

bool isWholeInteger16(double value) {
  return value == std::floor(value) && value >= -32768.0 && value <= 32767.0;
}

// "&H1F" and "&O17" / "&17": integers, read without skipping blanks.
std::optional<double> radixValue(std::string_view digits) {
  int base = 8;
  std::size_t at = 0;
  if (!digits.empty() && (digits[0] == 'H' || digits[0] == 'h')) {
    base = 16;
    at = 1;
  } else if (!digits.empty() && (digits[0] == 'O' || digits[0] == 'o')) {
    at = 1;
  }
  double value = 0;
  for (; at < digits.size(); ++at) {
    const int digit = digitValue(digits[at], base);
    if (digit < 0) break;
    value = value * base + digit;
  }
  if (at < digits.size() && digits[at] == '%' && !isWholeInteger16(value)) return std::nullopt;
  return value;
}

double roundedHalfToEven(double value) {
  double whole = std::floor(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return whole;
}

int32_t nextCount(double oldValue) {
  const double count = roundedHalfToEven(oldValue + 1.0);
  // A count the field cannot show stays at the nearest one it can.
  if (!(count <= kLargestCount)) return kLargestCount;
  if (count < kSmallestCount) return kSmallestCount;
  return static_cast<int32_t>(count);
}

}  // namespace

std::optional<double> numericValue(std::string_view text) {
  std::size_t at = 0;
  const auto skipIgnored = [&] {
    while (at < text.size() && isSkippedInNumber(text[at])) ++at;
  };
  skipIgnored();
  if (at < text.size() && text[at] == '&') return radixValue(text.substr(at + 1));

  // The number is collected in the form strtod reads, without the blanks.
  std::string number;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    if (text[at] == '-') number += '-';
    ++at;
  }
  bool sawDigit = false;
  bool sawPoint = false;
  bool sawExponent = false;
  for (;;) {
    skipIgnored();
    if (at >= text.size()) break;
    const char c = text[at];
    if (isDigit(c)) {
      sawDigit = true;
    } else if (c == '.' && !sawPoint) {
      sawPoint = true;
    } else {
      break;
    }
    number += c;
    ++at;
  }
  long exponent = 0;
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
    sawExponent = true;
    ++at;
    skipIgnored();
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      negative = text[at] == '-';
      ++at;
    }
    for (;;) {
      skipIgnored();
      if (at >= text.size() || !isDigit(text[at])) break;
      // Far beyond any double's range already; more digits change nothing.
      if (exponent < 100000) exponent = exponent * 10 + (text[at] - '0');
      ++at;
    }
    if (negative) exponent = -exponent;
  }

  double value = 0;
  if (sawDigit) {
    number += 'e';
    number += std::to_string(exponent);
    value = std::strtod(number.c_str(), nullptr);
  }
  if (at < text.size()) {
    if (text[at] == '%' && !isWholeInteger16(value)) return std::nullopt;
    if (text[at] == '&' && (sawPoint || sawExponent)) return std::nullopt;
  }
  return value;
}

AdvancedCounter advanceCounter(std::string_view rest) {
  const std::size_t close = rest.find(']');
  if (rest.empty() || rest[0] != '[' || close == std::string_view::npos) {
    return AdvancedCounter{std::string(kStartingField), "1", std::string(rest)};
  }
  const std::size_t contentLength = close - 1 < kOldFieldWidth ? close - 1 : kOldFieldWidth;
  // An old field that cannot be read as a number counts as no downloads.
  const double oldValue = numericValue(rest.substr(1, contentLength)).value_or(0.0);
  const std::string countText = std::to_string(nextCount(oldValue));

  const std::string_view description = withoutLeadingBlanks(rest.substr(close + 1));

  std::string field = "[";
  field.append(kOldFieldWidth - countText.size(), ' ');
  field += countText;
  field += "] ";
  return AdvancedCounter{field, countText, std::string(description)};
}

}  // namespace zephalon
