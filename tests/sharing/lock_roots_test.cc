// Which lock roots a run takes: the roots named, or dosemu2's own
// /tmp/dosemu2_<uid>[_<suid>] (here a temp tree stands in for /tmp) that
// belong to their uid and that nobody else may write, each once, in one
// order for every run; and which files each serves.

#include "sharing/lock_roots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::TempTree;

std::vector<std::string> pathsOf(const LockRootChoice& choice) {
  std::vector<std::string> paths;
  for (const LockRoot& root : choice.roots) paths.push_back(root.path);
  return paths;
}

std::vector<std::pair<std::string, std::string>> passedOverOf(const LockRootChoice& choice) {
  std::vector<std::pair<std::string, std::string>> passed;
  for (const PassedOverRoot& root : choice.passedOver) passed.emplace_back(root.path, root.reason);
  return passed;
}

// A directory of the tree, given to `owner` with `mode`.
void makeOwned(const TempTree& tree, const std::string& name, uid_t owner, mode_t mode) {
  tree.makeDirectory(name);
  ASSERT_EQ(chown(tree.path(name).c_str(), owner, owner), 0);
  ASSERT_EQ(chmod(tree.path(name).c_str(), mode), 0);
}

TEST(LockRoots, UnsetOnlyDosemu2sOwnNamesThatTheirAccountOwnsAloneCount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give directories away";
  TempTree tmp;
  makeOwned(tmp, "dosemu2_4100", 4100, 0755);
  makeOwned(tmp, "dosemu2_4100_0", 4100, 0755);
  makeOwned(tmp, "dosemu2_4100_7", 4100, 0755);  // a third of one account's
  makeOwned(tmp, "dosemu2_4101", 4102, 0755);
  makeOwned(tmp, "dosemu2_4103", 4103, 0777);
  makeOwned(tmp, "dosemu2_4106", 4106, 0700);
  makeOwned(tmp, "other", 4104, 0755);
  ASSERT_EQ(symlink(tmp.path("other").c_str(), tmp.path("dosemu2_4104").c_str()), 0);
  tmp.write("dosemu2_4105", "");
  // Names dosemu2 never makes are nobody's roots.
  for (const char* name : {"dosemu2_evil", "dosemu2_04100", "dosemu2_4100_x", "dosemu2_", "dosemu2_4100_0_1"}) {
    makeOwned(tmp, name, 4100, 0755);
  }
  RealHostFileSystem host;

  const LockRootChoice asRoot = chooseLockRoots(host, nullptr, 0, tmp.root());
  EXPECT_EQ(pathsOf(asRoot), (std::vector<std::string>{tmp.path("dosemu2_4100"), tmp.path("dosemu2_4100_0"),
                                                        tmp.path("dosemu2_4106")}));
  EXPECT_EQ(asRoot.roots[0].rights, FileIdentity::ofAccount(4100, 4100));
  EXPECT_EQ(asRoot.roots[0].account.user, 4100u);
  EXPECT_FALSE(asRoot.roots[0].named);
  const std::vector<std::pair<std::string, std::string>> passed = {
      {tmp.path("dosemu2_4101"), "it belongs to user 4102, not to user 4101"},
      {tmp.path("dosemu2_4103"), "it may be written by others than its owner"},
      {tmp.path("dosemu2_4104"), "it is a symbolic link"},
      {tmp.path("dosemu2_4105"), "it is not a directory"},
  };
  EXPECT_EQ(passedOverOf(asRoot), passed);
  EXPECT_EQ(asRoot.error, "");

  // Another account can take no locks in an account's root; its own one
  // it works in with its own rights.
  const LockRootChoice asAccount = chooseLockRoots(host, nullptr, 4106, tmp.root());
  EXPECT_EQ(pathsOf(asAccount), std::vector<std::string>{tmp.path("dosemu2_4106")});
  EXPECT_EQ(asAccount.roots[0].rights, FileIdentity());
  EXPECT_EQ(asAccount.passedOver.size(), passed.size() + 2);
  EXPECT_EQ(asAccount.passedOver[0].reason, "only root or its own account may make locks in it");
}

