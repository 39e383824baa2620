// The host-error table as the opens meet it: every errno an open can
// fail with gives its code in both flavours, and leaves no channel or
// descriptor behind.

#include "dos/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/run_error.h"
#include "files/text_files.h"
#include "support/fake_host_file_system.h"
#include "support/run_error_code.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::codeOf;
using testing::HostCall;
using testing::ServicesOnTree;
using testing::TempTree;

// One row serves both flavours, so a code that differs between them shows up side by side. In the
// two tables below only EIO differs: kDeviceIoError by the DOS codes, kPathFileAccessError by the
// OS/2 ones.
struct ErrnoCase {
  int error;
  RunErrorCode dosCode;
  RunErrorCode os2Code;
};

TEST(HostErrors, OpenErrorsOfTheHostGiveTheirCodes) {
  const ErrnoCase readCases[] = {
      {ENOENT, kFileNotFound, kFileNotFound},
      {ENOTDIR, kPathNotFound, kPathNotFound},
      {ENAMETOOLONG, kBadFileName, kBadFileName},
      {EACCES, kPathFileAccessError, kPathFileAccessError},
      {EPERM, kPathFileAccessError, kPathFileAccessError},
      {EISDIR, kPathFileAccessError, kPathFileAccessError},
      {EROFS, kPermissionDenied, kPermissionDenied},
      {EMFILE, kTooManyFiles, kTooManyFiles},
      {ENFILE, kTooManyFiles, kTooManyFiles},
      {ENOMEM, kOutOfMemory, kOutOfMemory},
      {EIO, kDeviceIoError, kPathFileAccessError},
      {EXDEV, kPathFileAccessError, kPathFileAccessError},
      {ELOOP, kPathFileAccessError, kPathFileAccessError},
  };
  // ENOENT has no row here, while running out of space or quota and EBUSY are listed only for
  // writing, all three as kTooManyFiles.
  const ErrnoCase writeCases[] = {
      {ENOSPC, kTooManyFiles, kTooManyFiles},
      {EDQUOT, kTooManyFiles, kTooManyFiles},
      {EMFILE, kTooManyFiles, kTooManyFiles},
      {ENFILE, kTooManyFiles, kTooManyFiles},
      {EROFS, kPermissionDenied, kPermissionDenied},
      {EACCES, kPathFileAccessError, kPathFileAccessError},
      {EPERM, kPathFileAccessError, kPathFileAccessError},
      {EISDIR, kPathFileAccessError, kPathFileAccessError},
      {ENAMETOOLONG, kBadFileName, kBadFileName},
      {ENOMEM, kOutOfMemory, kOutOfMemory},
      {EIO, kDeviceIoError, kPathFileAccessError},
      {EXDEV, kPathFileAccessError, kPathFileAccessError},
      {EBUSY, kTooManyFiles, kTooManyFiles},
      {ENOTDIR, kPathNotFound, kPathNotFound},
  };
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    for (const ErrnoCase& c : readCases) {
      // A new tree and new services for each row keep a failure set up for one errno from reaching
      // the next.
      TempTree tree;
      // The file really exists, so even the ENOENT row can only get its code from the injected
      // failure.
      tree.write("IN.TXT", "A\r\n");
      ServicesOnTree on(tree, flavour);
      on.host.failCall(HostCall::OpenInDirectory, 1, c.error);
      EXPECT_EQ(codeOf([&] { on.files.openFile("IN.TXT", 1, OpenMode::ReadDenyAll); }),
                flavour.os2ErrorCodes ? c.os2Code : c.dosCode)
          << "read open, errno " << c.error;
      // Counted while the services are still alive: the failed open itself must have released its
      // descriptors, not their destructor.
      EXPECT_EQ(on.host.openDescriptors(), 0u);
    }
    // The code must not depend on whether the target is there, so each errno is tried both ways.
    for (const bool existing : {false, true}) {
      for (const ErrnoCase& c : writeCases) {
        TempTree tree;
        if (existing) tree.write("OUT.TXT", "OLD\r\n");
        ServicesOnTree on(tree, flavour);
        on.host.failCall(HostCall::OpenInDirectory, 1, c.error);
        EXPECT_EQ(codeOf([&] { on.files.openFile("OUT.TXT", 2, OpenMode::WriteDenyWrite); }),
                  flavour.os2ErrorCodes ? c.os2Code : c.dosCode)
            << "write open, errno " << c.error << (existing ? ", existing" : ", missing");
        EXPECT_EQ(on.host.openDescriptors(), 0u);
        // A failed write open must neither cut an existing file nor leave a new one: OLD stays as
        // it was, and a missing name still reads as "<missing>".
        EXPECT_EQ(tree.read("OUT.TXT"), existing ? "OLD\r\n" : "<missing>");
      }
    }
  }
}

}  // namespace
}  // namespace zephalon
