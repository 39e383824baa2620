#include "files/text_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/run_error.h"
#include "dos/diagnostics.h"
#include "dos/host_errors.h"
#include "host/interruption.h"

namespace zephalon {

namespace {

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;
constexpr std::size_t kBlockSize = 512;
// Reading takes larger blocks: nobody else can tell how much of a file a
// reader asks for at a time, and a 10 MB log costs 20,000 fewer reads a
// pass. Writing keeps the DOS block, because other readers see the list
// being rewritten (and zephalon's cut) 512 bytes at a time.
constexpr std::size_t kReadBlockSize = 64 * 1024;
constexpr std::size_t kLongestLine = 32766;

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kEndOfFileMark = 0x1A;

// The bytes the line rules decide on; runs of all others go as they are.
bool isLineRuleByte(unsigned char byte) {
  return byte == 0x00 || byte == kLineFeed || byte == kCarriageReturn || byte == kEndOfFileMark;
}

#if defined(__SSE2__)
typedef char Bytes16 __attribute__((vector_size(16)));

// Of sixteen bytes, those that are line-rule bytes and those that are CRs,
// each as all-ones lanes.
struct LineRuleLanes {
  Bytes16 special;
  Bytes16 returns;
};
LineRuleLanes lineRuleLanesOf(const unsigned char* from) {
  const Bytes16 none = {};
  Bytes16 bytes;
  std::memcpy(&bytes, from, sizeof bytes);
  const Bytes16 returns = bytes == none + static_cast<char>(kCarriageReturn);
  return LineRuleLanes{returns | (bytes == none) | (bytes == none + static_cast<char>(kLineFeed)) |
                           (bytes == none + static_cast<char>(kEndOfFileMark)),
                       returns};
}
uint64_t maskOf(Bytes16 lanes) { return static_cast<uint16_t>(__builtin_ia32_pmovmskb128(lanes)); }
#endif

// The first line-rule byte at or after `from`, or `end`; sixteen or eight
// bytes at a time where none of them is one.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the scan reads bytes as little-endian words");
const unsigned char* firstSpecialByte(const unsigned char* from, const unsigned char* end) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  // Nonzero exactly when some byte of `word` equals the byte `pattern` repeats.
  auto holds = [](uint64_t word, uint64_t pattern) {
    const uint64_t bits = word ^ pattern;
    return (bits - kOnes) & ~bits & kHighs;
  };
#if defined(__SSE2__)
  // Sixteen at a time where the machine compares sixteen bytes at once.
  while (end - from >= 16) {
    const uint64_t flags = maskOf(lineRuleLanesOf(from).special);
    if (flags != 0) return from + __builtin_ctzll(flags);
    from += 16;
  }
#endif
  while (end - from >= 8) {
    uint64_t word;
    std::memcpy(&word, from, sizeof word);
    const uint64_t found = holds(word, 0) | holds(word, kOnes * kLineFeed) | holds(word, kOnes * kCarriageReturn) |
                           holds(word, kOnes * kEndOfFileMark);
    // The lowest flag marks the first such byte exactly (bytes are read in
    // little-endian order); flags above it may be false.
    if (found != 0) return from + (__builtin_ctzll(found) >> 3);
    from += 8;
  }
  while (from < end && !isLineRuleByte(*from)) ++from;
  return from;
}

// Bit k of `special` is set where byte k of the 64 at `from` is a line-rule
// byte, and of `returns` where it is a CR.
void lineRuleBitsOf64(const unsigned char* from, uint64_t& special, uint64_t& returns) {
  special = 0;
  returns = 0;
#if defined(__SSE2__)
  for (int part = 0; part < 4; ++part) {
    const LineRuleLanes lanes = lineRuleLanesOf(from + 16 * part);
    special |= maskOf(lanes.special) << (16 * part);
    returns |= maskOf(lanes.returns) << (16 * part);
  }
#else
  for (int k = 0; k < 64; ++k) {
    if (isLineRuleByte(from[k])) special |= uint64_t{1} << k;
    if (from[k] == kCarriageReturn) returns |= uint64_t{1} << k;
  }
#endif
}

}  // namespace

struct TextFiles::Channel {
  int fd = -1;
  OpenMode mode = OpenMode::ReadShared;
  std::string dosName;
  std::string hostPath;
  std::string canonicalPath;
  LineEndCount lineEnds;                           // reading channels, up to the first Ctrl-Z
  bool countsLineEnds = true;
  unsigned char buffer[kBlockSize];                // writing channels
  std::unique_ptr<unsigned char[]> readBlock;      // reading channels
  std::size_t fill = 0;      // bytes in the buffer, or in the read block
  std::size_t position = 0;  // next byte to read (reading channels)
  std::uint64_t readSoFar = 0;
  bool endMet = false;
  bool verbatim = true;     // reading: the lines give back every byte read
  bool cutPending = false;  // writing: the old content is still to be cut
  std::string line;      // reading: the last line put together (assembleLine)
  FingerprintBuilder written;  // writing: every byte since the cut
  bool fingerprints = false;   // a replaced file's are taken; a rewrite knows its own
  SharingClaim sharing;  // given back when the channel goes
  // Writing, when the open made the file's entry: its directory, so that
  // the entry can be made durable.
  std::unique_ptr<HostDescriptor> madeIn;
};

