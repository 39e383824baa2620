/*
 * Streams files through one loop that reads 64 KB blocks at offsets it counts itself. Hashing,
 * copying and reading whole hand that loop a callback, as does putting back from a descriptor, and
 * a negative result ends the reading at once. Writes go to the descriptor's current position, so
 * putBack seeks to the start first.
 */
#include "rewrite/put_back.h"

#include <cerrno>
#include <new>

namespace zephalon {
namespace {

constexpr std::size_t kBlock = 64 * 1024;

// Hands every block of an open file, from its start, to `take`, which may
// stop the reading with a -errno of its own; 0, or the first -errno.
template <typename Take>
int forEachBlock(HostFileSystem& host, int fd, Take take) {
  char block[kBlock];
  for (off_t offset = 0;;) {
    const ssize_t n = host.readAt(fd, block, sizeof block, offset);
    // Zero is the end of the file and returns as success; a short read just moves the offset by
    // what came.
    if (n <= 0) return static_cast<int>(n);
    const int taken = take(std::string_view(block, static_cast<std::size_t>(n)));
    if (taken < 0) return taken;
    offset += n;
  }
}

}  // namespace

int writeAll(HostFileSystem& host, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = host.write(fd, bytes.data(), bytes.size());
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return -ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int readWhole(HostFileSystem& host, int fd, std::uint64_t largest, std::string& bytes) {
  bytes.clear();
  return forEachBlock(host, fd, [&](std::string_view block) {
    // Tested before appending, so `bytes` never outgrows `largest`; after a failure it still holds
    // the earlier blocks.
    if (bytes.size() + block.size() > largest) return -EFBIG;
    try {
      bytes.append(block);
    } catch (const std::bad_alloc&) {
      return -ENOMEM;
    }
    return 0;
  });
}

int fingerprintOf(HostFileSystem& host, int fd, Fingerprint& print) {
  FingerprintBuilder builder;
  const int result = forEachBlock(host, fd, [&builder](std::string_view block) {
    builder.add(block);
    return 0;
  });
  print = builder.result();
  return result;
}

int copyWhole(HostFileSystem& host, int from, int to, std::uint64_t largest, Fingerprint& print) {
  FingerprintBuilder builder;
  std::uint64_t copied = 0;
  const int result = forEachBlock(host, from, [&](std::string_view block) {
    copied += block.size();
    // The block that crosses the limit is not written, but earlier ones stay in `to`.
    if (copied > largest) return -EFBIG;
    builder.add(block);
    return writeAll(host, to, block);
  });
  print = builder.result();
  return result;
}

int putBack(HostFileSystem& host, int listFd, const PutBackSource& source, std::string_view tail) {
  int result = host.seek(listFd, 0);
  std::uint64_t size = 0;
  // Captures by reference, so the copy forEachBlock takes still adds to this `size`.
  auto put = [&](std::string_view bytes) {
    size += bytes.size();
    return writeAll(host, listFd, bytes);
  };
  if (result == 0) result = source.fd >= 0 ? forEachBlock(host, source.fd, put) : put(source.bytes);
  if (result == 0) result = put(tail);
  // With 900 old bytes over a 1200-byte rewrite, this drops the last 300.
  if (result == 0) result = host.truncate(listFd, static_cast<off_t>(size));
  if (result == 0) result = host.sync(listFd);
  return result;
}

}  // namespace zephalon
