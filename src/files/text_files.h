#ifndef ZEPHALON_FILES_TEXT_FILES_H_
#define ZEPHALON_FILES_TEXT_FILES_H_

// Text files on numbered channels 1-255, read and written line by line
// through 512-byte buffers. Every open states what other processes may do
// with the file meanwhile, enforced between processes with the markers
// that cooperating programs (a DOS BBS under dosemu2) also honour; a hold
// keeps writers away from a file between two channels on it.
//
// An area's files (the lists and their backups), which the BBS account may
// change at any time, are opened relative to their directory, resolved
// beneath the drive's root, never through a symbolic link, and in a run as
// root with the rights of the directory's owner. A link where a file is
// replaced (files.bak) is removed and a new file made in its place. What is
// opened must be a regular file, and one to be written must have no other
// hard link. The log is opened with the run's own rights, through links
// that stay on its drive.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fingerprint.h"
#include "base/run_error.h"
#include "dos/dos_file_system.h"
#include "dos/file_service_flavour.h"
#include "dos/line_ends.h"
#include "sharing/sharing_markers.h"
#include "sharing/lock_roots.h"
#include "sharing/sharing.h"
#include "sharing/sharing_rules.h"
#include "dos/tree_access.h"
#include "host/host_file_system.h"

namespace zephalon {

/// A hold taken by holdAgainstWriters; the default one holds nothing.
struct HoldId {
  int value = 0;
};

/// What an open for writing is for. A file the run replaces outright
/// (files.bak) loses its old content as the flavour cuts it, and a
/// symbolic link in its place is removed and a new file made there. A file
/// the run rewrites (the list) keeps its old content until the channel's
/// first write-out or cutNow, and a link in its place is refused.
enum class WriteOpen { Replace, Rewrite };

/// Whose rights an open works with in a run that acts as owners: the
/// owner's of the file's directory (an area's files), or the run's own (the
/// log, which the sysop named).
enum class OpenRights { DirectoryOwner, Own };

/// A file that a writing channel wrote, taken off its channel: its
/// descriptor stays open, and its sharing claimed unless given up, until
/// it goes. From closeToDisk, its way to the disk (the file's data, and
/// its new directory entry when the open made one) is under way meanwhile.
class WrittenFile {
 public:
  WrittenFile() = default;
  WrittenFile(WrittenFile&&) noexcept = default;
  WrittenFile& operator=(WrittenFile&&) noexcept = default;

  bool taken() const { return descriptor_ != nullptr; }
  int fd() const { return descriptor_ ? descriptor_->fd() : -1; }
  const std::string& dosName() const { return dosName_; }
  const std::string& hostPath() const { return hostPath_; }
  const std::string& canonicalPath() const { return canonicalPath_; }
  /// False when nothing of the file's old content was cut away yet.
  bool cut() const { return cut_; }
  /// Waits until the file and its entry are on the disk; raises what
  /// closing the channel would (kDiskFull, kDeviceIoError...).
  void reachDisk(const FileServiceFlavour& flavour);
  /// Lets others open it as they like: it is written.
  void giveUpSharing() { sharing_.endWhileOpen(); }

