#include "filelist/file_name_index.h"

#include <algorithm>

namespace zephalon {

namespace {

uint64_t edgeKey(int32_t node, unsigned char byte) {
  return (static_cast<uint64_t>(node) << 8) | byte;
}

}  // namespace

FileNameIndex::FileNameIndex(const DownloadTable& table) : nodes_(1) {
  for (int32_t row = 1; row <= table.size(); ++row) {
    const std::string_view name = table.fileName(row);
    if (name.empty()) continue;
    // Rows come in ascending order, so appending keeps every list sorted.
    const int32_t node = nodeFor(name);
    nodes_[static_cast<std::size_t>(node)].rows.push_back(row);
  }
}

int32_t FileNameIndex::childOf(int32_t node, unsigned char byte) const {
  const auto found = children_.find(edgeKey(node, byte));
  return found == children_.end() ? kNoNode : found->second;
}

int32_t FileNameIndex::nodeFor(std::string_view name) {
  firstBytes_[static_cast<unsigned char>(name.front())] = true;
  int32_t node = 0;
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const auto inserted = children_.emplace(edgeKey(node, byte), static_cast<int32_t>(nodes_.size()));
    if (inserted.second) nodes_.emplace_back();
    node = inserted.first->second;
  }
  return node;
}

int32_t FileNameIndex::findNode(std::string_view name) const {
  int32_t node = 0;
  for (char c : name) {
    node = childOf(node, static_cast<unsigned char>(c));
    if (node == kNoNode) break;
  }
  return node;
}

int32_t FileNameIndex::nextMatch(std::string_view line, int32_t after) const {
  if (line.empty() || !firstBytes_[static_cast<unsigned char>(line.front())]) return 0;
  int32_t best = 0;
  int32_t node = 0;
  for (char c : line) {
    node = childOf(node, static_cast<unsigned char>(c));
    if (node == kNoNode) break;
    const std::vector<int32_t>& rows = nodes_[static_cast<std::size_t>(node)].rows;
    const auto next = std::upper_bound(rows.begin(), rows.end(), after);
    if (next != rows.end() && (best == 0 || *next < best)) best = *next;
  }
  return best;
}

void FileNameIndex::renamed(int32_t row, std::string_view previous, std::string_view present) {
  if (previous == present) return;
  if (!previous.empty()) {
    const int32_t old = findNode(previous);
    if (old != kNoNode) {
      std::vector<int32_t>& rows = nodes_[static_cast<std::size_t>(old)].rows;
      const auto at = std::lower_bound(rows.begin(), rows.end(), row);
      if (at != rows.end() && *at == row) rows.erase(at);
    }
  }
  if (present.empty()) return;
  const int32_t node = nodeFor(present);
  std::vector<int32_t>& rows = nodes_[static_cast<std::size_t>(node)].rows;
  rows.insert(std::lower_bound(rows.begin(), rows.end(), row), row);
}

}  // namespace zephalon
