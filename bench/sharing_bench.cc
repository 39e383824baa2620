// What sharing costs each open: a channel opened and closed (or a hold
// taken and released) on one file, with no lock root (the byte markers
// only) and with one (the lock directories beside them), in each way the
// program has a file. The file and the lock root are in a directory of
// their own under /tmp (or ZEPHALON_BENCH_DIR, to compare file systems).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "dos/dos_file_system.h"
#include "dos/dos_names.h"
#include "sharing/lock_roots.h"
#include "files/text_files.h"
#include "host/host_file_system.h"

namespace zephalon::bench {
namespace {

struct SharingTree {
  SharingTree() {
    const char* base = std::getenv("ZEPHALON_BENCH_DIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/zephalon-sharing-XXXXXX";
    root = mkdtemp(pattern.data());
    std::ofstream(root + "/FILES.BBS", std::ios::binary) << "FOO.ZIP  A fine archiver\r\n";
    locks = root + "/locks";
    mkdir(locks.c_str(), 0755);
  }
  ~SharingTree() {
    const std::string command = "rm -rf '" + root + "'";
    if (std::system(command.c_str()) != 0) std::perror("rm");
  }
  std::string root;
  std::string locks;
};

const char* const kWays[] = {"ReadShared", "ReadDenyAll", "WriteDenyWrite", "Hold"};

void openingAFile(benchmark::State& state) {
  const int way = static_cast<int>(state.range(0));
  const bool lockRoot = state.range(1) != 0;
  SharingTree tree;
  RealHostFileSystem host;
  DosFileSystem dos(host, parseDriveMap(("C=" + tree.root).c_str()), tree.root);
  const LockRootChoice roots = lockRoot ? chooseLockRoots(host, tree.locks.c_str(), geteuid()) : LockRootChoice();
  TextFiles files(dos, host, kDosFileServices, roots);
  const OpenMode modes[] = {OpenMode::ReadShared, OpenMode::ReadDenyAll, OpenMode::WriteDenyWrite};
  for (auto _ : state) {
    if (way == 3) {
      files.releaseHold(files.holdAgainstWriters("FILES.BBS"));
    } else {
      files.openFile("FILES.BBS", 1, modes[way]);
      // A write channel closed unwritten only empties the file: write its
      // line back, as the cost of writing is not what is measured.
      if (way == 2) files.writeLine(1, "FOO.ZIP  A fine archiver");
      files.closeChannel(1);
    }
  }
  state.SetLabel(std::string(kWays[way]) + (lockRoot ? ", one lock root" : ", no lock root"));
}
BENCHMARK(openingAFile)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zephalon::bench
