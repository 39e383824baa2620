#include "base/fingerprint.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace zephalon {
namespace {

Fingerprint ofWhole(const std::string& bytes) {
  FingerprintBuilder builder;
  builder.add(bytes);
  return builder.result();
}

// Files stream past in blocks of every size (512-byte buffers, 16 KiB
// reads, a line written directly): the pieces must not matter.
TEST(Fingerprint, DoesNotDependOnHowTheBytesArriveInPieces) {
  std::mt19937 random(1);
  for (const std::size_t size : {0u, 1u, 31u, 32u, 33u, 511u, 4096u, 100000u}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const Fingerprint whole = ofWhole(bytes);
    EXPECT_EQ(whole.size, size);
    for (int trial = 0; trial < 20; ++trial) {
      FingerprintBuilder pieces;
      for (std::size_t at = 0; at < size;) {
        const std::size_t piece = std::min<std::size_t>(size - at, random() % 700);
        pieces.add(bytes.data() + at, piece);
        at += piece;
      }
      EXPECT_EQ(pieces.result(), whole) << size;
    }
  }
}

TEST(Fingerprint, TellsNearlyEqualFilesApart) {
  const std::string list(3000, 'x');
  std::set<uint64_t> hashes;
  for (std::size_t at = 0; at < list.size(); at += 37) {
    std::string changed = list;
    changed[at] = 'y';
    hashes.insert(ofWhole(changed).hash);
  }
  hashes.insert(ofWhole(list).hash);
  hashes.insert(ofWhole(list + "x").hash);
  hashes.insert(ofWhole(list.substr(1)).hash);
  EXPECT_EQ(hashes.size(), (3000 / 37 + 1) + 3);  // every change, and the three others
}

}  // namespace
}  // namespace zephalon
