#include "services/console.h"

#include <errno.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "services/run_error.h"

namespace zephalon {
namespace {

constexpr int kRedirectedWidth = 80;
constexpr int kRedirectedHeight = 25;

// Redirected output: a byte stream. The fit rule runs on a column counter;
// the screen cursor it reports never moves.
class RedirectedConsole : public Console {
 public:
  explicit RedirectedConsole(int fd) : fd_(fd) {}
  ~RedirectedConsole() override { flush(); }

  void setTextColor(int foreground) override {
    if (foreground < 0 || foreground > 15) raise(kIllegalFunctionCall);
  }
  void printText(std::string_view text) override { writeItem(text); }
  void printLine(std::string_view text) override {
    writeItem(text);
    lineEnd();
  }
  int cursorRow() const override { return 1; }
  int cursorColumn() const override { return 1; }
  void moveCursor(int row, int column) override {
    if (row < 1 || row > kRedirectedHeight || column < 1 || column > kRedirectedWidth) {
      raise(kIllegalFunctionCall);
    }
  }
  void finish() override { flush(); }

 private:
  void writeItem(std::string_view text) {
    const int room = kRedirectedWidth - column_ + 1;
    if (column_ > 1 && (text.size() >= 256 || static_cast<int>(text.size()) > room)) lineEnd();
    for (char c : text) {
      switch (c) {
        case '\r':
        case '\n':
          lineEnd();
          break;
        case '\t':
          buffer_ += c;
          column_ = ((column_ - 1) / 8 + 1) * 8 + 1;
          break;
        case '\v':
        case '\f':
          buffer_ += c;
          column_ = 1;
          break;
        default:
          buffer_ += c;
          ++column_;
      }
    }
    if (buffer_.size() >= kFlushThreshold) flush();
  }
  void lineEnd() {
    buffer_ += "\r\n";
    column_ = 1;
  }
  void flush() {
    std::size_t sent = 0;
    while (sent < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + sent, buffer_.size() - sent);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // write failures on redirected output are ignored
      sent += static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

  static constexpr std::size_t kFlushThreshold = 64 * 1024;
  int fd_;
  int column_ = 1;
  std::string buffer_;
};

}  // namespace

void Console::printNumber(float value) { printText(numberText(value)); }

std::string numberText(float value) {
  // The exact decimal digits of the whole value, then at most seven
  // significant digits, a cut-off digit of 5 or more rounding up.
  char exact[64];
  std::snprintf(exact, sizeof exact, "%.0f", static_cast<double>(value));
  std::string digits(exact);
  if (digits.size() <= 7) return " " + digits + " ";
  int power = static_cast<int>(digits.size()) - 1;
  std::string kept = digits.substr(0, 7);
  if (digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      kept.insert(kept.begin(), '1');
      kept.pop_back();
      ++power;
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  std::string mantissa = kept.substr(0, 1);
  std::string fraction = kept.substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) mantissa += "." + fraction;
  char exponent[8];
  std::snprintf(exponent, sizeof exponent, "E+%02d", power);
  return " " + mantissa + exponent + " ";
}

ConsoleCapabilities decideCapabilities(bool stdoutIsTerminal, const char* term, const char* noColor) {
  ConsoleCapabilities capabilities;
  capabilities.screen = stdoutIsTerminal && term != nullptr && std::strcmp(term, "dumb") != 0;
  capabilities.colour = capabilities.screen && (noColor == nullptr || noColor[0] == '\0');
  return capabilities;
}

std::unique_ptr<Console> makeRedirectedConsole(int fd) { return std::make_unique<RedirectedConsole>(fd); }

std::unique_ptr<Console> makeScreenConsole(Terminal&, bool) {
  // Until the screen renderer lands, the screen gets the redirected form.
  return std::make_unique<RedirectedConsole>(STDOUT_FILENO);
}

}  // namespace zephalon
