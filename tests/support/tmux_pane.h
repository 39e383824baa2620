#ifndef ZEPHALON_TESTS_SUPPORT_TMUX_PANE_H_
#define ZEPHALON_TESTS_SUPPORT_TMUX_PANE_H_

// A real terminal for end-to-end tests: a shell command run in a fresh tmux
// pane of its own server, which a test can type into and resize while the
// command runs, and read back (with the pane's history) once it has ended.

#include <map>
#include <string>
#include <vector>

namespace zephalon::testing {

/// True when tmux is installed; the screen tests skip without it.
bool tmuxInstalled();

class TmuxPane {
 public:
  /// Starts `command` (a shell command line) in a `width` x `height` pane
  /// started in `directory`, tmux itself running with TERM=`term`. The
  /// pane keeps 100,000 lines of history.
  TmuxPane(const std::string& command, const std::string& directory, const std::string& term, int width = 80,
           int height = 25);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  /// tmux made the pane.
  bool started() const { return started_; }
  /// Types `keys` into the pane, as they are.
  void type(const std::string& keys);
  void resize(int width, int height);
  /// Waits, up to 20 seconds, for the command to end; false when it did not.
  bool waitUntilDone();
  /// The pane's rows as plain text (capture-pane -p), with `history` the
  /// rows of its history before them, with `styled` their SGR (-e).
  std::string capture(bool styled = false, bool history = false);

 private:
  int tmux(std::vector<std::string> arguments, std::string* output = nullptr);
  std::map<std::string, std::string> environment() const;

  std::string socket_;
  std::string directory_;
  std::string term_;
  bool started_ = false;
};

/// What a pane showed.
struct PaneCapture {
  bool started = false;   ///< tmux made the pane
  bool finished = false;  ///< the command ended within 20 seconds
  std::string text;       ///< capture-pane -p: the rows as plain text
  std::string styled;     ///< capture-pane -p -e: the same with their SGR
};

/// Runs `command` in an 80x25 pane, as TmuxPane does, until it ends.
PaneCapture runInPane(const std::string& command, const std::string& directory, const std::string& term);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_TMUX_PANE_H_
