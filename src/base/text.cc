#include "base/text.h"

#include <cstring>

namespace zephalon {

void upperCaseInPlace(std::string& text) {
  for (char& c : text) c = upperLetter(c);
}

std::string upperCased(std::string_view text) {
  std::string result(text);
  upperCaseInPlace(result);
  return result;
}

std::string lowerCased(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string_view withoutLeadingBlanks(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

std::string_view withoutTrailingBlanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

std::string_view trimmedBlanks(std::string_view text) {
  return withoutLeadingBlanks(withoutTrailingBlanks(text));
}

int compareTexts(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  // memcmp compares as unsigned char, which is the order the system needs.
  const int head = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (head != 0) return head;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string quantity(std::int64_t count, std::string_view singular, std::string_view plural) {
  return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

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

}  // namespace zephalon
