#include "support/tmux_pane.h"

#include <unistd.h>

#include <map>
#include <vector>

#include "support/process.h"

namespace zephalon::testing {
namespace {

const std::string kTmux = "/usr/bin/tmux";

}  // namespace

bool tmuxInstalled() { return access(kTmux.c_str(), X_OK) == 0; }

PaneCapture runInPane(const std::string& command, const std::string& directory, const std::string& term) {
  // A server per pane, so panes of tests running at once never meet.
  static int panes = 0;
  const std::string socket = "zephalon-pane-" + std::to_string(getpid()) + "-" + std::to_string(++panes);
  const std::map<std::string, std::string> environment{{"TERM", term}};
  const auto tmux = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-L", socket});
    return runProcess(kTmux, arguments, directory, environment);
  };
  PaneCapture capture;
  const std::string whole = command + "; " + kTmux + " -L " + socket + " wait-for -S done; sleep 30";
  capture.started = tmux({"-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", whole}).exitStatus == 0;
  capture.finished =
      runProcess("/usr/bin/timeout", {"20", kTmux, "-L", socket, "wait-for", "done"}, directory, environment)
          .exitStatus == 0;
  capture.text = tmux({"capture-pane", "-p"}).output;
  capture.styled = tmux({"capture-pane", "-p", "-e"}).output;
  tmux({"kill-server"});
  return capture;
}

}  // namespace zephalon::testing
