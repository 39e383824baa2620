// The log's directory as the rotation works in it: entries opened without
// following a link or waiting, names made and taken without replacing
// anything, the directory kept when another is put at its name, and, as
// root, everything made with its owner's rights.

#include "rotate/log_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::TempTree;

TEST(LogDirectory, OpensEntriesWithoutFollowingALinkOrWaiting) {
  TempTree tree;
  tree.write("LOGS/BBS.LOG", "a line\r\n");
  tree.makeDirectory("LOGS/DIR");
  ASSERT_EQ(mkfifo(tree.path("LOGS/FIFO").c_str(), 0644), 0);
  ASSERT_EQ(symlink(tree.path("LOGS/BBS.LOG").c_str(), tree.path("LOGS/LINK").c_str()), 0);
  RealHostFileSystem host;
  LogDirectory directory(host, tree.path("LOGS"), false);
  ASSERT_EQ(directory.openError(), 0);
  struct Case {
    std::string name;
    int error;
    bool exists, regular;
  };
  for (const Case& c : {Case{"BBS.LOG", 0, true, true}, Case{"DIR", 0, true, false}, Case{"FIFO", 0, true, false},
                        Case{"LINK", -ELOOP, true, false}, Case{"NONE", -ENOENT, false, false}}) {
    const LogEntry entry = directory.entry(c.name);
    EXPECT_EQ(entry.error, c.error) << c.name;
    EXPECT_EQ(entry.exists(), c.exists) << c.name;
    EXPECT_EQ(entry.isRegular(), c.regular) << c.name;
  }
  EXPECT_TRUE(directory.entry("DIR").info.isDirectory);
}

// A name that is taken, by a file or a link, is never replaced: the next
// free numbered name is used, and nothing is made where a link leads.
TEST(LogDirectory, MakesAndMovesFilesUnderFreeNamesOnly) {
  TempTree tree;
  TempTree elsewhere;
  tree.write("LOGS/BBS.WRK", "the log\r\n");
  tree.write("LOGS/BBS.LOG.1", "an older log\r\n");
  ASSERT_EQ(symlink(elsewhere.path("made").c_str(), tree.path("LOGS/BBS.LOG").c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.path("report").c_str(), tree.path("LOGS/R").c_str()), 0);
  RealHostFileSystem host;
  LogDirectory directory(host, tree.path("LOGS"), false);
  const PlacedName moved = directory.moveToFreeName("BBS.WRK", "BBS.LOG");
  EXPECT_EQ(moved.error, 0);
  EXPECT_EQ(moved.name, "BBS.LOG.2");
  const PlacedName written = directory.writeToFreeName("R", "report\r\n");
  EXPECT_EQ(written.name, "R.1");
  EXPECT_EQ(directory.moveEntry("BBS.LOG.2", "BBS.LOG.1"), -EEXIST);
  EXPECT_EQ(tree.read("LOGS/BBS.LOG.2"), "the log\r\n");
  EXPECT_EQ(tree.read("LOGS/BBS.LOG.1"), "an older log\r\n");
  EXPECT_EQ(tree.read("LOGS/R.1"), "report\r\n");
  EXPECT_EQ(elsewhere.listing(""), std::vector<std::string>{});
  EXPECT_EQ(directory.pathOf("R.1"), tree.path("LOGS/R.1"));
}

// Opened once: a directory renamed away, with a link or another directory
// put at its name, keeps being the one worked in.
TEST(LogDirectory, KeepsTheDirectoryItOpened) {
  TempTree tree;
  TempTree elsewhere;
  tree.write("LOGS/BBS.LOG", "the log\r\n");
  RealHostFileSystem host;
  LogDirectory directory(host, tree.path("LOGS"), false);
  ASSERT_EQ(std::rename(tree.path("LOGS").c_str(), tree.path("AWAY").c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.root().c_str(), tree.path("LOGS").c_str()), 0);
  EXPECT_EQ(directory.moveEntry("BBS.LOG", "BBS.WRK"), 0);
  EXPECT_EQ(directory.writeToFreeName("BBS.REP", "x").error, 0);
  EXPECT_EQ(tree.listing("AWAY"), (std::vector<std::string>{"BBS.REP", "BBS.WRK"}));
  EXPECT_EQ(elsewhere.listing(""), std::vector<std::string>{});
  // The path the sysop named, made canonical once; a link on it counts.
  EXPECT_EQ(directory.path(), tree.path("LOGS"));
  LogDirectory throughLink(host, tree.path("LOGS"), false);
  EXPECT_EQ(throughLink.path(), elsewhere.root());
  EXPECT_EQ(LogDirectory(host, tree.path("NONE"), false).openError(), -ENOENT);
  EXPECT_EQ(LogDirectory(host, tree.path("AWAY/BBS.WRK"), false).openError(), -ENOTDIR);
}

// As root, what the rotation makes and renames in a directory another
// account owns is done with that account's rights, and is its own.
TEST(LogDirectory, WorksAsTheDirectorysOwnerForRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root takes another account's rights";
  TempTree tree;
  tree.write("LOGS/BBS.LOG", "the log\r\n");
  ASSERT_EQ(chown(tree.path("LOGS").c_str(), 4321, 4322), 0);
  ASSERT_EQ(chown(tree.path("LOGS/BBS.LOG").c_str(), 4321, 4322), 0);
  RealHostFileSystem host;
  LogDirectory directory(host, tree.path("LOGS"), true);
  ASSERT_EQ(directory.writeToFreeName("BBS.REP", "x").error, 0);
  struct stat made {};
  ASSERT_EQ(stat(tree.path("LOGS/BBS.REP").c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, 4321u);
  EXPECT_EQ(made.st_gid, 4322u);
  // A directory the account may not write: its rights, not root's.
  ASSERT_EQ(chmod(tree.path("LOGS").c_str(), 0555), 0);
  EXPECT_EQ(directory.moveEntry("BBS.LOG", "BBS.WRK"), -EACCES);
  EXPECT_EQ(geteuid(), 0u);
}

}  // namespace
}  // namespace zephalon
