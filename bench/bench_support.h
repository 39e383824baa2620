#ifndef ZEPHALON_BENCH_BENCH_SUPPORT_H_
#define ZEPHALON_BENCH_BENCH_SUPPORT_H_

// Data and consoles shared by the benchmarks: download tables shaped like
// a real BBS's, list lines, log lines, and consoles that write to a file or
// to nowhere.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "console/console.h"
#include "console/redirected_console.h"
#include "run/download_table.h"

namespace zephalon::bench {

/// Takes every call and shows nothing: the cost of the work without its
/// console output.
class DiscardingConsole : public Console {
 public:
  void setTextColor(int) override {}
  void printText(std::string_view) override {}
  void printLine(std::string_view) override {}
  int cursorRow() const override { return 1; }
  int cursorColumn() const override { return 1; }
  void moveCursor(int, int) override {}
  void reprintAt(int, int, std::string_view, std::int64_t) override {}
  void finish() override {}
};

/// A redirected console on a file that is removed when it goes; `bytes()`
/// tells how much it received.
class FileConsole {
 public:
  explicit FileConsole(const std::string& path = "") {
    // Only a file of its own is removed again, never a path it was given.
    owned_ = path.empty();
    static int made = 0;
    path_ = owned_ ? "/tmp/zephalon-bench-console-" + std::to_string(getpid()) + "-" + std::to_string(made++)
                   : path;
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | (owned_ ? O_TRUNC : 0), 0644);
    console_ = makeRedirectedConsole(fd_);
  }
  ~FileConsole() {
    console_.reset();
    ::close(fd_);
    if (owned_) ::unlink(path_.c_str());
  }
  Console& console() { return *console_; }
  /// Bytes written so far (the console is flushed first).
  off_t bytes() {
    console_->finish();
    return ::lseek(fd_, 0, SEEK_END);
  }
  /// Dots written so far: one per comparison of the sort. Lines ends that
  /// the fit rule puts between them are not counted.
  double dots() {
    console_->finish();
    double count = 0;
    char block[65536];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, block, sizeof block, at);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) count += block[i] == '.';
      at += n;
    }
    return count;
  }
  /// Starts the file again from empty.
  void reset() {
    console_->finish();
    if (!owned_) return;
    if (::ftruncate(fd_, 0) != 0) std::perror("ftruncate");
    ::lseek(fd_, 0, SEEK_SET);
  }

 private:
  std::string path_;
  bool owned_;
  int fd_;
  std::unique_ptr<Console> console_;
};

inline std::string randomName(std::mt19937& random) {
  static constexpr std::string_view kStemBytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  static constexpr std::string_view kExtensions[] = {".ZIP", ".ARJ", ".LZH", ".TXT", ".EXE", ""};
  std::string name;
  const int length = 3 + static_cast<int>(random() % 6);
  for (int i = 0; i < length; ++i) name += kStemBytes[random() % kStemBytes.size()];
  name += kExtensions[random() % 6];
  return name;
}

/// Paths of `count` downloads among 255 areas of `perArea` files each, with
/// the power-law repeats of real download counts. `prefix` stands before
/// every area directory (long prefixes make each comparison dearer).
inline std::vector<std::string> downloadPaths(int count, std::uint32_t seed,
                                              const std::string& prefix = "C:\\FILES\\",
                                              int perArea = 1333) {
  std::mt19937 random(seed);
  std::vector<std::string> catalogue;
  for (int area = 0; area < 255; ++area) {
    char dir[16];
    std::snprintf(dir, sizeof dir, "A%03d\\", area);
    for (int k = 0; k < perArea; ++k) catalogue.push_back(prefix + dir + randomName(random));
  }
  std::shuffle(catalogue.begin(), catalogue.end(), random);
  std::vector<double> weights(catalogue.size());
  for (std::size_t rank = 0; rank < weights.size(); ++rank) weights[rank] = 1.0 / std::pow(rank + 1.0, 1.1);
  std::discrete_distribution<std::size_t> popularity(weights.begin(), weights.end());
  std::vector<std::string> paths;
  for (int k = 0; k < count; ++k) paths.push_back(catalogue[popularity(random)]);
  return paths;
}

inline DownloadTable tableOf(const std::vector<std::string>& paths) {
  DownloadTable table(static_cast<int32_t>(paths.size()));
  for (std::size_t k = 0; k < paths.size(); ++k) table.storeFullPath(static_cast<int32_t>(k + 1), paths[k]);
  return table;
}

}  // namespace zephalon::bench

#endif  // ZEPHALON_BENCH_BENCH_SUPPORT_H_
