#include "rewrite/list_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/text.h"
#include "dos/diagnostics.h"
#include "dos/host_errors.h"
#include "sharing/sharing_markers.h"
#include "dos/tree_access.h"
#include "host/interruption.h"
#include "host/process.h"
#include "rewrite/put_back.h"

namespace zephalon {
namespace {

constexpr std::string_view kJournalPrefix = "run-";
constexpr std::string_view kJournalSuffix = ".journal";
// A journal is made under this prefix and takes its own name once it is
// locked and has its header: a run that looks for ended runs' journals
// never meets one between its creation and its lock.
constexpr std::string_view kNewJournalPrefix = "new-";

// The byte that tells other runs of this system that a list belongs to a
// run until that run ends; it lies beside the sharing markers, where no
// other program looks.
constexpr off_t kRunMarker = 0x100000000LL + 64;

// How often a run looks again at a list that another run keeps.
constexpr std::int64_t kWaitStepNanoseconds = 20'000'000;

// What an exact copy leaves free on the journal's file system, at least.
constexpr std::uint64_t kCopyMargin = 1u << 20;
// A journal holds a few records a list; one larger than this is none of
// ours.
constexpr std::uint64_t kLargestJournal = 256u << 20;

bool hasJournalForm(std::string_view name, std::string_view prefix) {
  return name.size() > prefix.size() + kJournalSuffix.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - kJournalSuffix.size()) == kJournalSuffix;
}

bool isJournalName(std::string_view name) { return hasJournalForm(name, kJournalPrefix); }

// "run-1-2.journal.3" is a copy of "run-1-2.journal".
bool isCopyOf(std::string_view name, std::string_view journal) {
  if (name.size() <= journal.size() + 1 || name.substr(0, journal.size()) != journal || name[journal.size()] != '.') {
    return false;
  }
  const std::string_view number = name.substr(journal.size() + 1);
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process that was making the journal `name` ("new-<pid>-<n>.journal").
long makerOfNewJournal(std::string_view name) {
  if (!hasJournalForm(name, kNewJournalPrefix)) return 0;
  long pid = 0;
  for (std::size_t at = kNewJournalPrefix.size(); at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at) {
    if (pid > 1'000'000'000) return 0;
    pid = pid * 10 + (name[at] - '0');
  }
  return pid;
}

std::string joined(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

// An absolute host path split at its last '/'; `plain` when no component
// is empty, "." or "..".
struct HostPathParts {
  std::string directory;
  std::string name;
  bool plain = false;
};

HostPathParts hostPathParts(const std::string& path);

// True when `path` is the files.bak beside the list `list`.
bool isBackupOf(const std::string& path, const HostPathParts& list) {
  const HostPathParts backup = hostPathParts(path);
  return backup.plain && backup.directory == list.directory && upperCased(backup.name) == "FILES.BAK";
}

HostPathParts hostPathParts(const std::string& path) {
  HostPathParts parts;
  if (path.empty() || path[0] != '/') return parts;
  const std::size_t slash = path.rfind('/');
  parts.directory = slash == 0 ? "/" : path.substr(0, slash);
  parts.name = path.substr(slash + 1);
  parts.plain = true;
  for (std::size_t start = 1; start <= path.size(); ) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") parts.plain = false;
    start = end + 1;
  }
  return parts;
}

const char* reasonOf(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "the disk is full";
    case EAGAIN:
      return "another process holds it";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EINVAL:
      return "it is not a regular file";
    case EMLINK:
      return "it has more than one hard link";
    case ELOOP:
      return "a symbolic link is on its way, which is not followed";
    default:
      return std::strerror(error);
  }
}

}  // namespace

std::string journalDirectoryFor(const char* named, const char* stateHome, const char* home, unsigned userId) {
  if (named != nullptr) return named;
  if (userId == 0) return "/var/lib/zephalon";
  if (stateHome != nullptr && stateHome[0] == '/') return std::string(stateHome) + "/zephalon";
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/zephalon";
  return std::string();
}

TrustedDirectory journalDirectoryOf(HostFileSystem& host, const std::string& directory, unsigned userId) {
  if (directory.empty() || directory[0] != '/') {
    TrustedDirectory none;
    none.problem = "no journal directory: set ZEPHALON_JOURNAL (or HOME) to an absolute path";
    return none;
  }
  TrustedDirectory trusted = openTrustedDirectory(host, directory, userId);
  auto refuse = [&](const std::string& why, int error = 0) {
    trusted.directory.reset();
    trusted.problem = "the journal directory " + directory + " cannot be used: " + why;
    if (error != 0) trusted.error = error;
    return trusted;
  };
  if (!trusted.problem.empty()) return refuse(trusted.problem);
  if (!trusted.missing.empty()) return trusted;
  HostFileInfo info;
  const int described = host.describe(trusted.fd(), info);
  if (described < 0) return refuse(std::string("it cannot be read: ") + std::strerror(-described), -described);
  if (info.owner != userId) {
    return refuse("it belongs to user " + std::to_string(info.owner) + ", not to this one (" +
                  std::to_string(userId) + ")");
  }
  if ((info.permissions & 022) != 0) return refuse("it may be written by others than its owner; make it 0700");
  return trusted;
}

ListJournal::ListJournal(HostFileSystem& host, TextFiles& files, FileServiceFlavour flavour, JournalSettings settings,
                         DriveMap drives)
    : host_(host), files_(files), flavour_(flavour), settings_(std::move(settings)), drives_(std::move(drives)) {}

ListJournal::~ListJournal() {
  flush_.wait();
  if (fd_ >= 0) host_.close(fd_);
  releaseReservations();
}

void ListJournal::releaseReservations() {
  for (const ReservedList& list : reserved_) host_.close(list.fd);
  reserved_.clear();
}

std::string ListJournal::nameOf(const JournalEntry& entry) {
  return visibleText(entry.dosName) + " (" + visibleText(entry.listPath) + ")";
}

int ListJournal::directoryFd() {
  if (!placeOpened_) {
    if (!settings_.place.directory) settings_.place = journalDirectoryOf(host_, settings_.directory, effectiveUserId());
    placeOpened_ = true;
  }
  if (!settings_.place.problem.empty()) {
    noteFailureCause(settings_.place.problem);
    const int error = settings_.place.error;
    raiseRunError(error != 0 ? openErrorCode(error, false, flavour_) : kPathFileAccessError);
  }
  return settings_.place.missing.empty() ? settings_.place.fd() : -1;
}

void ListJournal::syncDirectory() {
  const int synced = host_.sync(directoryFd());
  if (synced < 0) raiseRunError(transferErrorCode(-synced, flavour_));
}

void ListJournal::openJournal() {
  if (fd_ >= 0) return;
  // The directory and the ones above it that are missing are made for
  // this account alone, each on the disk before the next relies on it.
  if (directoryFd() < 0) {
    const int made = makeTrustedDirectory(host_, settings_.place, effectiveUserId());
    if (made < 0) raiseRunError(createErrorCode(-made, flavour_));
  }
  const int directory = directoryFd();
  const long pid = static_cast<long>(currentProcessId());
  for (int n = 1; fd_ < 0; ++n) {
    const std::string number = std::to_string(pid) + "-" + std::to_string(n) + std::string(kJournalSuffix);
    const std::string name = std::string(kJournalPrefix) + number;
    const int existing = host_.openInDirectory(directory, name, HostOpenMode::Read);
    if (existing >= 0) {
      host_.close(existing);
      if (n < 1000) continue;
    } else if (existing != -ENOENT && existing != -ELOOP) {
      raiseRunError(openErrorCode(-existing, false, flavour_));
    }
    makeJournal(directory, std::string(kNewJournalPrefix) + number, name, n < 1000);
  }
  syncDirectory();
}

void ListJournal::makeJournal(int directory, const std::string& newName, const std::string& name, bool mayTryAnother) {
  const int fd = host_.openInDirectory(directory, newName, HostOpenMode::CreatePrivate);
  if (fd == -EEXIST && mayTryAnother) return;
  if (fd < 0) raiseRunError(createErrorCode(-fd, flavour_));
  HostDescriptor journal(host_, fd);
  // A journal that could not be set up whole does not stay behind.
  struct RemovedUnlessKept {
    HostFileSystem& host;
    int directory;
    const std::string* name;
    bool kept = false;
    ~RemovedUnlessKept() {
      if (!kept) host.removeInDirectory(directory, *name);
    }
  } created{host_, directory, &newName};
  // The lock tells later runs that this one is still at work; it goes
  // with the process, however the process ends.
  const int locked = host_.tryLockFile(fd, WholeFileLock::Exclusive);
  if (locked < 0) raiseRunError(markerErrorCode(-locked));
  const int written = writeAll(host_, fd, journalHeader(static_cast<long>(currentProcessId())));
  if (written < 0) raiseRunError(transferErrorCode(-written, flavour_));
  const int synced = host_.sync(fd);
  if (synced < 0) raiseRunError(transferErrorCode(-synced, flavour_));
  // No process but this one makes a journal of this name.
  const int named = host_.renameEntry(directory, newName, directory, name);
  if (named < 0) raiseRunError(transferErrorCode(-named, flavour_));
  created.name = &name;
  name_ = name;
  fd_ = journal.release();
  created.kept = true;
}

void ListJournal::append(const std::string& record) {
  const int written = writeAll(host_, fd_, record);
  if (written < 0) raiseRunError(transferErrorCode(-written, flavour_));
}

void ListJournal::flush() {
  awaitFlush();
  if (fd_ >= 0) flush_ = PendingSync(host_, fd_);
}

void ListJournal::awaitFlush() {
  const int synced = flush_.wait();
  if (synced < 0) raiseRunError(transferErrorCode(-synced, flavour_));
}

void ListJournal::record(const Destination& to, const std::string& text) {
  if (to.fd < 0) return;
  if (writeAll(host_, to.fd, text) == 0 && to.durable) host_.sync(to.fd);
}

void ListJournal::recoverFreedJournals() {
  bool pending = false;
  for (std::size_t i = 0; i < runningJournals_.size();) {
    const int fd = host_.openInDirectory(directoryFd(), runningJournals_[i], HostOpenMode::ReadWrite);
    if (fd >= 0 && host_.tryLockFile(fd, WholeFileLock::Exclusive) == 0) {
      const std::string name = runningJournals_[i];
      runningJournals_.erase(runningJournals_.begin() + static_cast<long>(i));
      if (!recoverJournal(name, fd)) pending = true;
      continue;
    }
    if (fd >= 0) host_.close(fd);
    if (fd == -ENOENT) {
      runningJournals_.erase(runningJournals_.begin() + static_cast<long>(i));
      continue;
    }
    ++i;
  }
  if (pending) raiseRunError(kPermissionDenied);
}

bool ListJournal::runningJournalsName(const std::string& listPath) {
  for (const std::string& name : runningJournals_) {
    const HostDescriptor journal(host_, host_.openInDirectory(directoryFd(), name, HostOpenMode::Read));
    if (journal.fd() < 0) continue;
    std::string text;
    if (readWhole(host_, journal.fd(), kLargestJournal, text) < 0) return true;  // cannot tell: it may
    const std::optional<JournalText> records = parseJournal(text);
    if (!records) continue;
    for (const JournalEntry& entry : records->entries) {
      if (entry.listPath == listPath && entry.state != JournalEntry::State::Restored &&
          entry.state != JournalEntry::State::Left) {
        return true;
      }
    }
  }
  return false;
}

void ListJournal::reserveList(const std::string& listPath, std::string_view dosName) {
  // A run that ended while this one was at work may have left lists that
  // this one is about to count on top of: they go back first, and so do
  // those of one that ends while this one waits for the list.
  const std::int64_t deadline = settings_.clock() + settings_.waitNanoseconds;
  bool waited = false;
  for (;;) {
    recoverFreedJournals();
    const Reservation outcome = tryReserve(listPath, dosName);
    if (outcome == Reservation::Busy) {
      waited = true;
    } else if (!waited || !runningJournalsName(listPath)) {
      return;
    }
    // Taken after a wait while a running journal still names the list: its
    // run died, and its journal's lock is about to go with it.
    if (settings_.clock() >= deadline) raiseRunError(kPermissionDenied);
    checkForInterruption();
    sleepNanoseconds(kWaitStepNanoseconds);
  }
}

void ListJournal::waitToReserve(const std::string& listPath, std::string_view dosName) {
  const std::int64_t deadline = settings_.clock() + settings_.waitNanoseconds;
  while (tryReserve(listPath, dosName) == Reservation::Busy) {
    if (settings_.clock() >= deadline) raiseRunError(kPermissionDenied);
    checkForInterruption();
    sleepNanoseconds(kWaitStepNanoseconds);
  }
}

ListJournal::Reservation ListJournal::tryReserve(const std::string& listPath, std::string_view dosName) {
  for (const ReservedList& list : reserved_) {
    if (list.listPath == listPath) return Reservation::Reserved;
  }
  RecordedFile recorded(files_, listPath, HostOpenMode::ReadWrite);
  const int fd = recorded.fd();
  // A list this run may not write is refused by the rewrite's own open,
  // with that open's code, after its backup as always.
  if (fd == -EACCES || fd == -EPERM || fd == -EROFS) {
    // Unless it has another hard link: then nothing of it may be touched,
    // not even a files.bak made from it.
    const RecordedFile reading(files_, listPath, HostOpenMode::Read);
    if (reading.fd() >= 0 && refusalOfOpened(host_, reading.fd(), true) == -EMLINK) {
      const FileWorkNote note(FileWork::Opening, dosName, listPath);
      raiseOpenFailure(EMLINK, true, flavour_);
    }
    return Reservation::NotNeeded;
  }
  if (fd == -ENOENT) return Reservation::NotNeeded;
  if (fd < 0) {
    const FileWorkNote note(FileWork::Opening, dosName, listPath);
    raiseOpenFailure(-fd, true, flavour_);
  }
  HostDescriptor list(host_, recorded.release());
  const int claimed = host_.tryClaimExclusiveMarker(fd, kRunMarker);
  if (claimed == -EAGAIN) return Reservation::Busy;
  // Without such locks here, the sharing markers still guard the list.
  if (claimed != 0) return Reservation::NotNeeded;
  reserved_.push_back(ReservedList{listPath, fd});
  list.release();
  return Reservation::Reserved;
}

Fingerprint ListJournal::makeExactCopy(const std::string& listPath, const std::string& copyName) {
  RecordedFile list(files_, listPath, HostOpenMode::Read);
  const int from = list.fd();
  if (from < 0) raiseOpenFailure(-from, false, flavour_);
  // The copy is made with root's rights, which may use the blocks a file
  // system keeps for root: only where room is left for everyone else, so
  // that a list its account blew up cannot fill the journal's disk.
  HostFileInfo size;
  std::uint64_t room = 0;
  const int described = host_.describe(from, size);
  if (described < 0) raiseRunError(transferErrorCode(-described, flavour_));
  const int measured = host_.freeSpaceOf(directoryFd(), room);
  const std::uint64_t needed = size.size + size.size / 8 + kCopyMargin;
  if (measured == 0 && room < needed) {
    noteFailureCause("the journal's file system has " + std::to_string(room) + " bytes free, and an exact copy of " +
                     visibleText(listPath) + " needs " + std::to_string(needed));
    raiseRunError(kDiskFull);
  }
  const int to = host_.openInDirectory(directoryFd(), copyName, HostOpenMode::CreatePrivate);
  if (to < 0) raiseRunError(createErrorCode(-to, flavour_));
  const HostDescriptor copy(host_, to);
  // Growing while it is copied (written by a process that does not share)
  // is growing into the room that was not measured.
  Fingerprint print;
  int copied = copyWhole(host_, from, to, needed, print);
  if (copied == -EFBIG) copied = -ENOSPC;
  if (copied < 0) raiseRunError(transferErrorCode(-copied, flavour_));
  const int synced = host_.sync(to);
  if (synced < 0) raiseRunError(transferErrorCode(-synced, flavour_));
  return print;
}

void ListJournal::beginRewrite(const std::string& listPath, const std::string& dosName, const std::string& backupPath,
                               const Fingerprint& backup, bool backupIsExact) {
  awaitFlush();
  openJournal();
  JournalEntry entry;
  entry.number = static_cast<int>(entries_.size()) + 1;
  entry.listPath = listPath;
  entry.dosName = dosName;
  entry.exactCopy = !backupIsExact;
  if (backupIsExact) {
    entry.sourcePath = backupPath;
    entry.source = backup;
  } else {
    // files.bak holds the lines; the list's bytes differ (a last line
    // without its end, NULs, a Ctrl-Z), and putting it back must give
    // those very bytes.
    const std::string copyName = name_ + "." + std::to_string(entry.number);
    entry.sourcePath = joined(settings_.directory, copyName);
    entry.source = makeExactCopy(listPath, copyName);
    syncDirectory();
  }
  entries_.push_back(entry);
  inProgress_ = true;
  append(beginRecord(entry));
}

void ListJournal::notePlan(const RewritePlan& plan) {
  awaitFlush();
  JournalEntry& entry = entries_.back();
  entry.plan = plan;
  append(planRecord(entry.number, plan));
}

void ListJournal::noteWritten(const Fingerprint& written) { lastWritten_ = written; }

void ListJournal::finishRewrite() {
  awaitFlush();
  JournalEntry& entry = entries_.back();
  entry.state = JournalEntry::State::Done;
  entry.written = lastWritten_;
  inProgress_ = false;
  // Flushed with the next list's records. Only a crash of the machine in
  // between can take it back, and then the list goes back from its
  // backup, as a run that ends unfinished wants anyway.
  append(doneRecord(entry.number, entry.written));
}

void ListJournal::removeJournalFiles(const std::string& journalName) {
  // The journal itself goes first: once it is gone, the run is finished
  // for good. Then every copy of its, those its records name and one made
  // just before a record that never came.
  const int directory = directoryFd();
  host_.removeInDirectory(directory, journalName);
  std::vector<std::string> names;
  if (host_.listOpenDirectory(directory, names) == 0) {
    for (const std::string& name : names) {
      if (isCopyOf(name, journalName)) host_.removeInDirectory(directory, name);
    }
  }
  host_.sync(directory);
}

void ListJournal::commit(const FileContent& log) {
  awaitFlush();
  if (fd_ < 0) return;
  // From here on the run has counted its log, whatever happens to it: a
  // later run over the same log is told so instead of counting it again.
  append(committedRecord(log));
  const int synced = host_.sync(fd_);
  if (synced < 0) raiseRunError(transferErrorCode(-synced, flavour_));
}

void ListJournal::close() {
  flush_.wait();
  if (fd_ >= 0) {
    removeJournalFiles(name_);
    host_.close(fd_);
    fd_ = -1;
  }
  releaseReservations();
}

void ListJournal::forgetCountedRuns() {
  for (const CountedRun& run : countedRuns_) removeJournalFiles(nameInDirectory(run.journalPath));
  countedRuns_.clear();
}

std::optional<std::string> ListJournal::plannedList(const JournalEntry& entry) {
  if (!entry.plan || entry.state != JournalEntry::State::Begun) return std::nullopt;
  const RecordedFile backup(files_, entry.plan->backupPath, HostOpenMode::Read);
  std::string bytes;
  if (backup.fd() < 0 || readWhole(host_, backup.fd(), entry.plan->backup.size, bytes) < 0) return std::nullopt;
  return planned(*entry.plan, bytes);
}

ListJournal::Source::Source(ListJournal& journal, const JournalEntry& entry)
    : copy(journal.host_, entry.exactCopy ? journal.host_.openInDirectory(journal.directoryFd(),
                                                                          journal.nameInDirectory(entry.sourcePath),
                                                                          HostOpenMode::Read)
                                          : -1) {
  // The exact copy is the journal's own; files.bak is the area's.
  if (!entry.exactCopy) {
    backup = std::make_unique<RecordedFile>(journal.files_, entry.sourcePath, HostOpenMode::Read);
    fd = backup->fd();
    return;
  }
  fd = copy.fd();
  if (fd >= 0) {
    const int refusal = refusalOfOpened(journal.host_, fd, false);
    if (refusal < 0) fd = refusal;
  }
}

int ListJournal::openSourceOf(const std::string& listPath) {
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    if (entry->listPath != listPath) continue;
    Source source(*this, *entry);
    if (source.fd < 0) return source.fd;
    return source.backup ? source.backup->release() : source.copy.release();
  }
  return -ENOENT;
}

