#ifndef ZEPHALON_RUN_RUN_SERVICES_H_
#define ZEPHALON_RUN_RUN_SERVICES_H_

// The services a phase of the run works with: the console and the DOS
// file services. The driver makes them once per run and hands the same
// ones to every phase, and to the error handler after a failure.

namespace zephalon {

class Console;
class DosFileSystem;
class ListJournal;
class ListRewrites;
class TextFiles;

/// The console and file services one run works with.
struct RunServices {
  RunServices(Console& console, DosFileSystem& dos, TextFiles& files, ListJournal* journal = nullptr,
              ListRewrites* rewrites = nullptr)
      : console(console), dos(dos), files(files), journal(journal), rewrites(rewrites) {}

  Console& console;
  DosFileSystem& dos;
  TextFiles& files;
  /// The journal of the lists the run rewrites; none in tests of a phase
  /// alone.
  ListJournal* journal;
  /// The rewrites of the lists, which put them back after an error; a
  /// phase alone makes its own.
  ListRewrites* rewrites;
};

}  // namespace zephalon

#endif  // ZEPHALON_RUN_RUN_SERVICES_H_
