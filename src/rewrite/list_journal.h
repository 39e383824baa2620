#ifndef ZEPHALON_REWRITE_LIST_JOURNAL_H_
#define ZEPHALON_REWRITE_LIST_JOURNAL_H_

// A run either finishes or leaves every FILES.BBS as it found it, so that
// running it again counts each download once. The journal is what makes
// that hold across errors, signals and crashes: before a list is cut, a
// record of it (and of the copy that holds its old bytes exactly) is on
// the disk; when the run finishes, the journal goes. A run that ends early
// puts back every list it rewrote; one that was killed leaves its journal,
// and the next run puts those lists back before it counts anything.
//
// While a run works, it also keeps every list it rewrote to itself against
// other runs of this system (not against the BBS), so a second run waits
// instead of counting on top of lists that may yet be put back.
//
// One journal file per run, in a directory of the account that runs it:
//   new-<pid>-<n>.journal        the journal being made, until it is locked
//   run-<pid>-<n>.journal        the records, one a line
//   run-<pid>-<n>.journal.<k>    an exact copy of list k, when files.bak
//                                cannot give its bytes back exactly

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fingerprint.h"
#include "base/run_error.h"
#include "dos/dos_names.h"
#include "dos/file_service_flavour.h"
#include "files/text_files.h"
#include "dos/trusted_directory.h"
#include "host/clock.h"
#include "host/host_file_system.h"
#include "rewrite/journal_records.h"

namespace zephalon {

/// Where the journal lives and how long a run waits for a list that
/// another run is working on.
struct JournalSettings {
  std::string directory;
  /// The directory, checked and opened (journalDirectoryOf); a journal
  /// with none opens `directory` itself when it first needs it.
  TrustedDirectory place;
  std::int64_t waitNanoseconds = 60'000'000'000;
  MonotonicClock clock = monotonicNanoseconds;
};

/// Where the journal lives unless ZEPHALON_JOURNAL (`named`) says: for the
/// superuser /var/lib/zephalon, for others $XDG_STATE_HOME/zephalon or
/// $HOME/.local/state/zephalon. Empty when none of them is known.
std::string journalDirectoryFor(const char* named, const char* stateHome, const char* home, unsigned userId);

/// The journal directory `directory` of the account `userId`, checked and
/// opened: whoever may write the journal could make a run put any file
/// back from any other, so it and every directory above it must be safe
/// from other accounts (trusted_directory.h), and it must be this
/// account's and writable by no one else. `problem` tells what is wrong.
/// A directory that is not there yet is made when needed.
TrustedDirectory journalDirectoryOf(HostFileSystem& host, const std::string& directory, unsigned userId);

/// What became of a list that the run held when it ended early, as the
/// rewrite put it back itself (list_rewrites.h).
struct HeldListOutcome {
  std::string listPath;  ///< canonical
  bool cut = false;      ///< some of its old bytes were cut away
  bool back = false;     ///< its old bytes are in it again, or were never cut away
  int hostError = 0;     ///< when they are not
};

/// A journal of an earlier run that finished counting its log, and so
/// left every list as it wrote it; `log` is the log it counted.
struct CountedRun {
  std::string journalPath;
  FileContent log;
};

class ListJournal {
 public:
  /// What it puts back, and what it cannot, it tells on stderr at the end
  /// of the run (tellAtEnd). A record of an ended run is trusted only for
  /// a list beneath a drive of `drives`.
  ListJournal(HostFileSystem& host, TextFiles& files, FileServiceFlavour flavour, JournalSettings settings,
              DriveMap drives);
  ~ListJournal();
  ListJournal(const ListJournal&) = delete;
  ListJournal& operator=(const ListJournal&) = delete;

