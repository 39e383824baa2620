#include "services/interruption.h"

#include <signal.h>

#include <initializer_list>

namespace zephalon {
namespace {

volatile sig_atomic_t pendingSignal = 0;
void (*safePointTask)(void*) = nullptr;
void* safePointContext = nullptr;

void rememberSignal(int signalNumber) {
  if (pendingSignal == 0) pendingSignal = signalNumber;
}

}  // namespace

void installInterruptionHandlers() {
  struct sigaction action {};
  action.sa_handler = rememberSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a signal must not turn an ordinary read or write into a
  // failure; the flag is looked at between lines instead.
  action.sa_flags = SA_RESTART;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored when we start (nohup, a background job of a script)
    // stays ignored: whoever started us asked for the run to go on.
    struct sigaction inherited {};
    if (sigaction(signalNumber, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
}

int pendingInterruption() { return pendingSignal; }

void checkForInterruption() {
  if (pendingSignal != 0) throw Interrupted{pendingSignal};
  if (safePointTask != nullptr) safePointTask(safePointContext);
}

void setSafePointTask(void (*task)(void* context), void* context) {
  safePointTask = task;
  safePointContext = context;
}

void simulateInterruption(int signalNumber) { pendingSignal = signalNumber; }

void clearInterruption() { pendingSignal = 0; }

}  // namespace zephalon
