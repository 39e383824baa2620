#ifndef ZEPHALON_TESTS_SUPPORT_SMALL_DISK_H_
#define ZEPHALON_TESTS_SUPPORT_SMALL_DISK_H_

// A real small file system (tmpfs) mounted on a directory of a temp tree,
// where the test may mount one (as root), so that a disk really fills up.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/temp_tree.h"

namespace zephalon::testing {

class SmallDisk {
 public:
  /// Mounts a tmpfs of `size` ("16k", "2m") on `relative` in the tree.
  SmallDisk(const TempTree& tree, const std::string& relative, const std::string& size) : path_(tree.path(relative)) {
    tree.makeDirectory(relative);
    const std::string options = "size=" + size;
    if (geteuid() != 0) {
      why_ = "not root";
    } else if (mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_SMALL_DISK_H_
