#include "control/driver.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "base/run_error.h"
#include "base/text.h"
#include "console/console.h"
#include "console/redirected_console.h"
#include "console/screen_console.h"
#include "control/error_report.h"
#include "filelist/area_list.h"
#include "filelist/file_list_update.h"
#include "filelist/table_sort.h"
#include "dos/diagnostics.h"
#include "host/host_file_system.h"
#include "host/interruption.h"
#include "host/output.h"
#include "host/process.h"
#include "host/terminal.h"
#include "run/download_table.h"
#include "log/log_analysis.h"
#include "rewrite/list_rewrites.h"
#include "version.h"

namespace zephalon {

const ProgramFlavour kZephalonFlavour{"ZEPHALON 1.1", kDosFileServices, "zephalon"};
const ProgramFlavour kZephalon2Flavour{"ZEPHALON 1.1 for OS/2", kOs2FileServices, "zephalon2"};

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

// One line on the diagnostics descriptor: "zephalon: " and the line, with
// its control bytes shown, whoever made it.
void tell(int fd, std::string_view programName, std::string_view line) {
  if (fd < 0) return;
  FixedText<9000> text;  // no allocation: the handler tells through here
  text.append(programName);
  text.append(": ");
  text.appendVisible(line);
  text.append("\n");
  writeOutput(fd, text.view(), true);
}

// Why the log was not found, and, when the argument is a host path to an
// existing file, how DOS names it.
void tellWhyNotFound(RunEnvironment& environment, DosFileSystem& dos, std::string_view argumentText,
                     const std::string& logName) {
  tellAtEnd(notFoundReason(logName, dos.hostPathLookedAt(logName), dos.drives()));
  std::string asHostPath(withoutLeadingBlanks(argumentText));
  if (!asHostPath.empty() && asHostPath.front() != '/') {
    asHostPath = joinHostPath(environment.workingDirectory, asHostPath);
  }
  HostFileStatus status;
  std::string canonical;
  if (environment.host.status(asHostPath, status) != 0 || !status.isRegular ||
      canonicalHostPath(asHostPath, canonical) != 0) {
    return;
  }
  const DosNameOfHostPath named = dosNameOfHostPath(dos.drives(), canonical);
  // The name resolved to that very file, which the search passed over
  // (hidden, say): no other name would do better.
  const ResolvedName asked = resolveDosName(logName, NameUse::Search, dos.drives(), dos.currentDirectory());
  if (named.dosName == asked.fullPath) return;
  tellAtEnd(hostFileHint(canonical, named));
}

// True when an earlier run counted this very log (its journal says so: it
// was stopped after its last list, before it could say it finished). Such
// journals of other logs go: their runs finished.
bool countedBefore(RunServices& services, const std::string& logName) {
  ListJournal* journal = services.journal;
  if (journal == nullptr || journal->countedRuns().empty()) return false;
  constexpr int kLogChannel = 1;
  services.files.openFile(logName, kLogChannel, OpenMode::ReadShared, OpenRights::Own);
  std::string countedBy;
  for (const CountedRun& run : journal->countedRuns()) {
    if (services.files.contentOf(kLogChannel, run.log.bytes.size) == run.log) countedBy = run.journalPath;
  }
  services.files.closeChannel(kLogChannel);
  if (countedBy.empty()) {
    journal->forgetCountedRuns();
    return false;
  }
  // Its journal stays, so that every run over this log gives the same
  // answer until the log is moved away.
  tellAtEnd(visibleText(logName) + " is not counted: a run that was stopped before it could say it finished had "
            "counted it whole, and every list holds its counts (" + visibleText(countedBy) +
            " tells it). Archive the log, or remove that file to count it again");
  return true;
}

int runPhases(const ProgramFlavour& flavour, std::string_view argumentText, RunServices& services,
              RunEnvironment& environment) {
  Console& console = services.console;
  printBanner(console, flavour.bannerTitle);
  // Lists that an earlier run left behind go back before anything is
  // counted: counting on top of them would make that run's counts stick.
  if (services.journal != nullptr) services.journal->recoverEndedRuns();

  const std::string logName = logNameFrom(argumentText);
  if (logName.empty()) {
    console.printLine("");
    console.printLine("Syntax:     ZEPHALON logfile");
    return kExitUsage;
  }
  if (services.dos.findFirstFile(logName).empty()) {
    console.printLine(logName + " not found !");
    tellWhyNotFound(environment, services.dos, argumentText, logName);
    return kExitNoInput;
  }

  if (countedBefore(services, logName)) return kExitCountedBefore;

  FileContent counted;
  DownloadTable table = buildDownloadTable(services, logName, &counted);
  sortDownloadTable(console, table);
  const AreaList areas = buildAreaList(table);
  const std::vector<std::string> found =
      updateFileLists(services, table, areas, environment.dryRun ? ListWriting::Nowhere : ListWriting::Rewrite);
  if (services.journal != nullptr) services.journal->commit(counted);
  for (const std::string& line : found) tellAtEnd(line);

  console.printLine("");
  console.printLine("Finished !");
  return kExitOrderly;
}

void printInterruption(Console& console, bool everyListBack) {
  console.printLine("");
  console.printLine(everyListBack ? "Interrupted ! Every file list is as it was before the run."
                                  : "Interrupted ! Some file lists could not be put back yet; the next run does it.");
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

// Reports the error through the handler, then, with the terminal given
// back, tells its diagnostic line. The failure is formatted first: ending
// the channels may fail again and must not change what is told.
int reportWithDiagnostic(const ProgramFlavour& flavour, RunServices& services, RunEnvironment& environment,
                         RunErrorCode code) {
  DiagnosticLine line;
  formatFailure(line, code, keptFailure());
  const int status = reportRunError(services, code);
  tell(environment.diagnostics, flavour.programName, line.text.view());
  return status;
}

int runAndReport(const ProgramFlavour& flavour, std::string_view argumentText, RunEnvironment& environment,
                 RunServices& services) {
  // The error handler is in place before anything is printed: every
  // RunError of every phase ends the run here.
  try {
    const int status = runPhases(flavour, argumentText, services, environment);
    services.files.closeAllChannels();
    environment.console.finish();
    // Only once the run said so may its journal go.
    if (services.journal != nullptr && status == kExitOrderly) services.journal->close();
    return status;
  } catch (const RunError& error) {
    return reportWithDiagnostic(flavour, services, environment, error.code);
  } catch (const std::bad_alloc&) {
    // Memory that runs out while a text is built or stored is the error of
    // running out of string space, wherever it happens; the list being
    // rewritten is put back like for any other error.
    noteFailureCause("memory ran out");
    return reportWithDiagnostic(flavour, services, environment, kOutOfStringSpace);
  } catch (const Interrupted& interruption) {
    const bool everyListBack = putBackEveryList(services);
    printInterruption(environment.console, everyListBack);
    environment.console.finish();
    return 128 + interruption.signalNumber;
  }
}

}  // namespace

int runProgram(const ProgramFlavour& flavour, std::string_view argumentText, RunEnvironment& environment) {
  SafePointFlushing flushing(environment.console);
  DosFileSystem dos(environment.host, environment.drives, environment.workingDirectory);
  TextFiles files(dos, environment.host, flavour.files, environment.lockRoots, environment.actAsOwners);
  files.setLargestList(environment.largestList);
  std::unique_ptr<ListJournal> journal;
  // A dry run changes no list, so it has nothing to journal, nor does it
  // put back what a killed run left.
  if (!environment.journal.directory.empty() && !environment.dryRun) {
    journal = std::make_unique<ListJournal>(environment.host, files, flavour.files, environment.journal, dos.drives());
  }
  ListRewrites rewrites(files, journal.get());
  RunServices services{environment.console, dos, files, journal.get(), &rewrites};
  forgetFailure();
  const int status = runAndReport(flavour, argumentText, environment, services);
  // Warnings and reasons wait for the end, so that no line of them lands
  // in the middle of the screen.
  for (const std::string& line : takeLinesToTell()) tell(environment.diagnostics, flavour.programName, line);
  if (environment.dryRun) tell(environment.diagnostics, flavour.programName, dryRunNote());
  return status;
}

namespace {

// What a command line asks for: a run, or, when it is nothing but one of
// these words, the usage text or the version.
enum class Request { Run, Help, Version };

Request requestOf(std::string_view argumentText) {
  if (argumentText == "--help" || argumentText == "-h") return Request::Help;
  if (argumentText == "--version" || argumentText == "-V") return Request::Version;
  return Request::Run;
}

void printUsage(const ProgramFlavour& flavour) {
  const std::string name(flavour.programName);
  const std::string text =
      "Usage: " + name + " LOGFILE\n"
      "       " + name + " --help | --version\n"
      "Counts the downloads that a BBS log records into the FILES.BBS list of each\n"
      "file's directory, keeping the list as it was in files.bak. LOGFILE is the log's\n"
      "DOS name, such as 'C:\\LOGS\\BBS.LOG': the whole command line is the name. Every\n"
      "run counts the whole log: schedule zephalon-rotate, which moves it aside.\n"
      "\n"
      "Environment:\n"
      "  ZEPHALON_DRIVES         drives, as C=/srv/bbs;D=/srv/files (root must set it)\n"
      "  ZEPHALON_JOURNAL        the journal's directory (root: /var/lib/zephalon)\n"
      "  XDG_STATE_HOME, HOME    where other accounts' journals go, when absolute\n"
      "  ZEPHALON_DOSEMU2_LOCKS  dosemu2 lock roots, ':' between (set but empty: none)\n"
      "  ZEPHALON_MAX_LIST_SIZE  the largest list rewritten (default 16M)\n"
      "  ZEPHALON_DRY_RUN        set and not empty: print the report, change nothing\n"
      "  TERM                    unset or dumb: plain output, not the screen\n"
      "  ZEPHALON_COLORS         dos: the exact DOS colours on the screen\n"
      "  NO_COLOR                set and not empty: no colour, no bold\n"
      "\n"
      "Exit status:\n"
      "  0      finished; --help, --version\n"
      "  64     no LOGFILE: the syntax line\n"
      "  65     an earlier run, stopped before it could say so, had counted this log\n"
      "  66     the log is not found\n"
      "  78     a setting of the environment cannot be used (told on standard error)\n"
      "  255    after an error report; the lists are put back\n"
      "  128+N  ended by signal N; the lists are put back\n"
      "\n"
      "See " + name + "(1).\n";
  writeOutput(kStandardOutput, text, true);
}

// Everything the environment configures, read once before anything is
// printed. Each problem is one diagnostic line, and any problem ends the
// run before its banner.
struct Configuration {
  DriveMap drives;
  JournalSettings journal;
  LockRootChoice lockRoots;
  std::uint64_t largestList = kDefaultLargestList;
  std::vector<std::string> problems;
};

// The host is the run's: what the configuration opens (the lock roots) is
// kept for the run.
Configuration readConfiguration(HostFileSystem& host) {
  Configuration configuration;
  configuration.drives = parseDriveMap(std::getenv("ZEPHALON_DRIVES"), effectiveUserId() == 0);
  configuration.problems = std::move(configuration.drives.problems);
  JournalSettings& journal = configuration.journal;
  journal.directory = journalDirectoryFor(std::getenv("ZEPHALON_JOURNAL"), std::getenv("XDG_STATE_HOME"),
                                          std::getenv("HOME"), effectiveUserId());
  journal.place = journalDirectoryOf(host, journal.directory, effectiveUserId());
  if (!journal.place.problem.empty()) configuration.problems.push_back(journal.place.problem + " (ZEPHALON_JOURNAL)");
  // A run that would not see the BBS's locks where it was told to look
  // must not start.
  configuration.lockRoots = chooseLockRoots(host, std::getenv("ZEPHALON_DOSEMU2_LOCKS"), effectiveUserId());
  if (!configuration.lockRoots.error.empty()) configuration.problems.push_back(configuration.lockRoots.error);
  const LargestListSetting largest = parseLargestList(std::getenv("ZEPHALON_MAX_LIST_SIZE"));
  if (!largest.problem.empty()) configuration.problems.push_back(largest.problem);
  configuration.largestList = largest.bytes;
  return configuration;
}

int startRun(const ProgramFlavour& flavour, int argc, char** argv) {
  std::string argumentText;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) argumentText += ' ';
    argumentText += argv[i];
  }
  switch (requestOf(argumentText)) {
    case Request::Help:
      printUsage(flavour);
      return kExitOrderly;
    case Request::Version:
      writeOutput(kStandardOutput, std::string(flavour.programName) + " " + kVersion + "\n", true);
      return kExitOrderly;
    case Request::Run:
      break;
  }
  RealHostFileSystem host;
  Configuration configuration = readConfiguration(host);
  if (!configuration.problems.empty()) {
    for (const std::string& problem : configuration.problems) tell(kStandardError, flavour.programName, problem);
    return kExitConfiguration;
  }
  for (const std::string& warning : configuration.lockRoots.warnings) {
    tell(kStandardError, flavour.programName, warning);
  }