std::optional<std::string> ListJournal::sourceBytes(const JournalEntry& entry) {
  const Source source(*this, entry);
  std::string bytes;
  if (source.fd < 0 || readWhole(host_, source.fd, entry.source.size, bytes) < 0) return std::nullopt;
  if (fingerprintOf(bytes) != entry.source) return std::nullopt;
  return bytes;
}

bool ListJournal::putSourceBack(JournalEntry& entry, int listFd, const std::string& tail, const Destination& to) {
  const Source source(*this, entry);
  const int sourceFd = source.fd;
  if (sourceFd == -ENOENT) return leftAsItIs(entry, to, "its copy " + visibleText(entry.sourcePath) + " is gone");
  if (sourceFd < 0) return notBack(entry, reasonOf(-sourceFd));
  Fingerprint sourcePrint;
  const int read = fingerprintOf(host_, sourceFd, sourcePrint);
  if (read < 0) return notBack(entry, reasonOf(-read));
  if (sourcePrint != entry.source) return leftAsItIs(entry, to, "its copy " + visibleText(entry.sourcePath) + " changed since it was made");
  if (entry.state != JournalEntry::State::Restoring) {
    // On the disk before the list is touched: a crash while it is written
    // over leaves bytes nothing else could tell apart. A journal on a full
    // disk may not take it; the list goes back all the same, as a list
    // left cut until the next run is the worse of the two.
    entry.tail = tail;
    entry.state = JournalEntry::State::Restoring;
    record(to, stateRecord(entry));
  }
  const int result = putBack(host_, listFd, PutBackSource{sourceFd, {}}, tail);
  if (result < 0) return notBack(entry, reasonOf(-result));
  entry.state = JournalEntry::State::Restored;
  record(to, stateRecord(entry));
  return true;
}

