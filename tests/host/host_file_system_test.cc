#include "host/host_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace zephalon {
namespace {

constexpr off_t kMarker = 0x100000000LL + 3;

// Markers are locks of the open file description: two opens of one file
// in one process see each other's, as two processes would.
TEST(RealHostFileSystem, MarkersAreSeenFromEveryOtherOpenOfTheFile) {
  testing::TempTree tree;
  tree.write("F", "x");
  RealHostFileSystem host;
  const int first = host.open(tree.path("F"), HostOpenMode::Read);
  const int second = host.open(tree.path("F"), HostOpenMode::ReadWrite);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(host.probeMarker(second, kMarker), 0);
  EXPECT_EQ(host.claimMarker(first, kMarker), 0);
  EXPECT_EQ(host.probeMarker(second, kMarker), 1);
  EXPECT_EQ(host.probeMarker(first, kMarker), 0);  // its own claim does not count
  EXPECT_EQ(host.probeMarker(second, kMarker + 1), 0);
  EXPECT_EQ(host.close(first), 0);
  EXPECT_EQ(host.probeMarker(second, kMarker), 0);
  EXPECT_EQ(host.close(second), 0);
}

TEST(RealHostFileSystem, ReportsFailuresAsNegativeErrno) {
  testing::TempTree tree;
  RealHostFileSystem host;
  EXPECT_EQ(host.open(tree.path("missing"), HostOpenMode::Read), -ENOENT);
  std::vector<std::string> names;
  EXPECT_EQ(host.listDirectory(tree.path("missing"), names), -ENOENT);
  HostFileStatus status;
  EXPECT_EQ(host.status(tree.path("missing"), status), -ENOENT);
  tree.write("F", "abc");
  const int fd = host.open(tree.path("F"), HostOpenMode::Read);
  char byte;
  EXPECT_EQ(host.write(fd, "x", 1), -EBADF);
  EXPECT_EQ(host.readAt(fd, &byte, 1, 2), 1);
  EXPECT_EQ(byte, 'c');
  host.close(fd);
}

// Syncs go on beside the caller, more at once than the threads have room
// for (those are done at once), each finished in any order with its own
// outcome; one never finished still ends with the file system.
TEST(RealHostFileSystem, SyncsBesideTheCallerEachWithItsOwnOutcome) {
  testing::TempTree tree;
  std::vector<int> files;
  std::vector<HostFileSystem::StartedSync> started;
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  {
    RealHostFileSystem host;
    for (int i = 0; i < 12; ++i) {
      const int fd = host.open(tree.path("F" + std::to_string(i)), HostOpenMode::Create);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(host.write(fd, "x", 1), 1);
      files.push_back(fd);
      started.push_back(host.startSync(fd));
    }
    HostFileSystem::StartedSync onPipe = host.startSync(pipeEnds[1]);
    EXPECT_GE(started.front().slot, 0);
    EXPECT_EQ(started.back().slot, -1);
    for (auto sync = started.rbegin(); sync != started.rend(); ++sync) EXPECT_EQ(host.finishSync(*sync), 0);
    EXPECT_EQ(host.finishSync(onPipe), -EINVAL);
    host.startSync(files.front());
  }
  for (const int fd : files) close(fd);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// The bytes of an open descriptor, or "!<errno>" for a failed open.
std::string bytesOf(HostFileSystem& host, int fd) {
  if (fd < 0) return "!" + std::to_string(-fd);
  std::string bytes;
  char block[256];
  for (ssize_t n; (n = host.read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<std::size_t>(n));
  host.close(fd);
  return bytes;
}

struct BeneathCase {
  const char* relative;
  HostOpenMode mode;
  LinkRule rule;
  std::string expected;  // the bytes, or "!<errno>"
};

// A name resolves beneath its root whichever way the kernel allows: links
// that stay below it are followed (absolute ones too), none leads out, no
// link is followed where none may be, and a mode that writes never follows
// one in the last component.
TEST(RealHostFileSystem, OpensBeneathARootWithAndWithoutOpenat2) {
  testing::TempTree tree;
  testing::TempTree outside;
  outside.write("secret", "secret");
  tree.write("root/a/f", "inside");
  tree.write("root/b/g", "g");
  const std::string root = tree.path("root");
  const auto link = [&](const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), tree.path("root/" + name).c_str()), 0) << name;
  };
  link("../b", "a/rel");
  link(root + "/b", "abs");
  link(root, "self");
  link(outside.root(), "out");
  link("../..", "up");
  link("../b/g", "a/g-link");
  link("nowhere", "dangling");
  const std::string eloop = "!" + std::to_string(ELOOP);
  const std::string exdev = "!" + std::to_string(EXDEV);
  const BeneathCase cases[] = {
      {"a/f", HostOpenMode::Read, LinkRule::Beneath, "inside"},
      {"a/rel/g", HostOpenMode::Read, LinkRule::Beneath, "g"},
      {"abs/g", HostOpenMode::Read, LinkRule::Beneath, "g"},
      {"self/abs/../a/f", HostOpenMode::Read, LinkRule::Beneath, "inside"},
      {"a/g-link", HostOpenMode::Read, LinkRule::Beneath, "g"},
      {"a/g-link", HostOpenMode::ReadWrite, LinkRule::Beneath, eloop},
      {"out/secret", HostOpenMode::Read, LinkRule::Beneath, exdev},
      {"up/secret", HostOpenMode::Read, LinkRule::Beneath, exdev},
      {"a/../../secret", HostOpenMode::Read, LinkRule::Beneath, exdev},
      {"a/rel/g", HostOpenMode::Read, LinkRule::NoLinks, eloop},
      {"a/f", HostOpenMode::Read, LinkRule::NoLinks, "inside"},
      {"dangling", HostOpenMode::Create, LinkRule::Beneath, eloop},
      {"missing/new", HostOpenMode::Create, LinkRule::Beneath, "!" + std::to_string(ENOENT)},
      {"b/new", HostOpenMode::CreateReadWrite, LinkRule::Beneath, ""},
  };
  for (const bool withOpenat2 : {true, false}) {
    RealHostFileSystem host(withOpenat2);
    for (const BeneathCase& c : cases) {
      EXPECT_EQ(bytesOf(host, host.openBeneath(root, c.relative, c.mode, c.rule)), c.expected)
          << c.relative << (withOpenat2 ? "" : ", one component at a time");
      unlink(tree.path("root/b/new").c_str());
    }
    EXPECT_EQ(outside.read("nowhere"), "<missing>");
    const int directory = host.openBeneath(root, "", HostOpenMode::Directory, LinkRule::Beneath);
    std::string where;
    EXPECT_EQ(host.locationOf(directory, where), 0);
    EXPECT_EQ(where, root);
    host.close(directory);
    // Below "/" an absolute link keeps its meaning.
    EXPECT_EQ(bytesOf(host, host.openBeneath("/", tree.path("root/abs/g").substr(1), HostOpenMode::Read,
                                             LinkRule::Beneath)),
              "g");
  }
  // A /proc magic link is not followed even below "/".
  RealHostFileSystem host;
  const int fd = host.open(tree.path("root/a/f"), HostOpenMode::Read);
  EXPECT_EQ(host.openBeneath("/", "proc/self/fd/" + std::to_string(fd), HostOpenMode::Read, LinkRule::Beneath),
            -ELOOP);
  host.close(fd);
}

