#ifndef ZEPHALON_HOST_TERMINAL_H_
#define ZEPHALON_HOST_TERMINAL_H_

// The seam to a real terminal: its size, the cursor position it reports,
// and raw bytes out. The screen console only talks to a terminal through
// this, so tests drive the renderer without one.

#include <string_view>

namespace zephalon {

class Terminal {
 public:
  virtual ~Terminal() = default;
  /// Screen size in cells; false when it is not known.
  virtual bool size(int& width, int& height) = 0;
  /// Asks the terminal where the cursor is (1-based); false when no answer
  /// came in time.
  virtual bool queryCursor(int& row, int& column) = 0;
  /// Sends bytes; failures are ignored.
  virtual void write(std::string_view bytes) = 0;
};

/// Finds a cursor position report, ESC [ row ; column R, in what the
/// terminal sent; bytes around it are typeahead.
bool findCursorReply(std::string_view bytes, int& row, int& column);

/// The process's terminal: standard output, with /dev/tty for the size
/// fallback and the cursor query.
class RealTerminal : public Terminal {
 public:
  explicit RealTerminal(int outputFd);
  bool size(int& width, int& height) override;
  bool queryCursor(int& row, int& column) override;
  void write(std::string_view bytes) override;

 private:
  int outputFd_;
};

}  // namespace zephalon

#endif  // ZEPHALON_HOST_TERMINAL_H_
