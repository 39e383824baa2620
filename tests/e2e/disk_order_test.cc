// The order in which a run's files reach the disk, with the syncs going on
// beside the run as they do in the programs: a list is cut only once its
// backup and the journal's record of it are on the disk, the journal tells
// a list done only once the list is there, and the journal goes only once
// every list is.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "control/driver.h"
#include "support/captured_console.h"
#include "support/dos_lines.h"
#include "support/forwarding_host_file_system.h"
#include "support/log_lines.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

struct DiskEvent {
  enum Kind { Changed, Synced, Removed } kind;
  std::string path;
  std::string text;  // what a write to the journal wrote
};

// Every write, cut, finished sync and removal, by host path, in the order
// the run saw them happen.
class DiskOrderRecorder : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::vector<DiskEvent> events;
  int syncsBeside = 0;

  int open(const std::string& path, HostOpenMode mode) override { return noted(ForwardingFileSystem::open(path, mode)); }
  int openBeneath(const std::string& root, const std::string& relative, HostOpenMode mode, LinkRule rule) override {
    return noted(ForwardingFileSystem::openBeneath(root, relative, mode, rule));
  }
  int openInDirectory(int directoryFd, const std::string& name, HostOpenMode mode) override {
    return noted(ForwardingFileSystem::openInDirectory(directoryFd, name, mode));
  }
  ssize_t write(int fd, const void* buffer, size_t size) override {
    const ssize_t n = ForwardingFileSystem::write(fd, buffer, size);
    if (n > 0) events.push_back({DiskEvent::Changed, paths_[fd], std::string(static_cast<const char*>(buffer), size)});
    return n;
  }
  int truncate(int fd, off_t length) override {
    const int result = ForwardingFileSystem::truncate(fd, length);
    if (result == 0) events.push_back({DiskEvent::Changed, paths_[fd], ""});
    return result;
  }
  int sync(int fd) override {
    const int result = ForwardingFileSystem::sync(fd);
    if (result == 0) events.push_back({DiskEvent::Synced, paths_[fd], ""});
    return result;
  }
  StartedSync startSync(int fd) override {
    const StartedSync started = ForwardingFileSystem::startSync(fd);
    if (started.slot >= 0) ++syncsBeside;
    return started;
  }
  int finishSync(StartedSync& started) override {
    const int result = ForwardingFileSystem::finishSync(started);
    if (result == 0) events.push_back({DiskEvent::Synced, paths_[started.fd], ""});
    return result;
  }
  int removeInDirectory(int directoryFd, const std::string& name) override {
    std::string directory;
    const bool located = locationOf(directoryFd, directory) == 0;
    const int result = ForwardingFileSystem::removeInDirectory(directoryFd, name);
    if (result == 0 && located) events.push_back({DiskEvent::Removed, directory + "/" + name, ""});
    return result;
  }
  int close(int fd) override {
    paths_.erase(fd);
    return ForwardingFileSystem::close(fd);
  }

 private:
  int noted(int fd) {
    std::string path;
    if (fd >= 0 && locationOf(fd, path) == 0) paths_[fd] = path;
    return fd;
  }
  std::map<int, std::string> paths_;
};

// The first event at or after `from` that `matches`, or events.size().
template <typename Match>
std::size_t firstFrom(const std::vector<DiskEvent>& events, std::size_t from, Match matches) {
  for (std::size_t i = from; i < events.size(); ++i) {
    if (matches(events[i])) return i;
  }
  return events.size();
}

// The last event before `before` that `matches`, or events.size().
template <typename Match>
std::size_t lastBefore(const std::vector<DiskEvent>& events, std::size_t before, Match matches) {
  for (std::size_t i = before; i-- > 0;) {
    if (matches(events[i])) return i;
  }
  return events.size();
}

TEST(DiskOrder, EveryFileIsOnTheDiskBeforeAnythingReliesOnIt) {
  TempTree tree;
  const std::vector<std::string> areas = {"A", "B", "C", "D"};
  std::vector<std::string> downloads;
  for (const std::string& area : areas) {
    tree.write(area + "/FILES.BBS", area + ".ZIP  one\r\nOTHER.ZIP  two\r\n");
    downloads.push_back(binkDownloadLine("C:\\" + area + "\\" + area + ".ZIP"));
  }
  tree.write("BBS.LOG", crlfLines(downloads));
  RealHostFileSystem real;
  DiskOrderRecorder host(real);
  CapturedConsole captured;
  const int diagnostics = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  RunEnvironment environment{host, captured.console(), tree.drives(), tree.root(), diagnostics};
  environment.journal.directory = tree.journal();
  ASSERT_EQ(runProgram(kZephalonFlavour, "bbs.log", environment), kExitOrderly);
  ::close(diagnostics);
  EXPECT_GE(host.syncsBeside, static_cast<int>(2 * areas.size()));

  const std::vector<DiskEvent>& events = host.events;
  const auto isJournal = [](const std::string& path) { return path.size() > 8 && path.rfind(".journal") == path.size() - 8; };
  const std::size_t journalGone = firstFrom(events, 0, [&](const DiskEvent& e) {
    return e.kind == DiskEvent::Removed && isJournal(e.path);
  });
  ASSERT_LT(journalGone, events.size());
  for (std::size_t k = 0; k < areas.size(); ++k) {
    SCOPED_TRACE(areas[k]);
    const std::string list = canonicalHostPath(tree.path(areas[k] + "/FILES.BBS"));
    const std::string backup = canonicalHostPath(tree.path(areas[k] + "/files.bak"));
    EXPECT_EQ(tree.read(areas[k] + "/FILES.BBS"), areas[k] + ".ZIP        [   1] one\r\nOTHER.ZIP  two\r\n");
    const auto changes = [&](const std::string& path) {
      return [&, path](const DiskEvent& e) { return e.kind == DiskEvent::Changed && e.path == path; };
    };
    const auto syncs = [&](const std::string& path) {
      return [&, path](const DiskEvent& e) { return e.kind == DiskEvent::Synced && e.path == path; };
    };
    const std::size_t cut = firstFrom(events, 0, changes(list));
    ASSERT_LT(cut, events.size());
    const std::size_t backupWritten = lastBefore(events, cut, changes(backup));
    ASSERT_LT(backupWritten, cut);
    EXPECT_LT(firstFrom(events, backupWritten, syncs(backup)), cut);
    const std::size_t begun = lastBefore(events, cut, [&](const DiskEvent& e) {
      return e.kind == DiskEvent::Changed && isJournal(e.path) && e.text.rfind("begin ", 0) == 0;
    });
    ASSERT_LT(begun, cut);
    EXPECT_NE(events[begun].text.find(list), std::string::npos);
    EXPECT_LT(firstFrom(events, begun, [&](const DiskEvent& e) { return e.kind == DiskEvent::Synced && isJournal(e.path); }),
              cut);

    const std::size_t lastChange = lastBefore(events, events.size(), changes(list));
    const std::size_t listSynced = firstFrom(events, lastChange, syncs(list));
    EXPECT_LT(listSynced, journalGone);
    const std::string done = "done " + std::to_string(k + 1) + " ";
    const std::size_t toldDone = firstFrom(events, 0, [&](const DiskEvent& e) {
      return e.kind == DiskEvent::Changed && isJournal(e.path) && e.text.rfind(done, 0) == 0;
    });
    ASSERT_LT(toldDone, events.size());
    EXPECT_LT(listSynced, toldDone);
  }
}

}  // namespace
}  // namespace zephalon::testing