// Where an opened directory lies is what /proc tells of it, however it was
// reached: a root named through a link, links on the way and none, "/" as
// the root, the same name leading elsewhere once it was renamed, and a
// descriptor number used again for another directory.
TEST(RealHostFileSystem, TellsWhereADirectoryOpenedBeneathARootLies) {
  testing::TempTree tree;
  tree.write("real/a/b/f", "f");
  tree.write("real/c/f", "f");
  ASSERT_EQ(symlink(tree.path("real").c_str(), tree.path("named").c_str()), 0);
  ASSERT_EQ(symlink("../c", tree.path("real/a/to-c").c_str()), 0);
  const auto fromProc = [](int fd) {
    char target[4096];
    const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    return length < 0 ? std::string("?") : std::string(target, static_cast<std::size_t>(length));
  };
  struct Case {
    std::string root;
    std::string relative;
    LinkRule rule;
  };
  const Case cases[] = {
      {tree.path("named"), "", LinkRule::Beneath},          {tree.path("named"), "a", LinkRule::Beneath},
      {tree.path("named"), "a/b", LinkRule::Beneath},       {tree.path("real"), "a/b", LinkRule::NoLinks},
      {tree.path("named"), "a/to-c", LinkRule::Beneath},    {tree.path("real"), "a/./b", LinkRule::Beneath},
      {tree.path("real"), "a/b/../../c", LinkRule::Beneath}, {"/", tree.path("real/a").substr(1), LinkRule::NoLinks},
  };
  for (const bool withOpenat2 : {true, false}) {
    RealHostFileSystem host(withOpenat2);
    for (const Case& c : cases) {
      const int fd = host.openBeneath(c.root, c.relative, HostOpenMode::Directory, c.rule);
      ASSERT_GE(fd, 0) << c.root << " " << c.relative;
      std::string where;
      EXPECT_EQ(host.locationOf(fd, where), 0);
      EXPECT_EQ(where, fromProc(fd)) << c.root << " " << c.relative;
      host.close(fd);
    }
    const int before = host.openBeneath(tree.path("real"), "a/b", HostOpenMode::Directory, LinkRule::Beneath);
    ASSERT_EQ(rename(tree.path("real/a/b").c_str(), tree.path("real/c/moved").c_str()), 0);
    std::string where;
    EXPECT_EQ(host.locationOf(before, where), 0);
    EXPECT_EQ(where, fromProc(before));
    host.close(before);
    // A number closed behind the file system's back and taken by another
    // directory.
    const int kept = host.openBeneath(tree.path("real"), "a", HostOpenMode::Directory, LinkRule::Beneath);
    const int other = ::open(tree.path("real/c").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::dup2(other, kept), kept);
    ::close(other);
    EXPECT_EQ(host.locationOf(kept, where), 0);
    EXPECT_EQ(where, tree.path("real/c"));
    host.close(kept);
    ASSERT_EQ(rename(tree.path("real/c/moved").c_str(), tree.path("real/a/b").c_str()), 0);
  }
}