TextFiles::TextFiles(DosFileSystem& dos, HostFileSystem& host, FileServiceFlavour flavour,
                     LockRootChoice lockRoots, bool actAsOwners)
    : dos_(dos),
      host_(host),
      flavour_(flavour),
      actAsOwners_(actAsOwners),
      rights_(host),
      sharing_(host, rights_, std::move(lockRoots)) {}

TextFiles::~TextFiles() {
  // The driver closes or abandons every channel; whatever a test leaves
  // open only gives its descriptor back, and its markers with it.
  lostToFullDisk_.clear();
  for (auto& channel : channels_) {
    if (channel) host_.close(channel->fd);
    channel.reset();
  }
  holds_.clear();
}

TextFiles::Channel& TextFiles::openChannel(int channel) {
  if (channel < kFirstChannel || channel > kLastChannel || !channels_[channel]) raiseRunError(kBadFileNameOrNumber);
  return *channels_[channel];
}

namespace {

// The cause told for an open that a drive's root stopped.
std::string leavesDrive(const HostTarget& target) {
  return "a symbolic link on its way leads out of drive " + target.dosFullPath.substr(0, 2) + " (" + target.driveRoot +
         "), and is not followed";
}

}  // namespace

void raiseOpenFailure(int error, bool writing, const FileServiceFlavour& flavour) {
  switch (error) {
    case ELOOP:
      noteFailureCause("a symbolic link, which is not followed there");
      break;
    case EINVAL:
      noteFailureCause("not a regular file");
      raiseRunError(kPathFileAccessError);
    case EMLINK:
      noteFailureCause("it has more than one hard link: what is written would show under another name too");
      raiseRunError(kPermissionDenied);
    default:
      break;
  }
  raiseRunError(openErrorCode(error, writing, flavour));
}

void TextFiles::openDirectoryOf(const HostTarget& target, bool asOwner, bool writing, OpenedDirectory& directory) {
  const int opened = directory.take(dos_.openDirectoryOf(target), asOwner && actAsOwners_, target.hostDirectory);
  if (opened == 0) return;
  if (opened == -EXDEV) noteFailureCause(leavesDrive(target));
  raiseOpenFailure(-opened, writing, flavour_);
}

void TextFiles::checkTarget(const HostTarget& target, const FileIdentity& rights, bool writing, EntryLink link) {
  if (target.kind == HostTarget::Kind::MissingDirectory) raiseRunError(kPathNotFound);
  if (target.kind == HostTarget::Kind::Existing) {
    // The lookup took the status with the run's own rights; it serves
    // where those are the rights in use (another account's may answer
    // otherwise, read-only first). The opened descriptor is checked again
    // all the same.
    HostFileStatus status = target.status;
    const int statusResult = target.statusKnown && rights.own ? 0 : host_.status(target.hostPath, status);
    // A link where a file is replaced goes, whatever it leads to, and
    // whether it leads anywhere at all.
    if (link == EntryLink::Replaced && (statusResult == -ENOENT || (statusResult == 0 && status.isLink))) return;
    if (statusResult < 0) raiseRunError(openErrorCode(-statusResult, writing, flavour_));
    if (link == EntryLink::Refused && status.isLink) raiseOpenFailure(ELOOP, writing, flavour_);
    // Directories, devices and pipes are not text files: refusing them
    // here also keeps an open from touching a device.
    if (!status.isRegular) raiseOpenFailure(EINVAL, writing, flavour_);
    // Before the rights: a link to a file the account may not write is
    // refused for what it is.
    if (writing && status.links > 1) raiseOpenFailure(EMLINK, writing, flavour_);
    if (writing && status.readOnly) {
      noteFailureCause("read-only: its DOS read-only attribute is set, or this user may not write it");
      raiseRunError(kPathFileAccessError);
    }
  } else if (!writing) {
    noteFailureCause("no such file");
    raiseRunError(kFileNotFound);
  }
}

namespace {

[[noreturn]] void raiseCreateFailure(int error, const FileServiceFlavour& flavour) {
  if (error == EEXIST) {
    noteFailureCause("another process put something in its place while a symbolic link there was replaced");
    raiseRunError(kPermissionDenied);
  }
  if (error == ELOOP || error == EINVAL || error == EMLINK) raiseOpenFailure(error, true, flavour);
  raiseRunError(createErrorCode(error, flavour));
}

}  // namespace

TextFiles::OpenedEntry TextFiles::openOrReplace(const OpenedDirectory& directory, const HostTarget& target,
                                                EntryLink link, HostOpenMode mode) {
  const std::string& name = target.entryName;
  const int fd = host_.openInDirectory(directory.fd(), name, mode);
  if (fd != -ELOOP || link != EntryLink::Replaced) return OpenedEntry{fd, false};
  // The link goes, whatever it leads to, and a new file takes its place:
  // one that nobody else can have made meanwhile.
  const int removed = host_.removeInDirectory(directory.fd(), name);
  dos_.directoryChanged(target.hostDirectory);
  if (removed < 0 && removed != -ENOENT) return OpenedEntry{removed, false};
  return OpenedEntry{host_.openInDirectory(directory.fd(), name, HostOpenMode::CreateExclusive), true};
}

