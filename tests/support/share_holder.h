#ifndef ZEPHALON_TESTS_SUPPORT_SHARE_HOLDER_H_
#define ZEPHALON_TESTS_SUPPORT_SHARE_HOLDER_H_

#include <sys/types.h>

#include <string>

#include "files/text_files.h"
#include "support/temp_tree.h"

namespace zephalon::testing {

/// The mode's name as the share_holder program takes it.
const char* openModeName(OpenMode mode);

/// A real second process (the share_holder program) keeping a file of the
/// tree open in a sharing mode, as the BBS would, until destroyed.
class ShareHolder {
 public:
  ShareHolder(const TempTree& tree, const std::string& name, const std::string& mode);
  ShareHolder(const TempTree& tree, const std::string& name, OpenMode mode)
      : ShareHolder(tree, name, std::string(openModeName(mode))) {}
  ~ShareHolder();
  ShareHolder(const ShareHolder&) = delete;
  ShareHolder& operator=(const ShareHolder&) = delete;

  /// "ready", or "error CODE" when its own open was refused.
  const std::string& answer() const { return answer_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string answer_;
};

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_SHARE_HOLDER_H_
