#include "files/list_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/text.h"
#include "files/diagnostics.h"
#include "files/host_errors.h"
#include "files/sharing_markers.h"
#include "files/tree_access.h"
#include "host/interruption.h"
#include "host/process.h"

namespace zephalon {
namespace {

constexpr std::string_view kMagic = "zephalon journal 1";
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

constexpr std::size_t kCopyBlock = 16 * 1024;
// What an exact copy leaves free on the journal's file system, at least.
constexpr std::uint64_t kCopyMargin = 1u << 20;

bool isPlainByte(unsigned char byte) { return byte > 0x20 && byte < 0x7F && byte != '%'; }

std::string encoded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isPlainByte(byte)) {
      out += c;
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      out += escape;
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool decoded(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = hexDigit(text[i + 1]);
    const int low = hexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

std::string fingerprintText(const Fingerprint& print) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu %016llx", static_cast<unsigned long long>(print.size),
                static_cast<unsigned long long>(print.hash));
  return text;
}

bool parseNumber(std::string_view text, uint64_t& value, int base = 10) {
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    const int digit = hexDigit(c);
    if (digit < 0 || digit >= base) return false;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  return true;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const std::size_t end = std::min(line.find(' '), line.size());
    fields.push_back(line.substr(0, end));
    line.remove_prefix(std::min(end + 1, line.size()));
  }
  return fields;
}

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

// Hands every block of a whole open file, from its start, to `take`, which
// may stop the reading with a -errno of its own; 0, or the first -errno.
template <typename Take>
int forEachBlock(HostFileSystem& host, int fd, Take take) {
  char block[kCopyBlock];
  for (off_t offset = 0;;) {
    const ssize_t n = host.readAt(fd, block, sizeof block, offset);
    if (n <= 0) return static_cast<int>(n);
    const int taken = take(block, static_cast<std::size_t>(n));
    if (taken < 0) return taken;
    offset += n;
  }
}

// The size and hash of a whole open file; 0 or -errno.
int fingerprintOfFile(HostFileSystem& host, int fd, Fingerprint& print) {
  FingerprintBuilder builder;
  const int result = forEachBlock(host, fd, [&builder](const char* bytes, std::size_t size) {
    builder.add(bytes, size);
    return 0;
  });
  print = builder.result();
  return result;
}

// Writes all of `size` bytes at the descriptor's position; 0 or -errno.
int writeAll(HostFileSystem& host, int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = host.write(fd, bytes, size);
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return -ENOSPC;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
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

std::string journalHeader(long pid) { return std::string(kMagic) + " " + std::to_string(pid) + "\n"; }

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

std::string beginRecord(const JournalEntry& entry) {
  return "begin " + std::to_string(entry.number) + " " + encoded(entry.listPath) + " " + encoded(entry.dosName) + " " +
         encoded(entry.sourcePath) + " " + (entry.exactCopy ? "copy" : "backup") + " " + fingerprintText(entry.source) +
         "\n";
}

std::string doneRecord(int number, const Fingerprint& written) {
  return "done " + std::to_string(number) + " " + fingerprintText(written) + "\n";
}

std::string stateRecord(int number, JournalEntry::State state) {
  const char* word = state == JournalEntry::State::Restoring  ? "restoring"
                     : state == JournalEntry::State::Restored ? "restored"
                                                              : "left";
  return std::string(word) + " " + std::to_string(number) + "\n";
}

std::vector<JournalEntry> parseJournal(std::string_view text) {
  std::vector<JournalEntry> entries;
  auto entryNumbered = [&entries](std::string_view field) -> JournalEntry* {
    uint64_t number;
    if (!parseNumber(field, number)) return nullptr;
    for (JournalEntry& entry : entries) {
      if (entry.number == static_cast<int>(number)) return &entry;
    }
    return nullptr;
  };
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) break;  // cut short by a crash: never written whole
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::vector<std::string_view> fields = fieldsOf(line);
    if (fields.empty()) continue;
    if (fields[0] == "begin" && fields.size() == 8) {
      JournalEntry entry;
      uint64_t number;
      if (!parseNumber(fields[1], number) || !decoded(fields[2], entry.listPath) ||
          !decoded(fields[3], entry.dosName) || !decoded(fields[4], entry.sourcePath) ||
          !parseNumber(fields[6], entry.source.size) || !parseNumber(fields[7], entry.source.hash, 16)) {
        continue;
      }
      entry.number = static_cast<int>(number);
      entry.exactCopy = fields[5] == "copy";
      entries.push_back(std::move(entry));
    } else if (fields[0] == "done" && fields.size() == 4) {
      JournalEntry* entry = entryNumbered(fields[1]);
      Fingerprint written;
      if (entry == nullptr || !parseNumber(fields[2], written.size) || !parseNumber(fields[3], written.hash, 16)) {
        continue;
      }
      entry->written = written;
      if (entry->state == JournalEntry::State::Begun) entry->state = JournalEntry::State::Done;
    } else if (fields.size() == 2) {
      JournalEntry* entry = entryNumbered(fields[1]);
      if (entry == nullptr) continue;
      if (fields[0] == "restoring") entry->state = JournalEntry::State::Restoring;
      if (fields[0] == "restored") entry->state = JournalEntry::State::Restored;
      if (fields[0] == "left") entry->state = JournalEntry::State::Left;
    }
  }
  return entries;
}

