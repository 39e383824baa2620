#ifndef ZEPHALON_DOS_DIAGNOSTICS_H_
#define ZEPHALON_DOS_DIAGNOSTICS_H_

// What a run tells on standard error beside its console texts, which stay
// exactly as they are on standard output: the cause of a failure (the
// file work under way, the DOS name, the host path, the host's error), the
// warnings of a run, and configuration problems. Every such text is made
// here, without the program's name, which the driver puts in front.
//
// The file services note their work as they go (FileWorkNote); the note
// that is open when a RunError passes through it becomes the failure the
// handler tells. Failures raised outside any file work are noted directly
// (noteFailure). The handler runs when memory may be gone, so a failure is
// kept and formatted in fixed buffers and nothing here allocates for it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"
#include "dos/dos_names.h"
#include "dos/line_ends.h"

namespace zephalon {

/// What the file services were doing.
enum class FileWork { None, LookingFor, Opening, Reading, Writing, Closing };

/// Passes each byte of `text` to `put`, control bytes (below 0x20, and
/// 0x7F) as \xNN: no name that a log or a directory holds can drive the
/// terminal that shows a diagnostic.
/// With `asciiOnly`, bytes from 0x80 up are shown so too.
template <typename Put>
void putVisible(std::string_view text, Put put, bool asciiOnly = false) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F && (byte < 0x80 || !asciiOnly)) {
      put(c);
      continue;
    }
    put('\\');
    put('x');
    put(kHex[byte >> 4]);
    put(kHex[byte & 0x0F]);
  }
}

/// A text of fixed room that keeps what fits, so a failure can be kept and
/// told without allocating. A text that does not fit ends in "...".
template <std::size_t Capacity>
class FixedText {
 public:
  void clear() {
    size_ = 0;
    cut_ = false;
  }
  void append(std::string_view text) {
    if (cut_) return;
    // A note is made for every block a channel reads or writes: the names
    // go in at one copy each.
    const std::size_t taken = std::min(text.size(), Capacity - size_);
    if (taken > 0) std::memcpy(bytes_ + size_, text.data(), taken);  // an empty view may hold no pointer
    size_ += taken;
    if (taken < text.size()) cut();
  }
  /// Appends with control bytes shown as \xNN (putVisible).
  void appendVisible(std::string_view text) {
    putVisible(text, [this](char c) { put(c); });
  }
  void appendNumber(std::uint64_t value) {
    char digits[20];
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) put(digits[--count]);
  }
  std::string_view view() const { return std::string_view(bytes_, size_); }
  bool empty() const { return size_ == 0; }

 private:
  static_assert(Capacity > 3);
  void put(char c) {
    if (cut_) return;
    if (size_ < Capacity) {
      bytes_[size_++] = c;
      return;
    }
    cut();
  }
  void cut() {
    for (std::size_t i = Capacity - 3; i < Capacity; ++i) bytes_[i] = '.';
    cut_ = true;
  }
  char bytes_[Capacity];
  std::size_t size_ = 0;
  bool cut_ = false;
};

/// A failure as the handler tells it.
struct FileFailure {
  FileWork work = FileWork::None;
  FixedText<512> dosName;
  FixedText<4096> hostPath;
  int hostError = 0;  ///< errno behind the code, or 0
  FixedText<512> cause;
};

/// The file work under way for as long as the note lives. A RunError or
/// bad_alloc that leaves the note's scope is told with its work, names,
/// host error and cause. Notes nest: the innermost is the one told.
class FileWorkNote {
 public:
  FileWorkNote(FileWork work, std::string_view dosName, std::string_view hostPath = {});
  ~FileWorkNote();
  FileWorkNote(const FileWorkNote&) = delete;
  FileWorkNote& operator=(const FileWorkNote&) = delete;

  /// The names once the work knows them better (an open, once its name is
  /// resolved).
  void nameAgain(std::string_view dosName, std::string_view hostPath);

 private:
  friend void noteHostError(int error);
  friend void noteFailureCause(std::string_view cause);
  friend void noteUnmappedDrive(char letter, const DriveMap& drives);
  FileFailure failure_;
  FileWorkNote* outer_;
  int uncaught_;
};

/// The host's errno behind the code about to be raised, for the innermost
/// note. The host-error table calls it for every errno it turns into a code.
void noteHostError(int error);
/// The cause of the failure about to be raised, where no errno tells it
/// ("not a regular file"). Outside every note it completes the failure
/// already kept, if it has no cause yet.
void noteFailureCause(std::string_view cause);
/// The cause of kDeviceUnavailable: the letter, and the letters mapped.
void noteUnmappedDrive(char letter, const DriveMap& drives);
/// A failure raised outside any file work, told as it is given.
void noteFailure(FileWork work, std::string_view dosName, std::string_view hostPath, std::string_view cause);
/// A line too long to read; when the lines read so far end in LF alone,
/// the cause says so and how to convert the file.
void noteLineTooLong(std::string_view dosName, std::string_view hostPath, const LineEndCount& lineEnds);
/// The refusal of a log whose lines end in LF alone.
void noteLineFeedOnlyLog(std::string_view dosName, std::string_view hostPath, const LineEndCount& lineEnds);
/// The cause of a log with more download lines than one run can count.
void noteTooManyDownloads(std::string_view logName, std::int64_t downloads, std::int64_t capacity);

