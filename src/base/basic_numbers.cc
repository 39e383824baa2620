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

// Reads a decimal number as BASIC's VAL does: blanks, tabs and line ends
// are passed over anywhere in it.
class DecimalScan {
 public:
  explicit DecimalScan(std::string_view text) : text_(text) {}

  /// The sign and digits, with a point where one came, in the form strtod
  /// reads, without the blanks.
  void readMantissa() {
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
      if (text_[at_] == '-') number_ += '-';
      ++at_;
    }
    for (;;) {
      skipIgnored();
      if (at_ >= text_.size()) break;
      const char c = text_[at_];
      if (isDigit(c)) {
        sawDigit_ = true;
      } else if (c == '.' && !sawPoint_) {
        sawPoint_ = true;
      } else {
        break;
      }
      number_ += c;
      ++at_;
    }
  }

  /// The exponent after E or D, if one comes.
  void readExponent() {
    if (at_ >= text_.size() || (text_[at_] != 'E' && text_[at_] != 'e' && text_[at_] != 'D' && text_[at_] != 'd')) {
      return;
    }
    sawExponent_ = true;
    ++at_;
    skipIgnored();
    bool negative = false;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
      negative = text_[at_] == '-';
      ++at_;
    }
    for (;;) {
      skipIgnored();
      if (at_ >= text_.size() || !isDigit(text_[at_])) break;
      // Far beyond any double's range already; more digits change nothing.
      if (exponent_ < 100000) exponent_ = exponent_ * 10 + (text_[at_] - '0');
      ++at_;
    }
    if (negative) exponent_ = -exponent_;
  }

  /// The number read, or nothing where the type suffix after it refuses it.
  std::optional<double> value() {
    double value = 0;
    if (sawDigit_) {
      number_ += 'e';
      number_ += std::to_string(exponent_);
      value = std::strtod(number_.c_str(), nullptr);
    }
    if (at_ < text_.size()) {
      if (text_[at_] == '%' && !isWholeInteger16(value)) return std::nullopt;
      if (text_[at_] == '&' && (sawPoint_ || sawExponent_)) return std::nullopt;
    }
    return value;
  }

  void skipIgnored() {
    while (at_ < text_.size() && isSkippedInNumber(text_[at_])) ++at_;
  }
  std::string_view rest() const { return text_.substr(at_); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::string number_;
  bool sawDigit_ = false;
  bool sawPoint_ = false;
  bool sawExponent_ = false;
  long exponent_ = 0;
};

}  // namespace

std::optional<double> numericValue(std::string_view text) {
  DecimalScan scan(text);
  scan.skipIgnored();
  if (!scan.rest().empty() && scan.rest().front() == '&') return radixValue(scan.rest().substr(1));
  scan.readMantissa();
  scan.readExponent();
  return scan.value();
}

namespace {

// The digits of a whole number below 2^32.
void appendWhole(std::string& text, std::uint32_t whole) {
  char digits[16];
  char* const end = digits + sizeof digits;
  char* at = end;
  do {
    *--at = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  text.append(at, static_cast<std::size_t>(end - at));
}

// Exact decimal digits of more than seven, as seven significant digits (a
// cut-off digit of 5 or more rounding up), trailing zeros dropped, and an
// exponent.
void appendRounded(std::string& text, std::string_view digits) {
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
}

}  // namespace

std::string numberText(float value) {
  std::string text(1, std::signbit(value) && value != 0 ? '-' : ' ');
  const double magnitude = std::fabs(static_cast<double>(value));
  // Whole numbers of up to seven digits, which counters and counts are,
  // without the formatter.
  if (magnitude < 1e7 && magnitude == std::floor(magnitude)) {
    appendWhole(text, static_cast<std::uint32_t>(magnitude));
    text += ' ';
    return text;
  }
  char exact[64];  // the exact decimal digits of the whole value
  std::snprintf(exact, sizeof exact, "%.0f", magnitude);
  const std::string_view digits(exact);
  if (digits.size() > 7) {
    appendRounded(text, digits);
    return text;
  }
  text += digits;
  text += ' ';
  return text;
}

}  // namespace zephalon
