#include "support/tmux_pane.h"

#include <unistd.h>

#include <map>

#include "support/process.h"
#include "support/scratch.h"

namespace zephalon::testing {
namespace {

const std::string kTmux = "/usr/bin/tmux";

}  // namespace

bool tmuxInstalled() { return access(kTmux.c_str(), X_OK) == 0; }

TmuxPane::TmuxPane(const std::string& command, const std::string& directory, const std::string& term, int width,
                   int height)
    : directory_(directory), term_(term) {
  // A server per pane, so panes of tests running at once never meet.
  static int panes = 0;
  socket_ = "zephalon-pane-" + std::to_string(getpid()) + "-" + std::to_string(++panes);
  const std::string whole = command + "; " + kTmux + " -L " + socket_ + " wait-for -S done; sleep 30";
  // The history limit counts for panes made after it is set, in the same
  // server.
  started_ = tmux({"-f", "/dev/null", "start-server", ";", "set-option", "-g", "history-limit", "100000", ";",
                   "new-session", "-d", "-x", std::to_string(width), "-y", std::to_string(height), whole}) == 0;
}

TmuxPane::~TmuxPane() { tmux({"kill-server"}); }

int TmuxPane::tmux(std::vector<std::string> arguments, std::string* output) {
  arguments.insert(arguments.begin(), {"-L", socket_});
  const ProcessResult result = runProcess(kTmux, arguments, directory_, environment());
  if (output != nullptr) *output = result.output;
  return result.exitStatus;
}

std::map<std::string, std::string> TmuxPane::environment() const {
  // The server's socket goes where the test process keeps its own things,
  // not in /tmp/tmux-<uid>.
  return {{"TERM", term_}, {"TMUX_TMPDIR", processDirectory()}};
}

void TmuxPane::type(const std::string& keys) { tmux({"send-keys", "-l", keys}); }

void TmuxPane::resize(int width, int height) {
  tmux({"resize-window", "-x", std::to_string(width), "-y", std::to_string(height)});
}

bool TmuxPane::waitUntilDone() {
  return runProcess("/usr/bin/timeout", {"20", kTmux, "-L", socket_, "wait-for", "done"}, directory_, environment())
             .exitStatus == 0;
}

std::string TmuxPane::capture(bool styled, bool history) {
  std::vector<std::string> arguments{"capture-pane", "-p"};
  if (styled) arguments.push_back("-e");
  if (history) arguments.insert(arguments.end(), {"-S", "-"});
  std::string text;
  tmux(arguments, &text);
  return text;
}

PaneCapture runInPane(const std::string& command, const std::string& directory, const std::string& term) {
  TmuxPane pane(command, directory, term);
  PaneCapture capture;
  capture.started = pane.started();
  capture.finished = pane.waitUntilDone();
  capture.text = pane.capture();
  capture.styled = pane.capture(true);
  return capture;
}

}  // namespace zephalon::testing
