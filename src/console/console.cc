#include "console/console.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/run_error.h"
#include "console/screen_model.h"
#include "console/screen_renderer.h"
#include "host/terminal.h"

namespace zephalon {
namespace {

constexpr int kRedirectedWidth = 80;
constexpr int kRedirectedHeight = 25;
// Terminal sizes beyond this are taken for garbage rather than allocated.
constexpr int kLargestScreenSide = 2000;

void checkColour(int foreground) {
  if (foreground < 0 || foreground > 15) raise(kIllegalFunctionCall);
}

// Redirected output: a byte stream. The fit rule runs on a column counter;
// the screen cursor it reports is not moved by printing.
class RedirectedConsole : public Console {
 public:
  RedirectedConsole(int fd, MonotonicClock clock)
      : fd_(fd), pacer_(clock), buffer_(new char[kCapacity]) {}
  ~RedirectedConsole() override { flush(); }

  void setTextColor(int foreground) override { checkColour(foreground); }
  void printText(std::string_view text) override {
    writeItem(text);
    paced();
  }
  void printLine(std::string_view text) override {
    writeItem(text);
    lineEnd();
    paced();
  }
  int cursorRow() const override { return row_; }
  int cursorColumn() const override { return column_; }
  void moveCursor(int row, int column) override {
    if (row < 1 || row > kRedirectedHeight || column < 1 || column > kRedirectedWidth) {
      raise(kIllegalFunctionCall);
    }
    row_ = row;
    column_ = column;
    positioned_ = true;
  }
  void reprintAt(int row, int column, std::string_view text, std::int64_t count) override {
    if (count <= 0) return;
    if (!isPlainText(text)) {
      Console::reprintAt(row, column, text, count);
      return;
    }
    moveCursor(row, column);
    // The cursor does not move the output, so the reprints are the same
    // text appended again and again under the fit rule.
    const std::size_t length = text.size();
    const std::size_t width = kRedirectedWidth;
    while (count > 0) {
      if (counter_ > 1 && length > static_cast<std::size_t>(std::max(0, kRedirectedWidth - counter_ + 1))) lineEnd();
      // How many copies fit on this line before the rule ends it: the first
      // one always does.
      const std::size_t room = width - static_cast<std::size_t>(counter_) + 1;
      std::size_t copies = counter_ == 1 ? std::max<std::size_t>(1, room / length) : room / length;
      copies = std::min<std::size_t>(copies, static_cast<std::size_t>(count));
      if (used_ + copies * length > kCapacity) flush();
      char* out = buffer_.get() + used_;
      if (length == 1) {
        std::memset(out, text[0], copies);
      } else {
        for (std::size_t k = 0; k < copies; ++k) std::memcpy(out + k * length, text.data(), length);
      }
      used_ += copies * length;
      counter_ += static_cast<int>(copies * length);
      count -= static_cast<std::int64_t>(copies);
    }
    paced();
  }
  void finish() override { flush(); }
  void flushIfDue() override {
    if (used_ > 0 && pacer_.idle()) flush();
  }

 private:
  static constexpr std::size_t kCapacity = 256 * 1024;

  // Printable bytes only, short enough that the fit rule treats each copy
  // alike: a text of 256 bytes or more always starts a line.
  static bool isPlainText(std::string_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(kRedirectedWidth)) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
  }
  static constexpr std::size_t kChunk = 16 * 1024;  // at most doubles: CR and LF become CR LF

  void paced() {
    const bool due = positioned_ ? pacer_.reprintWritten() : pacer_.lineWritten();
    positioned_ = false;
    if (due) flush();
  }

  void writeItem(std::string_view text) {
    const int room = std::max(0, kRedirectedWidth - counter_ + 1);
    if (counter_ > 1 && (text.size() >= 256 || text.size() > static_cast<std::size_t>(room))) lineEnd();
    if (text.size() == 1 && static_cast<unsigned char>(text[0]) >= 0x20 && used_ < kCapacity) {
      buffer_[used_++] = text[0];  // the sort's dot
      ++counter_;
      return;
    }
    while (!text.empty()) {
      const std::string_view chunk = text.substr(0, kChunk);
      text.remove_prefix(chunk.size());
      if (used_ + 2 * chunk.size() > kCapacity) flush();
      char* out = buffer_.get() + used_;
      int counter = counter_;
      for (const char c : chunk) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = c;
        if (byte >= 0x20) {
          ++counter;
          continue;
        }
        switch (byte) {
          case '\r':
          case '\n':
            out[-1] = '\r';
            *out++ = '\n';
            counter = 1;
            break;
          case '\t':
            counter = ((counter - 1) / 8 + 1) * 8 + 1;
            break;
          case '\v':
          case '\f':
            counter = 1;
            break;
          default:
            ++counter;
        }
      }
      counter_ = counter;
      used_ = static_cast<std::size_t>(out - buffer_.get());
    }
  }

  void lineEnd() {
    if (used_ + 2 > kCapacity) flush();
    buffer_[used_++] = '\r';
    buffer_[used_++] = '\n';
    counter_ = 1;
  }