TextFiles::OpenedEntry TextFiles::openEntry(const OpenedDirectory& directory, const HostTarget& target, bool writing,
                                            EntryLink link) {
  if (!writing) {
    const int fd = host_.openInDirectory(directory.fd(), target.entryName, HostOpenMode::Read);
    if (fd < 0) raiseOpenFailure(-fd, false, flavour_);
    return OpenedEntry{fd, false};
  }
  const bool missing = target.kind == HostTarget::Kind::Missing;
  if (missing) dos_.directoryChanged(target.hostDirectory);
  if (flavour_.cutAtOpen) {
    const OpenedEntry entry = openOrReplace(directory, target, link, HostOpenMode::CreateReadWrite);
    if (entry.fd < 0) raiseCreateFailure(-entry.fd, flavour_);
    return OpenedEntry{entry.fd, missing || entry.made};
  }
  if (missing) {
    // DOS creates the file empty with ordinary attributes, closes it and
    // opens it again with the sharing asked for.
    const OpenedEntry created = openOrReplace(directory, target, link, HostOpenMode::Create);
    if (created.fd < 0) raiseCreateFailure(-created.fd, flavour_);
    host_.close(created.fd);
  }
  const OpenedEntry entry = openOrReplace(directory, target, link, HostOpenMode::ReadWrite);
  if (entry.fd < 0) raiseOpenFailure(-entry.fd, true, flavour_);
  return OpenedEntry{entry.fd, missing || entry.made};
}

HostTarget TextFiles::locateNoted(FileWorkNote& note, std::string_view name, bool withStatus, bool writing) {
  const HostTarget target = dos_.locate(name, withStatus);
  note.nameAgain(target.dosFullPath, target.kind == HostTarget::Kind::MissingDirectory ? "" : target.hostPath);
  if (target.hostError != 0) raiseRunError(openErrorCode(target.hostError, writing, flavour_));
  return target;
}

void TextFiles::refuseMissingDirectory(const HostTarget& target) {
  if (target.kind != HostTarget::Kind::MissingDirectory) return;
  noteFailureCause("a directory of its path does not exist");
  raiseRunError(kPathNotFound);
}

void TextFiles::refuseOpenOnOtherChannel(const HostTarget& target, OpenMode mode) const {
  // Within the process the channels themselves keep a file from being
  // written while it is open elsewhere; the markers do not refuse our own
  // channels.
  for (const auto& other : channels_) {
    if (!other || other->dosName != target.dosFullPath) continue;
    if (isWriteMode(mode) || isWriteMode(other->mode)) raiseRunError(kFileAlreadyOpen);
  }
}

namespace {

// A channel for `target`, before its file is opened.
std::unique_ptr<TextFiles::Channel> newChannel(const HostTarget& target, OpenMode mode) {
  std::unique_ptr<TextFiles::Channel> opened(new (std::nothrow) TextFiles::Channel);
  if (!opened) raiseRunError(kOutOfMemory);
  opened->mode = mode;
  try {
    opened->dosName = target.dosFullPath;
    opened->hostPath = target.hostPath;
    // Reading never allocates after the open: the longest line fits.
    if (!isWriteMode(mode)) {
      opened->line.reserve(kLongestLine);
      opened->readBlock.reset(new unsigned char[kReadBlockSize]);
    }
  } catch (const std::bad_alloc&) {
    raiseRunError(kOutOfMemory);
  }
  return opened;
}

}  // namespace

int TextFiles::openEntryOnChannel(Channel& opened, const OpenedDirectory& directory, const HostTarget& target,
                                  bool writing, EntryLink link) {
  const OpenedEntry entry = openEntry(directory, target, writing, link);
  if (!entry.made) return entry.fd;
  // The new entry must reach the disk before the file is relied on.
  HostDescriptor file(host_, entry.fd);
  const int copy = host_.duplicate(directory.fd());
  if (copy < 0) raiseRunError(openErrorCode(-copy, writing, flavour_));
  try {
    opened.madeIn = std::make_unique<HostDescriptor>(host_, copy);
  } catch (const std::bad_alloc&) {
    host_.close(copy);
    raiseRunError(kOutOfMemory);
  }
  return file.release();
}

std::string TextFiles::canonicalPathOfOpened(int fd, const HostTarget& target, const OpenedDirectory& directory,
                                             bool byName) {
  try {
    if (!byName) return joinHostPath(directory.canonicalPath(), target.entryName);
    std::string path;
    if (host_.locationOf(fd, path) < 0) path = canonicalHostPath(target.hostPath);
    return path;
  } catch (const std::bad_alloc&) {
    raiseRunError(kOutOfMemory);
  }
}

void TextFiles::prepareWriting(Channel& opened, WriteOpen purpose) {
  opened.fingerprints = purpose == WriteOpen::Replace;
  if (flavour_.cutAtOpen && purpose == WriteOpen::Replace) {
    const int cut = host_.truncate(opened.fd, 0);
    if (cut < 0) raiseRunError(transferErrorCode(-cut, flavour_));
  } else {
    opened.cutPending = true;
  }
}

