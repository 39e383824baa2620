#include "dos/diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/run_error.h"

namespace zephalon {
namespace {

std::string formatted(RunErrorCode code, const FileFailure& failure) {
  DiagnosticLine line;
  formatFailure(line, code, failure);
  return std::string(line.text.view());
}

FileFailure failureOf(FileWork work, std::string_view dosName, std::string_view hostPath, int hostError,
                      std::string_view cause) {
  FileFailure failure;
  failure.work = work;
  failure.dosName.append(dosName);
  failure.hostPath.append(hostPath);
  failure.hostError = hostError;
  failure.cause.append(cause);
  return failure;
}

TEST(Diagnostics, FormatsTheCodeTheWorkTheNamesAndTheCause) {
  struct Case {
    RunErrorCode code;
    FileFailure failure;
    std::string line;
  };
  const Case cases[] = {
      {kPermissionDenied, failureOf(FileWork::Opening, "C:\\F\\FILES.BBS", "/srv/f/FILES.BBS", 0, ""),
       "error 70 (permission denied) opening C:\\F\\FILES.BBS (/srv/f/FILES.BBS): held by another process"},
      {kPermissionDenied, failureOf(FileWork::Writing, "C:\\F\\FILES.BAK", "/srv/f/files.bak", EROFS, ""),
       "error 70 (permission denied) writing C:\\F\\FILES.BAK (/srv/f/files.bak): Read-only file system"},
      {kDiskFull, failureOf(FileWork::Closing, "C:\\F\\FILES.BAK", "/srv/f/files.bak", ENOSPC, ""),
       "error 61 (disk full) closing C:\\F\\FILES.BAK (/srv/f/files.bak): No space left on device"},
      {kBadFileName, failureOf(FileWork::LookingFor, "A+B.LOG", "", 0, "a cause"),
       "error 64 (bad file name) looking for A+B.LOG: a cause"},
      {kPathFileAccessError, failureOf(FileWork::Reading, "C:\\X", "/x", EACCES, "a cause"),
       "error 75 (path/file access error) reading C:\\X (/x): a cause: Permission denied"},
      {kSubscriptOutOfRange, failureOf(FileWork::None, "", "", 0, ""), "error 9 (subscript out of range)"},
      {static_cast<RunErrorCode>(3), failureOf(FileWork::None, "", "", 0, ""), "error 3"},
      {kFileNotFound, failureOf(FileWork::Opening, "C:\\\x1b[2J.LOG", "/l/\x1b[2J\x7f", 0, "no\tsuch file"),
       "error 53 (file not found) opening C:\\\\x1b[2J.LOG (/l/\\x1b[2J\\x7f): no\\x09such file"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatted(c.code, c.failure), c.line);
}

TEST(Diagnostics, AFixedTextKeepsWhatFitsAndMarksTheCut) {
  FixedText<8> text;
  text.append("12345678");
  EXPECT_EQ(text.view(), "12345678");
  text.append("9");
  EXPECT_EQ(text.view(), "12345...");
  text.append("more");
  EXPECT_EQ(text.view(), "12345...");
  text.clear();
  text.appendNumber(0);
  text.append("/");
  text.appendNumber(16373);
  EXPECT_EQ(text.view(), "0/16373");
}

// The innermost note that an exception leaves is the failure; a note that
// ends normally leaves nothing, and the first failure kept stays.
TEST(Diagnostics, KeepsTheInnermostNoteThatAnErrorLeaves) {
  forgetFailure();
  {
    const FileWorkNote done(FileWork::Reading, "C:\\DONE.TXT", "/done.txt");
    noteHostError(EIO);
  }
  EXPECT_EQ(keptFailure().work, FileWork::None);

  try {
    FileWorkNote outer(FileWork::Opening, "C:\\LIST.TXT");
    outer.nameAgain("C:\\LIST.TXT", "/list.txt");
    const FileWorkNote inner(FileWork::Reading, "C:\\LIST.TXT", "/list.txt");
    noteHostError(EIO);
    raiseRunError(kDeviceIoError);
  } catch (const RunError&) {
  }
  try {
    const FileWorkNote later(FileWork::Writing, "C:\\LATER.TXT", "/later.txt");
    raiseRunError(kDiskFull);
  } catch (const RunError&) {
  }
  EXPECT_EQ(keptFailure().work, FileWork::Reading);
  EXPECT_EQ(keptFailure().hostPath.view(), "/list.txt");
  EXPECT_EQ(keptFailure().hostError, EIO);

  // Outside every note a cause completes the failure kept, and a failure
  // noted outright takes its place.
  noteFailureCause("memory ran out");
  EXPECT_EQ(keptFailure().cause.view(), "memory ran out");
  noteFailure(FileWork::None, "", "", "too many");
  EXPECT_EQ(keptFailure().work, FileWork::None);
  EXPECT_EQ(keptFailure().cause.view(), "too many");
  forgetFailure();
  EXPECT_TRUE(keptFailure().cause.empty());
}

TEST(Diagnostics, KeepsLinesToTellUntilTaken) {
  forgetFailure();
  tellAtEnd("one");
  tellAtEnd("two");
  EXPECT_EQ(takeLinesToTell(), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(takeLinesToTell().empty());
}

TEST(Diagnostics, WritesTheDriveMapAsItsVariableWould) {
  DriveMap drives;
  drives.roots = {{'D', "/srv/files"}, {'C', "/srv/bbs"}};
  EXPECT_EQ(driveMapText(drives), "C=/srv/bbs;D=/srv/files");
  EXPECT_EQ(visibleText("a\nb\x1b"), "a\\x0ab\\x1b");
  EXPECT_EQ(visibleText("\xE4"), "\xE4");
  EXPECT_EQ(printableAsciiText("a\nb\x1b\xE4~"), "a\\x0ab\\x1b\\xe4~");
}

// zephalon-rotate reads the lines a finished run tells back from standard
// error: each kind is recognised from the line as it is made, and no name
// from the log (upper-cased) can make one look like another.
TEST(Diagnostics, RecognisesTheLinesAFinishedRunTells) {
  DriveMap drives;
  drives.roots = {{'C', "/srv/bbs"}};
  UncountedDownloadsSummary uncounted;
  uncounted.downloads = 3;
  uncounted.names = {"A.ZIP", "B.ZIP"};
  UncountedDownloadsSummary inLowerCase = uncounted;
  inLowerCase.lowerCase = LowerCaseEntry{"C:\\F\\FILES.BBS", "a.zip", "A.ZIP"};
  struct Case {
    std::string line;
    ToldLine kind;
    char drive;
  };
  const Case cases[] = {
      {areaWithoutListLine("Q:\\X\\", unmappedDriveReason('Q', drives)), ToldLine::UnmappedDriveArea, 'Q'},
      {areaWithoutListLine("C:\\A;B\\", "the character ';', which DOS names cannot hold"), ToldLine::AreaWithoutList, 0},
      // A directory named like the reason, as a log line may spell it.
      {areaWithoutListLine("C:\\DRIVE Q: IS NOT MAPPED\\", "a name too long"), ToldLine::AreaWithoutList, 0},
      {uncountedDownloadsLine(uncounted), ToldLine::UncountedDownloads, 0},
      {uncountedDownloadsLine(inLowerCase), ToldLine::UncountedInLowerCase, 0},
      {noListFoundLine(2, "C:\\F\\FILES.BBS", "/F/FILES.BBS", drives), ToldLine::NoListFound, 0},
      {"warning: C:\\F\\FILES.BBS (/srv/bbs/F/FILES.BBS): its lines end in LF alone", ToldLine::Other, 0},
      {dryRunNote(), ToldLine::Other, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kindOfToldLine(c.line), c.kind) << c.line;
    EXPECT_EQ(driveOfToldLine(c.line), c.drive) << c.line;
  }
  EXPECT_EQ(uncountedDownloadsLine(inLowerCase),
            "3 downloads matched no list entry and were not counted: A.ZIP and B.ZIP; C:\\F\\FILES.BBS holds a.zip "
            "in lower case, which is never counted: write it as A.ZIP");
  EXPECT_EQ(areaWithoutListLine("Q:\\X\\", unmappedDriveReason('Q', drives)),
            "the area Q:\\X\\ names no list: drive Q: is not mapped by ZEPHALON_DRIVES (C=/srv/bbs)");
}

}  // namespace
}  // namespace zephalon