ListJournal::ListJournal(HostFileSystem& host, TextFiles& files, FileServiceFlavour flavour, JournalSettings settings,
                         DriveMap drives)
    : host_(host), files_(files), flavour_(flavour), settings_(std::move(settings)), drives_(std::move(drives)) {}

ListJournal::~ListJournal() {
  finishFlush();
  if (fd_ >= 0) host_.close(fd_);
  for (const Claim& claim : claims_) host_.close(claim.fd);
}

void ListJournal::say(const std::string& text) const { tellAtEnd(text); }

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
  for (int n = 1;; ++n) {
    const std::string number = std::to_string(pid) + "-" + std::to_string(n) + std::string(kJournalSuffix);
    const std::string name = std::string(kJournalPrefix) + number;
    const std::string newName = std::string(kNewJournalPrefix) + number;
    const int existing = host_.openInDirectory(directory, name, HostOpenMode::Read);
    if (existing >= 0) {
      host_.close(existing);
      if (n < 1000) continue;
    } else if (existing != -ENOENT && existing != -ELOOP) {
      raiseRunError(openErrorCode(-existing, false, flavour_));
    }
    const int fd = host_.openInDirectory(directory, newName, HostOpenMode::CreatePrivate);
    if (fd == -EEXIST && n < 1000) continue;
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
    const std::string header = journalHeader(pid);
    const int written = writeAll(host_, fd, header.data(), header.size());
    if (written < 0) raiseRunError(transferErrorCode(-written, flavour_));
    const int synced = host_.sync(fd);
    if (synced < 0) raiseRunError(transferErrorCode(-synced, flavour_));
    // No process but this one makes a journal of this name.
    const int named = host_.renameEntry(directory, newName, directory, name);
    if (named < 0) raiseRunError(transferErrorCode(-named, flavour_));
    created.name = &name;
    name_ = name;
    path_ = joined(settings_.directory, name);
    fd_ = journal.release();
    created.kept = true;
    break;
  }
  syncDirectory();
}

void ListJournal::append(const std::string& record, Flush flush) {
  awaitBegun();
  const int written = writeAll(host_, fd_, record.data(), record.size());
  if (written < 0) raiseRunError(transferErrorCode(-written, flavour_));
  if (flush == Flush::None) return;
  if (flush == Flush::Begun) {
    flush_ = host_.startSync(fd_);
    flushUnderWay_ = true;
    return;
  }
  const int synced = host_.sync(fd_);
  if (synced < 0) raiseRunError(transferErrorCode(-synced, flavour_));
}

void ListJournal::awaitBegun() {
  const int synced = finishFlush();
  if (synced < 0) raiseRunError(transferErrorCode(-synced, flavour_));
}

int ListJournal::finishFlush() {
  if (!flushUnderWay_) return 0;
  flushUnderWay_ = false;
  return host_.finishSync(flush_);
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
    if (forEachBlock(host_, journal.fd(), [&text](const char* bytes, std::size_t size) {
          text.append(bytes, size);
          return 0;
        }) < 0) {
      return true;  // cannot tell: it may
    }
    for (const JournalEntry& entry : parseJournal(text)) {
      if (entry.listPath == listPath && entry.state != JournalEntry::State::Restored &&
          entry.state != JournalEntry::State::Left) {
        return true;
      }
    }
  }
  return false;
}

