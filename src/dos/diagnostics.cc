/*
 * Remembers which piece of file work a failure came from and words it, with the run's other
 * notices, as lines of text. FileWorkNote objects form a chain while work is under way; one left
 * by an exception copies its details into the kept failure, which keptFailure hands out and
 * formatFailure turns into a line. The note functions fill fixed-size text, so a failure can still
 * be recorded when memory is short, while the functions that return std::string allocate. Notices
 * queue up through tellAtEnd until takeLinesToTell empties the queue. All of this state is
 * file-level and unlocked, and forgetFailure resets the kept failure and the queue together.
 */
#include "dos/diagnostics.h"

#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "base/text.h"

namespace zephalon {
namespace {

// Head of the chain of live notes, linked through outer_; null while no file work is under way.
FileWorkNote* innermostNote = nullptr;
// Holds a failure only while failureKept is true. The flag, not empty text, decides, since a kept
// failure may have no names and no cause.
FileFailure keptFailure_;
bool failureKept = false;
std::vector<std::string> linesToTell;

std::string_view workWords(FileWork work) {
  switch (work) {
    case FileWork::None: break;
    case FileWork::LookingFor: return "looking for";
    case FileWork::Opening: return "opening";
    case FileWork::Reading: return "reading";
    case FileWork::Writing: return "writing";
    case FileWork::Closing: return "closing";
  }
  return {};
}

// Replaces the whole record, clearing the host error and cause too, so a caller appends its cause
// afterwards. The texts are cleared before the arguments are copied in, so the arguments must not
// be views into this same failure.
void setFailure(FileFailure& failure, FileWork work, std::string_view dosName, std::string_view hostPath) {
  failure.work = work;
  failure.dosName.clear();
  failure.dosName.append(dosName);
  failure.hostPath.clear();
  failure.hostPath.append(hostPath);
  failure.hostError = 0;
  failure.cause.clear();
}

template <std::size_t Capacity>
void appendLineEnds(FixedText<Capacity>& text, const LineEndCount& lineEnds) {
  text.append("its lines end in LF alone (");
  text.appendNumber(lineEnds.loneLineFeeds);
  text.append(" line feeds without a carriage return, ");
  text.appendNumber(lineEnds.carriageReturns);
  text.append(" carriage returns), as a Linux program writes them");
}

}  // namespace

// The count of exceptions already in flight is stored so that the destructor can tell a new one
// from one that was there before.
FileWorkNote::FileWorkNote(FileWork work, std::string_view dosName, std::string_view hostPath)
    : outer_(innermostNote), uncaught_(std::uncaught_exceptions()) {
  setFailure(failure_, work, dosName, hostPath);
  innermostNote = this;
}

// Notes must end in the reverse order of their making, as locals do, or the chain would point at a
// dead note. Comparing with the stored count matters for a note made in cleanup during unwinding:
// it starts at 1 and, leaving normally, still sees 1, so it isn't taken for a failure.
FileWorkNote::~FileWorkNote() {
  innermostNote = outer_;
  // Left by an exception: the innermost note on its way is the failure.
  if (std::uncaught_exceptions() > uncaught_ && !failureKept) {
    // Inner notes are destroyed first, so with Opening inside Reading the Opening is kept and the
    // outer note finds failureKept set. An exception that is caught and handled leaves its failure
    // kept as well, and it blocks later notes until forgetFailure is called.
    keptFailure_ = failure_;
    failureKept = true;
  }
}

// Keeps the kind of work but drops any host error or cause, which belonged to the earlier name.
void FileWorkNote::nameAgain(std::string_view dosName, std::string_view hostPath) {
  setFailure(failure_, failure_.work, dosName, hostPath);
}

void noteHostError(int error) {
  if (innermostNote != nullptr) innermostNote->failure_.hostError = error;
}

// Inside file work the latest cause replaces the one before. Outside it the cause goes to the kept
// failure, and there the first one stays.
void noteFailureCause(std::string_view cause) {
  if (innermostNote != nullptr) {
    innermostNote->failure_.cause.clear();
    innermostNote->failure_.cause.append(cause);
    return;
  }
  if (!failureKept) {
    // Nothing is kept yet, so a failure without work or names is started to carry the cause alone.
    setFailure(keptFailure_, FileWork::None, {}, {});
    failureKept = true;
  }
  if (keptFailure_.cause.empty()) keptFailure_.cause.append(cause);
}

// With C and D mapped and E asked for, the cause reads "drive E: is not mapped by ZEPHALON_DRIVES,
// which maps C:, D:".
void noteUnmappedDrive(char letter, const DriveMap& drives) {
  if (innermostNote == nullptr) return;
  FixedText<512>& cause = innermostNote->failure_.cause;
  cause.clear();
  cause.append("drive ");
  cause.append(std::string_view(&letter, 1));
  cause.append(": is not mapped by ZEPHALON_DRIVES, which maps ");
  if (drives.roots.empty()) cause.append("no drive");
  bool first = true;
  for (const auto& [mapped, root] : drives.roots) {
    if (!first) cause.append(", ");
    first = false;
    cause.append(std::string_view(&mapped, 1));
    cause.append(":");
  }
}

// Overwrites any failure already kept. Because it sets failureKept, notes unwound by an exception
// raised afterwards leave this one in place.
void noteFailure(FileWork work, std::string_view dosName, std::string_view hostPath, std::string_view cause) {
  setFailure(keptFailure_, work, dosName, hostPath);
  keptFailure_.cause.append(cause);
  failureKept = true;
}

void noteLineTooLong(std::string_view dosName, std::string_view hostPath, const LineEndCount& lineEnds) {
  noteFailure(FileWork::Reading, dosName, hostPath, "a line longer than 32766 bytes");
  // The advice to convert is added only when the line ends explain the length; otherwise the cause
  // stays at the plain limit.
  if (!lineEnds.lineFeedsOnly()) return;
  keptFailure_.cause.append("; ");
  appendLineEnds(keptFailure_.cause, lineEnds);
  keptFailure_.cause.append(": convert it with unix2dos");
}

void noteLineFeedOnlyLog(std::string_view dosName, std::string_view hostPath, const LineEndCount& lineEnds) {
  noteFailure(FileWork::Reading, dosName, hostPath, {});
  appendLineEnds(keptFailure_.cause, lineEnds);
  keptFailure_.cause.append(
      "; the DOS line rules would read it as one line and miss its downloads, so no list was touched: "
      "convert it with unix2dos, then count it again");
}

// Both counts are converted to unsigned for printing, so neither may be negative.
void noteTooManyDownloads(std::string_view logName, std::int64_t downloads, std::int64_t capacity) {
  noteFailure(FileWork::None, {}, {}, {});
  FixedText<512>& cause = keptFailure_.cause;
  cause.append(logName);
  cause.append(" holds ");
  cause.appendNumber(static_cast<std::uint64_t>(downloads));
  cause.append(" download lines, more than the ");
  cause.appendNumber(static_cast<std::uint64_t>(capacity));
  cause.append(" one run can count, so no list was touched: rotate the log more often");
}

// The reference is to the shared record, so a later note or forgetFailure changes what the caller
// sees.
const FileFailure& keptFailure() {
  if (!failureKept) setFailure(keptFailure_, FileWork::None, {}, {});
  return keptFailure_;
}

// Queued lines go too, so they have to be taken before this is called.
void forgetFailure() {
  failureKept = false;
  setFailure(keptFailure_, FileWork::None, {}, {});
  linesToTell.clear();
}

// Builds "error N (meaning) opening NAME (host path): cause: host error text", leaving out each
// part that is empty.
void formatFailure(DiagnosticLine& line, RunErrorCode code, const FileFailure& failure) {
  FixedText<8192>& text = line.text;
  text.clear();
  text.append("error ");
  const int number = code;
  if (number < 0) text.append("-");
  // appendNumber is given an unsigned value, so the sign is written separately: -3 becomes "-" and
  // then 3.
  text.appendNumber(static_cast<std::uint64_t>(number < 0 ? -number : number));
  const std::string_view meaning = runErrorMeaning(code);
  if (!meaning.empty()) {
    text.append(" (");
    text.append(meaning);
    text.append(")");
  }
  if (failure.work != FileWork::None) {
    text.append(" ");
    text.append(workWords(failure.work));
    text.append(" ");
    text.appendVisible(failure.dosName.view());
    if (!failure.hostPath.empty()) {
      text.append(" (");
      text.appendVisible(failure.hostPath.view());
      text.append(")");
    }
  }
  std::string_view because = failure.cause.view();
  // Stays null when no host error was noted; the tests below rely on that to tell "no error" from
  // a text.
  const char* hostText = failure.hostError != 0 ? std::strerror(failure.hostError) : nullptr;
  // A refusal without a host error behind it is one of the sharing rules:
  // another process holds the file in a way this open may not meet.
  if (because.empty() && hostText == nullptr && code == kPermissionDenied) because = "held by another process";
  if (because.empty() && hostText == nullptr) return;
  text.append(": ");
  text.appendVisible(because);
  if (hostText != nullptr) {
    if (!because.empty()) text.append(": ");
    text.append(hostText);
  }
}

void tellAtEnd(std::string line) {
  try {
    linesToTell.push_back(std::move(line));
  } catch (const std::bad_alloc&) {
    // What is told at the end is not worth failing a run for.
  }
}

// The swap leaves the queue empty, so each line is handed out once.
std::vector<std::string> takeLinesToTell() {
  std::vector<std::string> lines;
  lines.swap(linesToTell);
  return lines;
}

void warnLineFeedOnlyList(std::string_view dosName, std::string_view hostPath, const LineEndCount& lineEnds) {
  FixedText<8192> text;
  text.append("warning: ");
  text.appendVisible(dosName);
  text.append(" (");
  text.appendVisible(hostPath);
  text.append("): ");
  appendLineEnds(text, lineEnds);
  text.append("; the DOS line rules read it as one line, so no entry after its first is counted: "
              "convert it with unix2dos");
  // The string is built before tellAtEnd is entered, so its own handler can't catch a failed
  // allocation here.
  try {
    tellAtEnd(std::string(text.view()));
  } catch (const std::bad_alloc&) {
    // The warning is dropped, as tellAtEnd drops one.
  }
}

// An empty host path means that the name could not be placed below its drive's root.
std::string notFoundReason(std::string_view logName, std::string_view hostPath, const DriveMap& drives) {
  std::string text = visibleText(logName) + " not found: ";
  text += hostPath.empty() ? std::string("the name leads above the root of its drive")
                           : "no ordinary file at " + visibleText(hostPath);
  return text + " (drives: " + driveMapText(drives) + ")";
}

std::string hostFileHint(std::string_view hostPath, const DosNameOfHostPath& named) {
  std::string text = "the host file " + visibleText(hostPath);
  if (!named.onDrive) return text + " is on no drive: map one in ZEPHALON_DRIVES to a directory that holds it";
  if (named.dosName.empty()) {
    return text + " cannot be reached: \"" + visibleText(named.notShortName) + "\" is no DOS 8.3 name";
  }
  return text + " is " + visibleText(named.dosName) + " as a DOS name";
}

std::string driveMapProblem(std::string_view entry, std::string_view problem) {
  return "ZEPHALON_DRIVES: \"" + visibleText(entry) + "\": " + std::string(problem);
}

std::string driveMapProblem(std::string_view entry, int error) { return driveMapProblem(entry, std::strerror(error)); }

// Gives for example "C=/dos/c;D=/dos/d", made visible as a whole at the end.
std::string driveMapText(const DriveMap& drives) {
  std::string text;
  for (const auto& [letter, root] : drives.roots) {
    if (!text.empty()) text += ';';
    text += letter;
    text += '=';
    text += root;
  }
  return visibleText(text);
}

std::string visibleText(std::string_view text) {
  std::string visible;
  putVisible(text, [&visible](char c) { visible += c; });
  return visible;
}

std::string printableAsciiText(std::string_view text) {
  std::string visible;
  putVisible(text, [&visible](char c) { visible += c; }, true);
  return visible;
}

namespace {

// These phrases are shared by the functions that write the lines and by kindOfToldLine and
// driveOfToldLine, which recognise lines by them. Reword them here, so that both sides stay in
// step.
constexpr std::string_view kAreaStart = "the area ";
constexpr std::string_view kNamesNoList = " names no list: ";
constexpr std::string_view kUnmappedDrive = "drive ";
constexpr std::string_view kUnmappedDriveEnd = ": is not mapped by ZEPHALON_DRIVES (";
constexpr std::string_view kMatchedNoEntry = " matched no list entry and ";
constexpr std::string_view kInLowerCase = " in lower case, which is never counted";
constexpr std::string_view kNoListStart = "no list of the downloads' ";

// Where the reason of an area without a list starts, or npos.
std::size_t reasonOfAreaLine(std::string_view line) {
  if (!startsWith(line, kAreaStart)) return std::string_view::npos;
  const std::size_t at = line.find(kNamesNoList);
  // npos is passed on unchanged, since adding the length to it would wrap round to a small,
  // valid-looking position.
  return at == std::string_view::npos ? at : at + kNamesNoList.size();
}

}  // namespace

std::string areaWithoutListLine(std::string_view dir, std::string_view why) {
  return std::string(kAreaStart) + visibleText(dir) + std::string(kNamesNoList) + visibleText(why);
}

std::string unmappedDriveReason(char letter, const DriveMap& drives) {
  return std::string(kUnmappedDrive) + letter + std::string(kUnmappedDriveEnd) + driveMapText(drives) + ")";
}

std::string uncountedDownloadsLine(const UncountedDownloadsSummary& summary) {
  std::string text = quantity(summary.downloads, "download", "downloads") + std::string(kMatchedNoEntry) +
                     (summary.downloads == 1 ? "was" : "were") + " not counted: ";
  for (std::size_t k = 0; k < summary.names.size(); ++k) {
    // "and" goes before the last name only if no count of further names follows: "A, B and C", but
    // "A, B, C and 2 more names".
    if (k > 0) text += k + 1 == summary.names.size() && summary.moreNames == 0 ? " and " : ", ";
    text += visibleText(summary.names[k]);
  }
  if (summary.moreNames > 0) text += " and " + quantity(summary.moreNames, "more name", "more names");
  if (!summary.lowerCase) return text;
  const LowerCaseEntry& entry = *summary.lowerCase;
  text += "; " + visibleText(entry.listName) + " holds " + visibleText(entry.entry) + std::string(kInLowerCase) +
          ": write it as " + visibleText(entry.name);
  if (summary.moreInLowerCase > 0) {
    text += " (" + quantity(summary.moreInLowerCase, "more name is", "more names are") + " in lower case in their lists)";
  }
  return text;
}

std::string noListFoundLine(std::int64_t areas, std::string_view firstList, std::string_view hostPath,
                            const DriveMap& drives) {
  std::string text = std::string(kNoListStart) + quantity(areas, "area", "areas") + " was found (the first looked for: " +
                     visibleText(firstList);
  if (!hostPath.empty()) text += " at " + visibleText(hostPath);
  return text + "), so nothing was counted: check that ZEPHALON_DRIVES maps the drives the log names (it is " +
         driveMapText(drives) + ")";
}

std::string dryRunNote() {
  return "ZEPHALON_DRY_RUN is set: no list was changed; the counts shown are the ones a run would write";
}

// Area lines are tested first and split by whether their reason names an unmapped drive.
ToldLine kindOfToldLine(std::string_view line) {
  const std::size_t reason = reasonOfAreaLine(line);
  if (reason != std::string_view::npos) {
    return driveOfToldLine(line) != 0 ? ToldLine::UnmappedDriveArea : ToldLine::AreaWithoutList;
  }
  if (startsWith(line, kNoListStart)) return ToldLine::NoListFound;
  const std::size_t matched = line.find(kMatchedNoEntry);
  // An uncounted-downloads line begins with its number, so a line that merely contains the phrase
  // further on, after other text, is Other.
  if (matched == std::string_view::npos || line.find_first_not_of("0123456789") == 0) return ToldLine::Other;
  return line.find(kInLowerCase, matched) != std::string_view::npos ? ToldLine::UncountedInLowerCase
                                                                    : ToldLine::UncountedDownloads;
}

// Returns 0 for a line that isn't about an unmapped drive. In the reason "drive E: is not mapped
// by ..." the prefix takes 6 characters, so the letter is at index 6 and the fixed text is
// compared from index 7.
char driveOfToldLine(std::string_view line) {
  const std::size_t reason = reasonOfAreaLine(line);
  if (reason == std::string_view::npos) return 0;
  const std::string_view why = line.substr(reason);
  const std::size_t letter = kUnmappedDrive.size();
  // The size test has to come before the substr, which throws when its start lies past the end.
  if (!startsWith(why, kUnmappedDrive) || why.size() <= letter ||
      why.substr(letter + 1, kUnmappedDriveEnd.size()) != kUnmappedDriveEnd) {
    return 0;
  }
  return why[letter];
}

}  // namespace zephalon