bool ListJournal::notBack(const JournalEntry& entry, const std::string& why) {
  tellAtEnd(nameOf(entry) + " could not be put back: " + why + "; the next run tries again");
  return false;
}

bool ListJournal::leftAsItIs(JournalEntry& entry, const Destination& to, const std::string& why) {
  tellAtEnd(nameOf(entry) + " is left as it is: " + why);
  entry.state = JournalEntry::State::Left;
  record(to, stateRecord(entry));
  return true;
}

bool ListJournal::restoreEntry(JournalEntry& entry, const Destination& to, bool tellEach) {
  // No link is followed on the way back: a directory swapped for one since
  // the list was written leads nowhere.
  RecordedFile list(files_, entry.listPath, HostOpenMode::ReadWrite);
  const int listFd = list.fd();
  if (listFd == -ENOENT) return leftAsItIs(entry, to, "it is no longer there");
  if (listFd < 0) return notBack(entry, reasonOf(-listFd));
  SharingClaim sharing;
  try {
    // The list goes back under the same sharing rules as its rewrite.
    sharing = list.claimSharing(OpenMode::WriteDenyWrite);
  } catch (const RunError& error) {
    return notBack(entry, error.code == kPermissionDenied ? "another process holds it"
                                                          : "its sharing could not be checked");
  }
  std::string current;
  const int read = readWhole(host_, listFd, 2 * files_.largestList() + kCopyMargin, current);
  if (read == -EFBIG) return notBack(entry, "it has grown past twice ZEPHALON_MAX_LIST_SIZE");
  if (read < 0) return notBack(entry, reasonOf(-read));
  const std::optional<std::string> plan = plannedList(entry);
  const std::optional<std::string> source = plan ? sourceBytes(entry) : std::nullopt;
  const PutBackChoice choice = choosePutBack(entry, current, plan ? &*plan : nullptr, source ? &*source : nullptr);
  if (!followChoice(entry, listFd, choice, to)) return false;
  if (tellEach && entry.state == JournalEntry::State::Restored) {
    tellAtEnd(nameOf(entry) + " is put back as it was before the run, from " + visibleText(entry.sourcePath) +
              (choice.tail.empty() ? "" : ", with the " + std::to_string(choice.tail.size()) + " bytes added to it since"));
  }
  return true;
}

