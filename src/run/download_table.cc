/*
 * Keeps all paths as bytes in one growing arena and describes each row by offsets into it. The
 * constructor fixes the number of rows; storing a path appends its bytes, and the cell readers
 * build their views from the offsets. Exchanging and padding change rows only, never the arena.
 */
#include "run/download_table.h"

#include <algorithm>
#include <new>

#include "base/run_error.h"
#include "base/text.h"

namespace zephalon {

namespace {

constexpr std::string_view kPadding = "             ";
static_assert(kPadding.size() == kPaddedNameLength);

}  // namespace

DownloadTable::DownloadTable(int32_t rows) {
  // The order decides the error: with the two tests swapped, 16383 rows would raise
  // kOutOfStringSpace.
  if (rows < 0 || rows > kStringSpaceRows) raiseRunError(kSubscriptOutOfRange);
  if (rows > kMaxDownloadRows) raiseRunError(kOutOfStringSpace);
  try {
    rows_.resize(static_cast<std::size_t>(rows));
    arena_.assign(kPadding);
  } catch (const std::bad_alloc&) {
    raiseRunError(kOutOfStringSpace);
  }
}

const DownloadTable::Row& DownloadTable::rowAt(int32_t row) const {
  if (row < 1 || row > size()) raiseRunError(kSubscriptOutOfRange);
  return rows_[static_cast<std::size_t>(row - 1)];
}

DownloadTable::Row& DownloadTable::rowAt(int32_t row) {
  if (row < 1 || row > size()) raiseRunError(kSubscriptOutOfRange);
  return rows_[static_cast<std::size_t>(row - 1)];
}

std::string_view DownloadTable::fullPath(int32_t row) const {
  const Row& r = rowAt(row);
  return std::string_view(arena_.data() + r.offset, r.pathLength);
}

std::string_view DownloadTable::areaDir(int32_t row) const {
  const Row& r = rowAt(row);
  return std::string_view(arena_.data() + r.offset, r.areaLength);
}

std::string_view DownloadTable::fileName(int32_t row) const {
  const Row& r = rowAt(row);
  return std::string_view(arena_.data() + r.offset + r.nameStart, r.nameLength);
}

void DownloadTable::storeFullPath(int32_t row, std::string_view fullPath) {
  Row& r = rowAt(row);
  if (fullPath.size() > kMaxTextLength) raiseRunError(kOutOfStringSpace);
  const std::size_t offset = arena_.size();
  // Room for both appends is made before anything changes, so a failed reserve leaves row and
  // arena as they were. The path must not be a view from this table, as reserve may free the bytes
  // it points at.
  const std::size_t needed = offset + fullPath.size() + kPadding.size();
  if (needed > arena_.capacity()) {
    try {
      arena_.reserve(std::max(needed, 2 * arena_.capacity()));
    } catch (const std::bad_alloc&) {
      raiseRunError(kOutOfStringSpace);
    }
  }
  arena_.append(fullPath);
  arena_.append(kPadding);
  // "C:\UTIL\A.ZIP" has 13 bytes: nameStart and areaLength are 8, nameLength is 5. Storing a row
  // again appends anew and leaves the old bytes unused in the arena.
  const PathSplit split = splitDownloadPath(fullPath);
  r.offset = static_cast<uint32_t>(offset);
  r.pathLength = static_cast<uint16_t>(fullPath.size());
  r.areaLength = static_cast<uint16_t>(split.areaLength);
  r.nameStart = static_cast<uint16_t>(split.nameStart);
  r.nameLength = static_cast<uint16_t>(fullPath.size() - split.nameStart);
  r.matched = false;
}

void DownloadTable::exchangeRows(int32_t a, int32_t b) {
  Row& first = rowAt(a);
  Row& second = rowAt(b);
  const Row held = first;
  first = second;
  second = held;
}

void DownloadTable::padFileName(int32_t row) {
  Row& r = rowAt(row);
  // "A.ZIP" grows from 5 to 13 over 8 of the blanks behind it; a longer name is not cut.
  // pathLength stays, so fullPath still ends without the blanks.
  if (r.nameLength < kPaddedNameLength) r.nameLength = static_cast<uint16_t>(kPaddedNameLength);
  r.matched = true;
}

PathSplit splitDownloadPath(std::string_view fullPath) {
  const std::size_t lastBackslash = fullPath.rfind('\\');
  const std::size_t nameStart = lastBackslash == std::string_view::npos ? 0 : lastBackslash + 1;
  const std::size_t trimmedName = trimmedBlanks(fullPath.substr(nameStart)).size();
  // The area's length comes from the trimmed name, not from nameStart: each blank trimmed off the
  // name makes the area one byte longer, so the two can overlap.
  return PathSplit{nameStart, fullPath.size() - trimmedName};
}

}  // namespace zephalon
