/*
 * Rebuilds a run's figures from the two texts it printed. Standard output goes through a state
 * machine that only moves forward, from the banner to the end, so the same words mean different
 * things in different parts. Standard error is then sorted line by line by the kind kindOfToldLine
 * gives. Output that breaks off early raises no error: it leaves finished false and the figures as
 * far as they were read.
 */
#include "rotate/zephalon_report.h"

#include <set>

#include "base/text.h"
#include "dos/diagnostics.h"

namespace zephalon {
namespace {

// Where a line of the report stands: the banner, the counting pass (its
// counter may run over several lines of the fit rule), the sort's dots,
// the lists, the end.
enum class Part { Banner, Counting, Sorting, Lists, End };

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The last word of digits alone among a line's blank-separated words, or
// -1: the counter prints each count between blanks.
std::int64_t lastCountIn(std::string_view line) {
  // -1 keeps a line without a count apart from a real count of 0.
  std::int64_t count = -1;
  while (!line.empty()) {
    line = withoutLeadingBlanks(line);
    const std::string_view word = line.substr(0, line.find(' '));
    line.remove_prefix(word.size());
    // At most eleven digits are accepted, which always fit, so std::stoll cannot throw. Digits
    // within a longer word, as in "BBS2.LOG", are no count.
    if (!word.empty() && word.size() < 12 && word.find_first_not_of("0123456789") == std::string_view::npos) {
      count = std::stoll(std::string(word));
    }
  }
  return count;
}

ZephalonReport countsOfOutput(std::string_view output) {
  ZephalonReport report;
  std::set<std::string> areas;
  Part part = Part::Banner;
  for (const std::string& line : linesOf(output)) {
    if (part == Part::Banner && startsWith(line, "Analyzing ")) part = Part::Counting;
    // This is no else branch: the "Analyzing " line itself must pass through here too, as the
    // counter may stand on it.
    if (part == Part::Counting) {
      const std::int64_t count = lastCountIn(line);
      // Each count replaces the one before, so 1, 2, 3 leaves 3; a line without a count changes
      // nothing.
      if (count >= 0) report.downloadsFound = count;
      if (endsWith(withoutTrailingBlanks(line), "downloads found.")) part = Part::Sorting;
    } else if (part == Part::Sorting) {
      if (endsWith(line, "done !")) part = Part::Lists;
    } else if (part == Part::Lists && line == "Finished !") {
      report.finished = true;
      part = Part::End;
    } else if (part == Part::Lists && startsWith(line, "File ") && endsWith(line, " not found !")) {
      // The fixed texts have to be tested first, since the branch below takes every other line
      // that is not empty for a counted download.
      ++report.listsNotFound;
    } else if (part == Part::Lists && !line.empty()) {
      ++report.counted;
      // "C:\UTIL\A.ZIP" gives the area "C:\UTIL\". Without a backslash, npos + 1 wraps to 0 and
      // the area is the empty text.
      areas.insert(line.substr(0, line.rfind('\\') + 1));
    }
  }
  report.areas = static_cast<std::int64_t>(areas.size());
  return report;
}

// A line told on standard error without the program's name before it.
std::string_view withoutProgramName(std::string_view line) {
  const std::size_t colon = line.find(": ");
  return colon == std::string_view::npos ? line : line.substr(colon + 2);
}

}  // namespace

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    // A last line without LF is kept, and a final LF adds no empty line; "a\n\nb" gives three
    // lines, the middle one empty.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

ZephalonReport readZephalonReport(std::string_view output, std::string_view errors) {
  ZephalonReport report = countsOfOutput(output);
  for (std::string& line : linesOf(errors)) {
    const std::string_view told = withoutProgramName(line);
    switch (kindOfToldLine(told)) {
      case ToldLine::UnmappedDriveArea: {
        ++report.unmappedAreas;
        const char drive = driveOfToldLine(told);
        // Two areas on drive E make unmappedAreas 2 but add the letter once.
        if (report.unmappedDrives.find(drive) == std::string::npos) report.unmappedDrives += drive;
        break;
      }
      case ToldLine::NoListFound:
        report.noListFound = true;
        break;
      case ToldLine::AreaWithoutList:
      case ToldLine::UncountedDownloads:
        break;
      case ToldLine::Other:
      case ToldLine::UncountedInLowerCase:
        report.worthTelling.push_back(line);
        break;
    }
    // The move comes last because told is a view into line, and worthTelling copies from it.
    report.diagnostics.push_back(std::move(line));
  }
  return report;
}

}  // namespace zephalon