/// The failure kept since the last forgetFailure (work None and no cause
/// when none was noted).
const FileFailure& keptFailure();
/// Starts a run with no failure and no warning kept.
void forgetFailure();

/// The diagnostic line of an error report, without the program's name:
/// "error 70 (permission denied) opening C:\FILES\FILES.BBS
/// (/srv/bbs/files/FILES.BBS): held by another process".
struct DiagnosticLine {
  FixedText<8192> text;
};
void formatFailure(DiagnosticLine& line, RunErrorCode code, const FileFailure& failure);

/// Lines to tell once the console is done (a warning, the reason behind
/// "not found"); dropped when memory runs out.
void tellAtEnd(std::string line);
/// The lines told so far, in order, and forgotten.
std::vector<std::string> takeLinesToTell();

/// Tells at the end that a list's lines end in LF alone.
void warnLineFeedOnlyList(std::string_view dosName, std::string_view hostPath, const LineEndCount& lineEnds);
/// Why a log was not found: where the search looked on the host, and the
/// drives (hostPath empty: the name leads above its drive's root).
std::string notFoundReason(std::string_view logName, std::string_view hostPath, const DriveMap& drives);
/// How to name an existing host file that a log name written as a host
/// path meant.
std::string hostFileHint(std::string_view hostPath, const DosNameOfHostPath& named);
/// A problem of one ZEPHALON_DRIVES entry, by what is wrong or by errno.
std::string driveMapProblem(std::string_view entry, std::string_view problem);
std::string driveMapProblem(std::string_view entry, int error);
/// The drive map as ZEPHALON_DRIVES would write it: "C=/srv/bbs;D=/srv/files".
std::string driveMapText(const DriveMap& drives);

/// The text with its control bytes as \xNN (putVisible).
std::string visibleText(std::string_view text);
/// The text with every byte outside printable ASCII (control bytes and
/// those from 0x80 up) as \xNN: what zephalon-rotate prints for cron's
/// mail, whose reader's terminal and character set are unknown.
std::string printableAsciiText(std::string_view text);

// --- What a finished run tells beside its report -----------------------
// zephalon-rotate reads these lines back from standard error (with the
// program's name taken off), so each is made and recognised here, side by
// side. The names in them come from the log and are upper-cased, so no
// name can spell the lower-case words that tell the lines apart.

/// Why the area `dir` names no list it can look for (a log line DOS cannot
/// hold, a drive that is not mapped).
std::string areaWithoutListLine(std::string_view dir, std::string_view why);
/// The reason of an area on a drive that is not mapped.
std::string unmappedDriveReason(char letter, const DriveMap& drives);

/// A list entry that names a download in lower case, which the
/// byte-for-byte comparison with the upper-cased log never counts.
struct LowerCaseEntry {
  std::string listName;  ///< "C:\FILES\GAMES\FILES.BBS"
  std::string entry;     ///< "wolf3d14.zip", as the list spells it
  std::string name;      ///< "WOLF3D14.ZIP", as the log names it
};
/// The downloads of a finished run that no entry of an existing list
/// matched.
struct UncountedDownloadsSummary {
  std::int64_t downloads = 0;
  std::vector<std::string> names;  ///< the first few, in report order
  std::int64_t moreNames = 0;      ///< the other names
  std::optional<LowerCaseEntry> lowerCase;  ///< the first of them a list holds in lower case
  std::int64_t moreInLowerCase = 0;         ///< the other names a list holds so
};
std::string uncountedDownloadsLine(const UncountedDownloadsSummary& summary);
/// No list of a run's `areas` was found: most often a drive map that is
/// missing or wrong. `firstList` is the first list looked for, `hostPath`
/// where it was looked for (empty when no host path was reached).
std::string noListFoundLine(std::int64_t areas, std::string_view firstList, std::string_view hostPath,
                            const DriveMap& drives);
/// What a dry run (ZEPHALON_DRY_RUN) says at its end.
std::string dryRunNote();

/// What a line told at the end of a run is, as zephalon-rotate reads it.
enum class ToldLine {
  Other,
  AreaWithoutList,       ///< areaWithoutListLine, for a reason other than the drive
  UnmappedDriveArea,     ///< areaWithoutListLine with unmappedDriveReason
  UncountedDownloads,    ///< uncountedDownloadsLine without a lower-case entry
  UncountedInLowerCase,  ///< uncountedDownloadsLine with one
  NoListFound,           ///< noListFoundLine
};
ToldLine kindOfToldLine(std::string_view line);
/// The drive letter of an UnmappedDriveArea line; 0 for any other line.
char driveOfToldLine(std::string_view line);

/// The drive-map problems of a run as the superuser.
constexpr std::string_view kSuperuserWithoutDriveMap =
    "ZEPHALON_DRIVES is not set: a run as root needs the BBS's tree mapped as its drives, for example "
    "ZEPHALON_DRIVES='C=/srv/bbs'";
constexpr std::string_view kSuperuserWholeHost =
    "a run as root maps the BBS's tree, not the whole system: map the drive to the directory that holds the "
    "BBS, for example C=/srv/bbs";

}  // namespace zephalon

#endif  // ZEPHALON_DOS_DIAGNOSTICS_H_