 private:
  friend class TextFiles;
  // Declared in this order so that the syncs are waited for before the
  // descriptors they flush are closed, and the sharing goes last.
  SharingClaim sharing_;
  std::unique_ptr<HostDescriptor> descriptor_;
  std::unique_ptr<HostDescriptor> directory_;  // when the open made the entry
  PendingSync dataSync_;
  PendingSync entrySync_;
  std::string dosName_;
  std::string hostPath_;
  std::string canonicalPath_;
  bool cut_ = false;
};

/// The largest list a run rewrites unless told otherwise: a real FILES.BBS
/// is a few MB at most, and one much larger (a sparse file the BBS's account
/// made) would cost its size in memory, and in the journal, for nothing.
constexpr std::uint64_t kDefaultLargestList = 16u << 20;

/// ZEPHALON_MAX_LIST_SIZE: a number of bytes, or of KiB, MiB or GiB with
/// K, M or G after it. Unset (null) it is kDefaultLargestList; `problem`
/// tells what is wrong with a text that is none of those.
struct LargestListSetting {
  std::uint64_t bytes = kDefaultLargestList;
  std::string problem;
};
LargestListSetting parseLargestList(const char* text);

class FileWorkNote;
class RecordedFile;

class TextFiles {
 public:
  /// Opens take the lock directories of `lockRoots` beside the byte
  /// markers. With `actAsOwners` (a run as root), an open works with the
  /// rights its OpenRights name.
  TextFiles(DosFileSystem& dos, HostFileSystem& host, FileServiceFlavour flavour,
            LockRootChoice lockRoots = {}, bool actAsOwners = false);
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  /// Opens a file on a channel. Only the own rights read a file through a
  /// symbolic link; `purpose` tells what an open for writing does with one.
  void openFile(std::string_view name, int channel, OpenMode mode, OpenRights rights = OpenRights::DirectoryOwner,
                WriteOpen purpose = WriteOpen::Replace);
  /// Cuts away the old content of a file opened for its rewrite, if not
  /// yet cut.
  void cutNow(int channel);
  /// True when a reading channel has no byte left before the end of the
  /// file or a Ctrl-Z. Where it has to read the next block to know, it is
  /// a safe point: it throws Interrupted when a signal arrived.
  bool atEndOfFile(int channel);
  /// The next line without its line end. The view stays valid until the
  /// next call on this channel.
  std::string_view readLine(int channel);
  void writeLine(int channel, std::string_view text);
  /// The lines that follow in the block read last, as they lie there, up
  /// to the first that is not plain (one that ends other than with CR LF,
  /// holds a NUL or a Ctrl-Z, is 512 bytes long or longer, or runs past
  /// the block): each with its CR LF. Empty at the end of the file and
  /// where the next line is not plain. Reading them as lines, one by one,
  /// would give them all the same. The view stays valid until the next
  /// call on this channel; skipPlainLines consumes them. `lineEnds`, where
  /// given, gets the offset in the view of each line's CR.
  std::string_view plainLinesAhead(int channel, std::vector<std::size_t>* lineEnds = nullptr);
  /// Consumes `bytes` of what plainLinesAhead gave.
  void skipPlainLines(int channel, std::size_t bytes);
  /// Writes lines that come with their line ends, as plainLinesAhead gives
  /// them: the same bytes in the same writes as writeLine of each.
  void writeLines(int channel, std::string_view lines);
  /// Writes out what is buffered and closes; a free channel is passed over.
  void closeChannel(int channel);
  /// closeChannel for a file that must reach the disk before anything
  /// relies on it, in two halves so that other work overlaps the disk's:
  /// writes out what is buffered, begins the sync of the file (and of its
  /// directory when the open made its entry), frees the channel number and
  /// hands the file over, its sharing kept. Raises what closeChannel would
  /// before the sync.
  WrittenFile closeToDisk(int channel);
  /// Ends a writing channel without writing out what is buffered, and hands
  /// its file over as it is, its sharing kept: for putting its old content
  /// back after an error. A free or reading channel gives none; nor does
  /// one that a full disk ended (lostToFullDisk has it).
  WrittenFile abandonWriting(int channel);
  /// The file of a writing channel that a full disk ended (its channel is
  /// freed, as the error requires), handed over as abandonWriting would;
  /// none for another path.
  WrittenFile lostToFullDisk(const std::string& canonicalPath);
  /// Closes every file and channel the normal way, and releases every hold.
  void closeAllChannels();

