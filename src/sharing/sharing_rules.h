#ifndef ZEPHALON_SHARING_SHARING_RULES_H_
#define ZEPHALON_SHARING_SHARING_RULES_H_

// What an open asks for itself and what it denies to others, and the six
// markers both lock schemes express that with. The refusal rules are the
// same in both: an open is refused when someone else holds compat, or a
// marker that forbids what it asks (deny-read against reading, deny-write
// against writing) or what it denies (read against deny-read, write
// against deny-write).

namespace zephalon {

/// How a channel opens a file, and what it lets other processes do.
enum class OpenMode {
  ReadShared,      ///< read; others may read and write
  ReadDenyAll,     ///< read; others may neither read nor write
  WriteDenyWrite,  ///< create or replace; others may read, not write
};

constexpr bool isWriteMode(OpenMode mode) { return mode == OpenMode::WriteDenyWrite; }

enum class Marker { Compat, Noncompat, DenyRead, DenyWrite, Read, Write };
constexpr int kMarkerCount = 6;
constexpr Marker kMarkers[kMarkerCount] = {Marker::Compat, Marker::Noncompat, Marker::DenyRead,
                                           Marker::DenyWrite, Marker::Read, Marker::Write};

/// A set of markers, one bit each.
using MarkerSet = unsigned;
constexpr MarkerSet markerBit(Marker marker) { return 1u << static_cast<int>(marker); }
constexpr bool holdsMarker(MarkerSet set, Marker marker) { return (set & markerBit(marker)) != 0; }

/// Access asked and access denied to others.
struct ShareRequest {
  bool read = false;
  bool write = false;
  bool denyRead = false;
  bool denyWrite = false;
};

/// The request of a channel opened in `mode`.
constexpr ShareRequest shareRequestOf(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadShared:
      return {true, false, false, false};
    case OpenMode::ReadDenyAll:
      return {true, false, true, true};
    case OpenMode::WriteDenyWrite:
      return {false, true, false, true};
  }
  return {};
}

/// A hold: no access of its own, and no other process may start writing.
constexpr ShareRequest kHoldAgainstWriters{false, false, false, true};

/// The markers that refuse `request` when someone else holds one of them.
constexpr MarkerSet refusingMarkers(const ShareRequest& request) {
  return markerBit(Marker::Compat) | (request.read ? markerBit(Marker::DenyRead) : 0) |
         (request.write ? markerBit(Marker::DenyWrite) : 0) | (request.denyRead ? markerBit(Marker::Read) : 0) |
         (request.denyWrite ? markerBit(Marker::Write) : 0);
}

/// The markers `request` claims: every open claims noncompat.
constexpr MarkerSet claimedMarkers(const ShareRequest& request) {
  return markerBit(Marker::Noncompat) | (request.read ? markerBit(Marker::Read) : 0) |
         (request.write ? markerBit(Marker::Write) : 0) | (request.denyRead ? markerBit(Marker::DenyRead) : 0) |
         (request.denyWrite ? markerBit(Marker::DenyWrite) : 0);
}

}  // namespace zephalon

#endif  // ZEPHALON_SHARING_SHARING_RULES_H_
