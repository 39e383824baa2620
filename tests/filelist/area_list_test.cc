#include "filelist/area_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tables.h"

namespace zephalon {
namespace {

TEST(BuildAreaList, ListsEachRunOfEqualDirectories) {
  struct Case {
    std::vector<std::string> sortedPaths;
    AreaList expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"C:\\A\\X.ZIP"}, {"C:\\A\\"}},
      {{"C:\\A\\X.ZIP", "C:\\A\\Y.ZIP", "C:\\A\\Y.ZIP"}, {"C:\\A\\"}},
      {{"C:\\A\\1", "C:\\A\\2", "C:\\B\\1", "C:\\B\\2", "D:\\C\\1", "D:\\C\\2"}, {"C:\\A\\", "C:\\B\\", "D:\\C\\"}},
      {{"C:\\F\\A.ZIP", "C:\\F\\B\\X.ZIP", "C:\\F\\C.ZIP"}, {"C:\\F\\", "C:\\F\\B\\", "C:\\F\\"}},
      {{"A.ZIP", "C:\\X\\Y.ZIP", "D.ZIP"}, {"", "C:\\X\\", ""}},
      {{"", "", "C:\\X\\Y.ZIP"}, {"", "C:\\X\\"}},
      {{"C:\\FOO.ZIP", "FOO.ZIP"}, {"C:\\", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(buildAreaList(testing::tableOf(c.sortedPaths)), c.expected);
}

TEST(BuildAreaList, KeepsEveryAreaPast255) {
  for (const int areas : {255, 256, 600}) {
    std::vector<std::string> paths;
    AreaList expected;
    for (int k = 0; k < areas; ++k) {
      const std::string dir = "C:\\" + std::to_string(10000 + k) + "\\";
      expected.push_back(dir);
      paths.push_back(dir + "A.ZIP");
      paths.push_back(dir + "B.ZIP");
    }
    EXPECT_EQ(buildAreaList(testing::tableOf(paths)), expected);
  }
}

}  // namespace
}  // namespace zephalon
