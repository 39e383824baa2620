#ifndef ZEPHALON_BASE_FINGERPRINT_H_
#define ZEPHALON_BASE_FINGERPRINT_H_

// A size and a 64-bit hash of a file's bytes, taken as they stream past in
// blocks of any size: enough to tell whether a list still holds what a run
// wrote into it before that run puts its old bytes back. Not a secret hash:
// it guards against accidents (another writer, a later run), not attackers.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zephalon {

struct Fingerprint {
  uint64_t size = 0;
  uint64_t hash = 0;
  friend bool operator==(const Fingerprint& a, const Fingerprint& b) { return a.size == b.size && a.hash == b.hash; }
  friend bool operator!=(const Fingerprint& a, const Fingerprint& b) { return !(a == b); }
};

/// A file as its host knows it (device and inode) and the bytes it held:
/// which log a run counted.
struct FileContent {
  uint64_t device = 0;
  uint64_t inode = 0;
  Fingerprint bytes;
  friend bool operator==(const FileContent& a, const FileContent& b) {
    return a.device == b.device && a.inode == b.inode && a.bytes == b.bytes;
  }
};

/// Hashes bytes fed in pieces; the result does not depend on how the bytes
/// were cut into pieces.
class FingerprintBuilder {
 public:
  void add(const void* bytes, std::size_t size);
  void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
  Fingerprint result() const;

 private:
  uint64_t lanes_[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
  unsigned char pending_[32];
  std::size_t pendingSize_ = 0;
  uint64_t total_ = 0;
};

/// The fingerprint of bytes at hand.
Fingerprint fingerprintOf(std::string_view bytes);

}  // namespace zephalon

#endif  // ZEPHALON_BASE_FINGERPRINT_H_