// An entry of a directory is opened by its one name and never through a
// link; a link is removed as itself.
TEST(RealHostFileSystem, OpensAndRemovesEntriesOfAnOpenDirectoryWithoutFollowingLinks) {
  testing::TempTree tree;
  tree.write("d/f", "f");
  ASSERT_EQ(symlink(tree.path("d/f").c_str(), tree.path("d/link").c_str()), 0);
  RealHostFileSystem host;
  const int directory = host.open(tree.path("d"), HostOpenMode::Directory);
  EXPECT_EQ(bytesOf(host, host.openInDirectory(directory, "f", HostOpenMode::Read)), "f");
  EXPECT_EQ(host.openInDirectory(directory, "link", HostOpenMode::Read), -ELOOP);
  EXPECT_EQ(host.openInDirectory(directory, "../d/f", HostOpenMode::Read), -EINVAL);
  HostFileStatus status;
  ASSERT_EQ(host.status(tree.path("d/link"), status), 0);
  EXPECT_TRUE(status.isLink);
  EXPECT_TRUE(status.isRegular);
  ASSERT_EQ(host.status(tree.path("d/f"), status), 0);
  EXPECT_FALSE(status.isLink);
  EXPECT_EQ(host.removeInDirectory(directory, "link"), 0);
  EXPECT_EQ(tree.read("d/f"), "f");
  EXPECT_EQ(host.openInDirectory(directory, "f", HostOpenMode::CreateExclusive), -EEXIST);
  host.close(directory);
}

// A rename within an open directory never replaces an entry, a link (even
// one that leads nowhere) included, and renames a link itself.
TEST(RealHostFileSystem, RenamesInAnOpenDirectoryWithoutReplacingAnything) {
  testing::TempTree tree;
  tree.write("d/log", "log");
  tree.write("d/taken", "taken");
  ASSERT_EQ(symlink(tree.path("elsewhere").c_str(), tree.path("d/dangling").c_str()), 0);
  ASSERT_EQ(symlink(tree.path("d/taken").c_str(), tree.path("d/link").c_str()), 0);
  RealHostFileSystem host;
  const int directory = host.open(tree.path("d"), HostOpenMode::Directory);
  EXPECT_EQ(host.renameInDirectory(directory, "log", "taken"), -EEXIST);
  EXPECT_EQ(host.renameInDirectory(directory, "log", "dangling"), -EEXIST);
  EXPECT_EQ(host.renameInDirectory(directory, "missing", "new"), -ENOENT);
  EXPECT_EQ(host.renameInDirectory(directory, "log", "../log"), -EINVAL);
  EXPECT_EQ(host.renameInDirectory(directory, "log", "new"), 0);
  EXPECT_EQ(host.renameInDirectory(directory, "link", "moved"), 0);
  host.close(directory);
  EXPECT_EQ(tree.read("d/new"), "log");
  EXPECT_EQ(tree.read("d/taken"), "taken");
  EXPECT_FALSE(tree.exists("elsewhere"));
  EXPECT_EQ(tree.listing("d"), (std::vector<std::string>{"dangling", "moved", "new", "taken"}));
}

// Another account's rights are the kernel's to enforce: its user, the
// group given and no group of the superuser's; taking the run's own back
// restores all of them.
TEST(RealHostFileSystem, TakesAnAccountsRightsAndGivesThemBack) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser takes another account's rights";
  testing::TempTree tree;
  ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
  tree.write("mine", "mine");
  ASSERT_EQ(chmod(tree.path("mine").c_str(), 0600), 0);
  tree.write("group-root", "group");
  ASSERT_EQ(chown(tree.path("group-root").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(tree.path("group-root").c_str(), 0040), 0);
  tree.makeDirectory("theirs");
  ASSERT_EQ(chown(tree.path("theirs").c_str(), 4242, 4343), 0);
  RealHostFileSystem host;
  ASSERT_EQ(host.useIdentity(FileIdentity::ofAccount(4242, 4343)), 0);
  EXPECT_EQ(host.open(tree.path("mine"), HostOpenMode::Read), -EACCES);
  EXPECT_EQ(host.open(tree.path("group-root"), HostOpenMode::Read), -EACCES);
  const int made = host.open(tree.path("theirs/made"), HostOpenMode::CreateExclusive);
  ASSERT_GE(made, 0);
  HostFileInfo info;
  ASSERT_EQ(host.describe(made, info), 0);
  EXPECT_EQ(info.owner, 4242u);
  EXPECT_EQ(info.group, 4343u);
  host.close(made);
  ASSERT_EQ(host.useIdentity(FileIdentity()), 0);
  EXPECT_EQ(bytesOf(host, host.open(tree.path("mine"), HostOpenMode::Read)), "mine");
  EXPECT_EQ(bytesOf(host, host.open(tree.path("group-root"), HostOpenMode::Read)), "group");
}

}  // namespace
}  // namespace zephalon
