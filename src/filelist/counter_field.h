#ifndef ZEPHALON_FILELIST_COUNTER_FIELD_H_
#define ZEPHALON_FILELIST_COUNTER_FIELD_H_

// The seven-character download counter field "[  12] " kept in front of
// the description of every counted FILES.BBS entry.

#include <string>
#include <string_view>

namespace zephalon {

struct AdvancedCounter {
  std::string field;        ///< "[" + count right-aligned in 4 + "] "
  std::string countText;    ///< the count written, as decimal text
  std::string description;  ///< what follows the field on the rewritten line
};

/// Reads the old field at the start of `rest` (the line after the file
/// name, blanks removed at both ends), if any, and gives the next one.
AdvancedCounter advanceCounter(std::string_view rest);

}  // namespace zephalon

#endif  // ZEPHALON_FILELIST_COUNTER_FIELD_H_