  /// The line ends a reading channel has read so far, up to the first
  /// Ctrl-Z: all of them once it is at its end.
  LineEndCount lineEnds(int channel);
  /// The channel's file is read a second time, its line ends counted the
  /// first time: they are not counted again (lineEnds then tells none).
  void leaveLineEndsUncounted(int channel);
  /// The resolved DOS name and the host path of an open channel's file.
  std::string_view dosNameOf(int channel);
  std::string_view hostPathOf(int channel);
  /// The canonical host path of an open channel's file, every link on its
  /// way resolved: what the journal records, and dosemu2's lock name.
  std::string_view canonicalPathOf(int channel);
  /// The size of an open channel's file now.
  std::uint64_t sizeOf(int channel);
  /// Up to `size` bytes of a channel's file from `offset`, read apart from
  /// its lines: how many were read (0 at its end).
  std::size_t readAt(int channel, std::uint64_t offset, char* buffer, std::size_t size);
  /// Where a channel's file is (device and inode), and the size and hash
  /// of its first `size` bytes (fewer when it holds fewer), read apart from
  /// its lines; without `size`, of as many as the channel has read.
  FileContent contentOf(int channel, std::optional<std::uint64_t> size = std::nullopt);
  /// The largest list a run rewrites (ZEPHALON_MAX_LIST_SIZE).
  std::uint64_t largestList() const { return largestList_; }
  void setLargestList(std::uint64_t bytes) { largestList_ = bytes; }
  /// The canonical host path of the directory entry a name leads to, as
  /// an open finds it. Raises what an open raises before opening the file.
  std::string canonicalPathOfName(std::string_view name);
  /// Keeps every other process from starting to write an existing file
  /// (by the markers of both schemes) until the hold is released; others
  /// may still read it. Our own channels are not held back: a hold spans
  /// the time between channels on the file. Raises what a reading open
  /// would, kPermissionDenied while another process writes the file.
  HoldId holdAgainstWriters(std::string_view name);
  /// Ends a hold; a hold already ended, and the default one, are passed
  /// over. Never raises.
  void releaseHold(HoldId hold);
  const FileServiceFlavour& flavour() const { return flavour_; }
  /// The host the channels' files are on, for work on a handed-over file.
  HostFileSystem& host() { return host_; }

  /// Ends every channel after an error or an interruption, the normal way
  /// as far as it goes, and releases every hold. Never raises.
  void abandonAllChannels();

  /// Gives a writing channel's file the owner, group and permission bits
  /// of another channel's file, with owner write added, as far as this
  /// process may; what it may not is left as it is.
  void takeOwnershipFrom(int channel, int fromChannel);

  /// For a reading channel: true while every byte read so far comes back
  /// exactly when its lines are written out again with CR LF (no NUL
  /// dropped, every line ended by CR LF, no Ctrl-Z, nothing after the last
  /// line end).
  bool readVerbatim(int channel);
  /// For a channel writing a file it replaces: writes out what is buffered
  /// and gives the size and hash of everything written to the file since
  /// it was cut. A safe point: it throws Interrupted when a signal arrived.
  Fingerprint writtenFingerprint(int channel);

  struct Channel;

 private:
  friend class RecordedFile;
  /// What an open does with a symbolic link in the place of its file.
  enum class EntryLink { Followed, Refused, Replaced };

