#ifndef ZEPHALON_LOG_RUN_SERVICES_H_
#define ZEPHALON_LOG_RUN_SERVICES_H_

// The services a phase of the run works with: the console and the DOS
// file services. The driver makes them once per run and hands the same
// ones to every phase, and to the error handler after a failure.

namespace zephalon {

class Console;
class DosFileSystem;
class TextFiles;

/// The console and file services one run works with.
struct RunServices {
  Console& console;
  DosFileSystem& dos;
  TextFiles& files;
};

}  // namespace zephalon

#endif  // ZEPHALON_LOG_RUN_SERVICES_H_
