#include "filelist/file_name_index.h"

#include <algorithm>
#include <cstring>

namespace zephalon {

namespace {

constexpr int kInitialSlotBits = 10;
// Four filter bits per slot.
constexpr int kFilterBitsPerSlotLog = 2;
constexpr int kInitialStartBits = 8;
constexpr std::size_t kStartLength = 4;
constexpr std::size_t kLongLength = 31;

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;

// The hash of each prefix of a text, taken 8 bytes at a time: a prefix's
// whole words are folded in on the way to longer prefixes, and its last
// part word is masked, so each length of a line costs one short mix.
class PrefixHasher {
 public:
  explicit PrefixHasher(std::string_view text) : text_(text) {}

  /// The hash of the first `length` bytes; cheapest when lengths ascend.
  uint64_t of(std::size_t length) {
    const std::size_t whole = length / 8;
    if (whole < words_) {
      words_ = 0;
      folded_ = 0;
    }
    for (; words_ < whole; ++words_) folded_ = fold(folded_, wordAt(8 * words_));
    const std::size_t part = length % 8;
    const uint64_t last = part == 0 ? 0 : wordAt(8 * whole) & (~uint64_t{0} >> (64 - 8 * part));
    // A part word's top byte is free for the length.
    return fold(folded_, last ^ (static_cast<uint64_t>(length) << 56));
  }

 private:
  // A product's high bits depend on every bit below them; the shift brings
  // them down to where the next word comes in.
  static uint64_t fold(uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * 0x9FB21C651E98DF25ull;
    return hash ^ (hash >> 32);
  }
  // The word at `at`, with zeros past the end of the text.
  uint64_t wordAt(std::size_t at) const {
    uint64_t word = 0;
    if (at + 8 <= text_.size()) {
      std::memcpy(&word, text_.data() + at, 8);
    } else {
      for (std::size_t k = at; k < text_.size(); ++k) {
        word |= uint64_t{static_cast<unsigned char>(text_[k])} << (8 * (k - at));
      }
    }
    return word;
  }

  std::string_view text_;
  std::size_t words_ = 0;
  uint64_t folded_ = 0;
};

uint64_t hashOf(std::string_view text) { return PrefixHasher(text).of(text.size()); }

// The top bits of a Fibonacci product depend on every bit of the hash: the
// filter bit takes a few more of them than the slot. The tag is the hash's
// low half.
uint64_t spread(uint64_t hash) { return hash * kGolden; }
uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash); }

uint32_t lengthBit(std::size_t length) { return uint32_t{1} << std::min(length, kLongLength); }

uint32_t startOf(std::string_view text) {
  uint32_t bytes;
  std::memcpy(&bytes, text.data(), kStartLength);
  return bytes;
}

}  // namespace

FileNameIndex::FileNameIndex(const DownloadTable& table)
    : starts_(std::size_t{1} << kInitialStartBits, Start{0, 0}), startShift_(64 - kInitialStartBits) {
  resize(kInitialSlotBits);
  for (int32_t row = 1; row <= table.size(); ++row) {
    const std::string_view name = table.fileName(row);
    if (name.empty()) continue;
    // Rows come in ascending order, so appending keeps every list sorted.
    names_[static_cast<std::size_t>(addName(name))].rows.push_back(row);
  }
}

std::size_t FileNameIndex::startFor(uint32_t bytes, uint64_t& probes) const {
  const std::size_t mask = starts_.size() - 1;
  for (auto at = static_cast<std::size_t>((bytes * kGolden) >> startShift_);; at = (at + 1) & mask) {
    ++probes;
    if (starts_[at].lengths == 0 || starts_[at].bytes == bytes) return at;
  }
}

void FileNameIndex::addStart(uint32_t bytes, uint32_t lengths) {
  uint64_t probes = 0;
  if (starts_[startFor(bytes, probes)].lengths == 0 && 2 * (usedStarts_ + 1) > starts_.size()) {
    std::vector<Start> old(starts_.size() * 2, Start{0, 0});
    old.swap(starts_);
    --startShift_;
    for (const Start& kept : old) {
      if (kept.lengths != 0) starts_[startFor(kept.bytes, probes)] = kept;
    }
  }
  Start& start = starts_[startFor(bytes, probes)];
  if (start.lengths == 0) {
    ++usedStarts_;
    start.bytes = bytes;
  }
  start.lengths |= lengths;
}

uint64_t FileNameIndex::filterBit(uint64_t hash) const { return spread(hash) >> (shift_ - kFilterBitsPerSlotLog); }

