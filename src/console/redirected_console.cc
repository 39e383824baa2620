#include "console/redirected_console.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "console/console_rules.h"
#include "console/flush_pacer.h"
#include "host/output.h"

namespace zephalon {
namespace {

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
    checkCursorPlace(row, column, kDosScreenWidth, kDosScreenHeight);
    row_ = row;
    column_ = column;
    pacer_.cursorPlaced();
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
    while (count > 0) {
      if (startsNewLine(counter_, length, kDosScreenWidth)) lineEnd();
      // How many copies fit on this line before the rule ends it: the first
      // one always does.
      const std::size_t room = static_cast<std::size_t>(roomOnLine(counter_, kDosScreenWidth));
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
    return !text.empty() && text.size() <= static_cast<std::size_t>(kDosScreenWidth) && isPrintableText(text);
  }
  static constexpr std::size_t kChunk = 16 * 1024;  // at most doubles: CR and LF become CR LF

  void paced() {
    if (pacer_.itemWritten()) flush();
  }

  void writeItem(std::string_view text) {
    if (startsNewLine(counter_, text.size(), kDosScreenWidth)) lineEnd();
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
    writeOutput(fd_, std::string_view(buffer_.get(), used_), false);
    used_ = 0;
  }

  int fd_;
  FlushPacer pacer_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int counter_ = 1;
  int row_ = 1;
  int column_ = 1;
};

}  // namespace

std::unique_ptr<Console> makeRedirectedConsole(int fd, MonotonicClock clock) {
  return std::make_unique<RedirectedConsole>(fd, clock);
}

}  // namespace zephalon
