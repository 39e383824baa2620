// The download counter field on any rest of a line: the new field is
// always the seven characters "[", a count of at most four characters
// right-aligned, "] ", the count text is that count, and the description
// is what followed the old field (or the whole rest when there was none).
// numericValue reads any text without failing other than by its rules.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/basic_numbers.h"
#include "filelist/counter_field.h"

using namespace zephalon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::optional<double> value = numericValue(rest);
  if (value && std::isnan(*value)) std::abort();

  const AdvancedCounter counter = advanceCounter(rest);
  const std::string& text = counter.countText;
  if (text.empty() || text.size() > 4) std::abort();
  const std::size_t digitsFrom = text[0] == '-' ? 1 : 0;
  if (digitsFrom == text.size()) std::abort();
  for (std::size_t i = digitsFrom; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') std::abort();
  }
  if (text.size() > digitsFrom + 1 && text[digitsFrom] == '0') std::abort();
  if (counter.field != "[" + std::string(4 - text.size(), ' ') + text + "] ") std::abort();

  const std::size_t close = rest.find(']');
  if (!rest.empty() && rest[0] == '[' && close != std::string_view::npos) {
    std::string_view after = rest.substr(close + 1);
    while (!after.empty() && after.front() == ' ') after.remove_prefix(1);
    if (counter.description != after) std::abort();
  } else if (counter.description != rest || text != "1") {
    std::abort();
  }
  // A count the system wrote reads back as itself, and goes up by one.
  const AdvancedCounter again = advanceCounter(counter.field + counter.description);
  const long count = std::strtol(text.c_str(), nullptr, 10);
  if (count < 9999 && again.countText != std::to_string(count + 1)) std::abort();
  return 0;
}
