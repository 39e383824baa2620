#include "filelist/file_name_index.h"

#include <algorithm>
#include <cstring>

namespace zephalon {

namespace {

constexpr int kInitialSlotBits = 10;

}  // namespace

FileNameIndex::FileNameIndex(const DownloadTable& table)
    : slots_(std::size_t{1} << kInitialSlotBits, Slot{0, kNone}), shift_(64 - kInitialSlotBits) {
  for (int32_t row = 1; row <= table.size(); ++row) {
    const std::string_view name = table.fileName(row);
    if (name.empty()) continue;
    // Rows come in ascending order, so appending keeps every list sorted.
    names_[static_cast<std::size_t>(addName(name))].rows.push_back(row);
  }
}

uint64_t FileNameIndex::keyOf(std::string_view text, std::size_t length) {
  uint64_t key = static_cast<uint64_t>(length) << 32;
  for (std::size_t i = 0; i < length; ++i) key |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  return key;
}

std::size_t FileNameIndex::slotFor(uint64_t key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  while (slots_[at].key != key && slots_[at].key != 0) at = (at + 1) & mask;
  return at;
}

int32_t FileNameIndex::findName(std::string_view text) const {
  const Slot& slot = slots_[slotFor(keyOf(text, std::min(text.size(), kKeyLength)))];
  for (int32_t at = slot.key == 0 ? kNone : slot.first; at != kNone; at = names_[static_cast<std::size_t>(at)].next) {
    if (names_[static_cast<std::size_t>(at)].text == text) return at;
  }
  return kNone;
}

int32_t FileNameIndex::addName(std::string_view text) {
  const int32_t known = findName(text);
  if (known != kNone) return known;
  if (2 * (usedSlots_ + 1) > slots_.size()) grow();
  const std::size_t keyLength = std::min(text.size(), kKeyLength);
  const uint64_t key = keyOf(text, keyLength);
  Slot& slot = slots_[slotFor(key)];
  if (slot.key == 0) {
    slot = Slot{key, kNone};
    ++usedSlots_;
  }
  const int32_t added = static_cast<int32_t>(names_.size());
  names_.push_back(Name{std::string(text), {}, slot.first});
  slot.first = added;
  if (keyLength < kKeyLength) {
    shortKeyLengths_ |= 1u << keyLength;
  } else {
    longKeys_ = true;
  }
  firstBytes_[static_cast<unsigned char>(text.front())] = true;
  return added;
}

void FileNameIndex::grow() {
  std::vector<Slot> old(slots_.size() * 2, Slot{0, kNone});
  old.swap(slots_);
  --shift_;
  for (const Slot& slot : old) {
    if (slot.key != 0) slots_[slotFor(slot.key)] = slot;
  }
}

int32_t FileNameIndex::nextMatch(std::string_view line, int32_t after) const {
  if (line.empty() || !firstBytes_[static_cast<unsigned char>(line.front())]) return 0;
  int32_t best = 0;
  auto consider = [&](std::size_t keyLength) {
    const Slot& slot = slots_[slotFor(keyOf(line, keyLength))];
    if (slot.key == 0) return;
    for (int32_t at = slot.first; at != kNone;) {
      const Name& name = names_[static_cast<std::size_t>(at)];
      at = name.next;
      if (name.text.size() > line.size() || std::memcmp(name.text.data(), line.data(), name.text.size()) != 0) {
        continue;
      }
      const auto next = std::upper_bound(name.rows.begin(), name.rows.end(), after);
      if (next != name.rows.end() && (best == 0 || *next < best)) best = *next;
    }
  };
  for (unsigned lengths = shortKeyLengths_; lengths != 0; lengths &= lengths - 1) {
    const auto keyLength = static_cast<std::size_t>(__builtin_ctz(lengths));
    if (keyLength > line.size()) break;
    consider(keyLength);
  }
  if (longKeys_ && line.size() >= kKeyLength) consider(kKeyLength);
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
