#ifndef ZEPHALON_FILES_LIST_JOURNAL_H_
#define ZEPHALON_FILES_LIST_JOURNAL_H_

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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fingerprint.h"
#include "base/run_error.h"
#include "files/dos_names.h"
#include "files/file_service_flavour.h"
#include "files/text_files.h"
#include "files/trusted_directory.h"
#include "host/clock.h"
#include "host/host_file_system.h"

namespace zephalon {

/// One list a run rewrote, as its journal tells it.
struct JournalEntry {
  enum class State { Begun, Done, Restoring, Restored, Left };
  int number = 0;
  std::string listPath;    ///< host path of FILES.BBS
  std::string dosName;     ///< its DOS name in that run, for messages
  std::string sourcePath;  ///< files.bak, or the exact copy
  Fingerprint source;      ///< what the source held when it was made
  bool exactCopy = false;
  State state = State::Begun;
  Fingerprint written;  ///< what the run left in the list (Done)
};

/// The journal's text: a header, then one record a line.
std::string journalHeader(long processId);
std::string beginRecord(const JournalEntry& entry);
std::string doneRecord(int number, const Fingerprint& written);
std::string stateRecord(int number, JournalEntry::State state);
/// The entries a journal's text describes, each in its last state. A line
/// cut short by a crash, or not understood, is passed over.
std::vector<JournalEntry> parseJournal(std::string_view text);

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

class ListJournal {
 public:
  /// What it puts back, and what it cannot, it tells on stderr at the end
  /// of the run (tellAtEnd).
  /// A record of an ended run is trusted only for a list beneath a drive
  /// of `drives`.
  ListJournal(HostFileSystem& host, TextFiles& files, FileServiceFlavour flavour, JournalSettings settings,
              DriveMap drives);
  ~ListJournal();
  ListJournal(const ListJournal&) = delete;
  ListJournal& operator=(const ListJournal&) = delete;

  /// Puts back the lists of every earlier run that ended without finishing
  /// (its journal is no longer locked), reporting each on stderr. Raises
  /// the code of the first list that cannot be put back now (held by
  /// another process, a full disk...): its journal stays for the next run,
  /// and nothing may be counted meanwhile.
  void recoverEndedRuns();

  /// Before a list's backup: waits, within the bound, until no other run
  /// of this system is working on it, then keeps it to this run until the
  /// run ends. `listPath` is its canonical host path, `dosName` names it in
  /// a diagnostic. Raises kPermissionDenied when the bound runs out, and
  /// what the rewrite's open would raise for a list that may never be
  /// written (a symbolic link, another hard link).
  void claimList(const std::string& listPath, std::string_view dosName);

  /// After the backup pass, before the list is cut: records what puts it
  /// back, and begins to flush the record to the disk; awaitBegun waits
  /// for it. `backupIsExact` when files.bak holds the list's very bytes;
  /// otherwise an exact copy is made first.
  void beginRewrite(const std::string& listPath, const std::string& dosName, const std::string& backupPath,
                    const Fingerprint& backup, bool backupIsExact);
  /// Waits until the record of the last beginRewrite is on the disk; raises
  /// when it cannot be. Every other use of the journal waits for it first.
  void awaitBegun();
  /// The list was written whole (`written`), before its channel is closed.
  void noteWritten(const Fingerprint& written);
  /// The list's channel was closed: its rewrite is complete.
  void finishRewrite();

  /// The run finished: the journal goes, and with it every way back.
  void commit();
  /// The run ends early: puts back every list it rewrote, newest first.
  /// `abandoned` tells what the text files did with the list whose channel
  /// was open. True when every list is as before; what could not be put
  /// back stays in the journal for the next run. Never raises.
  bool rollBack(const std::vector<AbandonedReplacement>& abandoned);

  /// True while runs that were running when this one started may still
  /// leave lists for claimList to put back.
  bool othersMayLeaveLists() const { return !runningJournals_.empty(); }

  /// True when this run began rewriting some list.
  bool touchedLists() const { return !entries_.empty(); }

 private:
  struct Claim {
    std::string listPath;
    int fd;
  };

  /// The journal directory's descriptor, opened at the first need; raises
  /// what opening it met. -1 while the directory does not exist yet.
  int directoryFd();
  void openJournal();
  /// Why a record of an ended run must not be followed (a list that is no
  /// FILES.BBS beneath a drive, a copy that is not its files.bak or a copy
  /// of that journal), or "".
  std::string untrustedBecause(const JournalEntry& entry, const std::string& journalName) const;
  /// The name in the journal directory of `path`, or "" when it lies
  /// elsewhere.
  std::string nameInDirectory(const std::string& path) const;
  /// How far append takes a record towards the disk before it returns.
  enum class Flush { None, Begun, Done };
  /// Writes `record`, and flushes it (and whatever was written before it)
  /// to the disk, or begins to (awaitBegun waits for it).
  void append(const std::string& record, Flush flush = Flush::Done);
  /// Waits for the flush append began, if any: 0 or -errno.
  int finishFlush();
  void syncDirectory();
  Fingerprint makeExactCopy(const std::string& listPath, const std::string& copyName);
  /// Puts `entry`'s source back into its list; `expected` (when given) is
  /// what the list must hold now. Records the outcome through `record`;
  /// tells what it could not do, and with `tellEach` what it did.
  bool restoreEntry(JournalEntry& entry, const Fingerprint* expected,
                    const std::function<void(const std::string&)>& record, bool tellEach);
  /// Puts back the lists of an ended run's journal (`fd`, locked, is
  /// closed here); true when none is left to put back.
  bool recoverJournal(const std::string& journalName, int fd);
  /// Keeps a list to this run against other runs, waiting within the bound.
  void holdList(const std::string& listPath, std::string_view dosName);
  enum class HoldOutcome { Held, Busy, NotNeeded };
  /// One attempt at holdList: Busy while another run keeps the list.
  HoldOutcome tryHoldList(const std::string& listPath, std::string_view dosName);
  /// Puts back the lists of the runs that were running when this one
  /// started and have ended since; raises as recoverEndedRuns does.
  void recoverFreedJournals();
  /// True when the journal of a run still running names `listPath` as a
  /// list it has not put back.
  bool runningJournalsName(const std::string& listPath);
  void removeJournalFiles(const std::string& journalName);
  void say(const std::string& text) const;
  /// "C:\FILES\FILES.BBS (/srv/bbs/files/FILES.BBS)", control bytes shown.
  static std::string nameOf(const JournalEntry& entry);

  HostFileSystem& host_;
  TextFiles& files_;  ///< whose sharing a list goes back under
  FileServiceFlavour flavour_;
  JournalSettings settings_;
  DriveMap drives_;
  bool placeOpened_ = false;
  std::string name_;  ///< this run's journal file; empty until the first list
  std::string path_;  ///< the same, as a host path
  int fd_ = -1;
  bool flushUnderWay_ = false;
  HostFileSystem::StartedSync flush_;
  std::vector<JournalEntry> entries_;
  bool inProgress_ = false;  ///< the last entry's rewrite is not complete
  bool writtenKnown_ = false;
  Fingerprint lastWritten_;
  std::vector<Claim> claims_;
  /// Journals of other runs that were running when this one started, by
  /// name.
  std::vector<std::string> runningJournals_;
};

}  // namespace zephalon

#endif  // ZEPHALON_FILES_LIST_JOURNAL_H_
