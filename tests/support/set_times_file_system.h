#ifndef ZEPHALON_TESTS_SUPPORT_SET_TIMES_FILE_SYSTEM_H_
#define ZEPHALON_TESTS_SUPPORT_SET_TIMES_FILE_SYSTEM_H_

// Directory times as a test sets them: a path's stamp carries the time the
// test last gave it, or an hour ago, whatever the disk recorded. A change a
// test makes moves the stamp only where it says so, as on a file system
// whose clock has not ticked since.

#include <cstdint>
#include <map>
#include <string>

#include "host/clock.h"
#include "support/forwarding_host_file_system.h"

namespace zephalon::testing {

class SetTimesFileSystem : public ForwardingFileSystem {
 public:
  static constexpr int64_t kHour = 3600LL * 1000 * 1000 * 1000;
  explicit SetTimesFileSystem(HostFileSystem& inner)
      : ForwardingFileSystem(inner), anHourAgo_(wallClockNanoseconds() - kHour) {}

  /// From now on `path` shows this time of its last change.
  void changedAt(const std::string& path, int64_t nanoseconds) { times_[path] = nanoseconds; }

  int stampOf(const std::string& path, HostEntryStamp& out) override {
    const int result = ForwardingFileSystem::stampOf(path, out);
    const auto set = times_.find(path);
    out.modified = out.changed = set != times_.end() ? set->second : anHourAgo_;
    return result;
  }

 private:
  int64_t anHourAgo_;
  std::map<std::string, int64_t> times_;
};

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_SET_TIMES_FILE_SYSTEM_H_