void TextFiles::openFile(std::string_view name, int channel, OpenMode mode, OpenRights rights,
                         WriteOpen purpose) {
  if (channel < kFirstChannel || channel > kLastChannel) raiseRunError(kBadFileNameOrNumber);
  if (channels_[channel]) raiseRunError(kFileAlreadyOpen);
  FileWorkNote note(FileWork::Opening, name);
  const bool writing = isWriteMode(mode);
  const HostTarget target = locateNoted(note, name, true, writing);
  refuseOpenOnOtherChannel(target, mode);
  refuseMissingDirectory(target);
  std::unique_ptr<Channel> opened = newChannel(target, mode);

  // Only a file read with the run's own rights (the log) is opened by its
  // whole name, through links that stay on the drive.
  const bool byName = !writing && rights == OpenRights::Own;
  OpenedDirectory directory(host_);
  openDirectoryOf(target, rights == OpenRights::DirectoryOwner, writing, directory);
  const ActingAs acting(rights_, directory.rights());
  const EntryLink link = byName                                     ? EntryLink::Followed
                         : writing && purpose == WriteOpen::Replace ? EntryLink::Replaced
                                                                    : EntryLink::Refused;
  checkTarget(target, directory.rights(), writing, link);
  if (byName) {
    opened->fd = dos_.openBeneathDrive(target, HostOpenMode::Read);
    if (opened->fd == -EXDEV) noteFailureCause(leavesDrive(target));
    if (opened->fd < 0) raiseOpenFailure(-opened->fd, false, flavour_);
  } else {
    opened->fd = openEntryOnChannel(*opened, directory, target, writing, link);
  }
  // Until the channel is in place, a failure gives the descriptor back.
  HostDescriptor guard(host_, opened->fd);
  HostFileInfo info;
  const int refusal = refusalOfOpened(host_, opened->fd, writing, &info);
  if (refusal < 0) raiseOpenFailure(-refusal, writing, flavour_);
  opened->canonicalPath = canonicalPathOfOpened(opened->fd, target, directory, byName);
  opened->sharing = sharing_.claim(opened->fd, info, opened->canonicalPath, directory.fd(), shareRequestOf(mode));
  if (writing) prepareWriting(*opened, purpose);
  channels_[channel] = std::move(opened);
  guard.release();
}

HoldId TextFiles::holdAgainstWriters(std::string_view name) {
  FileWorkNote note(FileWork::Opening, name);
  const HostTarget target = locateNoted(note, name, true, false);
  refuseMissingDirectory(target);
  OpenedDirectory directory(host_);
  openDirectoryOf(target, true, false, directory);
  const ActingAs acting(rights_, directory.rights());
  checkTarget(target, directory.rights(), false, EntryLink::Refused);
  const HostDescriptor file(host_, openEntry(directory, target, false, EntryLink::Refused).fd);
  HostFileInfo info;
  const int refusal = refusalOfOpened(host_, file.fd(), false, &info);
  if (refusal < 0) raiseOpenFailure(-refusal, false, flavour_);
  // The markers stay on the process's own description of the file, so
  // this descriptor goes at once.
  SharingClaim claim = sharing_.claim(file.fd(), info, joinHostPath(directory.canonicalPath(), target.entryName),
                                      directory.fd(), kHoldAgainstWriters);
  try {
    holds_.emplace(lastHold_ + 1, std::move(claim));
  } catch (const std::bad_alloc&) {
    raiseRunError(kOutOfMemory);
  }
  return HoldId{++lastHold_};
}

std::string TextFiles::canonicalPathOfName(std::string_view name) {
  FileWorkNote note(FileWork::Opening, name);
  const HostTarget target = locateNoted(note, name, false, false);
  refuseMissingDirectory(target);
  OpenedDirectory directory(host_);
  openDirectoryOf(target, false, false, directory);
  try {
    return joinHostPath(directory.canonicalPath(), target.entryName);
  } catch (const std::bad_alloc&) {
    raiseRunError(kOutOfMemory);
  }
}

void TextFiles::releaseHold(HoldId hold) { holds_.erase(hold.value); }

void TextFiles::releaseAllHolds() { holds_.clear(); }

bool TextFiles::nextByte(Channel& channel, unsigned char& byte) {
  if (channel.endMet) return false;
  if (channel.position == channel.fill) {
    checkForInterruption();
    const FileWorkNote note(FileWork::Reading, channel.dosName, channel.hostPath);
    const ssize_t n = host_.read(channel.fd, channel.readBlock.get(), kReadBlockSize);
    if (n < 0) raiseRunError(transferErrorCode(static_cast<int>(-n), flavour_));
    channel.fill = static_cast<std::size_t>(n);
    channel.position = 0;
    channel.readSoFar += static_cast<std::uint64_t>(n);
    if (n == 0) {
      channel.endMet = true;
      return false;
    }
    if (channel.countsLineEnds) {
      // Nothing after a Ctrl-Z is ever read, so its line ends do not count.
      const unsigned char* block = channel.readBlock.get();
      const void* mark = std::memchr(block, kEndOfFileMark, channel.fill);
      channel.lineEnds.count(block, mark ? static_cast<const unsigned char*>(mark) - block : channel.fill);
    }
  }
  byte = channel.readBlock[channel.position];
  if (byte == kEndOfFileMark) {
    // Ctrl-Z ends the file for good; nothing after it is ever read.
    channel.endMet = true;
    channel.verbatim = false;
    return false;
  }
  return true;
}

