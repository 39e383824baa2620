#ifndef ZEPHALON_HOST_TERMINAL_H_
#define ZEPHALON_HOST_TERMINAL_H_

// The seam to a real terminal: its size and its changes, the cursor
// position it reports, and raw bytes out. The screen console only talks to
// a terminal through this, so tests drive the renderer without one.

#include <cstddef>
#include <string_view>

namespace zephalon {

class Terminal {
 public:
  virtual ~Terminal() = default;
  /// Screen size in cells; false when it is not known.
  virtual bool size(int& width, int& height) = 0;
  /// Asks the terminal where the cursor is (1-based); false when no answer
  /// came in time, or when it was not asked because keys typed ahead wait
  /// to be read.
  virtual bool queryCursor(int& row, int& column) = 0;
  /// True once after the terminal changed its size since the last call.
  virtual bool takeResize() = 0;
  /// Sends bytes; failures are ignored.
  virtual void write(std::string_view bytes) = 0;
};

/// A cursor position report, ESC [ row ; column R, found at bytes
/// [begin, end) of what the terminal sent.
struct CursorReply {
  int row = 0;
  int column = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

/// Finds the cursor position report in what the terminal sent; the bytes
/// around it are keys typed ahead.
bool findCursorReply(std::string_view bytes, CursorReply& reply);

/// The process's terminal: standard output, with /dev/tty for the size
/// fallback and the cursor query. Keys that arrive around the cursor
/// report are handed back to the terminal's input (TIOCSTI) where the
/// kernel allows it, and are lost where it does not. Resizes are noticed by
/// the SIGWINCH handler of installInterruptionHandlers.
class RealTerminal : public Terminal {
 public:
  explicit RealTerminal(int outputFd);
  bool size(int& width, int& height) override;
  bool queryCursor(int& row, int& column) override;
  bool takeResize() override;
  void write(std::string_view bytes) override;

 private:
  int outputFd_;
};

}  // namespace zephalon

#endif  // ZEPHALON_HOST_TERMINAL_H_