  void flush() {
    std::size_t sent = 0;
    while (sent < used_) {
      const ssize_t n = ::write(fd_, buffer_.get() + sent, used_ - sent);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a closed pipe or a full disk does not stop the run
      sent += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

  int fd_;
  FlushPacer pacer_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int counter_ = 1;
  int row_ = 1;
  int column_ = 1;
  bool positioned_ = false;
};

struct ScreenStart {
  int width;
  int height;
  int row;
  int column;
};

ScreenStart askTerminal(Terminal& terminal) {
  ScreenStart start{0, 0, 0, 0};
  if (!terminal.size(start.width, start.height) || start.width < 1 || start.height < 2 ||
      start.width > kLargestScreenSide || start.height > kLargestScreenSide) {
    start.width = kRedirectedWidth;
    start.height = kRedirectedHeight;
  }
  if (!terminal.queryCursor(start.row, start.column)) {
    start.row = start.height;
    start.column = 1;
  }
  // A pending wrap may be reported as the column past the last one; the
  // model holds it as the state past the right edge.
  start.row = std::clamp(start.row, 1, start.height);
  start.column = std::clamp(start.column, 1, start.width + 1);
  return start;
}

// The screen: every print goes into the cell model at once; the terminal
// gets the differences when the pacer says so, and always at finish.
class ScreenConsole : public Console {
 public:
  ScreenConsole(Terminal& terminal, bool colour, MonotonicClock clock, const ScreenStart& start)
      : terminal_(terminal),
        model_(start.width, start.height, start.row, start.column),
        renderer_(model_, colour, start.row, start.column),
        pacer_(clock) {
    out_.reserve(64 * 1024);
  }
  ~ScreenConsole() override { finish(); }

  void setTextColor(int foreground) override { model_.setColour(foreground); }
  void printText(std::string_view text) override {
    model_.write(text);
    paced();
  }
  void printLine(std::string_view text) override {
    model_.write(text);
    model_.lineEnd();
    paced();
  }
  int cursorRow() const override { return model_.cursorRow(); }
  int cursorColumn() const override { return model_.cursorColumn(); }
  void moveCursor(int row, int column) override {
    model_.moveCursor(row, column);
    positioned_ = true;
  }
  void reprintAt(int row, int column, std::string_view text, std::int64_t count) override {
    // A text that fits the rest of the row from the saved place leaves the
    // same cells and the same cursor however often it is printed there.
    const bool fits = count > 0 && !text.empty() && column >= 1 && (text.size() < 256 || column == 1) &&
                      text.size() <= static_cast<std::size_t>(std::max(0, model_.width() - column + 1)) &&
                      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
    if (!fits) {
      Console::reprintAt(row, column, text, count);
      return;
    }
    moveCursor(row, column);
    printText(text);
  }
  void finish() override {
    if (!changed_) return;
    out_.clear();
    renderer_.render(model_, out_);
    renderer_.restore(out_);
    terminal_.write(out_);
    changed_ = false;
  }
  void resume() override {
    // The shell wrote to the terminal meanwhile: draw everything again.
    renderer_.forgetShown();
    changed_ = true;
    out_.clear();
    renderer_.render(model_, out_);
    terminal_.write(out_);
  }
  void flushIfDue() override {
    if (!changed_ || !pacer_.idle()) return;
    out_.clear();
    renderer_.render(model_, out_);
    terminal_.write(out_);
  }

 private:
  void paced() {
    changed_ = true;
    const bool due = positioned_ ? pacer_.reprintWritten() : pacer_.lineWritten();
    positioned_ = false;
    if (!due) return;
    out_.clear();
    renderer_.render(model_, out_);
    terminal_.write(out_);
  }

  Terminal& terminal_;
  ScreenModel model_;
  ScreenRenderer renderer_;
  FlushPacer pacer_;
  std::string out_;
  bool positioned_ = false;
  bool changed_ = true;  // the start-up scroll may be owed
};

}  // namespace

void Console::printNumber(float value) { printText(numberText(value)); }

void Console::reprintAt(int row, int column, std::string_view text, std::int64_t count) {
  for (std::int64_t k = 0; k < count; ++k) {
    moveCursor(row, column);
    printText(text);
  }
}

std::string numberText(float value) {
  std::string text(1, std::signbit(value) && value != 0 ? '-' : ' ');
  const double magnitude = std::fabs(static_cast<double>(value));
  char exact[64];
  // The exact decimal digits of the whole value.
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

ConsoleCapabilities decideCapabilities(bool stdoutIsTerminal, const char* term, const char* noColor) {
  ConsoleCapabilities capabilities;
  capabilities.screen = stdoutIsTerminal && term != nullptr && std::strcmp(term, "dumb") != 0;
  capabilities.colour = capabilities.screen && (noColor == nullptr || noColor[0] == '\0');
  return capabilities;
}

std::unique_ptr<Console> makeRedirectedConsole(int fd) { return makeRedirectedConsole(fd, coarseMonotonicNanoseconds); }

std::unique_ptr<Console> makeRedirectedConsole(int fd, MonotonicClock clock) {
  return std::make_unique<RedirectedConsole>(fd, clock);
}

std::unique_ptr<Console> makeScreenConsole(Terminal& terminal, bool colour) {
  return makeScreenConsole(terminal, colour, coarseMonotonicNanoseconds);
}

std::unique_ptr<Console> makeScreenConsole(Terminal& terminal, bool colour, MonotonicClock clock) {
  return std::make_unique<ScreenConsole>(terminal, colour, clock, askTerminal(terminal));
}

}  // namespace zephalon