bool TextFiles::atEndOfFile(int channel) {
  Channel& open = openChannel(channel);
  if (isWriteMode(open.mode)) raiseRunError(kBadFileMode);
  unsigned char byte;
  return !nextByte(open, byte);
}

std::string_view TextFiles::readLine(int channel) {
  Channel& open = openChannel(channel);
  if (isWriteMode(open.mode)) raiseRunError(kInputPastEndOfFile);
  unsigned char byte;
  if (!nextByte(open, byte)) raiseRunError(kInputPastEndOfFile);
  // Most lines lie whole in the block and end with CR LF: they are handed
  // out where they lie.
  const unsigned char* start = open.readBlock.get() + open.position;
  const unsigned char* end = open.readBlock.get() + open.fill;
  const unsigned char* stop = firstSpecialByte(start, end);
  if (end - stop >= 2 && stop[0] == kCarriageReturn && stop[1] == kLineFeed) {
    const std::size_t length = static_cast<std::size_t>(stop - start);
    if (length > kLongestLine) refuseLongLine(open);
    open.position += length + 2;
    return std::string_view(reinterpret_cast<const char*>(start), length);
  }
  return assembleLine(open, stop);
}

namespace {

// Past the run of NULs that starts at `at` (a file with holes has long
// ones), eight at a time.
const unsigned char* pastNuls(const unsigned char* at, const unsigned char* end) {
  while (end - at >= 8) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if (word != 0) break;
    at += 8;
  }
  while (at < end && *at == 0x00) ++at;
  return at;
}

}  // namespace

std::string_view TextFiles::assembleLine(Channel& open, const unsigned char* stop) {
  const unsigned char* const block = open.readBlock.get();
  std::string& line = open.line;
  line.clear();
  bool afterLineFeed = false;
  for (;;) {
    const unsigned char* run = block + open.position;
    if (stop > run) {
      const std::size_t length = static_cast<std::size_t>(stop - run);
      if (line.size() + length > kLongestLine) refuseLongLine(open);
      line.append(reinterpret_cast<const char*>(run), length);
      open.position += length;
      afterLineFeed = false;
    } else if (*run == 0x00) {
      // NULs are dropped.
      open.verbatim = false;
      open.position = static_cast<std::size_t>(pastNuls(run + 1, block + open.fill) - block);
    } else if (*run == kCarriageReturn && !afterLineFeed) {
      ++open.position;
      unsigned char byte;
      if (nextByte(open, byte) && byte == kLineFeed) {
        ++open.position;
      } else {
        open.verbatim = false;  // a lone CR comes back as CR LF
      }
      return line;
    } else {
      // A line feed without a carriage return before it is part of the
      // line, and so is a carriage return right after such a line feed:
      // files from systems with other line ends read as one long line.
      ++open.position;
      afterLineFeed = *run == kLineFeed;
      if (line.size() == kLongestLine) refuseLongLine(open);
      line.push_back(static_cast<char>(*run));
    }
    unsigned char byte;
    if (!nextByte(open, byte)) break;
    stop = firstSpecialByte(block + open.position, block + open.fill);
  }
  open.verbatim = false;  // the last line gains a CR LF
  return line;
}

namespace {

// Plain lines taken from `start` up to `taken`, each CR's offset from
// `start` put in `lineEnds` where given.
struct PlainLines {
  const unsigned char* start;
  const unsigned char* taken;
  std::vector<std::size_t>* lineEnds;

  void take(const unsigned char* carriageReturn) {
    if (lineEnds != nullptr) lineEnds->push_back(static_cast<std::size_t>(carriageReturn - start));
    taken = carriageReturn + 2;
  }
  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(taken - start));
  }
};

// Takes plain lines 64 bytes at a time while the block holds 64 more:
// every line-rule byte among them must be the CR of a CR LF that ends a
// line shorter than a block. False where a line that is not plain stopped
// it; else the rest of the block is left to takePlainOneByOne.
bool takePlainBy64(PlainLines& lines, const unsigned char* end) {
  const unsigned char* at = lines.start;
  const unsigned char* endBeforeLineFeed = nullptr;  // a CR that ended the last 64 bytes
  for (; end - at >= 64; at += 64) {
    uint64_t special;
    uint64_t returns;
    lineRuleBitsOf64(at, special, returns);
    if (endBeforeLineFeed != nullptr) {
      if (at[0] != kLineFeed) return false;
      lines.take(endBeforeLineFeed);
      endBeforeLineFeed = nullptr;
      special &= ~uint64_t{1};
    }
    while (special != 0) {
      const int bit = __builtin_ctzll(special);
      const unsigned char* carriageReturn = at + bit;
      if ((returns >> bit & 1) == 0 || static_cast<std::size_t>(carriageReturn - lines.taken) >= kBlockSize) {
        return false;
      }
      if (bit == 63) {
        endBeforeLineFeed = carriageReturn;
        break;
      }
      if (carriageReturn[1] != kLineFeed) return false;
      lines.take(carriageReturn);
      special &= ~(uint64_t{3} << bit);
    }
  }
  if (endBeforeLineFeed != nullptr) {
    if (at == end || at[0] != kLineFeed) return false;
    lines.take(endBeforeLineFeed);
  }
  return true;
}

