#include "base/basic_numbers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace zephalon {

namespace {

bool isSkippedInNumber(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

std::string numberText(float value) {
  std::string text(1, std::signbit(value) && value != 0 ? '-' : ' ');
  const double magnitude = std::fabs(static_cast<double>(value));
  char exact[64];
  // The exact decimal digits of the whole value; whole numbers of up to
  // seven digits, which counters and counts are, without the formatter.
  if (magnitude < 1e7 && magnitude == std::floor(magnitude)) {
    char* end = exact + sizeof exact;
    char* at = end;
    auto whole = static_cast<std::uint32_t>(magnitude);
    do {
      *--at = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole != 0);
    text.append(at, static_cast<std::size_t>(end - at));
    text += ' ';
    return text;
  }
  std::snprintf(exact, sizeof exact, "%.0f", magnitude);
  std::string_view digits(exact);
  if (digits.size() <= 7) {
    text += digits;
    text += ' ';
    return text;
  }
  // At most seven significant digits, a cut-off digit of 5 or more
  // rounding up.
  int power = static_cast<int>(digits.size()) - 1;
  char kept[8];
  std::memcpy(kept, digits.data(), 7);
  if (digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    if (i < 0) {
      kept[0] = '1';
      ++power;
    } else {
      ++kept[i];
    }
  }
  int last = 6;
  while (last > 0 && kept[last] == '0') --last;
  text += kept[0];
  if (last > 0) {
    text += '.';
    text.append(kept + 1, static_cast<std::size_t>(last));
  }
  char exponent[8];
  std::snprintf(exponent, sizeof exponent, "E+%02d ", power);
  text += exponent;
  return text;
}

}  // namespace zephalon
