#ifndef ZEPHALON_TESTS_SUPPORT_FAKE_TERMINAL_H_
#define ZEPHALON_TESTS_SUPPORT_FAKE_TERMINAL_H_

// A terminal for the screen console without a real one: a size and a
// cursor answer fixed beforehand (the size can change, as by SIGWINCH), and
// every byte the console sends kept, counted, and passed on to whoever
// listens (an emulator). No test framework, so the benchmarks use it too.

#include <functional>
#include <string>
#include <string_view>

#include "host/terminal.h"

namespace zephalon::testing {

class FakeTerminal : public Terminal {
 public:
  /// What the terminal tells the console when asked.
  struct Answers {
    int width = 80;
    int height = 25;
    bool sizeKnown = true;
    bool answersCursor = true;
    int row = 1;
    int column = 1;
  };

  FakeTerminal() = default;
  explicit FakeTerminal(const Answers& answers) : answers_(answers) {}

  bool size(int& width, int& height) override {
    width = answers_.width;
    height = answers_.height;
    return answers_.sizeKnown;
  }
  bool queryCursor(int& row, int& column) override {
    row = answers_.row;
    column = answers_.column;
    return answers_.answersCursor;
  }
  bool takeResize() override {
    const bool resized = resized_;
    resized_ = false;
    return resized;
  }
  /// The terminal takes a new size and tells so at the next takeResize.
  void resize(int width, int height) {
    answers_.width = width;
    answers_.height = height;
    resized_ = true;
  }
  void write(std::string_view bytes) override {
    sent += bytes;
    ++writes;
    if (onWrite) onWrite(bytes);
  }

  std::string sent;  ///< every byte written, in order
  int writes = 0;    ///< the number of writes
  std::function<void(std::string_view)> onWrite;

 private:
  Answers answers_;
  bool resized_ = false;
};

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_FAKE_TERMINAL_H_