void takePlainOneByOne(PlainLines& lines, const unsigned char* end) {
  for (;;) {
    const unsigned char* stop = firstSpecialByte(lines.taken, end);
    if (end - stop < 2 || stop[0] != kCarriageReturn || stop[1] != kLineFeed ||
        static_cast<std::size_t>(stop - lines.taken) >= kBlockSize) {
      return;
    }
    lines.take(stop);
  }
}

}  // namespace

std::string_view TextFiles::plainLinesAhead(int channel, std::vector<std::size_t>* lineEnds) {
  Channel& open = openChannel(channel);
  if (isWriteMode(open.mode)) raiseRunError(kInputPastEndOfFile);
  if (lineEnds != nullptr) lineEnds->clear();
  unsigned char byte;
  if (!nextByte(open, byte)) return std::string_view();
  const unsigned char* start = open.readBlock.get() + open.position;
  const unsigned char* end = open.readBlock.get() + open.fill;
  // Shorter than a block, a line never goes to the file past the buffer
  // (see writeLine), so whole runs of them make the same writes.
  PlainLines lines{start, start, lineEnds};
  if (takePlainBy64(lines, end)) takePlainOneByOne(lines, end);
  return lines.view();
}

void TextFiles::skipPlainLines(int channel, std::size_t bytes) {
  Channel& open = openChannel(channel);
  open.position += bytes;
}

void TextFiles::writeLines(int channel, std::string_view lines) {
  Channel& open = openChannel(channel);
  if (!isWriteMode(open.mode)) raiseRunError(kBadFileMode);
  if (open.fill == kBlockSize) writeOut(channel, open, true);
  putInBuffer(channel, open, reinterpret_cast<const unsigned char*>(lines.data()), lines.size(), false);
}

void TextFiles::refuseLongLine(const Channel& open) {
  noteLineTooLong(open.dosName, open.hostPath, open.lineEnds);
  raiseRunError(kIllegalFunctionCall);
}

void TextFiles::writeLine(int channel, std::string_view text) {
  Channel& open = openChannel(channel);
  if (!isWriteMode(open.mode)) raiseRunError(kBadFileMode);
  // A write-out that failed earlier may have left the buffer full.
  if (open.fill == kBlockSize) writeOut(channel, open, true);
  putInBuffer(channel, open, reinterpret_cast<const unsigned char*>(text.data()), text.size(), true);
  static const unsigned char kLineEnd[] = {kCarriageReturn, kLineFeed};
  putInBuffer(channel, open, kLineEnd, sizeof kLineEnd, false);
}

void TextFiles::putInBuffer(int channel, Channel& open, const unsigned char* bytes, std::size_t size,
                            bool longGoesDirect) {
  while (size > 0) {
    const std::size_t room = kBlockSize - open.fill;
    const std::size_t taken = size < room ? size : room;
    std::memcpy(open.buffer + open.fill, bytes, taken);
    open.fill += taken;
    bytes += taken;
    size -= taken;
    if (open.fill == kBlockSize) writeOut(channel, open, true);
    // Whole blocks of the caller's bytes go out from where they lie, in
    // the same 512-byte writes the buffer would make.
    while (!longGoesDirect && open.fill == 0 && size >= kBlockSize) {
      checkForInterruption();
      cutIfPending(channel, open);
      writeAll(channel, open, bytes, kBlockSize, true);
      bytes += kBlockSize;
      size -= kBlockSize;
    }
    if (longGoesDirect && size >= kBlockSize) {
      // A long line goes to the file directly instead of block by block.
      checkForInterruption();
      writeAll(channel, open, bytes, size, false);
      size = 0;
    }
  }
}

void TextFiles::cutNow(int channel) {
  Channel& open = openChannel(channel);
  if (!isWriteMode(open.mode)) raiseRunError(kBadFileMode);
  cutIfPending(channel, open);
}

void TextFiles::cutIfPending(int channel, Channel& open) {
  if (!open.cutPending) return;
  const FileWorkNote note(FileWork::Writing, open.dosName, open.hostPath);
  const int cut = host_.truncate(open.fd, 0);
  if (cut < 0) failTransfer(channels_[channel], -cut);
  open.cutPending = false;
}

void TextFiles::writeOut(int channel, Channel& open, bool interruptible) {
  if (interruptible) checkForInterruption();
  cutIfPending(channel, open);
  if (open.fill == 0) return;
  writeAll(channel, open, open.buffer, open.fill, true);
  open.fill = 0;
}

