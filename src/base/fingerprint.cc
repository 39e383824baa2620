#include "base/fingerprint.h"

#include <algorithm>
#include <cstring>

namespace zephalon {
namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;

uint64_t rotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

uint64_t wordAt(const unsigned char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

uint64_t mixLane(uint64_t lane, uint64_t word) {
  lane += word * kPrime2;
  lane = rotateLeft(lane, 31);
  return lane * kPrime1;
}

uint64_t avalanche(uint64_t value) {
  value ^= value >> 33;
  value *= kPrime2;
  value ^= value >> 29;
  value *= kPrime3;
  value ^= value >> 32;
  return value;
}

}  // namespace

void FingerprintBuilder::add(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  total_ += size;
  if (pendingSize_ > 0) {
    const std::size_t taken = std::min(size, sizeof pending_ - pendingSize_);
    std::memcpy(pending_ + pendingSize_, bytes, taken);
    pendingSize_ += taken;
    bytes += taken;
    size -= taken;
    if (pendingSize_ < sizeof pending_) return;
    for (int lane = 0; lane < 4; ++lane) lanes_[lane] = mixLane(lanes_[lane], wordAt(pending_ + 8 * lane));
    pendingSize_ = 0;
  }
  while (size >= 32) {
    for (int lane = 0; lane < 4; ++lane) lanes_[lane] = mixLane(lanes_[lane], wordAt(bytes + 8 * lane));
    bytes += 32;
    size -= 32;
  }
  std::memcpy(pending_, bytes, size);
  pendingSize_ = size;
}

Fingerprint FingerprintBuilder::result() const {
  uint64_t hash = rotateLeft(lanes_[0], 1) + rotateLeft(lanes_[1], 7) + rotateLeft(lanes_[2], 12) +
                  rotateLeft(lanes_[3], 18);
  hash ^= total_ * kPrime3;
  for (std::size_t i = 0; i < pendingSize_; ++i) {
    hash ^= pending_[i] * kPrime3;
    hash = rotateLeft(hash, 11) * kPrime1;
  }
  return Fingerprint{total_, avalanche(hash)};
}

Fingerprint fingerprintOf(std::string_view bytes) {
  FingerprintBuilder builder;
  builder.add(bytes);
  return builder.result();
}

}  // namespace zephalon
