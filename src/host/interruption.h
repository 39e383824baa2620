#ifndef ZEPHALON_HOST_INTERRUPTION_H_
#define ZEPHALON_HOST_INTERRUPTION_H_

// SIGINT, SIGTERM and SIGHUP only set a flag. The file services look at it
// at safe points (between lines and blocks) and end the run there, so a
// signal never leaves a file list half rewritten. SIGTSTP and SIGWINCH set
// flags of their own, for the console.

namespace zephalon {

/// Thrown at a safe point after a signal arrived; the driver ends the run.
struct Interrupted {
  int signalNumber;
};

/// Installs the flag-setting handlers (SIGWINCH's too) and ignores SIGPIPE.
void installInterruptionHandlers();

/// The signal that arrived, or 0.
int pendingInterruption();
/// The same, and forgets it: the next signal counts again.
int takeInterruption();

/// A safe point: throws Interrupted when a signal arrived, and otherwise
/// runs the safe-point task, if one is set (or, without one, stops the
/// process when it was asked to).
void checkForInterruption();

/// True once after SIGTSTP (Ctrl-Z) asked the process to stop; the stop
/// itself waits for a safe point, like the other signals.
bool takeSuspendRequest();
/// Stops the process as SIGTSTP would, and returns when it continues.
void stopUntilContinued();

/// True once after SIGWINCH told that the terminal changed its size.
bool takeTerminalResize();

/// While one lives, safe points do not end the run: a run that is already
/// ending (putting its lists back) finishes that work, and the signal stays
/// pending for whoever ends the process.
class InterruptionsDeferred {
 public:
  InterruptionsDeferred();
  ~InterruptionsDeferred();
  InterruptionsDeferred(const InterruptionsDeferred&) = delete;
  InterruptionsDeferred& operator=(const InterruptionsDeferred&) = delete;
};

/// Work done at every safe point (the console sending what it held back);
/// null to clear.
void setSafePointTask(void (*task)(void* context), void* context);

/// Ends the process by `signalNumber` with its default action, so whoever
/// started it sees the signal; returns only when that action does not end it.
void endBySignal(int signalNumber);

}  // namespace zephalon

#endif  // ZEPHALON_HOST_INTERRUPTION_H_