bool ListJournal::followChoice(JournalEntry& entry, int listFd, const PutBackChoice& choice, const Destination& to) {
  switch (choice.kind) {
    case PutBackChoice::Kind::Leave:
      return leftAsItIs(entry, to, choice.why);
    case PutBackChoice::Kind::CannotTell:
      tellAtEnd(nameOf(entry) + " is left as it is, and its journal kept: " + choice.why + ". Its old content is in " +
                visibleText(entry.sourcePath) + "; put the list right by hand, then remove the journal");
      return false;
    case PutBackChoice::Kind::Source:
      return putSourceBack(entry, listFd, choice.tail, to);
    case PutBackChoice::Kind::Nothing:
      entry.state = JournalEntry::State::Restored;
      record(to, stateRecord(entry));
      return true;
  }
  return false;
}

bool ListJournal::rollBack(const std::vector<HeldListOutcome>& held) {
  // A signal does not stop the putting back; it ends the process after.
  const InterruptionsDeferred deferred;
  // Whether the last records reached the disk or not, the lists go back.
  flush_.wait();
  const Destination own{fd_, true};
  bool allBack = true;
  long back = 0;  // less the lists never cut
  try {
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
      if (entry->state == JournalEntry::State::Restored || entry->state == JournalEntry::State::Left) continue;
      const auto outcome = std::find_if(held.begin(), held.end(),
                                        [&](const HeldListOutcome& h) { return h.listPath == entry->listPath; });
      if (inProgress_ && entry == entries_.rbegin() && outcome != held.end()) {
        // The rewrite had this list to itself and put it back itself.
        if (outcome->back) {
          entry->state = JournalEntry::State::Restored;
          record(own, stateRecord(*entry));
          if (!outcome->cut) --back;
        } else {
          allBack = false;
          tellAtEnd(nameOf(*entry) + " could not be put back: " + reasonOf(outcome->hostError) +
              "; the next run puts it back from " + visibleText(entry->sourcePath));
        }
        continue;
      }
      allBack = restoreEntry(*entry, own, false) && allBack;
    }
    back += std::count_if(entries_.begin(), entries_.end(),
                          [](const JournalEntry& e) { return e.state == JournalEntry::State::Restored; });
    if (back > 0) {
      tellAtEnd(std::to_string(back) + (back == 1 ? " list this run rewrote is" : " lists this run rewrote are") +
          " put back as " + (back == 1 ? "it was" : "they were") + " before the run");
    }
  } catch (const std::bad_alloc&) {
    allBack = false;
  }
  if (fd_ >= 0) {
    if (allBack) removeJournalFiles(name_);
    host_.close(fd_);
    fd_ = -1;
  }
  releaseReservations();
  return allBack;
}


