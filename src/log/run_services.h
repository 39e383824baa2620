#ifndef ZEPHALON_LOG_RUN_SERVICES_H_
#define ZEPHALON_LOG_RUN_SERVICES_H_

// The services a phase of the run works with: the console and the DOS
// file services. The driver makes them once per run and hands the same
// ones to every phase, and to the error handler after a failure.

#include <functional>
#include <string>
#include <utility>

namespace zephalon {

class Console;
class DosFileSystem;
class ListJournal;
class TextFiles;

/// The console and file services one run works with.
struct RunServices {
  RunServices(Console& console, DosFileSystem& dos, TextFiles& files, ListJournal* journal = nullptr,
              std::function<void(const std::string&)> diagnose = {})
      : console(console), dos(dos), files(files), journal(journal), diagnose(std::move(diagnose)) {}

  Console& console;
  DosFileSystem& dos;
  TextFiles& files;
  /// The journal of the lists the run rewrites; none in tests of a phase
  /// alone.
  ListJournal* journal;
  /// Says one line on stderr, after the console's own lines; none in
  /// tests that do not listen.
  std::function<void(const std::string&)> diagnose;
};

}  // namespace zephalon

#endif  // ZEPHALON_LOG_RUN_SERVICES_H_
