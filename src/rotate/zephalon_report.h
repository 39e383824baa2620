#ifndef ZEPHALON_ROTATE_ZEPHALON_REPORT_H_
#define ZEPHALON_ROTATE_ZEPHALON_REPORT_H_

// What zephalon-rotate learns of a run from what zephalon printed: its
// report on standard output, which holds only the program's fixed console
// texts ("Analyzing ...", "... downloads found. ", "done !", one line per
// counted download, "File ... not found !", "Finished !"), and the lines it
// told on standard error, each "zephalon: " and a line that
// dos/diagnostics.h makes and recognises. This is the one place that
// reads them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zephalon {

struct ZephalonReport {
  bool finished = false;              ///< "Finished !" was printed
  std::int64_t downloadsFound = 0;    ///< the count of "... downloads found."
  std::int64_t counted = 0;           ///< report lines of counted downloads
  std::int64_t areas = 0;             ///< the areas of their paths
  std::int64_t listsNotFound = 0;     ///< "File ... not found !" lines
  bool noListFound = false;           ///< told that no list of the run was found
  std::int64_t unmappedAreas = 0;     ///< areas on a drive that is not mapped
  std::string unmappedDrives;         ///< their letters, each once, in the order told
  /// Every line told on standard error, as told.
  std::vector<std::string> diagnostics;
  /// Those worth a cron mail after a finished run: all but the areas
  /// without a list (removed areas, modem noise; unmapped drives get a
  /// line of the rotation's own), uncounted downloads without an entry in
  /// lower case (files taken off a list), and the line that no list was
  /// found (which the rotation tells as the cause).
  std::vector<std::string> worthTelling;
};

ZephalonReport readZephalonReport(std::string_view output, std::string_view errors);

/// The lines of a text, without their CR LF or LF ends.
std::vector<std::string> linesOf(std::string_view text);

}  // namespace zephalon

#endif  // ZEPHALON_ROTATE_ZEPHALON_REPORT_H_