void TextFiles::writeAll(int channel, Channel& open, const unsigned char* bytes, std::size_t size,
                         bool fromBuffer) {
  const FileWorkNote note(FileWork::Writing, open.dosName, open.hostPath);
  while (size > 0) {
    const ssize_t n = host_.write(open.fd, bytes, size);
    if (n < 0) {
      // Keep what was not written in the buffer, so a later close does
      // not write the same bytes twice.
      if (fromBuffer) {
        std::memmove(open.buffer, bytes, size);
        open.fill = size;
      }
      failTransfer(channels_[channel], static_cast<int>(-n));
    }
    if (n == 0) failTransfer(channels_[channel], ENOSPC);
    if (open.fingerprints) open.written.add(bytes, static_cast<std::size_t>(n));
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void TextFiles::failTransfer(std::unique_ptr<Channel>& holder, int error) {
  const RunErrorCode code = transferErrorCode(error, flavour_);
  if (code == kDiskFull) {
    // The disk took only part of the write: the channel ends here, so
    // nothing later tries to add to a file that cannot grow. Its file is
    // kept open for whoever must put its old content back.
    if (isWriteMode(holder->mode)) {
      try {
        lostToFullDisk_.push_back(handOver(holder));
      } catch (const std::bad_alloc&) {
      }
    }
    if (holder) host_.close(holder->fd);
    holder.reset();
  }
  raiseRunError(code);
}

WrittenFile TextFiles::handOver(std::unique_ptr<Channel>& holder) {
  WrittenFile file;
  file.dosName_ = holder->dosName;
  file.hostPath_ = holder->hostPath;
  file.canonicalPath_ = holder->canonicalPath;
  file.cut_ = !holder->cutPending;
  file.descriptor_ = std::make_unique<HostDescriptor>(host_, holder->fd);
  file.directory_ = std::move(holder->madeIn);
  file.sharing_ = std::move(holder->sharing);
  holder.reset();
  return file;
}

void WrittenFile::reachDisk(const FileServiceFlavour& flavour) {
  const FileWorkNote note(FileWork::Closing, dosName_, hostPath_);
  int synced = dataSync_.wait();
  if (synced == 0) synced = entrySync_.wait();
  if (synced < 0) raiseRunError(transferErrorCode(-synced, flavour));
}

void TextFiles::closeChannel(int channel) {
  if (channel < kFirstChannel || channel > kLastChannel || !channels_[channel]) return;
  Channel& open = *channels_[channel];
  const FileWorkNote note(FileWork::Closing, open.dosName, open.hostPath);
  if (isWriteMode(open.mode)) writeOut(channel, open, false);
  const int closed = host_.close(open.fd);
  channels_[channel].reset();
  if (closed < 0) raiseRunError(transferErrorCode(-closed, flavour_));
}

WrittenFile TextFiles::closeToDisk(int channel) {
  Channel& open = openChannel(channel);
  if (!isWriteMode(open.mode)) raiseRunError(kBadFileMode);
  {
    const FileWorkNote note(FileWork::Closing, open.dosName, open.hostPath);
    writeOut(channel, open, false);
  }
  try {
    WrittenFile file = handOver(channels_[channel]);
    file.dataSync_ = PendingSync(host_, file.fd());
    if (file.directory_) file.entrySync_ = PendingSync(host_, file.directory_->fd());
    return file;
  } catch (const std::bad_alloc&) {
    raiseRunError(kOutOfMemory);
  }
}

WrittenFile TextFiles::abandonWriting(int channel) {
  if (channel < kFirstChannel || channel > kLastChannel || !channels_[channel] ||
      !isWriteMode(channels_[channel]->mode)) {
    return WrittenFile();
  }
  try {
    return handOver(channels_[channel]);
  } catch (const std::bad_alloc&) {
    host_.close(channels_[channel]->fd);
    channels_[channel].reset();
    return WrittenFile();
  }
}

WrittenFile TextFiles::lostToFullDisk(const std::string& canonicalPath) {
  for (auto file = lostToFullDisk_.begin(); file != lostToFullDisk_.end(); ++file) {
    if (file->canonicalPath() != canonicalPath) continue;
    WrittenFile lost = std::move(*file);
    lostToFullDisk_.erase(file);
    return lost;
  }
  return WrittenFile();
}

void TextFiles::closeAllChannels() {
  lostToFullDisk_.clear();
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) closeChannel(channel);
  releaseAllHolds();
}

void TextFiles::leaveLineEndsUncounted(int channel) { openChannel(channel).countsLineEnds = false; }

LineEndCount TextFiles::lineEnds(int channel) {
  const Channel& open = openChannel(channel);
  if (isWriteMode(open.mode)) raiseRunError(kBadFileMode);
  return open.lineEnds;
}

std::string_view TextFiles::dosNameOf(int channel) { return openChannel(channel).dosName; }

std::string_view TextFiles::hostPathOf(int channel) { return openChannel(channel).hostPath; }

std::string_view TextFiles::canonicalPathOf(int channel) { return openChannel(channel).canonicalPath; }

LargestListSetting parseLargestList(const char* text) {
  LargestListSetting setting;
  if (text == nullptr) return setting;
  std::string_view digits(text);
  unsigned shift = 0;
  if (!digits.empty()) {
    const char unit = static_cast<char>(digits.back() & ~0x20);
    shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : 0;
    if (shift != 0) digits.remove_suffix(1);
  }
  std::uint64_t value = 0;
  bool read = !digits.empty() && digits.size() <= 12;
  for (const char c : digits) {
    if (c < '0' || c > '9') read = false;
    if (read) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (!read || value == 0) {
    setting.problem = "ZEPHALON_MAX_LIST_SIZE: \"" + visibleText(text) +
                      "\": not a size in bytes, such as 16777216 or 16M (K, M and G count in 1024s)";
    return setting;
  }
  setting.bytes = value << shift;
  return setting;
}

std::size_t TextFiles::readAt(int channel, std::uint64_t offset, char* buffer, std::size_t size) {
  Channel& open = openChannel(channel);
  const FileWorkNote note(FileWork::Reading, open.dosName, open.hostPath);
  const ssize_t n = host_.readAt(open.fd, buffer, size, static_cast<off_t>(offset));
  if (n < 0) raiseRunError(transferErrorCode(static_cast<int>(-n), flavour_));
  return static_cast<std::size_t>(n);
}

FileContent TextFiles::contentOf(int channel, std::optional<std::uint64_t> size) {
  Channel& open = openChannel(channel);
  const FileWorkNote note(FileWork::Reading, open.dosName, open.hostPath);
  FileContent content;
  HostFileInfo info;
  const int described = host_.describe(open.fd, info);
  if (described < 0) raiseRunError(transferErrorCode(-described, flavour_));
  content.device = info.device;
  content.inode = info.inode;
  const std::uint64_t wanted = size.value_or(open.readSoFar);
  FingerprintBuilder print;
  char block[kReadBlockSize];
  for (std::uint64_t offset = 0; offset < wanted;) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, wanted - offset));
    const std::size_t n = readAt(channel, offset, block, part);
    if (n == 0) break;
    print.add(block, n);
    offset += n;
  }
  content.bytes = print.result();
  return content;
}

