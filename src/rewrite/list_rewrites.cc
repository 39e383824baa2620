#include "rewrite/list_rewrites.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "base/run_error.h"
#include "base/text.h"
#include "dos/diagnostics.h"
#include "host/interruption.h"
#include "rewrite/put_back.h"

namespace zephalon {
namespace {

constexpr int kRead = ListRewrites::kReadChannel;
constexpr int kWrite = ListRewrites::kWriteChannel;

// A line this long or longer goes to the file in a write of its own, not
// in the channel's 512-byte blocks.
constexpr std::size_t kLongLine = 512;

// A list larger than a run rewrites is passed over before anything is made
// from it, and the sysop told why: its downloads are not counted.
bool passedOverForItsSize(TextFiles& files) {
  const std::uint64_t size = files.sizeOf(kRead);
  if (size <= files.largestList()) return false;
  tellAtEnd(visibleText(files.dosNameOf(kRead)) + " (" + visibleText(files.hostPathOf(kRead)) +
            ") is passed over, and its downloads are not counted: it holds " + std::to_string(size) +
            " bytes, more than the " + std::to_string(files.largestList()) + " that ZEPHALON_MAX_LIST_SIZE allows");
  files.closeChannel(kRead);
  return true;
}

// The first `size` bytes of the reading channel's file.
std::string bytesOf(TextFiles& files, std::uint64_t size) {
  std::string bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    raiseRunError(kOutOfMemory);
  }
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::size_t n = files.readAt(kRead, got, &bytes[got], bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

void NewList::add(Kind kind, std::uint64_t offset, std::uint64_t length) {
  try {
    if (kind == Kind::KeptLines && !pieces_.empty() && pieces_.back().kind == Kind::KeptLines &&
        pieces_.back().offset + pieces_.back().length == offset) {
      pieces_.back().length += length;
    } else {
      pieces_.push_back(Piece{kind, offset, length});
    }
  } catch (const std::bad_alloc&) {
    raiseRunError(kOutOfMemory);
  }
}

void NewList::keepLines(std::string_view lines) {
  add(Kind::KeptLines, backupOffset_, lines.size());
  print_.add(lines);
  size_ += lines.size();
  backupOffset_ += lines.size();
}

void NewList::keepLine(std::string_view text) {
  if (text.size() >= kLongLine && !firstLongLine_) firstLongLine_ = size_;
  add(Kind::KeptLine, backupOffset_, text.size());
  print_.add(text);
  print_.add("\r\n");
  size_ += text.size() + 2;
  backupOffset_ += text.size() + 2;
}

void NewList::changeLine(std::size_t length, std::string_view text) {
  if (text.size() >= kLongLine && !firstLongLine_) firstLongLine_ = size_;
  add(Kind::ChangedLine, changes_.size(), 0);
  try {
    changes_.push_back(LineChange{backupOffset_, length, std::string(text)});
  } catch (const std::bad_alloc&) {
    raiseRunError(kOutOfMemory);
  }
  print_.add(text);
  print_.add("\r\n");
  size_ += text.size() + 2;
  backupOffset_ += length + 2;
}

namespace {

// files.bak read forward in blocks, for the kept pieces, which come in its
// order: one read serves the pieces between many changed lines.
class BackupBlocks {
 public:
  static constexpr std::size_t kBlock = 64 * 1024;

  BackupBlocks(TextFiles& files, int channel) : files_(files), channel_(channel) {
    try {
      block_.reset(new char[kBlock]);
    } catch (const std::bad_alloc&) {
      raiseRunError(kOutOfMemory);
    }
  }

  /// At least `least` (at most a block) and at most `most` bytes of
  /// files.bak from `offset`.
  std::string_view at(std::uint64_t offset, std::size_t least, std::size_t most) {
    if (offset < start_ || offset + least > start_ + fill_) load(offset, least);
    const std::size_t from = static_cast<std::size_t>(offset - start_);
    return std::string_view(block_.get() + from, std::min(most, fill_ - from));
  }

 private:
  void load(std::uint64_t offset, std::size_t least) {
    start_ = offset;
    fill_ = 0;
    while (fill_ < least) {
      const std::size_t n = files_.readAt(channel_, offset + fill_, block_.get() + fill_, kBlock - fill_);
      // files.bak is ours and kept from writers while it is read: shorter
      // now, it was changed by a process that does not share.
      if (n == 0) raiseRunError(kPermissionDenied);
      fill_ += n;
    }
  }

  TextFiles& files_;
  const int channel_;
  std::unique_ptr<char[]> block_;
  std::uint64_t start_ = 0;
  std::size_t fill_ = 0;
};

// Kept lines go out as they are read back; the channel makes the same
// 512-byte writes of them however they are cut. A kept line goes whole,
// as a line (a line is at most 32766 bytes).
void writeKept(TextFiles& files, int channel, BackupBlocks& backup, bool wholeLine, std::uint64_t offset,
               std::uint64_t length) {
  if (wholeLine) {
    const std::size_t size = static_cast<std::size_t>(length);
    files.writeLine(channel, backup.at(offset, size, size));
    return;
  }
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(BackupBlocks::kBlock, length - done));
    const std::string_view bytes = backup.at(offset + done, 1, most);
    files.writeLines(channel, bytes);
    done += bytes.size();
  }
}

}  // namespace

void NewList::writeTo(TextFiles& files, int channel, int backupChannel) const {
  BackupBlocks backup(files, backupChannel);
  for (const Piece& piece : pieces_) {
    if (piece.kind == Kind::ChangedLine) {
      files.writeLine(channel, changes_[static_cast<std::size_t>(piece.offset)].text);
    } else {
      writeKept(files, channel, backup, piece.kind == Kind::KeptLine, piece.offset, piece.length);
    }
  }
}

Fingerprint NewList::written() const { return print_.result(); }

RewritePlan NewList::plan(const std::string& backupPath, const Fingerprint& backup) const {
  RewritePlan plan;
  plan.backupPath = backupPath;
  plan.backup = backup;
  plan.list = print_.result();
  plan.alignedUpTo = firstLongLine_.value_or(size_);
  plan.changes = changes_;
  return plan;
}

ListRewrites::ListRewrites(TextFiles& files, ListJournal* journal) : files_(files), journal_(journal) {}

bool ListRewrites::copyToBackup(const std::string& dir, Rewrite& rewrite) {
  TextFiles& files = files_;
  files.openFile(dir + "files.bbs", kRead, OpenMode::ReadDenyAll);
  if (passedOverForItsSize(files)) return false;
  files.openFile(dir + "files.bak", kWrite, OpenMode::WriteDenyWrite);
  // A backup made by root from cron must stay the BBS account's own, or its
  // later runs could not replace it.
  files.takeOwnershipFrom(kWrite, kRead);
  while (!files.atEndOfFile(kRead)) {
    // Plain lines go over as they lie in the block, many at a time.
    const std::string_view plain = files.plainLinesAhead(kRead);
    if (plain.empty()) {
      files.writeLine(kWrite, files.readLine(kRead));
    } else {
      files.writeLines(kWrite, plain);
      files.skipPlainLines(kRead, plain.size());
    }
  }
  // Rewritten as before all the same; the sysop is told once per run.
  const LineEndCount lineEnds = files.lineEnds(kRead);
  if (lineEnds.lineFeedsOnly()) warnLineFeedOnlyList(files.dosNameOf(kRead), files.hostPathOf(kRead), lineEnds);
  rewrite.exact = files.readVerbatim(kRead);
  try {
    rewrite.listPath = files.canonicalPathOf(kRead);
    rewrite.backupPath = files.canonicalPathOf(kWrite);
  } catch (const std::bad_alloc&) {
    raiseRunError(kOutOfMemory);
  }
  if (journal_ == nullptr && !rewrite.exact) rewrite.original = bytesOf(files, files.sizeOf(kRead));
  rewrite.backupPrint = files.writtenFingerprint(kWrite);
  files.closeChannel(kRead);
  rewrite.backup = files.closeToDisk(kWrite);
  rewrite.backup.giveUpSharing();
  return true;
}

void ListRewrites::backupOnDisk(Rewrite& rewrite) {
  if (rewrite.backup.taken()) {
    rewrite.backup.reachDisk(files_.flavour());
    rewrite.backup = WrittenFile();
  }
  if (journal_ != nullptr) journal_->awaitFlush();
}

void ListRewrites::writeList(const std::string& dir, Rewrite& rewrite, const Build& build) {
  TextFiles& files = files_;
  // Nobody may change the copy while the list is made from it.
  files.openFile(dir + "files.bak", kRead, OpenMode::ReadDenyAll);
  files.leaveLineEndsUncounted(kRead);  // the list's own, counted in the backup
  // Opened before anything is made from the copy, so that a list that may
  // not be written stops the run before its report lines; cut only once
  // the disk has what puts it back.
  files.openFile(dir + "files.bbs", kWrite, OpenMode::WriteDenyWrite, OpenRights::DirectoryOwner,
                 WriteOpen::Rewrite);
  rewrite.writing = true;
  NewList list;
  build(list);
  // The plan is written before the cut, for whoever puts back the list of
  // a run that was killed; it reaches the disk with the next list's
  // record, as only a crash of the machine can take it back, and without
  // it the list goes back from its copy all the same.
  if (journal_ != nullptr) journal_->notePlan(list.plan(rewrite.backupPath, rewrite.backupPrint));
  backupOnDisk(rewrite);
  // zephalon2 empties the list as it starts writing; zephalon's first
  // write-out cuts it.
  if (files.flavour().cutAtOpen) files.cutNow(kWrite);
  list.writeTo(files, kWrite, kRead);
  if (journal_ != nullptr) journal_->noteWritten(list.written());
  files.closeChannel(kRead);
  rewrite.list = files.closeToDisk(kWrite);
  rewrite.writing = false;
}

bool ListRewrites::rewrite(const std::string& dir, std::string_view dosName, const Build& build) {
  std::string listPath;
  if (journal_ != nullptr) {
    listPath = files_.canonicalPathOfName(dir + "files.bbs");
    // The same list by another way is opened again only once its last
    // rewrite is finished; so is any list that putting back what another
    // run left may touch.
    if ((last_ && listPath == last_->listPath) || journal_->othersMayLeaveLists()) finishLast();
    journal_->reserveList(listPath, dosName);
  } else {
    finishLast();
  }
  current_.emplace();
  Rewrite& rewrite = *current_;
  rewrite.dosName = dir + "FILES.BBS";
  // From the backup's open to the rewrite's close nobody else may start
  // writing the list, or what they wrote would be lost with the copy the
  // rewrite is made from. Between the two passes others may read it.
  rewrite.hold = files_.holdAgainstWriters(rewrite.dosName);
  if (!copyToBackup(dir, rewrite)) {
    files_.releaseHold(rewrite.hold);
    current_.reset();
    return false;
  }
  finishLast();
  // The record reaches the disk while the rewrite is made, as files.bak
  // does: a record without its files.bak is harmless, as the list is not
  // cut yet, and whoever puts it back finds it as it was.
  if (journal_ != nullptr) {
    journal_->beginRewrite(rewrite.listPath, rewrite.dosName, rewrite.backupPath, rewrite.backupPrint, rewrite.exact);
    journal_->flush();
  }
  writeList(dir, rewrite, build);
  last_ = std::move(current_);
  current_.reset();
  return true;
}

void ListRewrites::finishLast() {
  if (!last_) return;
  last_->list.reachDisk(files_.flavour());
  if (journal_ != nullptr) journal_->finishRewrite();
  files_.releaseHold(last_->hold);
  last_.reset();
}

std::optional<HeldListOutcome> ListRewrites::putBackHeld(Rewrite& rewrite) {
  WrittenFile file;
  if (rewrite.writing) {
    file = files_.abandonWriting(kWrite);
    if (!file.taken()) file = files_.lostToFullDisk(rewrite.listPath);
    // Its channel went without it: whether it was cut only the list tells.
    if (!file.taken()) return std::nullopt;
  } else {
    file = std::move(rewrite.list);
  }
  HeldListOutcome outcome;
  outcome.listPath = rewrite.listPath;
  outcome.back = true;
  if (!file.taken() || !file.cut()) return outcome;
  outcome.cut = true;
  // A put-back that fails or is stopped half way leaves the list with its
  // old bytes over the rewrite's: recovery tells that apart and finishes it.
  const int result = putBackFromSource(rewrite, file.fd());
  outcome.back = result == 0;
  outcome.hostError = -result;
  return outcome;
}

int ListRewrites::putBackFromSource(const Rewrite& rewrite, int listFd) {
  HostFileSystem& host = files_.host();
  // The old bytes are streamed from the disk where it holds them exactly:
  // the journal's source of the list, or files.bak.
  if (journal_ != nullptr) {
    const HostDescriptor source(host, journal_->openSourceOf(rewrite.listPath));
    return source.fd() < 0 ? source.fd() : putBack(host, listFd, PutBackSource{source.fd(), {}}, "");
  }
  if (!rewrite.exact) return putBack(host, listFd, PutBackSource{-1, rewrite.original}, "");
  const RecordedFile backup(files_, rewrite.backupPath, HostOpenMode::Read);
  return backup.fd() < 0 ? backup.fd() : putBack(host, listFd, PutBackSource{backup.fd(), {}}, "");
}

bool ListRewrites::putBackAll() {
  // A signal does not stop the putting back; it ends the process after.
  const InterruptionsDeferred deferred;
  std::vector<HeldListOutcome> held;
  bool allBack = true;
  for (std::optional<Rewrite>* rewrite : {&current_, &last_}) {
    if (!*rewrite) continue;
    std::optional<HeldListOutcome> outcome;
    try {
      outcome = putBackHeld(**rewrite);
      if (outcome) held.push_back(*outcome);
    } catch (const std::bad_alloc&) {
      outcome.reset();
    }
    if (journal_ == nullptr && (!outcome || !outcome->back)) allBack = false;
    rewrite->reset();
  }
  files_.abandonAllChannels();
  return journal_ == nullptr ? allBack : journal_->rollBack(held);
}

}  // namespace zephalon