std::string ListJournal::nameInDirectory(const std::string& path) const {
  const std::string prefix = joined(settings_.directory, "");
  if (path.compare(0, prefix.size(), prefix) != 0) return "";
  const std::string name = path.substr(prefix.size());
  return name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ? "" : name;
}

std::string ListJournal::untrustedBecause(const JournalEntry& entry, const std::string& journalName) const {
  const HostPathParts list = hostPathParts(entry.listPath);
  if (!list.plain || upperCased(list.name) != "FILES.BBS") return "names a list that is no FILES.BBS";
  const std::string listDirectory = joined(list.directory, "");
  const bool beneathADrive = std::any_of(drives_.roots.begin(), drives_.roots.end(), [&](const auto& drive) {
    const std::string root = joined(drive.second, "");
    return listDirectory.compare(0, root.size(), root) == 0;
  });
  if (!beneathADrive) return "names a list on no drive of ZEPHALON_DRIVES";
  if (entry.exactCopy && !isCopyOf(nameInDirectory(entry.sourcePath), journalName)) {
    return "names a copy that is not its own";
  }
  if (!entry.exactCopy && !isBackupOf(entry.sourcePath, list)) return "names a copy that is not the list's files.bak";
  if (entry.plan && !isBackupOf(entry.plan->backupPath, list)) return "plans from a file that is not the list's files.bak";
  return "";
}

