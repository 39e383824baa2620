#include "control/driver.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "base/run_error.h"
#include "base/text.h"
#include "console/console.h"
#include "console/redirected_console.h"
#include "console/screen_console.h"
#include "control/error_report.h"
#include "filelist/area_list.h"
#include "filelist/file_list_update.h"
#include "filelist/table_sort.h"
#include "host/host_file_system.h"
#include "host/interruption.h"
#include "host/process.h"
#include "host/terminal.h"
#include "log/download_table.h"
#include "log/log_analysis.h"

namespace zephalon {

const ProgramFlavour kZephalonFlavour{"ZEPHALON 1.1", kDosFileServices};
const ProgramFlavour kZephalon2Flavour{"ZEPHALON 1.1 for OS/2", kOs2FileServices};

namespace {

constexpr int kBrightWhite = 15;
constexpr int kLightGrey = 7;

// The first credit line continues the banner's screen line, so it starts
// with " - " and is short enough (47 characters) to stay on it.
constexpr std::string_view kCreditLines[] = {
    " - written by the ZEPHALON team, for BBS sysops",
    "Net: no FidoNet node yet; reports go to the project's issue tracker",
    "Phone: no BBS line to dial, sorry; the modem retired long ago",
    "Free software, no warranty. Count your downloads, not your chickens.",
};

void printBanner(Console& console, std::string_view title) {
  console.setTextColor(kBrightWhite);
  console.printText(title);
  console.setTextColor(kLightGrey);
  for (std::string_view line : kCreditLines) console.printLine(line);
  console.printLine("");
  console.printLine("");
}

int runPhases(const ProgramFlavour& flavour, std::string_view argumentText, RunServices& services) {
  Console& console = services.console;
  printBanner(console, flavour.bannerTitle);

  const std::string logName = logNameFrom(argumentText);
  if (logName.empty()) {
    console.printLine("");
    console.printLine("Syntax:     ZEPHALON logfile");
    return kExitOrderly;
  }
  if (services.dos.findFirstFile(logName).empty()) {
    console.printLine(logName + " not found !");
    return kExitOrderly;
  }

  DownloadTable table = buildDownloadTable(services, logName);
  sortDownloadTable(console, table);
  const AreaList areas = buildAreaList(table);
  updateFileLists(services, table, areas);

  console.printLine("");
  console.printLine("Finished !");
  return kExitOrderly;
}

void printInterruption(Console& console) {
  console.printLine("");
  console.printLine("Interrupted ! No file list was left half written.");
}

}  // namespace

std::string logNameFrom(std::string_view argumentText) {
  return upperCased(withoutLeadingBlanks(argumentText));
}

namespace {

// At every safe point of the file work: stops the process when Ctrl-Z
// asked for it, with the terminal given back meanwhile, and lets the
// console send what it held back.
class SafePointFlushing {
 public:
  explicit SafePointFlushing(Console& console) {
    setSafePointTask(
        [](void* context) {
          Console& console = *static_cast<Console*>(context);
          if (takeSuspendRequest()) {
            console.suspend();
            stopUntilContinued();
            console.resume();
          }
          console.flushIfDue();
        },
        &console);
  }
  ~SafePointFlushing() { setSafePointTask(nullptr, nullptr); }
  SafePointFlushing(const SafePointFlushing&) = delete;
  SafePointFlushing& operator=(const SafePointFlushing&) = delete;
};

}  // namespace

int runProgram(const ProgramFlavour& flavour, std::string_view argumentText, RunEnvironment& environment) {
  SafePointFlushing flushing(environment.console);
  DosFileSystem dos(environment.host, environment.drives, environment.workingDirectory);
  TextFiles files(dos, environment.host, flavour.files, environment.lockRoots);
  RunServices services{environment.console, dos, files};
  int status;
  // The error handler is in place before anything is printed: every
  // RunError of every phase ends the run here.
  try {
    status = runPhases(flavour, argumentText, services);
    files.closeAllChannels();
  } catch (const RunError& error) {
    return reportRunError(services, error.code);
  } catch (const std::bad_alloc&) {
    // Memory that runs out while a text is built or stored is the error of
    // running out of string space, wherever it happens; the list being
    // rewritten is put back like for any other error.
    return reportRunError(services, kOutOfStringSpace);
  } catch (const Interrupted& interruption) {
    files.abandonAllChannels();
    printInterruption(environment.console);
    environment.console.finish();
    return 128 + interruption.signalNumber;
  }
  environment.console.finish();
  return status;
}

namespace {

int startRun(const ProgramFlavour& flavour, int argc, char** argv) {
  RealHostFileSystem host;
  // Before anything is opened: a run that would not see the BBS's locks
  // where it was told to look must not start.
  const std::string programName = argc > 0 ? std::string(argv[0]).substr(std::string(argv[0]).rfind('/') + 1) : "";
  LockRootChoice locks = chooseLockRoots(host, std::getenv("ZEPHALON_DOSEMU2_LOCKS"), effectiveUserId());
  if (!locks.error.empty()) {
    reportOnStandardError(programName + ": " + locks.error);
    return kExitConfigurationError;
  }
  for (const std::string& warning : locks.warnings) reportOnStandardError(programName + ": " + warning);

  std::string argumentText;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) argumentText += ' ';
    argumentText += argv[i];
  }

  const ConsoleCapabilities capabilities =
      decideCapabilities(standardOutputIsTerminal(), std::getenv("TERM"), std::getenv("NO_COLOR"));
  RealTerminal terminal(kStandardOutput);
  std::unique_ptr<Console> console = capabilities.screen ? makeScreenConsole(terminal, capabilities.colour)
                                                         : makeRedirectedConsole(kStandardOutput);

  RunEnvironment environment{host, *console, parseDriveMap(std::getenv("ZEPHALON_DRIVES")), hostWorkingDirectory(),
                             std::move(locks.roots)};
  return runProgram(flavour, argumentText, environment);
}

}  // namespace

int realMain(const ProgramFlavour& flavour, int argc, char** argv) {
  installInterruptionHandlers();
  int status;
  try {
    status = startRun(flavour, argc, argv);
  } catch (const std::bad_alloc&) {
    // No memory even to set the run up, or to report: no file has been
    // touched, or the handler has already put back what it could.
    return kExitAfterError;
  }

  const int signalNumber = takeInterruption();
  if (signalNumber != 0 && status == 128 + signalNumber) {
    // End the way the signal would have ended us, so the caller sees it.
    endBySignal(signalNumber);
  }
  return status;
}

}  // namespace zephalon
