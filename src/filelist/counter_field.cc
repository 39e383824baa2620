#include "filelist/counter_field.h"

#include <cmath>
#include <cstdint>

#include "base/basic_numbers.h"
#include "base/text.h"

namespace zephalon {

namespace {

// The field holds at most four characters of count text.
constexpr int32_t kLargestCount = 9999;
constexpr int32_t kSmallestCount = -999;

// Only the first four characters inside the brackets are read.
constexpr std::size_t kOldFieldWidth = 4;

constexpr std::string_view kStartingField = "[   1] ";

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