std::optional<std::string> ListJournal::wholeRecordsOf(int fd) {
  if (refusalOfOpened(host_, fd, false) < 0) return std::nullopt;  // no journal of ours
  std::string text;
  const int read = readWhole(host_, fd, kLargestJournal, text);
  if (read == -EFBIG) return std::nullopt;
  if (read < 0) raiseRunError(transferErrorCode(-read, flavour_));
  // A record cut short by a crash is cut off, on the disk, before anything
  // is added: a record appended to the fragment would be lost with it.
  const std::size_t whole = text.rfind('\n') + 1;
  if (whole != text.size() && whole != 0) {
    text.resize(whole);
    int cut = host_.truncate(fd, static_cast<off_t>(whole));
    if (cut == 0) cut = host_.sync(fd);
    if (cut < 0) raiseRunError(transferErrorCode(-cut, flavour_));
  }
  const int seek = host_.seek(fd, static_cast<off_t>(text.size()));
  if (seek < 0) raiseRunError(transferErrorCode(-seek, flavour_));
  return text;
}

bool ListJournal::recoverJournal(const std::string& journalName, int fd) {
  HostDescriptor journal(host_, fd);
  const std::string journalPath = joined(settings_.directory, journalName);
  // A run removes its journal before it lets go of its lock, so one that
  // finished between this run's open and its lock leaves an entry no name
  // leads to: its lists hold what it wrote, and must not go back.
  HostFileInfo opened;
  if (host_.describe(fd, opened) == 0 && opened.links == 0) return true;
  const std::optional<std::string> text = wholeRecordsOf(fd);
  if (!text) return true;
  if (text->find('\n') == std::string::npos) {
    // Killed before its first line was written: it had touched nothing.
    journal.reset();
    removeJournalFiles(journalName);
    return true;
  }
  std::optional<JournalText> records = parseJournal(*text);
  if (!records) return true;  // not a journal of ours
  if (records->committed) {
    // The run had counted its log and finished every list: they stay as
    // it wrote them.
    countedRuns_.push_back(CountedRun{journalPath, *records->committed});
    return true;
  }
  tellAtEnd("a run that ended before it finished left " + visibleText(journalPath) + "; its lists go back first");
  // Nothing a record names is followed unless it is what a run of ours
  // could have written there: a list beneath a drive and its own copy.
  for (const JournalEntry& entry : records->entries) {
    const std::string why = untrustedBecause(entry, journalName);
    if (why.empty()) continue;
    tellAtEnd(visibleText(journalPath) + " is kept for the sysop and nothing in it is put back: its record of " +
        nameOf(entry) + " " + why);
    return false;
  }
  const Destination to{fd, true};
  bool allBack = true;
  for (auto entry = records->entries.rbegin(); entry != records->entries.rend(); ++entry) {
    if (entry->state == JournalEntry::State::Restored || entry->state == JournalEntry::State::Left) continue;
    waitToReserve(entry->listPath, entry->dosName);
    if (!restoreEntry(*entry, to, true)) allBack = false;
  }
  if (!allBack) {
    tellAtEnd("the lists above stay in " + visibleText(journalPath) + " for the next run");
    return false;
  }
  journal.reset();
  removeJournalFiles(journalName);
  return true;
}