std::size_t FileNameIndex::slotFor(std::string_view text, uint64_t hash, uint64_t& probes) const {
  const std::size_t mask = slots_.size() - 1;
  const uint32_t tag = tagOf(hash);
  for (auto at = static_cast<std::size_t>(spread(hash) >> shift_);; at = (at + 1) & mask) {
    ++probes;
    const Slot& slot = slots_[at];
    if (slot.name == kNone) return at;
    if (slot.tag != tag) continue;
    const std::string& name = names_[static_cast<std::size_t>(slot.name)].text;
    if (name.size() == text.size() && std::memcmp(name.data(), text.data(), text.size()) == 0) return at;
  }
}

// Inline: nextMatch, the hot path, calls it for every length it looks up.
inline int32_t FileNameIndex::nameOf(std::string_view text, uint64_t hash, uint64_t& probes) const {
  const uint64_t bit = filterBit(hash);
  ++probes;
  if ((filter_[bit / 64] >> (bit % 64) & 1) == 0) return kNone;
  return slots_[slotFor(text, hash, probes)].name;
}

int32_t FileNameIndex::findName(std::string_view text) const {
  uint64_t probes = 0;
  return nameOf(text, hashOf(text), probes);
}

int32_t FileNameIndex::addName(std::string_view text) {
  const int32_t known = findName(text);
  if (known != kNone) return known;
  if (2 * (names_.size() + 1) > slots_.size()) resize(65 - shift_);
  const auto added = static_cast<int32_t>(names_.size());
  names_.push_back(Name{std::string(text), hashOf(text), {}});
  place(added);
  if (text.size() < kStartLength) {
    shortLengths_[static_cast<unsigned char>(text[0])] |= static_cast<uint8_t>(lengthBit(text.size()));
  } else {
    addStart(startOf(text), lengthBit(text.size()));
  }
  if (text.size() >= kLongLength) {
    const auto at = std::lower_bound(longLengths_.begin(), longLengths_.end(), text.size());
    if (at == longLengths_.end() || *at != text.size()) longLengths_.insert(at, text.size());
  }
  return added;
}

void FileNameIndex::resize(int slotBits) {
  slots_.assign(std::size_t{1} << slotBits, Slot{0, kNone});
  filter_.assign((std::size_t{1} << (slotBits + kFilterBitsPerSlotLog)) / 64, 0);
  shift_ = 64 - slotBits;
  for (std::size_t k = 0; k < names_.size(); ++k) place(static_cast<int32_t>(k));
}

void FileNameIndex::place(int32_t name) {
  const Name& placed = names_[static_cast<std::size_t>(name)];
  uint64_t probes = 0;
  // The name has no slot yet, so slotFor finds a free one.
  slots_[slotFor(placed.text, placed.hash, probes)] = Slot{tagOf(placed.hash), name};
  const uint64_t bit = filterBit(placed.hash);
  filter_[bit / 64] |= uint64_t{1} << (bit % 64);
}

uint32_t FileNameIndex::lengthsOf(std::string_view line, uint64_t& probes) const {
  uint32_t lengths = shortLengths_[static_cast<unsigned char>(line[0])];
  ++probes;
  if (line.size() >= kStartLength) lengths |= starts_[startFor(startOf(line), probes)].lengths;
  if (line.size() < kLongLength) lengths &= (uint32_t{2} << line.size()) - 1;
  return lengths;
}

int32_t FileNameIndex::nextMatch(std::string_view line, int32_t after) const {
  if (line.empty()) return 0;
  uint64_t probes = 0;
  uint32_t lengths = lengthsOf(line, probes);
  int32_t best = 0;
  PrefixHasher prefixes(line);
  auto lookUp = [&](std::size_t length) {
    const int32_t held = nameOf(line.substr(0, length), prefixes.of(length), probes);
    if (held == kNone) return;
    const std::vector<int32_t>& rows = names_[static_cast<std::size_t>(held)].rows;
    const auto next = std::upper_bound(rows.begin(), rows.end(), after);
    if (next != rows.end() && (best == 0 || *next < best)) best = *next;
  };
  for (; lengths != 0; lengths &= lengths - 1) {
    const auto length = static_cast<std::size_t>(__builtin_ctz(lengths));
    if (length < kLongLength) {
      lookUp(length);
      continue;
    }
    for (const std::size_t longLength : longLengths_) {
      if (longLength > line.size()) break;
      lookUp(longLength);
    }
  }
  probes_ += probes;
  return best;
}

void FileNameIndex::renamed(int32_t row, std::string_view previous, std::string_view present) {
  if (previous == present) return;
  if (!previous.empty()) {
    const int32_t old = findName(previous);
    if (old != kNone) {
      std::vector<int32_t>& rows = names_[static_cast<std::size_t>(old)].rows;
      const auto at = std::lower_bound(rows.begin(), rows.end(), row);
      if (at != rows.end() && *at == row) rows.erase(at);
    }
  }
  if (present.empty()) return;
  std::vector<int32_t>& rows = names_[static_cast<std::size_t>(addName(present))].rows;
  rows.insert(std::lower_bound(rows.begin(), rows.end(), row), row);
}

}  // namespace zephalon
