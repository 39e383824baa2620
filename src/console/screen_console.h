#ifndef ZEPHALON_CONSOLE_SCREEN_CONSOLE_H_
#define ZEPHALON_CONSOLE_SCREEN_CONSOLE_H_

// The console on a smart terminal: every print goes into the cell model at
// once, and the terminal is sent the differences at a bounded rate. A
// resize of the terminal is followed at the next render.

#include <memory>

#include "console/console.h"
#include "host/clock.h"
#include "host/terminal.h"

namespace zephalon {

/// The screen: a cell model of the DOS console rendered to `terminal`,
/// whose size and cursor are asked once, here; the DOS screen keeps that
/// size. `terminal` must outlive it.
std::unique_ptr<Console> makeScreenConsole(Terminal& terminal, ColourMapping colours,
                                           MonotonicClock clock = coarseMonotonicNanoseconds);

}  // namespace zephalon

#endif  // ZEPHALON_CONSOLE_SCREEN_CONSOLE_H_