  Channel& openChannel(int channel);
  /// Raises kFileAlreadyOpen when another channel has the file and one of
  /// the two writes it.
  void refuseOpenOnOtherChannel(const HostTarget& target, OpenMode mode) const;
  /// Locates `name` for an open and names it again in `note` as found;
  /// raises what the lookup met.
  HostTarget locateNoted(FileWorkNote& note, std::string_view name, bool withStatus, bool writing);
  /// Raises "path not found" for a target whose directory is missing.
  static void refuseMissingDirectory(const HostTarget& target);
  /// Opens the directory of `target` beneath its drive's root, for its
  /// owner's rights with `asOwner`; raises as the open would.
  void openDirectoryOf(const HostTarget& target, bool asOwner, bool writing, OpenedDirectory& directory);
  /// Puts bytes in the channel's 512-byte buffer, writing it out each
  /// time it fills; with `longGoesDirect`, what is left once a block went
  /// out goes to the file at once when it is a block or more.
  void putInBuffer(int channel, Channel& open, const unsigned char* bytes, std::size_t size, bool longGoesDirect);
  /// Raises what opening `target` must raise before anything is opened:
  /// a missing directory or file to read, something that is no regular
  /// file, a link that is not followed, a file to write that is read-only
  /// or has another hard link. `rights` are those the file is worked on
  /// with.
  void checkTarget(const HostTarget& target, const FileIdentity& rights, bool writing, EntryLink link);
  /// Opens the entry of `target` in its directory, never through a link;
  /// a file to write is made when missing, and one in the place of a link
  /// with `link` Replaced. Raises as the open would.
  struct OpenedEntry {
    int fd;
    bool made;  ///< the open made the file's entry
  };
  OpenedEntry openEntry(const OpenedDirectory& directory, const HostTarget& target, bool writing, EntryLink link);
  /// Opens the entry of `target` with `mode`; with `link` Replaced, a
  /// symbolic link in its place is removed and a new file made there. The
  /// descriptor or -errno.
  OpenedEntry openOrReplace(const OpenedDirectory& directory, const HostTarget& target, EntryLink link,
                            HostOpenMode mode);
  /// openEntry for a channel: when the open made the entry, the channel
  /// keeps the directory, to make the entry durable. The descriptor.
  int openEntryOnChannel(Channel& opened, const OpenedDirectory& directory, const HostTarget& target, bool writing,
                         EntryLink link);
  /// What canonicalPathOf gives for the file just opened on `fd`.
  std::string canonicalPathOfOpened(int fd, const HostTarget& target, const OpenedDirectory& directory, bool byName);
  /// A file the run replaces has its writes fingerprinted, and is cut now
  /// where the flavour cuts at the open; any other file is cut at the
  /// first write-out or cutNow.
  void prepareWriting(Channel& opened, WriteOpen purpose);
  void releaseAllHolds();
  bool nextByte(Channel& channel, unsigned char& byte);
  /// readLine for a line that does not lie whole in the block with CR LF
  /// after it: it is put together in the channel's line by the rules for
  /// NULs, CRs and LFs. `stop` is the first line-rule byte at or after the
  /// position.
  std::string_view assembleLine(Channel& open, const unsigned char* stop);
  [[noreturn]] void refuseLongLine(const Channel& open);
  void cutIfPending(int channel, Channel& open);
  void writeOut(int channel, Channel& open, bool interruptible);
  void writeAll(int channel, Channel& open, const unsigned char* bytes, std::size_t size, bool fromBuffer);
  [[noreturn]] void failTransfer(std::unique_ptr<Channel>& holder, int error);
  /// The file of a writing channel, handed over as it is.
  WrittenFile handOver(std::unique_ptr<Channel>& holder);

  DosFileSystem& dos_;
  HostFileSystem& host_;
  FileServiceFlavour flavour_;
  bool actAsOwners_;
  AccountRights rights_;
  // Before the channels and holds, which give their claims back to it.
  Sharing sharing_;
  std::unique_ptr<Channel> channels_[256];
  std::vector<WrittenFile> lostToFullDisk_;
  std::map<int, SharingClaim> holds_;
  int lastHold_ = 0;
  std::uint64_t largestList_ = kDefaultLargestList;
};

/// A file opened outside any channel (a list being put back, its copy in
/// files.bak) by the canonical host path recorded for it (canonicalPathOf):
/// no symbolic link is followed on the way, so a directory swapped for one
/// since leads nowhere (-ELOOP); in a run that acts as owners it is opened
/// with the rights of its directory's owner. One that is no regular file,
/// or is to be written and has another hard link, is refused (-EINVAL,
/// -EMLINK).
class RecordedFile {
 public:
  RecordedFile(TextFiles& files, const std::string& canonicalPath, HostOpenMode mode);
  RecordedFile(const RecordedFile&) = delete;
  RecordedFile& operator=(const RecordedFile&) = delete;

  /// The descriptor, or -errno when the file could not be opened.
  int fd() const { return descriptor_.fd(); }
  /// Keeps the descriptor open: the caller closes it now.
  int release() { return descriptor_.release(); }
  /// Claims the sharing of `mode` for it, with the rights it was opened
  /// with; raises as an open would.
  SharingClaim claimSharing(OpenMode mode);

 private:
  /// Opens the file, filling in the members declared before descriptor_:
  /// the descriptor or -errno.
  int openRecorded(const std::string& canonicalPath, HostOpenMode mode);

  TextFiles& files_;
  std::string path_;
  OpenedDirectory directory_;
  HostFileInfo info_;
  HostDescriptor descriptor_;  // closed before the directory
};

/// Raises the code of an open that failed with the errno `error` (the
/// host's, or refusalOfOpened's), telling the cause where the errno alone
/// would not: a symbolic link not followed, no regular file, another hard
/// link (a sharing conflict, 70).
[[noreturn]] void raiseOpenFailure(int error, bool writing, const FileServiceFlavour& flavour);

}  // namespace zephalon

#endif  // ZEPHALON_FILES_TEXT_FILES_H_
