// Name resolution on any bytes: it either raises a RunError or gives a DOS
// path that is itself resolvable to the same path.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/run_error.h"
#include "dos/dos_names.h"

using namespace zephalon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string spec(reinterpret_cast<const char*>(data), size);
  DriveMap drives;
  drives.roots['C'] = "/c";
  drives.roots['D'] = "/d";
  CurrentDirectory current;
  current.dosComponents = {"BBS"};
  current.hostComponents = {"bbs"};
  for (NameUse use : {NameUse::Search, NameUse::Open}) {
    try {
      const ResolvedName name = resolveDosName(spec, use, drives, current);
      if (name.leavesRoot) continue;
      if (name.fullPath.size() > 129 || name.fullPath.size() < 3 || name.fullPath[1] != ':') std::abort();
      const ResolvedName again = resolveDosName(name.fullPath, use, drives, current);
      if (again.fullPath != name.fullPath) std::abort();
    } catch (const RunError& error) {
      if (error.code != kBadFileName && error.code != kDeviceUnavailable) std::abort();
    }
  }
  return 0;
}
