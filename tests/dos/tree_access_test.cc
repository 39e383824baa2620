// A directory opened for its entries: the rights they are worked on with
// and the place it lies at.

#include "dos/tree_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/fake_host_file_system.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

// Taken right after its open beneath a root, a directory lies where its
// name says, with a link on the way or none, whether the kernel resolves
// the name or it is resolved one component at a time; its entries get its
// owner's rights when asked for. A host that answers describe and
// locationOf one by one tells the same.
TEST(OpenedDirectory, TakesTheRightsAndThePlaceOfADirectoryJustOpened) {
  testing::TempTree tree;
  tree.write("real/area/f", "f");
  ASSERT_EQ(symlink("real", tree.path("link").c_str()), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(tree.path("real/area").c_str(), 4242, 4343), 0);
  }
  struct stat owned;
  ASSERT_EQ(stat(tree.path("real/area").c_str(), &owned), 0);
  const FileIdentity owners = FileIdentity::ofAccount(owned.st_uid, owned.st_gid);
  const std::string place = canonicalHostPath(tree.path("real/area"));
  for (const bool withOpenat2 : {true, false}) {
    RealHostFileSystem real(withOpenat2);
    testing::FaultInjectingFileSystem oneByOne(real);
    for (HostFileSystem* host : {static_cast<HostFileSystem*>(&real), static_cast<HostFileSystem*>(&oneByOne)}) {
      for (const char* relative : {"real/area", "link/area"}) {
        for (const bool asOwner : {true, false}) {
          OpenedDirectory directory(*host);
          const int fd = host->openBeneath(tree.root(), relative, HostOpenMode::Directory, LinkRule::Beneath);
          ASSERT_EQ(directory.take(fd, asOwner, tree.path(relative)), 0) << relative;
          EXPECT_EQ(directory.canonicalPath(), place) << relative;
          EXPECT_TRUE(directory.rights() == (asOwner ? owners : FileIdentity())) << relative;
        }
      }
    }
    EXPECT_EQ(oneByOne.calls(testing::HostCall::Describe), 2);  // only where asked for
    EXPECT_EQ(oneByOne.openDescriptors(), 0u);
  }
}

}  // namespace
}  // namespace zephalon
