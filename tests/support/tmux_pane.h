#ifndef ZEPHALON_TESTS_SUPPORT_TMUX_PANE_H_
#define ZEPHALON_TESTS_SUPPORT_TMUX_PANE_H_

// A real terminal for end-to-end tests: a shell command run in a fresh
// 80x25 tmux pane of its own server, and the pane read back once the
// command has ended.

#include <string>

namespace zephalon::testing {

/// True when tmux is installed; the screen tests skip without it.
bool tmuxInstalled();

/// What the pane showed.
struct PaneCapture {
  bool started = false;   ///< tmux made the pane
  bool finished = false;  ///< the command ended within 20 seconds
  std::string text;       ///< capture-pane -p: the rows as plain text
  std::string styled;     ///< capture-pane -p -e: the same with their SGR
};

/// Runs `command` (a shell command line) in an 80x25 pane started in
/// `directory`, tmux itself running with TERM=`term`.
PaneCapture runInPane(const std::string& command, const std::string& directory, const std::string& term);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_TMUX_PANE_H_
