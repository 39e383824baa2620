#include "reliability/killed_runs.h"

#include <sys/wait.h>
#include <unistd.h>

#include "reliability/list_states.h"
#include "support/captured_console.h"
#include "support/fake_host_file_system.h"
#include "support/forwarding_host_file_system.h"

namespace zephalon::testing {
namespace {

// Counts the calls a run makes before it opens its log.
class UntilTheLog : public ForwardingFileSystem {
 public:
  explicit UntilTheLog(FaultInjectingFileSystem& inner) : ForwardingFileSystem(inner), calls_(inner) {}
  int callsBeforeTheLog = 0;
  int openBeneath(const std::string& root, const std::string& relative, HostOpenMode mode, LinkRule rule) override {
    if (callsBeforeTheLog == 0 && relative.size() >= 7 && relative.compare(relative.size() - 7, 7, "BBS.LOG") == 0) {
      callsBeforeTheLog = calls_.totalCalls();
    }
    return ForwardingFileSystem::openBeneath(root, relative, mode, rule);
  }

 private:
  FaultInjectingFileSystem& calls_;
};

int runOn(const TempTree& tree, HostFileSystem& host, const ProgramFlavour& flavour) {
  CapturedConsole captured;
  RunEnvironment environment{host, captured.console(), tree.drives(), tree.root(), -1};
  environment.journal.directory = tree.journal();
  environment.actAsOwners = actAsOwnersHere();
  return runProgram(flavour, "bbs.log", environment);
}

}  // namespace

Ending runKilledAt(const TempTree& tree, const ProgramFlavour& flavour, int killAt) {
  int channel[2];
  if (pipe(channel) != 0) return Ending{};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    RealHostFileSystem real;
    FaultInjectingFileSystem host(real);
    UntilTheLog counted(host);
    if (killAt > 0) host.beforeAnyCall(killAt, [] { _exit(9); });
    const int status = runOn(tree, counted, flavour);
    const int calls[2] = {host.totalCalls(), counted.callsBeforeTheLog};
    if (write(channel[1], calls, sizeof calls) != sizeof calls) _exit(125);
    _exit(status);
  }
  close(channel[1]);
  int calls[2] = {0, 0};
  if (read(channel[0], calls, sizeof calls) != sizeof calls) calls[0] = calls[1] = 0;
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return Ending{WIFEXITED(status) ? WEXITSTATUS(status) : -1, calls[0], calls[1]};
}

bool journalLeft(const TempTree& tree) {
  for (const std::string& name : journalFiles(tree)) {
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0) return true;
  }
  return false;
}

}  // namespace zephalon::testing