// Any account can make roots of its own: past the bound they are passed
// over, and the accounts' order decides which.
TEST(LockRoots, NoMoreRootsThanTheBoundAreHonoured) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give directories away";
  TempTree tmp;
  for (uid_t user = 4200; user < 4200 + kMostLockRoots + 3; ++user) {
    makeOwned(tmp, "dosemu2_" + std::to_string(user), user, 0755);
  }
  RealHostFileSystem host;
  const LockRootChoice choice = chooseLockRoots(host, nullptr, 0, tmp.root());
  ASSERT_EQ(choice.roots.size(), kMostLockRoots);
  EXPECT_EQ(choice.roots.front().path, tmp.path("dosemu2_4200"));
  EXPECT_EQ(choice.roots.back().path, tmp.path("dosemu2_" + std::to_string(4200 + kMostLockRoots - 1)));
  EXPECT_TRUE(choice.passedOver.empty());
  EXPECT_EQ(choice.warnings, std::vector<std::string>{"warning: 3 more dosemu2 lock roots in " + tmp.root() +
                                                      " are passed over: no more than 32 are honoured"});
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
  tree.makeDirectory("open");
  tree.makeDirectory("shared/inside");
  ASSERT_EQ(chmod(tree.path("open").c_str(), 0777), 0);
  ASSERT_EQ(chmod(tree.path("shared").c_str(), 0775), 0);
  ASSERT_EQ(symlink(tree.path("a").c_str(), tree.path("link").c_str()), 0);
  tree.write("file", "");
  const std::string t = tree.root();
  const std::string cannot = "ZEPHALON_DOSEMU2_LOCKS: ";
  const NamedCase cases[] = {
      {"", {}, ""},
      {":", {}, ""},
      {"$/b:$/a", {t + "/a", t + "/b"}, ""},
      {"$/a::$/link:$/a/", {t + "/a"}, ""},
      {"$/a:$/missing", {}, cannot + t + "/missing cannot be used as a dosemu2 lock root: it does not exist"},
      {"$/file", {}, cannot + t + "/file cannot be used as a dosemu2 lock root: it is not a directory"},
      {"$/open", {}, cannot + t + "/open cannot be used as a dosemu2 lock root: it may be written by others than its owner"},
      {"$/shared/inside",
       {},
       cannot + t + "/shared/inside cannot be used as a dosemu2 lock root: " + t +
           "/shared may be written by others than its owner"},
  };
  RealHostFileSystem host;
  for (const NamedCase& c : cases) {
    std::string named;
    for (char ch : c.named) named += ch == '$' ? t : std::string(1, ch);
    const LockRootChoice choice = chooseLockRoots(host, named.c_str(), geteuid(), t);
    EXPECT_EQ(choice.error, c.error) << named;
    EXPECT_EQ(pathsOf(choice), c.roots) << named;
    EXPECT_TRUE(choice.passedOver.empty()) << named;
    for (const LockRoot& root : choice.roots) EXPECT_TRUE(root.named);
  }
}

// A named root is the sysop's: one of another account's would let that
// account swap what the run makes in it.
TEST(LockRoots, ANamedRootOfAnotherAccountStopsTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  TempTree tree;
  makeOwned(tree, "theirs", 4300, 0755);
  RealHostFileSystem host;
  const LockRootChoice choice = chooseLockRoots(host, tree.path("theirs").c_str(), 0);
  EXPECT_EQ(choice.error, "ZEPHALON_DOSEMU2_LOCKS: " + tree.path("theirs") +
                              " cannot be used as a dosemu2 lock root: it belongs to user 4300, neither to root nor to "
                              "this account (0)");
}

TEST(LockRoots, ARootServesTheFilesItsAccountMayRead) {
  const LockRootAccount account{4400, {4400, 4500}};
  struct Case {
    uint32_t owner, group, permissions;
    bool mayRead;
  };
  for (const Case& c : std::vector<Case>{{4400, 1, 0600, true},
                                         {4400, 1, 0060, false},
                                         {1, 4500, 0640, true},
                                         {1, 4500, 0604, false},
                                         {1, 1, 0644, true},
                                         {1, 1, 0640, false}}) {
    HostFileInfo info;
    info.owner = c.owner;
    info.group = c.group;
    info.permissions = c.permissions;
    EXPECT_EQ(accountMayRead(info, account), c.mayRead) << c.owner << " " << c.group << " " << std::oct << c.permissions;
    EXPECT_TRUE(accountMayRead(info, LockRootAccount{0, {0}}));
  }
}

}  // namespace
}  // namespace zephalon