void ListJournal::recoverEndedRuns() {
  const int directory = directoryFd();
  if (directory < 0) return;  // no run of this account has kept a journal yet
  std::vector<std::string> names;
  const int listed = host_.listOpenDirectory(directory, names);
  if (listed < 0) raiseRunError(openErrorCode(-listed, false, flavour_));
  std::sort(names.begin(), names.end());
  bool pending = false;
  for (const std::string& name : names) {
    // A copy whose journal is gone belonged to a run that finished, or that
    // put its lists back, before it could remove the copy.
    const std::size_t copyDot = name.rfind('.');
    if (copyDot != std::string::npos && isJournalName(name.substr(0, copyDot)) &&
        !std::binary_search(names.begin(), names.end(), name.substr(0, copyDot))) {
      host_.removeInDirectory(directory, name);
      continue;
    }
    // One whose maker died before it was named had touched nothing.
    if (const long maker = makerOfNewJournal(name); maker != 0) {
      if (!processExists(maker)) host_.removeInDirectory(directory, name);
      continue;
    }
    if (!isJournalName(name) || name == name_) continue;
    const int fd = host_.openInDirectory(directory, name, HostOpenMode::ReadWrite);
    if (fd < 0) continue;
    if (host_.tryLockFile(fd, WholeFileLock::Exclusive) != 0) {
      host_.close(fd);
      runningJournals_.push_back(name);
      continue;
    }
    if (!recoverJournal(name, fd)) pending = true;
  }
  if (pending) raiseRunError(kPermissionDenied);
}

}  // namespace zephalon
