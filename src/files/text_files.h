#ifndef ZEPHALON_FILES_TEXT_FILES_H_
#define ZEPHALON_FILES_TEXT_FILES_H_

// Text files on numbered channels 1-255, read and written line by line
// through 512-byte buffers. Every open states what other processes may do
// with the file meanwhile, enforced between processes with the markers
// that cooperating programs (a DOS BBS under dosemu2) also honour; a hold
// keeps writers away from a file between two channels on it.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fingerprint.h"
#include "base/run_error.h"
#include "files/dos_file_system.h"
#include "files/file_service_flavour.h"
#include "files/line_ends.h"
#include "files/sharing_markers.h"
#include "files/lock_roots.h"
#include "files/sharing.h"
#include "files/sharing_rules.h"
#include "host/host_file_system.h"

namespace zephalon {

/// A hold taken by holdAgainstWriters; the default one holds nothing.
struct HoldId {
  int value = 0;
};

/// What becomes of a replaced file's old bytes if its writing channel is
/// abandoned (an error or an interruption) instead of closed: left as the
/// lines written so far, or put back exactly as they were.
enum class Replacement { Plain, Restorable };

/// What became of a Restorable file whose channel was abandoned.
struct AbandonedReplacement {
  std::string hostPath;
  /// Its old bytes are in it again (or were never cut away).
  bool restored = false;
  /// When they are not: the code and host errno of the failure.
  RunErrorCode code = kDeviceIoError;
  int hostError = 0;
};

class TextFiles {
 public:
  /// Opens take the lock directories of `lockRoots` beside the byte
  /// markers.
  TextFiles(DosFileSystem& dos, HostFileSystem& host, FileServiceFlavour flavour,
            std::vector<LockRoot> lockRoots = {});
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  /// Opens a file on a channel. A Restorable replacement (WriteDenyWrite
  /// only) keeps the file's previous bytes until the channel is closed.
  void openFile(std::string_view name, int channel, OpenMode mode, Replacement replacement = Replacement::Plain);
  /// True when a reading channel has no byte left before the end of the
  /// file or a Ctrl-Z. It may have to read the next block to know, and so
  /// is a safe point: it throws Interrupted when a signal arrived.
  bool atEndOfFile(int channel);
  /// The next line without its line end. The view stays valid until the
  /// next call on this channel.
  std::string_view readLine(int channel);
  void writeLine(int channel, std::string_view text);
  /// Writes out what is buffered and closes; a free channel is passed over.
  void closeChannel(int channel);
  /// Closes every open channel the normal way, and releases every hold.
  void closeAllChannels();

  /// The line ends a reading channel has read so far, up to the first
  /// Ctrl-Z: all of them once it is at its end.
  LineEndCount lineEnds(int channel);
  /// The resolved DOS name and the host path of an open channel's file.
  std::string_view dosNameOf(int channel);
  std::string_view hostPathOf(int channel);
  /// Keeps every other process from starting to write an existing file
  /// (by the markers of both schemes) until the hold is released; others
  /// may still read it. Our own channels are not held back: a hold spans
  /// the time between channels on the file. Raises what a reading open
  /// would, kPermissionDenied while another process writes the file.
  HoldId holdAgainstWriters(std::string_view name);
  /// Ends a hold; a hold already ended, and the default one, are passed
  /// over. Never raises.
  void releaseHold(HoldId hold);
  /// Claims the sharing of `mode` for a file open on `fd` outside any
  /// channel (a list being put back), found at `hostPath`; raises as an
  /// open would.
  SharingClaim claimSharing(int fd, const std::string& hostPath, OpenMode mode);

  /// Marks a writing channel whose file must reach the disk when it is
  /// closed (fdatasync), before anything relies on it as a copy.
  void keepDurable(int channel);
  /// Ends every channel after an error or an interruption: Restorable
  /// channels get the file's previous content back; all others are closed
  /// the normal way. Then every hold is released. Never raises.
  void abandonAllChannels();
  /// The Restorable files abandoned so far (by abandonAllChannels, or by a
  /// disk that filled up under them), in order.
  const std::vector<AbandonedReplacement>& abandonedReplacements() const { return abandoned_; }

  /// Gives a writing channel's file the owner, group and permission bits
  /// of another channel's file, as far as this process may; what it may
  /// not is left as it is.
  void takeOwnershipFrom(int channel, int fromChannel);

  /// For a reading channel: true while every byte read so far comes back
  /// exactly when its lines are written out again with CR LF (no NUL
  /// dropped, every line ended by CR LF, no Ctrl-Z, nothing after the last
  /// line end).
  bool readVerbatim(int channel);
  /// For a writing channel: writes out what is buffered and gives the size
  /// and hash of everything written to the file since it was cut.
  Fingerprint writtenFingerprint(int channel);

  struct Channel;

 private:
  Channel& openChannel(int channel);
  /// Raises what opening `target` must raise before anything is opened:
  /// a missing file to read, something that is no regular file, a
  /// read-only file to write.
  void checkTarget(const HostTarget& target, bool writing);
  void releaseAllHolds();
  void readWholeFile(Channel& channel);
  bool nextByte(Channel& channel, unsigned char& byte);
  [[noreturn]] void refuseLongLine(const Channel& open);
  void cutIfPending(int channel, Channel& open);
  void writeOut(int channel, Channel& open, bool interruptible);
  void writeAll(int channel, Channel& open, const unsigned char* bytes, std::size_t size, bool fromBuffer);
  [[noreturn]] void failTransfer(int channel, Channel& open, int error);
  /// Writes the kept bytes back over the file, in place; true on success.
  bool restorePrevious(Channel& open, AbandonedReplacement& outcome);
  void noteAbandoned(Channel& open);

  DosFileSystem& dos_;
  HostFileSystem& host_;
  FileServiceFlavour flavour_;
  // Before the channels and holds, which give their claims back to it.
  Sharing sharing_;
  std::unique_ptr<Channel> channels_[256];
  std::vector<AbandonedReplacement> abandoned_;
  std::map<int, SharingClaim> holds_;
  int lastHold_ = 0;
};

}  // namespace zephalon

#endif  // ZEPHALON_FILES_TEXT_FILES_H_
