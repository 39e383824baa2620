// Which lock roots a run takes: the roots named, or every usable
// /tmp/dosemu2_* (here a temp tree stands in for /tmp), each once, in one
// order for every run.

#include "files/lock_roots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "support/forwarding_host_file_system.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::TempTree;

// The real file system, with some directories made read-only (a run as
// root may write everywhere, so the tree alone cannot show them).
class ReadOnlyHere : public testing::ForwardingFileSystem {
 public:
  ReadOnlyHere(HostFileSystem& inner, std::set<std::string> readOnly)
      : ForwardingFileSystem(inner), readOnly_(std::move(readOnly)) {}
  int status(const std::string& path, HostFileStatus& out) override {
    const int result = inner_.status(path, out);
    if (result == 0 && readOnly_.count(path) > 0) out.readOnly = true;
    return result;
  }

 private:
  std::set<std::string> readOnly_;
};

std::vector<std::string> pathsOf(const LockRootChoice& choice) {
  std::vector<std::string> paths;
  for (const LockRoot& root : choice.roots) paths.push_back(root.path);
  return paths;
}

TEST(LockRoots, UnsetEveryUsableDosemu2DirectoryOfTmpCountsAndEachOtherOneIsWarnedOfOnce) {
  TempTree tmp;
  tmp.makeDirectory("dosemu2_1000");
  tmp.makeDirectory("dosemu2_1001_0/dosemu2_sh");
  tmp.makeDirectory("dosemu2_ro");
  tmp.write("dosemu2_file", "");
  tmp.write("dosemu2_badkind/dosemu2_ex", "");
  tmp.makeDirectory("other");
  // Anyone may make entries in /tmp: a link there could lead the run's
  // lock directories anywhere.
  ASSERT_EQ(symlink(tmp.path("other").c_str(), tmp.path("dosemu2_link").c_str()), 0);
  RealHostFileSystem real;
  ReadOnlyHere host(real, {tmp.path("dosemu2_ro")});
  const LockRootChoice choice = chooseLockRoots(host, nullptr, 1000, tmp.root());
  EXPECT_EQ(pathsOf(choice), (std::vector<std::string>{tmp.path("dosemu2_1000"), tmp.path("dosemu2_1001_0")}));
  EXPECT_EQ(choice.warnings,
            (std::vector<std::string>{
                "warning: " + tmp.path("dosemu2_badkind") +
                    " cannot be used as a dosemu2 lock root: its dosemu2_ex is not a writable directory; its locks are "
                    "not honoured",
                "warning: " + tmp.path("dosemu2_file") +
                    " cannot be used as a dosemu2 lock root: it is not a directory; its locks are not honoured",
                "warning: " + tmp.path("dosemu2_link") +
                    " cannot be used as a dosemu2 lock root: it is a symbolic link; its locks are not honoured",
                "warning: " + tmp.path("dosemu2_ro") +
                    " cannot be used as a dosemu2 lock root: it is not writable; its locks are not honoured"}));
  EXPECT_EQ(choice.error, "");
  EXPECT_TRUE(chooseLockRoots(host, nullptr, 1000, tmp.path("other")).roots.empty());
}

struct NamedCase {
  std::string named;  // "$" stands for the tree's root
  std::vector<std::string> roots;
  std::string error;
};

TEST(LockRoots, NamedRootsAreTakenOnceEachInOneOrderAndOneThatCannotBeUsedStopsTheRun) {
  TempTree tree;
  tree.makeDirectory("b");
  tree.makeDirectory("a");
  ASSERT_EQ(symlink(tree.path("a").c_str(), tree.path("link").c_str()), 0);
  tree.write("file", "");
  const std::string t = tree.root();
  const NamedCase cases[] = {
      {"", {}, ""},
      {":", {}, ""},
      {"$/b:$/a", {t + "/a", t + "/b"}, ""},
      {"$/a::$/link:$/a/", {t + "/a"}, ""},
      {"$/a:$/missing",
       {},
       "ZEPHALON_DOSEMU2_LOCKS: " + t + "/missing cannot be used as a dosemu2 lock root: it does not exist"},
      {"$/file", {}, "ZEPHALON_DOSEMU2_LOCKS: " + t + "/file cannot be used as a dosemu2 lock root: it is not a directory"},
  };
  RealHostFileSystem host;
  for (const NamedCase& c : cases) {
    std::string named;
    for (char ch : c.named) named += ch == '$' ? t : std::string(1, ch);
    const LockRootChoice choice = chooseLockRoots(host, named.c_str(), 1000, t);
    EXPECT_EQ(choice.error, c.error) << named;
    EXPECT_EQ(pathsOf(choice), c.roots) << named;
    EXPECT_TRUE(choice.warnings.empty()) << named;
  }
}

// Only a run as root can take another account's rights, and it takes them
// only in a root that account owns.
TEST(LockRoots, OnlyARunAsRootWorksInAnotherAccountsRootWithThatAccountsRights) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the root away";
  TempTree tree;
  tree.makeDirectory("theirs");
  tree.makeDirectory("ours");
  ASSERT_EQ(chown(tree.path("theirs").c_str(), 4242, 4343), 0);
  RealHostFileSystem host;
  for (const uid_t user : {0u, 1000u}) {
    const LockRootChoice choice =
        chooseLockRoots(host, (tree.path("theirs") + ":" + tree.path("ours")).c_str(), user);
    ASSERT_EQ(choice.roots.size(), 2u);
    EXPECT_EQ(choice.roots[0].path, tree.path("ours"));
    EXPECT_EQ(choice.roots[0].rights, FileIdentity()) << user;
    EXPECT_EQ(choice.roots[1].rights, user == 0 ? FileIdentity::ofAccount(4242, 4343) : FileIdentity()) << user;
  }
}

}  // namespace
}  // namespace zephalon
