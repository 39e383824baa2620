#include "host/interruption.h"

#include <signal.h>

#include <initializer_list>

namespace zephalon {
namespace {

volatile sig_atomic_t pendingSignal = 0;
int deferring = 0;  // InterruptionsDeferred alive
volatile sig_atomic_t suspendRequested = 0;
volatile sig_atomic_t resizeNoticed = 0;
bool catchingSuspend = false;
void (*safePointTask)(void*) = nullptr;
void* safePointContext = nullptr;

void rememberSuspend(int) { suspendRequested = 1; }
void rememberResize(int) { resizeNoticed = 1; }

void catchSuspend() {
  struct sigaction action {};
  action.sa_handler = rememberSuspend;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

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
  // The screen is drawn again for a new size at the next render.
  action.sa_handler = rememberResize;
  sigaction(SIGWINCH, &action, nullptr);
  // Ctrl-Z waits for a safe point too, so the terminal can be given back
  // its normal state before the process stops.
  struct sigaction inherited {};
  if (sigaction(SIGTSTP, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN) {
    catchingSuspend = true;
    catchSuspend();
  }
}

bool takeSuspendRequest() {
  if (suspendRequested == 0) return false;
  suspendRequested = 0;
  return true;
}

void stopUntilContinued() {
  if (!catchingSuspend) return;
  signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  catchSuspend();
}

bool takeTerminalResize() {
  if (resizeNoticed == 0) return false;
  resizeNoticed = 0;
  return true;
}

int pendingInterruption() { return pendingSignal; }

int takeInterruption() {
  const int signalNumber = pendingSignal;
  pendingSignal = 0;
  return signalNumber;
}

InterruptionsDeferred::InterruptionsDeferred() { ++deferring; }
InterruptionsDeferred::~InterruptionsDeferred() { --deferring; }

void checkForInterruption() {
  if (pendingSignal != 0 && deferring == 0) throw Interrupted{pendingSignal};
  if (safePointTask != nullptr) {
    safePointTask(safePointContext);
  } else if (takeSuspendRequest()) {
    stopUntilContinued();
  }
}

void setSafePointTask(void (*task)(void* context), void* context) {
  safePointTask = task;
  safePointContext = context;
}

void endBySignal(int signalNumber) {
  signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

}  // namespace zephalon
