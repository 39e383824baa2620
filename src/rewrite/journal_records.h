#ifndef ZEPHALON_REWRITE_JOURNAL_RECORDS_H_
#define ZEPHALON_REWRITE_JOURNAL_RECORDS_H_

// The text of a run's journal: a header line, then one record a line, each
// ended by a line feed, names and bytes written with %XX for anything but
// plain printable bytes (and a ':' before bytes that may be none). A record
// is whole only with its line feed: a line a crash cut short is never taken.
//
//   zephalon journal 2 <pid>
//   begin <n> <list> <dos name> <source> backup|copy <size> <hash>
//   plan <n> <files.bak> <size> <hash> <size> <hash> <aligned> <k>, then k x
//        <at> <length> :<text>
//   done <n> <size> <hash>                  what the run left in list n
//   restoring <n> [tail :<bytes>]           list n is being put back
//   restored <n>  |  left <n>
//   committed <device> <inode> <size> <hash>  the run finished; its log
//
// A plan tells what the run is about to write into list n: its files.bak
// with some of its lines changed (where each lies in files.bak, how long it
// is there, its new text), the size and hash of files.bak and of the
// result, and where its first long line begins. It is written before the
// list is cut, so a run that finds the list cut short, or longer than
// that, after the dead run was killed can tell what of it that run wrote
// and what the BBS added after. Journals of the first version (1) have no
// plans.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fingerprint.h"

namespace zephalon {

/// One line of files.bak that a rewrite changes.
struct LineChange {
  std::uint64_t offset = 0;  ///< where the line starts in files.bak
  std::uint64_t length = 0;  ///< its length there, without its CR LF
  std::string text;          ///< what it becomes, without its CR LF
};

/// What a rewrite writes: files.bak (`backupPath`, holding `backup`) with
/// `changes`, in order, giving `list`.
struct RewritePlan {
  std::string backupPath;
  Fingerprint backup;
  Fingerprint list;
  /// Where the list's first line of a block or more begins (its size when
  /// it has none): every write before it ends at a multiple of 512 bytes.
  std::uint64_t alignedUpTo = 0;
  std::vector<LineChange> changes;
};

/// One list a run rewrote, as its journal tells it.
struct JournalEntry {
  enum class State { Begun, Done, Restoring, Restored, Left };
  int number = 0;
  std::string listPath;    ///< host path of FILES.BBS
  std::string dosName;     ///< its DOS name in that run, for messages
  std::string sourcePath;  ///< files.bak, or the exact copy
  Fingerprint source;      ///< what the source held when it was made
  bool exactCopy = false;
  std::optional<RewritePlan> plan;
  State state = State::Begun;
  Fingerprint written;  ///< what the run left in the list (Done)
  /// Restoring: the bytes added after what the dead run wrote, which go
  /// back after the source.
  std::string tail;
};

/// A journal's text, read back.
struct JournalText {
  std::vector<JournalEntry> entries;  ///< each in its last state
  std::optional<FileContent> committed;
};

std::string journalHeader(long processId);
std::string beginRecord(const JournalEntry& entry);
std::string planRecord(int number, const RewritePlan& plan);
std::string doneRecord(int number, const Fingerprint& written);
/// restoring (with the entry's tail), restored or left.
std::string stateRecord(const JournalEntry& entry);
std::string committedRecord(const FileContent& log);

/// The journal of our making that `text` holds, or nothing. A line cut
/// short, or not understood, is passed over.
std::optional<JournalText> parseJournal(std::string_view text);

/// The list `plan` gives from `backup`, the bytes of files.bak; nothing
/// when they are not the bytes it was made from, or do not give it.
std::optional<std::string> planned(const RewritePlan& plan, std::string_view backup);

/// How a list of an ended run goes back, from its entry and what the list
/// holds now.
struct PutBackChoice {
  enum class Kind {
    Nothing,  ///< it holds the bytes from before the run, maybe with more added
    Source,   ///< the source, then `tail`: what was added after the run wrote
    Leave,    ///< left as it is, for `why`: the run's counts stay in it
    CannotTell,  ///< left as it is, and the journal kept for the sysop
  };
  Kind kind = Kind::Nothing;
  std::string tail;
  std::string why;
};

/// `current` is what the list holds; `plannedList` what the entry's plan
/// gives, when it has one that still does; `source` the bytes the list
/// goes back from, when they are at hand.
PutBackChoice choosePutBack(const JournalEntry& entry, std::string_view current,
                            const std::string* plannedList, const std::string* source = nullptr);

}  // namespace zephalon

#endif  // ZEPHALON_REWRITE_JOURNAL_RECORDS_H_
