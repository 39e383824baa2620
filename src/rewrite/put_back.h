#ifndef ZEPHALON_REWRITE_PUT_BACK_H_
#define ZEPHALON_REWRITE_PUT_BACK_H_

// Whole-file work on descriptors outside the channels: reading a file
// whole, writing all of a buffer, and putting a list's old bytes back into
// it in place.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/fingerprint.h"
#include "host/host_file_system.h"

namespace zephalon {

/// Writes all of `bytes` at the descriptor's position: 0 or -errno, -ENOSPC
/// when the disk takes nothing.
int writeAll(HostFileSystem& host, int fd, std::string_view bytes);

/// All the bytes of an open file, read from its start: 0, -errno, or
/// -EFBIG when it holds more than `largest`. Never raises: -ENOMEM.
int readWhole(HostFileSystem& host, int fd, std::uint64_t largest, std::string& bytes);

/// The size and hash of a whole open file: 0 or -errno.
int fingerprintOf(HostFileSystem& host, int fd, Fingerprint& print);

/// Copies a whole open file `from` to the position of `to`, block by block,
/// taking its size and hash: 0, -errno, or -EFBIG when it holds more than
/// `largest` (it grew while it was copied).
int copyWhole(HostFileSystem& host, int from, int to, std::uint64_t largest, Fingerprint& print);

/// What a list gets back: the bytes of an open file (`fd`), or `bytes`.
struct PutBackSource {
  int fd = -1;
  std::string_view bytes;
};

/// Writes `source`, then `tail`, over the content of the open list `listFd`
/// from its start, cuts it to that length and flushes it to the disk: 0 or
/// -errno. Written over what is there rather than emptied first, so that a
/// process filling the disk meanwhile cannot take the list's blocks.
int putBack(HostFileSystem& host, int listFd, const PutBackSource& source, std::string_view tail);

}  // namespace zephalon

#endif  // ZEPHALON_REWRITE_PUT_BACK_H_