void ListJournal::claimList(const std::string& listPath, std::string_view dosName) {
  // A run that ended while this one was at work may have left lists that
  // this one is about to count on top of: they go back first, and so do
  // those of one that ends while this one waits for the list.
  const std::int64_t deadline = settings_.clock() + settings_.waitNanoseconds;
  bool waited = false;
  for (;;) {
    recoverFreedJournals();
    const HoldOutcome outcome = tryHoldList(listPath, dosName);
    if (outcome == HoldOutcome::Busy) {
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

void ListJournal::holdList(const std::string& listPath, std::string_view dosName) {
  const std::int64_t deadline = settings_.clock() + settings_.waitNanoseconds;
  while (tryHoldList(listPath, dosName) == HoldOutcome::Busy) {
    if (settings_.clock() >= deadline) raiseRunError(kPermissionDenied);
    checkForInterruption();
    sleepNanoseconds(kWaitStepNanoseconds);
  }
}

ListJournal::HoldOutcome ListJournal::tryHoldList(const std::string& listPath, std::string_view dosName) {
  for (const Claim& claim : claims_) {
    if (claim.listPath == listPath) return HoldOutcome::Held;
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
    return HoldOutcome::NotNeeded;
  }
  if (fd == -ENOENT) return HoldOutcome::NotNeeded;
  if (fd < 0) {
    const FileWorkNote note(FileWork::Opening, dosName, listPath);
    raiseOpenFailure(-fd, true, flavour_);
  }
  HostDescriptor list(host_, recorded.release());
  const int claimed = host_.tryClaimExclusiveMarker(fd, kRunMarker);
  if (claimed == -EAGAIN) return HoldOutcome::Busy;
  // Without such locks here, the sharing markers still guard the list.
  if (claimed != 0) return HoldOutcome::NotNeeded;
  claims_.push_back(Claim{listPath, fd});
  list.release();
  return HoldOutcome::Held;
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
  FingerprintBuilder builder;
  std::uint64_t copiedBytes = 0;
  const int copied = forEachBlock(host_, from, [&](const char* bytes, std::size_t size) {
    // Growing while it is copied (written by a process that does not
    // share) is growing into the room that was not measured.
    copiedBytes += size;
    if (copiedBytes > needed) return -ENOSPC;
    builder.add(bytes, size);
    return writeAll(host_, to, bytes, size);
  });
  if (copied < 0) raiseRunError(transferErrorCode(-copied, flavour_));
  const int synced = host_.sync(to);
  if (synced < 0) raiseRunError(transferErrorCode(-synced, flavour_));
  return builder.result();
}

void ListJournal::beginRewrite(const std::string& listPath, const std::string& dosName, const std::string& backupPath,
                               const Fingerprint& backup, bool backupIsExact) {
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
  writtenKnown_ = false;
  append(beginRecord(entry), Flush::Begun);
}

void ListJournal::noteWritten(const Fingerprint& written) {
  lastWritten_ = written;
  writtenKnown_ = true;
}

void ListJournal::finishRewrite() {
  JournalEntry& entry = entries_.back();
  entry.state = JournalEntry::State::Done;
  entry.written = lastWritten_;
  inProgress_ = false;
  // Written now, so that a run that dies from here on is seen to have
  // completed this list; flushed with the next list's begin record. Only a
  // crash of the machine in between can take it back, and then the list
  // goes back from its backup, as a run that ends unfinished wants anyway.
  append(doneRecord(entry.number, entry.written), Flush::None);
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

void ListJournal::commit() {
  awaitBegun();
  if (fd_ >= 0) {
    // Until the journal is gone for good, the run is not finished: a
    // journal that came back after a crash would undo it.
    const int removed = host_.removeInDirectory(directoryFd(), name_);
    if (removed < 0 && removed != -ENOENT) raiseRunError(transferErrorCode(-removed, flavour_));
    syncDirectory();
    for (const JournalEntry& entry : entries_) {
      if (entry.exactCopy) host_.removeInDirectory(directoryFd(), nameInDirectory(entry.sourcePath));
    }
    host_.close(fd_);
    fd_ = -1;
  }
  for (const Claim& claim : claims_) host_.close(claim.fd);
  claims_.clear();
}

bool ListJournal::restoreEntry(JournalEntry& entry, const Fingerprint* expected,
                               const std::function<void(const std::string&)>& record, bool tellEach) {
  const std::string name = nameOf(entry);
  auto fail = [&](const std::string& why) {
    say(name + " could not be put back: " + why + "; the next run tries again");
    return false;
  };
  auto leave = [&](const std::string& why) {
    say(name + " is left as it is: " + why);
    entry.state = JournalEntry::State::Left;
    record(stateRecord(entry.number, entry.state));
    return true;
  };

  // No link is followed on the way back: a directory swapped for one since
  // the list was written leads nowhere.
  RecordedFile list(files_, entry.listPath, HostOpenMode::ReadWrite);
  const int listFd = list.fd();
  if (listFd == -ENOENT) return leave("it is no longer there");
  if (listFd < 0) return fail(reasonOf(-listFd));
  SharingClaim sharing;
  try {
    // The list goes back under the same sharing rules as its rewrite.
    sharing = list.claimSharing(OpenMode::WriteDenyWrite);
  } catch (const RunError& error) {
    return fail(error.code == kPermissionDenied ? "another process holds it" : "its sharing could not be checked");
  }
  Fingerprint current;
  int result = fingerprintOfFile(host_, listFd, current);
  if (result < 0) return fail(reasonOf(-result));
  if (expected != nullptr && current != *expected) {
    return leave("it changed after the run wrote it, so that run's counts stay in it");
  }
  // The exact copy is the journal's own; files.bak is the area's.
  const std::unique_ptr<RecordedFile> backup =
      entry.exactCopy ? nullptr : std::make_unique<RecordedFile>(files_, entry.sourcePath, HostOpenMode::Read);
  const HostDescriptor copy(
      host_, entry.exactCopy ? host_.openInDirectory(directoryFd(), nameInDirectory(entry.sourcePath), HostOpenMode::Read)
                             : -1);
  int sourceFd = backup ? backup->fd() : copy.fd();
  if (sourceFd >= 0 && !backup) {
    const int refusal = refusalOfOpened(host_, sourceFd, false);
    if (refusal < 0) sourceFd = refusal;
  }
  if (sourceFd == -ENOENT) return leave("its copy " + visibleText(entry.sourcePath) + " is gone");
  if (sourceFd < 0) return fail(reasonOf(-sourceFd));
  Fingerprint sourcePrint;
  result = fingerprintOfFile(host_, sourceFd, sourcePrint);
  if (result < 0) return fail(reasonOf(-result));
  if (sourcePrint != entry.source) return leave("its copy " + visibleText(entry.sourcePath) + " changed since it was made");

  if (current != entry.source) {
    entry.state = JournalEntry::State::Restoring;
    record(stateRecord(entry.number, entry.state));
    // Written over what is there, then cut to length: emptying the list
    // first would give its blocks to whoever fills the disk meanwhile.
    result = host_.seek(listFd, 0);
    if (result == 0) {
      result = forEachBlock(host_, sourceFd,
                            [&](const char* bytes, std::size_t size) { return writeAll(host_, listFd, bytes, size); });
    }
    if (result == 0) result = host_.truncate(listFd, static_cast<off_t>(entry.source.size));
    if (result == 0) result = host_.sync(listFd);
    if (result < 0) return fail(reasonOf(-result));
  }
  entry.state = JournalEntry::State::Restored;
  record(stateRecord(entry.number, entry.state));
  if (tellEach) say(name + " is put back as it was before the run, from " + visibleText(entry.sourcePath));
  return true;
}

bool ListJournal::rollBack(const std::vector<AbandonedReplacement>& abandoned) {
  // A signal does not stop the putting back; it ends the process after.
  const InterruptionsDeferred deferred;
  // Whether the last record reached the disk or not, the lists go back.
  finishFlush();
  bool allBack = true;
  auto record = [this](const std::string& text) {
    if (fd_ < 0) return;
    try {
      append(text);
    } catch (const RunError&) {
      // What the journal misses here, the next run redoes: putting a list
      // back twice gives the same bytes.
    }
  };
  long back = 0;  // less the lists never cut
  try {
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
      if (entry->state == JournalEntry::State::Restored || entry->state == JournalEntry::State::Left) continue;
      if (inProgress_ && entry == entries_.rbegin()) {
        const auto outcome = std::find_if(abandoned.begin(), abandoned.end(),
                                          [&](const AbandonedReplacement& a) { return a.hostPath == entry->listPath; });
        if (outcome != abandoned.end()) {
          // The text files kept this list's bytes and had it to themselves.
          if (outcome->restored) {
            entry->state = JournalEntry::State::Restored;
            record(stateRecord(entry->number, entry->state));
          } else {
            allBack = false;
            say(nameOf(*entry) + " could not be put back: " + reasonOf(outcome->hostError) +
                "; the next run puts it back from " + visibleText(entry->sourcePath));
          }
          continue;
        }
        if (!writtenKnown_) {
          // Never cut: it still holds its bytes.
          entry->state = JournalEntry::State::Restored;
          record(stateRecord(entry->number, entry->state));
          --back;
          continue;
        }
        allBack = restoreEntry(*entry, &lastWritten_, record, false) && allBack;
        continue;
      }
      allBack = restoreEntry(*entry, &entry->written, record, false) && allBack;
    }
    // The lists that went back are told at once, the others one by one.
    back += std::count_if(entries_.begin(), entries_.end(),
                          [](const JournalEntry& e) { return e.state == JournalEntry::State::Restored; });
    if (back > 0) {
      say(std::to_string(back) + (back == 1 ? " list this run rewrote is" : " lists this run rewrote are") +
          " put back as " + (back == 1 ? "it was" : "they were") + " before the run");
    }
  } catch (const std::bad_alloc&) {
    allBack = false;
  }
  if (fd_ >= 0) {
    if (allBack) {
      removeJournalFiles(name_);
    }
    host_.close(fd_);
    fd_ = -1;
  }
  for (const Claim& claim : claims_) host_.close(claim.fd);
  claims_.clear();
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
  if (entry.exactCopy) {
    const std::string copy = nameInDirectory(entry.sourcePath);
    if (copy.compare(0, journalName.size() + 1, journalName + ".") != 0) return "names a copy that is not its own";
    return "";
  }
  const HostPathParts backup = hostPathParts(entry.sourcePath);
  if (!backup.plain || backup.directory != list.directory || upperCased(backup.name) != "FILES.BAK") {
    return "names a copy that is not the list's files.bak";
  }
  return "";
}

bool ListJournal::recoverJournal(const std::string& journalName, int fd) {
  HostDescriptor journal(host_, fd);
  const std::string journalPath = joined(settings_.directory, journalName);
  if (refusalOfOpened(host_, fd, false) < 0) return true;  // no journal of ours
  // A run removes its journal before it lets go of its lock, so one that
  // finished between this run's open and its lock leaves an entry no name
  // leads to: its lists hold what it wrote, and must not go back.
  HostFileInfo opened;
  if (host_.describe(fd, opened) == 0 && opened.links == 0) return true;
  std::string text;
  const int read = forEachBlock(host_, fd, [&text](const char* bytes, std::size_t size) {
    text.append(bytes, size);
    return 0;
  });
  if (read < 0) raiseRunError(transferErrorCode(-read, flavour_));
  if (text.find('\n') == std::string::npos) {
    // Killed before its first line was written: it had touched nothing.
    journal.release();
    host_.close(fd);
    removeJournalFiles(journalName);
    return true;
  }
  if (text.compare(0, kMagic.size(), kMagic) != 0) return true;  // not a journal of ours
  // A record cut short by a crash is cut off, on the disk, before anything
  // is added: a record appended to the fragment would be lost with it.
  if (text.back() != '\n') {
    text.resize(text.rfind('\n') + 1);
    int cut = host_.truncate(fd, static_cast<off_t>(text.size()));
    if (cut == 0) cut = host_.sync(fd);
    if (cut < 0) raiseRunError(transferErrorCode(-cut, flavour_));
  }
  std::vector<JournalEntry> entries = parseJournal(text);
  const int seek = host_.seek(fd, static_cast<off_t>(text.size()));
  if (seek < 0) raiseRunError(transferErrorCode(-seek, flavour_));
  auto record = [this, fd](const std::string& line) {
    writeAll(host_, fd, line.data(), line.size());
    host_.sync(fd);
  };
  // Nothing a record names is followed unless it is what a run of ours
  // could have written there: a list beneath a drive and its own copy.
  for (const JournalEntry& entry : entries) {
    const std::string why = untrustedBecause(entry, journalName);
    if (why.empty()) continue;
    say(visibleText(journalPath) + " is kept for the sysop and nothing in it is put back: its record of " +
        nameOf(entry) + " " + why);
    return false;
  }
  bool allBack = true;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->state == JournalEntry::State::Restored || entry->state == JournalEntry::State::Left) continue;
    // A list whose rewrite never completed holds part of it: only the
    // whole list from the copy is right. One whose rewrite did complete
    // goes back only if nobody wrote it since.
    holdList(entry->listPath, entry->dosName);
    const Fingerprint* expected = entry->state == JournalEntry::State::Done ? &entry->written : nullptr;
    if (!restoreEntry(*entry, expected, record, true)) allBack = false;
  }
  if (!allBack) {
    say("the lists above stay in " + visibleText(journalPath) + " for the next run");
    return false;
  }
  journal.release();
  host_.close(fd);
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
    say("a run that ended before it finished left " + visibleText(joined(settings_.directory, name)) +
        "; its lists go back first");
    if (!recoverJournal(name, fd)) pending = true;
  }
  if (pending) raiseRunError(kPermissionDenied);
}

}  // namespace zephalon