  const ConsoleCapabilities capabilities = decideCapabilities(
      standardOutputIsTerminal(), std::getenv("TERM"), std::getenv("NO_COLOR"), std::getenv("ZEPHALON_COLORS"));
  RealTerminal terminal(kStandardOutput);
  std::unique_ptr<Console> console = capabilities.screen ? makeScreenConsole(terminal, capabilities.colours)
                                                         : makeRedirectedConsole(kStandardOutput);

  allowOpenFilesUpToTheHardLimit();
  RunEnvironment environment{host, *console, std::move(configuration.drives), hostWorkingDirectory()};
  environment.journal = std::move(configuration.journal);
  environment.lockRoots = std::move(configuration.lockRoots);
  environment.largestList = configuration.largestList;
  // Root may follow any link anywhere; the account that owns an area may
  // go only where it could itself.
  environment.actAsOwners = effectiveUserId() == 0;
  const char* dryRun = std::getenv("ZEPHALON_DRY_RUN");
  environment.dryRun = dryRun != nullptr && *dryRun != '\0';
  return runProgram(flavour, argumentText, environment);
}

}  // namespace

int realMain(const ProgramFlavour& flavour, int argc, char** argv) {
  // While the process has one thread: growing the table later stalls.
  sizeDescriptorTable();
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