std::uint64_t TextFiles::sizeOf(int channel) {
  Channel& open = openChannel(channel);
  const FileWorkNote note(FileWork::Reading, open.dosName, open.hostPath);
  HostFileInfo info;
  const int described = host_.describe(open.fd, info);
  if (described < 0) raiseRunError(transferErrorCode(-described, flavour_));
  return info.size;
}

void TextFiles::takeOwnershipFrom(int channel, int fromChannel) {
  Channel& to = openChannel(channel);
  Channel& from = openChannel(fromChannel);
  if (!isWriteMode(to.mode)) raiseRunError(kBadFileMode);
  HostFileInfo wanted;
  HostFileInfo present;
  if (host_.describe(from.fd, wanted) < 0 || host_.describe(to.fd, present) < 0) return;
  if (wanted.owner != present.owner || wanted.group != present.group) {
    host_.changeOwner(to.fd, wanted.owner, wanted.group);
  }
  // Its owner may always write it: a backup of a read-only list that kept
  // the list's bits would stop every later run at the backup, once the
  // list itself is made writable again.
  const uint32_t permissions = (wanted.permissions & 0777) | 0200;
  if (permissions != (present.permissions & 0777)) host_.changeMode(to.fd, permissions);
}


bool TextFiles::readVerbatim(int channel) {
  Channel& open = openChannel(channel);
  if (isWriteMode(open.mode)) raiseRunError(kBadFileMode);
  return open.verbatim;
}

Fingerprint TextFiles::writtenFingerprint(int channel) {
  Channel& open = openChannel(channel);
  if (!isWriteMode(open.mode) || !open.fingerprints) raiseRunError(kBadFileMode);
  writeOut(channel, open, true);
  return open.written.result();
}

void TextFiles::abandonAllChannels() {
  lostToFullDisk_.clear();
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    if (!channels_[channel]) continue;
    try {
      closeChannel(channel);
    } catch (const RunError&) {
      // The run is ending anyway; the descriptor still goes back below.
    }
    if (channels_[channel]) {
      host_.close(channels_[channel]->fd);
      channels_[channel].reset();
    }
  }
  releaseAllHolds();
}

RecordedFile::RecordedFile(TextFiles& files, const std::string& canonicalPath, HostOpenMode mode)
    : files_(files), directory_(files.host_), descriptor_(files.host_, openRecorded(canonicalPath, mode)) {}

int RecordedFile::openRecorded(const std::string& canonicalPath, HostOpenMode mode) {
  const std::size_t slash = canonicalPath.rfind('/');
  if (canonicalPath.empty() || canonicalPath.front() != '/' || slash + 1 == canonicalPath.size()) return -EINVAL;
  HostFileSystem& host = files_.host_;
  int fd;
  try {
    path_ = canonicalPath;
    const std::string directory = slash == 0 ? "/" : canonicalPath.substr(0, slash);
    const int beneath = host.openBeneath("/", directory.substr(1), HostOpenMode::Directory, LinkRule::NoLinks);
    const int taken = directory_.take(beneath, files_.actAsOwners_, directory);
    if (taken < 0) return taken;
    const ActingAs acting(files_.rights_, directory_.rights(), std::nothrow);
    if (!acting.taken()) return -EPERM;
    fd = host.openInDirectory(directory_.fd(), canonicalPath.substr(slash + 1), mode);
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  }
  if (fd < 0) return fd;
  const int refusal = refusalOfOpened(host, fd, opensForWriting(mode), &info_);
  if (refusal < 0) {
    host.close(fd);
    return refusal;
  }
  return fd;
}

SharingClaim RecordedFile::claimSharing(OpenMode mode) {
  const ActingAs acting(files_.rights_, directory_.rights());
  return files_.sharing_.claim(descriptor_.fd(), info_, path_, directory_.fd(), shareRequestOf(mode));
}

}  // namespace zephalon