  /// Puts back the lists of every earlier run that ended without finishing
  /// (its journal is no longer locked), reporting each on stderr. Raises
  /// the code of the first list that cannot be put back now (held by
  /// another process, a full disk, additions it cannot tell apart...): its
  /// journal stays for the next run, and nothing may be counted meanwhile.
  /// The journals of runs that had finished counting are kept aside, their
  /// lists as they are (countedRuns).
  void recoverEndedRuns();
  /// The runs that recoverEndedRuns found to have finished counting.
  const std::vector<CountedRun>& countedRuns() const { return countedRuns_; }
  /// Their journals go.
  void forgetCountedRuns();

  /// Before a list's backup: waits, within the bound, until no other run
  /// of this system is working on it, then keeps it to this run until the
  /// run ends. `listPath` is its canonical host path, `dosName` names it in
  /// a diagnostic. Raises kPermissionDenied when the bound runs out, and
  /// what the rewrite's open would raise for a list that may never be
  /// written (a symbolic link, another hard link).
  void reserveList(const std::string& listPath, std::string_view dosName);

  /// Before a list is cut: writes what puts it back, files.bak
  /// (`backupPath`, holding `backup`) when `backupIsExact`, when it holds
  /// the list's very bytes; otherwise an exact copy of the list, made and
  /// flushed first. The record reaches the disk with the next flush.
  void beginRewrite(const std::string& listPath, const std::string& dosName, const std::string& backupPath,
                    const Fingerprint& backup, bool backupIsExact);
  /// What the rewrite begun last writes, before its first byte is written.
  void notePlan(const RewritePlan& plan);
  /// Begins to flush what was written to the journal; awaitFlush waits.
  void flush();
  /// Raises when what flush began cannot reach the disk.
  void awaitFlush();
  /// The list was written whole (`written`), before its channel is closed.
  void noteWritten(const Fingerprint& written);
  /// The list is written and on the disk: its rewrite is complete. Its
  /// record reaches the disk with the next flush.
  void finishRewrite();

  /// Every list is complete and `log` counted: a record says so, on the
  /// disk, before the run says it finished. Raises when it cannot.
  void commit(const FileContent& log);
  /// The run said it finished: the journal goes, and with it every way
  /// back. Never raises; what cannot go is told.
  void close();
  /// A descriptor, open for reading, on what holds the old bytes of the
  /// list `listPath` that this run began to rewrite (files.bak or the
  /// exact copy): the caller closes it. -errno when it cannot be opened.
  int openSourceOf(const std::string& listPath);
  /// The run ends early: puts back every list it rewrote, newest first,
  /// but for those `held` tells about. True when every list is as before;
  /// what could not be put back stays in the journal for the next run.
  /// Never raises.
  bool rollBack(const std::vector<HeldListOutcome>& held);

  /// True while runs that were running when this one started may still
  /// leave lists for reserveList to put back.
  bool othersMayLeaveLists() const { return !runningJournals_.empty(); }

 private:
  struct ReservedList {
    std::string listPath;
    int fd;
  };
  /// Where a record goes: this run's journal, or an ended run's.
  struct Destination {
    int fd;
    bool durable;  ///< each record flushed before the next step
  };

