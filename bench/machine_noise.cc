// How noisy this machine's timings are, for the benchmark notes: what one
// small append and fdatasync costs in DIR, and how much a fixed piece of
// CPU work varies from one timing to the next (clock changes, other load).
//
//   machine_noise DIR
//
// Prints two lines: the fdatasync's median, lowest and highest time in
// microseconds over 200 tries, and the CPU work's median, lowest and
// highest in milliseconds over 30 tries.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void printSpread(const char* what, std::vector<double> samples, double unit, const char* unitName) {
  std::sort(samples.begin(), samples.end());
  std::printf("%s: median %.1f %s, lowest %.1f, highest %.1f (%zu tries)\n", what,
              samples[samples.size() / 2] / unit, unitName, samples.front() / unit, samples.back() / unit,
              samples.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: machine_noise DIR\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/machine_noise.journal";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    return 1;
  }
  std::vector<double> syncs;
  const char record[64] = "a record of the size a journal appends before each list is cut\n";
  for (int k = 0; k < 200; ++k) {
    const auto start = Clock::now();
    if (::write(fd, record, sizeof record) != static_cast<ssize_t>(sizeof record) || ::fdatasync(fd) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    syncs.push_back(secondsSince(start));
  }
  ::close(fd);
  ::unlink(path.c_str());
  printSpread("append + fdatasync", syncs, 1e-6, "us");

  // A dependent chain of multiplies: its time follows the clock the core runs at.
  std::vector<double> works;
  for (int k = 0; k < 30; ++k) {
    const auto start = Clock::now();
    uint64_t x = 1;
    for (int i = 0; i < 20'000'000; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
    asm volatile("" : : "r"(x));  // the result is used, so the loop stays
    works.push_back(secondsSince(start));
  }
  printSpread("fixed CPU work", works, 1e-3, "ms");
  return 0;
}
