#include "control/error_report.h"

#include <new>

#include "base/run_error.h"
#include "console/console.h"
#include "control/driver.h"
#include "files/text_files.h"
#include "rewrite/list_journal.h"
#include "rewrite/list_rewrites.h"

namespace zephalon {

MessageLines errorMessageLines(RunErrorCode code) {
  switch (code) {
    case kIllegalFunctionCall:
      return {{"An internal error has occurred ! Should not happen.", "Alert programmer !"}, 2};
    case kOverflow:
      return {{"Overflow error ! Try to reduce your files' lengths !"}, 1};
    case kOutOfMemory:
      return {{"Out of memory, I think... I can't remember..."}, 1};
    case kDivisionByZero:
      return {{"My hovercraft is full of eels ! Division by zero error."}, 1};
    case kFileNotFound:
      return {{"File not found. Check your log and files"}, 1};
    case kFileAlreadyOpen:
      return {{"I cannot open a file !"}, 1};
    case kDeviceIoError:
      return {{"Uh oh ! Device I/O error! Please, panic !"}, 1};
    case kDiskFull:
      return {{"Disk full error ! Better buy a new hard disk !"}, 1};
    case kPermissionDenied:
      return {{"Sorry pal, I can't lock a file ! Check that nothing else is",
              "writing to the log or accessing the FILES.BBS's."}, 2};
    default:
      return {{"Unidentified error. I don't know what happened, but",
              "I don't think we're in Kansas anymore, Toto..."}, 2};
  }
}

bool putBackEveryList(RunServices& services) {
  if (services.rewrites != nullptr) return services.rewrites->putBackAll();
  services.files.abandonAllChannels();
  return services.journal == nullptr || services.journal->rollBack({});
}

int reportRunError(RunServices& services, RunErrorCode code) {
  // A second error while reporting is not reported again: the lines not
  // yet printed are dropped and the run ends at once, the channels still
  // being ended the same way.
  try {
    for (std::string_view line : errorMessageLines(code)) services.console.printLine(line);
  } catch (const RunError&) {
  } catch (const std::bad_alloc&) {
  }
  // All or nothing: every list the run rewrote gets its bytes from before
  // the run back, so running it again counts each download once.
  putBackEveryList(services);
  try {
    services.console.finish();
  } catch (const RunError&) {
  } catch (const std::bad_alloc&) {
  }
  return kExitAfterError;
}

}  // namespace zephalon