  /// The journal directory's descriptor, opened at the first need; raises
  /// what opening it met. -1 while the directory does not exist yet.
  int directoryFd();
  void openJournal();
  /// Makes the journal `name` as `newName`, locks it, writes its header and
  /// gives it its name; passes over a `newName` that exists when
  /// `mayTryAnother` (the journal stays closed then).
  void makeJournal(int directory, const std::string& newName, const std::string& name, bool mayTryAnother);
  /// Why a record of an ended run must not be followed (a list that is no
  /// FILES.BBS beneath a drive, a copy that is not its files.bak or a copy
  /// of that journal), or "".
  std::string untrustedBecause(const JournalEntry& entry, const std::string& journalName) const;
  std::string listOutsideDrivesBecause(const std::string& listPath) const;
  /// The name in the journal directory of `path`, or "" when it lies
  /// elsewhere.
  std::string nameInDirectory(const std::string& path) const;
  /// Writes `record` to this run's journal; raises when it cannot.
  void append(const std::string& record);
  /// Writes `record` where it goes, and flushes it when it goes to disk
  /// before the next step; a failure is passed over.
  void record(const Destination& to, const std::string& text);
  void syncDirectory();
  Fingerprint makeExactCopy(const std::string& listPath, const std::string& copyName);
  /// Puts `entry`'s list back as its state and what the list holds now
  /// tell (choosePutBack). Records the outcome; tells what it could not
  /// do, and with `tellEach` what it did. False when the list must stay as
  /// it is for the next run.
  bool restoreEntry(JournalEntry& entry, const Destination& to, bool tellEach);
  /// The list a plan gives from its files.bak as that is now, if it still
  /// gives it.
  std::optional<std::string> plannedList(const JournalEntry& entry);
  /// An entry's source, opened to be read: `fd`, or -errno.
  struct Source {
    Source(ListJournal& journal, const JournalEntry& entry);
    std::unique_ptr<RecordedFile> backup;
    HostDescriptor copy;
    int fd = -1;
  };
  /// The bytes of the entry's source, if it still holds what it held.
  std::optional<std::string> sourceBytes(const JournalEntry& entry);
  /// Overwrites the open list `listFd` with `entry`'s source and `tail`,
  /// recording the put-back on the way.
  bool putSourceBack(JournalEntry& entry, int listFd, const std::string& tail, const Destination& to);
  /// Does what `choice` says with the open list `listFd`; false when the
  /// list must stay as it is for the next run or the sysop.
  bool followChoice(JournalEntry& entry, int listFd, const PutBackChoice& choice, const Destination& to);
  /// Tells why the entry's list could not go back now: false.
  bool notBack(const JournalEntry& entry, const std::string& why);
  /// Records and tells that the entry's list is left as it is: true.
  bool leftAsItIs(JournalEntry& entry, const Destination& to, const std::string& why);
  /// Puts back the lists of an ended run's journal (`fd`, locked, is
  /// closed here); true when none is left to put back.
  bool recoverJournal(const std::string& journalName, int fd);
  /// The text of an ended run's journal, its torn last record cut off on
  /// the disk; nothing when it is no journal of ours or holds no record.
  std::optional<std::string> wholeRecordsOf(int fd);
  /// Keeps a list to this run against other runs, waiting within the bound.
  void waitToReserve(const std::string& listPath, std::string_view dosName);
  enum class Reservation { Reserved, Busy, NotNeeded };
  /// One attempt at waitToReserve: Busy while another run keeps the list.
  Reservation tryReserve(const std::string& listPath, std::string_view dosName);
  /// Puts back the lists of the runs that were running when this one
  /// started and have ended since; raises as recoverEndedRuns does.
  void recoverFreedJournals();
  /// True when the journal of a run still running names `listPath` as a
  /// list it has not put back.
  bool runningJournalsName(const std::string& listPath);
  void removeJournalFiles(const std::string& journalName);
  void releaseReservations();
  /// "C:\FILES\FILES.BBS (/srv/bbs/files/FILES.BBS)", control bytes shown.
  static std::string nameOf(const JournalEntry& entry);

  HostFileSystem& host_;
  TextFiles& files_;  ///< whose sharing a list goes back under
  FileServiceFlavour flavour_;
  JournalSettings settings_;
  DriveMap drives_;
  bool placeOpened_ = false;
  std::string name_;  ///< this run's journal file; empty until the first list
  int fd_ = -1;
  PendingSync flush_;  // after fd_: waited for before it closes
  std::vector<JournalEntry> entries_;
  bool inProgress_ = false;  ///< the last entry's rewrite is not complete
  Fingerprint lastWritten_;
  std::vector<ReservedList> reserved_;
  /// Journals of other runs that were running when this one started, by
  /// name.
  std::vector<std::string> runningJournals_;
  std::vector<CountedRun> countedRuns_;
};

}  // namespace zephalon

#endif  // ZEPHALON_REWRITE_LIST_JOURNAL_H_
