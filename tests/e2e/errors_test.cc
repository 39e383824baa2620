// Whole runs that end in the error handler.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "control/driver.h"
#include "services/host_file_system.h"
#include "support/fake_host_file_system.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

// The log passes the existence test and is gone when the log analysis
// opens it, as when the BBS rotates its log at that moment.
TEST(ErrorsEndToEnd, ALogThatDisappearsBeforeItsOpeningIsNotFound) {
  for (const auto& [program, flavour] : {std::pair{"zephalon", &kZephalonFlavour},
                                         std::pair{"zephalon2", &kZephalon2Flavour}}) {
    TempTree tree;
    tree.write("BBS.LOG", "a log line\r\n");
    RealHostFileSystem real;
    FaultInjectingFileSystem host(real);
    // The existence test lists the directory, then looks at the entry it
    // found: the log goes right after that look.
    host.after(HostCall::Status, 1, [&] { unlink(tree.path("BBS.LOG").c_str()); });
    CapturedConsole captured;
    RunEnvironment environment{host, captured.console(), tree.drives(), tree.root()};
    EXPECT_EQ(runProgram(*flavour, "bbs.log", environment), 255);
    EXPECT_EQ(captured.text(), bannerOf(program) + crlf("File not found. Check your log and files\n"));
    EXPECT_EQ(host.openDescriptors(), 0u);
  }
}

}  // namespace
}  // namespace zephalon::testing
