#ifndef ZEPHALON_REWRITE_LIST_REWRITES_H_
#define ZEPHALON_REWRITE_LIST_REWRITES_H_

// The rewrite of an area's FILES.BBS, and the one order in which its files
// reach the disk:
//   1. files.bak, copied from the list, written and flushed,
//   2. with its directory entry, when the copy made one;
//   3. the journal's record of what puts the list back, flushed, and its
//      plan of what the rewrite writes, written;
//   4. the cut of the list's old content;
//   5. the list, written, and flushed while the next list is copied;
//   6. done: the journal told, the list let go.
// The rewrite is made from files.bak in memory before any of it is
// written, while 1 to 3 reach the disk, and is then written the way a channel
// writes lines, 512 bytes at a time: zephalon cuts the list at its first
// write-out, zephalon2 as it starts writing. A run that ends early puts
// back every list it cut, from the bytes it keeps of each until the list
// is done, and through the journal.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fingerprint.h"
#include "files/text_files.h"
#include "rewrite/journal_records.h"
#include "rewrite/list_journal.h"

namespace zephalon {

/// A list's rewrite, made from files.bak line by line: what of files.bak
/// is kept (where it lies there), and what changes (the new lines). It
/// holds only the new lines: what is kept is read again from files.bak as
/// it is written, so a list of any size costs no more memory than its
/// changes.
class NewList {
 public:
  /// Lines of files.bak kept as they are, each with its CR LF, as
  /// plainLinesAhead gives them.
  void keepLines(std::string_view lines);
  /// A line of files.bak kept as it is, without its line end.
  void keepLine(std::string_view text);
  /// A line of files.bak, `length` bytes long there without its line end,
  /// that becomes `text`.
  void changeLine(std::size_t length, std::string_view text);

  /// Writes it on channel `channel` in the very calls it was made with,
  /// reading what it keeps from files.bak, open on `backupChannel`.
  void writeTo(TextFiles& files, int channel, int backupChannel) const;
  /// What it writes, as the journal records it.
  RewritePlan plan(const std::string& backupPath, const Fingerprint& backup) const;
  /// The size and hash of what it writes.
  Fingerprint written() const;

 private:
  enum class Kind { KeptLines, KeptLine, ChangedLine };
  struct Piece {
    Kind kind;
    std::uint64_t offset;  ///< in files.bak; for a changed line, its change's number
    std::uint64_t length;  ///< in files.bak, a kept line without its line end
  };
  void add(Kind kind, std::uint64_t offset, std::uint64_t length);

  std::vector<Piece> pieces_;
  std::vector<LineChange> changes_;
  std::uint64_t backupOffset_ = 0;
  std::uint64_t size_ = 0;
  std::optional<std::uint64_t> firstLongLine_;
  FingerprintBuilder print_;
};

class ListRewrites {
 public:
  /// The channels a rewrite takes: files.bak and the list are read on the
  /// first and written on the second.
  static constexpr int kReadChannel = 1;
  static constexpr int kWriteChannel = 2;

  /// Without a journal (tests of the rewrite alone) a list goes back only
  /// while the run has it.
  ListRewrites(TextFiles& files, ListJournal* journal);
  ListRewrites(const ListRewrites&) = delete;
  ListRewrites& operator=(const ListRewrites&) = delete;

  /// Reads files.bak on kReadChannel, from its start to its end, and makes
  /// the rewrite of it.
  using Build = std::function<void(NewList&)>;
  /// Keeps `dir` + "FILES.BBS" as files.bak and rewrites it with what
  /// `build` makes; `dosName` names the list in diagnostics. False when the
  /// list is passed over for its size (ZEPHALON_MAX_LIST_SIZE), the sysop
  /// told why. The list is left on its way to the disk, and still held.
  bool rewrite(const std::string& dir, std::string_view dosName, const Build& build);
  /// The last list rewritten reaches the disk and is let go; raises what
  /// its flush met.
  void finishLast();
  /// After an error or an interruption: puts back the lists the run has,
  /// ends every channel, and puts back every other list it rewrote through
  /// the journal. True when every list is as before. Never raises.
  bool putBackAll();

 private:
  /// A list between its backup and its end.
  struct Rewrite {
    // Declared, so that the class can make one before it is complete.
    Rewrite() {}
    std::string listPath;  ///< canonical
    std::string dosName;
    /// Its bytes before the run, where nothing on the disk holds them
    /// exactly (no journal, and files.bak gives other bytes back).
    std::string original;
    std::string backupPath;
    Fingerprint backupPrint;
    bool exact = false;  ///< files.bak holds `original` exactly
    WrittenFile backup;
    WrittenFile list;      ///< once written
    bool writing = false;  ///< its channel is open for writing
    HoldId hold;
  };

  /// Copies the list to files.bak, keeping its bytes; false when it is
  /// passed over for its size.
  bool copyToBackup(const std::string& dir, Rewrite& rewrite);
  /// Waits until files.bak, its entry and what was written to the journal
  /// are on the disk.
  void backupOnDisk(Rewrite& rewrite);
  /// Writes the list anew from files.bak with `build`, leaving it on its
  /// way to the disk.
  void writeList(const std::string& dir, Rewrite& rewrite, const Build& build);
  /// Puts a list the run still has back from the bytes it kept; nothing
  /// when the run no longer knows whether it is cut.
  std::optional<HeldListOutcome> putBackHeld(Rewrite& rewrite);
  /// Puts the list's old bytes back into the open list `listFd`: 0 or -errno.
  int putBackFromSource(const Rewrite& rewrite, int listFd);

  TextFiles& files_;
  ListJournal* journal_;
  std::optional<Rewrite> current_;
  std::optional<Rewrite> last_;
};

}  // namespace zephalon

#endif  // ZEPHALON_REWRITE_LIST_REWRITES_H_
