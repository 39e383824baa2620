#ifndef ZEPHALON_FILES_HOST_DESCRIPTOR_H_
#define ZEPHALON_FILES_HOST_DESCRIPTOR_H_

// A host descriptor given back on every way out, until released.

#include "host/host_file_system.h"

namespace zephalon {

class HostDescriptor {
 public:
  HostDescriptor(HostFileSystem& host, int fd) : host_(host), fd_(fd) {}
  ~HostDescriptor() {
    if (fd_ >= 0) host_.close(fd_);
  }
  HostDescriptor(const HostDescriptor&) = delete;
  HostDescriptor& operator=(const HostDescriptor&) = delete;

  int fd() const { return fd_; }
  /// Keeps the descriptor open: someone else closes it now.
  void release() { fd_ = -1; }

 private:
  HostFileSystem& host_;
  int fd_;
};

}  // namespace zephalon

#endif  // ZEPHALON_FILES_HOST_DESCRIPTOR_H_
