#include "files/text_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "dos/diagnostics.h"
#include "dos/dos_file_system.h"
#include "host/interruption.h"
#include "support/dos_lines.h"
#include "support/fake_host_file_system.h"
#include "support/forwarding_host_file_system.h"
#include "support/run_error_code.h"
#include "support/small_disk.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::codeOf;
using testing::crlfLines;
using testing::FaultInjectingFileSystem;
using testing::HostCall;
using testing::ServicesOnTree;
using testing::TempTree;
using testing::WriteSizes;


// Every line of a file as the channel reads it, "!<code>" for an error.
std::vector<std::string> linesOf(const std::string& bytes) {
  TempTree tree;
  tree.write("IN.TXT", bytes);
  ServicesOnTree on(tree);
  std::vector<std::string> lines;
  on.files.openFile("IN.TXT", 1, OpenMode::ReadShared);
  try {
    while (!on.files.atEndOfFile(1)) lines.emplace_back(on.files.readLine(1));
  } catch (const RunError& error) {
    lines.push_back("!" + std::to_string(error.code));
  }
  on.files.closeChannel(1);
  return lines;
}

struct ReadCase {
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(TextFilesReading, SplitsLinesByTheirEnds) {
  const std::string longest(32766, 'x');
  const std::string block(511, 'b');
  // Reading takes 64 KiB at a time: line ends that straddle a read's end.
  const std::string wide(32000, 'c');
  const std::string tail(1531, 'd');
  const std::string firstRead = wide + "\r\n" + wide + "\r\n" + tail;  // 65535 bytes: the next byte ends a read
  const ReadCase cases[] = {
      {"", {}},
      {"\x1A" "ABC\r\n", {}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\r\nB", {"A", "B"}},
      {"A\r\n\x1A" "B\r\n", {"A"}},
      {"A\r\r\nB", {"A", "", "B"}},
      {"A\rB\r", {"A", "B"}},
      {"A\nB\r\n", {"A\nB"}},
      {"A\n\rB\r\n", {"A\n\rB"}},
      {"A\n\n\rB\rC", {"A\n\n\rB", "C"}},
      {"A\n\r\rB", {"A\n\r", "B"}},
      {"A\nB\nC\n", {"A\nB\nC\n"}},
      {std::string("A\0B\0\r\n\0", 7), {"AB", ""}},
      {std::string("\0\0", 2), {""}},
      {"\r\n", {""}},
      {"\r", {""}},
      {"\n", {"\n"}},
      {"A\r\x1A", {"A"}},
      {"A\x1A\r\n", {"A"}},
      {block + "\r\nC", {block, "C"}},
      {firstRead + "\r\nE", {wide, wide, tail, "E"}},
      {firstRead + "\n\rE\r\n", {wide, wide, tail + "\n\rE"}},
      {firstRead + "\r\x1A" "E", {wide, wide, tail}},
      {longest + "\r\nB", {longest, "B"}},
      {longest + "x\r\nB", {"!5"}},
      {longest, {longest}},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(linesOf(c.bytes), c.lines) << "bytes: " << ::testing::PrintToString(c.bytes.substr(0, 40));
  }
}

// The line rules, byte by byte, as plainly as they can be written: the
// reader, which hands out whole CR LF lines where they lie in its block and
// scans eight bytes at a time, must give the same lines for any bytes.
std::vector<std::string> linesByTheRules(const std::string& bytes) {
  const std::string text = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::string line;
    bool afterLineFeed = false;
    while (at < text.size()) {
      const char c = text[at++];
      if (c == '\0') continue;
      if (c == '\r' && !afterLineFeed) {
        if (at < text.size() && text[at] == '\n') ++at;
        break;
      }
      afterLineFeed = c == '\n';
      line += c;
    }
    if (line.size() > 32766) return {"!5"};
    lines.push_back(line);
  }
  return lines;
}

TEST(TextFilesReading, GivesTheLinesTheRulesGiveForAnyBytes) {
  std::mt19937 random(1226);
  const char specials[] = {'\r', '\n', '\0', '\x1A'};
  for (int trial = 0; trial < 60; ++trial) {
    const std::size_t size = random() % 140000;
    std::string bytes(size, 'a');
    // Mostly ordinary text and CR LF line ends, now and then the others.
    for (std::size_t i = 0; i < size; ++i) {
      const unsigned pick = random() % 1000;
      if (pick < 20) {
        bytes[i] = '\r';
        if (i + 1 < size) bytes[++i] = '\n';
      } else if (pick < 20u + static_cast<unsigned>(trial % 4)) {
        bytes[i] = specials[random() % (trial % 5 == 0 ? 4 : 3)];
      } else {
        bytes[i] = static_cast<char>('a' + random() % 26);
      }
    }
    EXPECT_EQ(linesOf(bytes), linesByTheRules(bytes)) << "trial " << trial << ", " << size << " bytes";
  }
}

// The text files of a tree on the real host, every write's size kept.
struct WritesOnTree {
  explicit WritesOnTree(const TempTree& tree)
      : host(real), dos(host, tree.drives(), tree.root()), files(dos, host, kDosFileServices) {}
  RealHostFileSystem real;
  WriteSizes host;
  DosFileSystem dos;
  TextFiles files;
};

// A file copied line by line, or by runs of plain lines where there are
// some: the copy's bytes and the size of each write that made it.
std::pair<std::string, std::vector<std::size_t>> copyOf(const std::string& bytes, bool byRuns) {
  TempTree tree;
  tree.write("IN.TXT", bytes);
  WritesOnTree on(tree);
  WriteSizes& host = on.host;
  TextFiles& files = on.files;
  files.openFile("IN.TXT", 1, OpenMode::ReadShared);
  files.openFile("OUT.TXT", 2, OpenMode::WriteDenyWrite);
  std::vector<std::size_t> lineEnds;
  while (!files.atEndOfFile(1)) {
    const std::string_view plain = byRuns ? files.plainLinesAhead(1, &lineEnds) : std::string_view();
    if (plain.empty()) {
      files.writeLine(2, files.readLine(1));
    } else {
      // The line ends given are those of the run's lines, every one.
      std::size_t start = 0;
      for (const std::size_t lineEnd : lineEnds) {
        EXPECT_EQ(plain.substr(lineEnd, 2), "\r\n");
        EXPECT_EQ(plain.substr(start, lineEnd - start).find_first_of(std::string("\r\n\0\x1A", 4)),
                  std::string_view::npos);
        start = lineEnd + 2;
      }
      EXPECT_EQ(start, plain.size());
      files.writeLines(2, plain);
      files.skipPlainLines(1, plain.size());
    }
  }
  files.closeChannel(1);
  files.closeChannel(2);
  return {tree.read("out.txt"), host.sizes};
}

TEST(TextFilesCopying, RunsOfPlainLinesMakeTheBytesAndWritesOfLineByLine) {
  std::mt19937 random(1909);
  const char specials[] = {'\r', '\n', '\0', '\x1A'};
  for (int trial = 0; trial < 30; ++trial) {
    // Lines of every length around the 512-byte block, mostly with CR LF,
    // now and then a lone line end, a NUL or a Ctrl-Z; runs cross the
    // 64 KiB read blocks.
    std::string bytes;
    while (bytes.size() < 150000) {
      bytes.append(random() % (random() % 8 == 0 ? 1100 : 80), static_cast<char>('a' + random() % 26));
      const unsigned pick = random() % 200;
      if (pick < static_cast<unsigned>(trial % 4)) {
        bytes += specials[random() % (trial % 5 == 0 ? 4 : 3)];
      } else {
        bytes += "\r\n";
      }
    }
    if (trial % 3 == 0) bytes.resize(bytes.size() - 1);  // the last line without its LF
    EXPECT_EQ(copyOf(bytes, true), copyOf(bytes, false)) << "trial " << trial;
  }
}

TEST(TextFilesReading, EndOfFileIsFinalAndReadingPastItRaisesInputPastEndOfFile) {
  TempTree tree;
  tree.write("IN.TXT", "A\r\n");
  ServicesOnTree on(tree);
  on.files.openFile("in.txt", 1, OpenMode::ReadShared);
  EXPECT_FALSE(on.files.atEndOfFile(1));
  EXPECT_FALSE(on.files.atEndOfFile(1));  // looking does not consume
  EXPECT_EQ(on.files.readLine(1), "A");
  EXPECT_TRUE(on.files.atEndOfFile(1));
  tree.write("IN.TXT", "A\r\nMORE\r\n");  // the end met stays met
  EXPECT_TRUE(on.files.atEndOfFile(1));
  EXPECT_EQ(codeOf([&] { on.files.readLine(1); }), kInputPastEndOfFile);
}

TEST(TextFilesReading, ALineOf100MegabytesStopsAtTheLimit) {
  TempTree tree;
  {
    std::string big(1 << 20, 'x');
    std::FILE* file = std::fopen(tree.path("BIG.TXT").c_str(), "wb");
    for (int i = 0; i < 100; ++i) std::fwrite(big.data(), 1, big.size(), file);
    std::fclose(file);
  }
  ServicesOnTree on(tree);
  on.files.openFile("BIG.TXT", 1, OpenMode::ReadShared);
  EXPECT_EQ(codeOf([&] { on.files.readLine(1); }), kIllegalFunctionCall);
}

// What a sequence of writeLine calls leaves in a new file.
std::string writtenBy(const std::vector<std::string>& lines, FileServiceFlavour flavour) {
  TempTree tree;
  ServicesOnTree on(tree, flavour);
  on.files.openFile("OUT.TXT", 2, OpenMode::WriteDenyWrite);
  for (const std::string& line : lines) on.files.writeLine(2, line);
  on.files.closeChannel(2);
  EXPECT_EQ(on.host.openDescriptors(), 0u);
  return tree.read("out.txt");
}

TEST(TextFilesWriting, WritesEachTextWithCrLf) {
  const std::string a510(510, 'a'), a511(511, 'a'), a512(512, 'a'), a2000(2000, 'a');
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"A", "", "B"},
      {a510},
      {a511},
      {a512},
      {"x", a512},
      {a2000, "tail"},
      {std::string(100, 'c'), a2000, std::string(300, 'd'), a511},
      {std::string("\x1A\0\r", 3)},
  };
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    for (const auto& lines : cases) {
      EXPECT_EQ(writtenBy(lines, flavour), crlfLines(lines)) << lines.size() << " lines";
    }
  }
}

TEST(TextFilesWriting, ReplacingAnExistingFileWithNothingEmptiesIt) {
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    TempTree tree;
    tree.write("FILES.BBS", "OLD CONTENT\r\n");
    ServicesOnTree on(tree, flavour);
    on.files.openFile("files.bbs", 2, OpenMode::WriteDenyWrite);
    on.files.closeChannel(2);
    EXPECT_EQ(tree.read("FILES.BBS"), "");
    EXPECT_FALSE(tree.exists("files.bbs"));  // the existing host name is used
  }
}

TEST(TextFilesWriting, CreatesMissingFilesInLowerCase) {
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    TempTree tree;
    tree.makeDirectory("FILES");
    ServicesOnTree on(tree, flavour);
    on.files.openFile("C:\\FILES\\FILES.BAK", 2, OpenMode::WriteDenyWrite);
    on.files.writeLine(2, "X");
    on.files.closeChannel(2);
    EXPECT_EQ(tree.read("FILES/files.bak"), "X\r\n");
  }
}

TEST(TextFilesWriting, DosKeepsTheOldContentVisibleUntilTheFirstWriteOut) {
  TempTree tree;
  const std::string old = "OLD LINE\r\n";
  tree.write("FILES.BBS", old);
  ServicesOnTree on(tree, kDosFileServices);
  on.files.openFile("FILES.BBS", 2, OpenMode::WriteDenyWrite);
  EXPECT_EQ(tree.read("FILES.BBS"), old);
  on.files.writeLine(2, std::string(509, 'n'));  // 511 bytes buffered
  EXPECT_EQ(tree.read("FILES.BBS"), old);
  on.files.writeLine(2, "");  // fills the buffer: the cut and the first block
  EXPECT_EQ(tree.read("FILES.BBS"), std::string(509, 'n') + "\r\n\r");
  on.files.closeChannel(2);
  EXPECT_EQ(tree.read("FILES.BBS"), std::string(509, 'n') + "\r\n\r\n");
}

TEST(TextFilesWriting, Os2EmptiesTheFileAtTheOpen) {
  TempTree tree;
  tree.write("FILES.BBS", "OLD LINE\r\n");
  ServicesOnTree on(tree, kOs2FileServices);
  on.files.openFile("FILES.BBS", 2, OpenMode::WriteDenyWrite);
  EXPECT_EQ(tree.read("FILES.BBS"), "");
  on.files.writeLine(2, "NEW");
  EXPECT_EQ(tree.read("FILES.BBS"), "");
  on.files.closeChannel(2);
  EXPECT_EQ(tree.read("FILES.BBS"), "NEW\r\n");
}

TEST(TextFilesChannels, ChecksChannelsModesAndNames) {
  TempTree tree;
  tree.write("A.TXT", "A\r\n");
  tree.makeDirectory("DIR");
  ServicesOnTree on(tree);
  TextFiles& files = on.files;
  EXPECT_EQ(codeOf([&] { files.openFile("A.TXT", 0, OpenMode::ReadShared); }), kBadFileNameOrNumber);
  EXPECT_EQ(codeOf([&] { files.openFile("A.TXT", 256, OpenMode::ReadShared); }), kBadFileNameOrNumber);
  EXPECT_EQ(codeOf([&] { files.openFile("", 1, OpenMode::ReadShared); }), kBadFileNameOrNumber);
  EXPECT_EQ(codeOf([&] { files.openFile("*.TXT", 1, OpenMode::ReadShared); }), kBadFileName);
  EXPECT_EQ(codeOf([&] { files.openFile("Q:\\A.TXT", 1, OpenMode::ReadShared); }), kDeviceUnavailable);
  EXPECT_EQ(codeOf([&] { files.openFile("B.TXT", 1, OpenMode::ReadShared); }), kFileNotFound);
  EXPECT_EQ(codeOf([&] { files.openFile("B.TXT", 1, OpenMode::ReadDenyAll); }), kFileNotFound);
  EXPECT_EQ(codeOf([&] { files.openFile("NODIR\\B.TXT", 1, OpenMode::ReadShared); }), kPathNotFound);
  EXPECT_EQ(codeOf([&] { files.openFile("NODIR\\B.TXT", 2, OpenMode::WriteDenyWrite); }), kPathNotFound);
  EXPECT_EQ(codeOf([&] { files.openFile("DIR", 1, OpenMode::ReadShared); }), kPathFileAccessError);
  EXPECT_EQ(codeOf([&] { files.openFile("DIR", 2, OpenMode::WriteDenyWrite); }), kPathFileAccessError);
  EXPECT_EQ(on.host.openDescriptors(), 0u);

  EXPECT_EQ(codeOf([&] { files.readLine(1); }), kBadFileNameOrNumber);
  EXPECT_EQ(codeOf([&] { files.atEndOfFile(1); }), kBadFileNameOrNumber);
  EXPECT_EQ(codeOf([&] { files.writeLine(2, "x"); }), kBadFileNameOrNumber);
  EXPECT_EQ(codeOf([&] { files.closeChannel(7); }), std::nullopt);
  EXPECT_EQ(codeOf([&] { files.closeChannel(0); }), std::nullopt);

  files.openFile("A.TXT", 1, OpenMode::ReadShared);
  EXPECT_EQ(codeOf([&] { files.openFile("A.TXT", 1, OpenMode::ReadShared); }), kFileAlreadyOpen);
  EXPECT_EQ(codeOf([&] { files.openFile("a.txt", 2, OpenMode::WriteDenyWrite); }), kFileAlreadyOpen);
  EXPECT_EQ(codeOf([&] { files.writeLine(1, "x"); }), kBadFileMode);
  files.openFile("OUT.TXT", 2, OpenMode::WriteDenyWrite);
  EXPECT_EQ(codeOf([&] { files.openFile("OUT.TXT", 3, OpenMode::ReadShared); }), kFileAlreadyOpen);
  EXPECT_EQ(codeOf([&] { files.atEndOfFile(2); }), kBadFileMode);
  EXPECT_EQ(codeOf([&] { files.readLine(2); }), kInputPastEndOfFile);
  // Each open file: the channel's descriptor and the one its markers are
  // on; OUT.TXT, which the open made, its directory too, to sync its entry.
  EXPECT_EQ(on.host.openDescriptors(), 5u);
  files.closeAllChannels();
  EXPECT_EQ(on.host.openDescriptors(), 0u);
  EXPECT_EQ(tree.read("A.TXT"), "A\r\n");
  EXPECT_EQ(tree.read("out.txt"), "");
}

TEST(TextFilesChannels, AReadOnlyFileCannotBeWritten) {
  TempTree tree;
  tree.write("RO.TXT", "keep\r\n");
  if (!tree.setDosAttributes("RO.TXT", 0x01)) GTEST_SKIP() << "no user xattrs on this file system";
  ServicesOnTree on(tree);
  EXPECT_EQ(codeOf([&] { on.files.openFile("RO.TXT", 2, OpenMode::WriteDenyWrite); }), kPathFileAccessError);
  EXPECT_EQ(tree.read("RO.TXT"), "keep\r\n");
}

TEST(TextFilesFaults, ADosFileCreatedButNotFoundAgainIsNotFoundAndStaysBehind) {
  TempTree tree;
  ServicesOnTree on(tree);
  on.host.failCall(HostCall::OpenInDirectory, 2, ENOENT);
  EXPECT_EQ(codeOf([&] { on.files.openFile("NEW.TXT", 2, OpenMode::WriteDenyWrite); }), kFileNotFound);
  EXPECT_EQ(tree.read("new.txt"), "");
  EXPECT_EQ(on.host.openDescriptors(), 0u);
}

TEST(TextFilesFaults, ReadErrorsGiveTheirCodesAndLeaveTheChannelOpen) {
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    TempTree tree;
    tree.write("IN.TXT", "A\r\n");
    ServicesOnTree on(tree, flavour);
    on.files.openFile("IN.TXT", 1, OpenMode::ReadShared);
    on.host.failCall(HostCall::Read, 1, EIO);
    EXPECT_EQ(codeOf([&] { on.files.atEndOfFile(1); }), flavour.os2ErrorCodes ? kPathFileAccessError : kDeviceIoError);
    EXPECT_EQ(on.files.readLine(1), "A");
    EXPECT_EQ(on.host.openDescriptors(), 2u);  // the channel's, and its markers'
  }
}

// Lines of 100 bytes with their ends, and a long one that goes out directly.
std::vector<std::string> linesToWrite() {
  std::vector<std::string> lines;
  for (int i = 0; i < 4; ++i) lines.push_back(std::string(98, static_cast<char>('a' + i)));
  lines.push_back(std::string(700, 'L'));
  for (int i = 0; i < 3; ++i) lines.push_back(std::string(98, static_cast<char>('p' + i)));
  return lines;
}

// Writes the lines to C:\OUT.TXT on a disk with `budget` bytes free
// (besides the old content, which the cut gives back); returns the code
// raised, if any.
std::optional<RunErrorCode> writeWithBudget(ServicesOnTree& on, std::size_t budget, int error) {
  on.host.limitWrites(budget, error);
  on.files.openFile("OUT.TXT", 2, OpenMode::WriteDenyWrite);
  return codeOf([&] {
    for (const std::string& line : linesToWrite()) on.files.writeLine(2, line);
    on.files.closeChannel(2);
  });
}

// The budgets run over every byte position of the written content, on
// one tree per flavour (a tree per case would cost more than the cases).
TEST(TextFilesFaults, AFullDiskClosesTheChannelAndKeepsWhatWasWritten) {
  const std::string all = crlfLines(linesToWrite());
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    TempTree tree;
    const std::string old = "OLD\r\n";
    for (std::size_t budget = 0; budget + old.size() <= all.size(); ++budget) {
      tree.write("OUT.TXT", old);
      ServicesOnTree on(tree, flavour);
      const std::optional<RunErrorCode> code = writeWithBudget(on, budget, ENOSPC);
      const std::size_t room = budget + old.size();
      EXPECT_EQ(code, room == all.size() ? std::nullopt : std::optional(kDiskFull)) << "budget " << budget;
      // The file stays open for whoever puts it back, until the channels end.
      on.files.abandonAllChannels();
      EXPECT_EQ(on.host.openDescriptors(), 0u);
      EXPECT_EQ(tree.read("OUT.TXT"), all.substr(0, room)) << "budget " << budget;
    }
  }
}

TEST(TextFilesFaults, AnIoErrorLeavesTheChannelToTheErrorHandler) {
  const std::string all = crlfLines(linesToWrite());
  const std::string old = "OLD\r\n";
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    TempTree tree;
    for (std::size_t budget = 0; budget + old.size() < all.size(); ++budget) {
      tree.write("OUT.TXT", old);
      ServicesOnTree on(tree, flavour);
      EXPECT_EQ(writeWithBudget(on, budget, EIO), flavour.os2ErrorCodes ? kPathFileAccessError : kDeviceIoError);
      EXPECT_EQ(on.host.openDescriptors(), 2u);  // the channel's, and its markers'
      on.files.abandonAllChannels();
      EXPECT_EQ(on.host.openDescriptors(), 0u);
      EXPECT_EQ(tree.read("OUT.TXT"), all.substr(0, budget + old.size())) << "budget " << budget;
    }
  }
}

// A file closed to the disk is synced, and so is its directory when the
// open made its entry (a missing file, or a link replaced by a file);
// nothing else is synced before reachDisk returns.
TEST(TextFilesFaults, ClosingToTheDiskSyncsTheFileAndANewEntry) {
  for (const bool existing : {true, false}) {
    TempTree tree;
    if (existing) tree.write("OUT.TXT", "OLD\r\n");
    ServicesOnTree on(tree);
    on.files.openFile("OUT.TXT", 2, OpenMode::WriteDenyWrite);
    on.files.writeLine(2, "NEW");
    WrittenFile written = on.files.closeToDisk(2);
    written.reachDisk(kDosFileServices);
    EXPECT_EQ(on.host.calls(HostCall::Sync), existing ? 1 : 2) << existing;
    EXPECT_TRUE(written.cut());
    written = WrittenFile();
    EXPECT_EQ(tree.read(existing ? "OUT.TXT" : "out.txt"), "NEW\r\n");
    EXPECT_EQ(on.host.openDescriptors(), 0u);
  }
}

// Abandoning ends ordinary channels the normal way; a writing channel
// taken off first keeps its file as written out so far, and its sharing,
// for whoever puts it back.
TEST(TextFilesFaults, AbandoningWritesOutChannelsButNotOneTakenOff) {
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    TempTree tree;
    tree.write("FILES.BBS", "LIST\r\n");
    tree.write("FILES.BAK", "BAK\r\n");
    ServicesOnTree on(tree, flavour);
    on.files.openFile("FILES.BAK", 1, OpenMode::WriteDenyWrite);
    on.files.openFile("FILES.BBS", 2, OpenMode::WriteDenyWrite);
    on.files.writeLine(1, "COPY");
    on.files.writeLine(2, std::string(600, 'x'));  // written out in part
    WrittenFile list = on.files.abandonWriting(2);
    on.files.abandonAllChannels();
    EXPECT_TRUE(list.taken());
    EXPECT_TRUE(list.cut());
    EXPECT_EQ(tree.read("FILES.BAK"), "COPY\r\n");
    EXPECT_EQ(tree.read("FILES.BBS"), std::string(512, 'x'));
    EXPECT_EQ(on.host.openDescriptors(), 2u);  // the list's, and its markers'
    list = WrittenFile();
    EXPECT_EQ(on.host.openDescriptors(), 0u);
  }
}

TEST(TextFilesFaults, OnlyWritingChannelsCloseToTheDiskOrAreTakenOff) {
  TempTree tree;
  ServicesOnTree on(tree);
  tree.write("IN.TXT", "");
  on.files.openFile("IN.TXT", 1, OpenMode::ReadShared);
  EXPECT_EQ(codeOf([&] { on.files.closeToDisk(1); }), kBadFileMode);
  EXPECT_EQ(codeOf([&] { on.files.closeToDisk(3); }), kBadFileNameOrNumber);
  EXPECT_FALSE(on.files.abandonWriting(1).taken());
  EXPECT_FALSE(on.files.abandonWriting(3).taken());
}

// zephalon2 empties a replaced file at the open; its old bytes are read
// only when they are to be kept, so an unreadable old file does not stop
// a plain replacement.
TEST(TextFilesFaults, APlainReplacementNeverReadsTheOldFile) {
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    TempTree tree;
    tree.write("FILES.BAK", "OLD BACKUP\r\n");
    ServicesOnTree on(tree, flavour);
    on.host.failCall(HostCall::ReadAt, 1, EIO);
    on.files.openFile("FILES.BAK", 2, OpenMode::WriteDenyWrite);
    on.files.writeLine(2, "NEW");
    on.files.closeChannel(2);
    EXPECT_EQ(tree.read("FILES.BAK"), "NEW\r\n");
  }
}

// A write-out that failed leaves the buffer full; the next line still
// goes through it without running past its end.
TEST(TextFilesFaults, AFailedWriteOutLeavesTheBufferUsable) {
  TempTree tree;
  ServicesOnTree on(tree);
  on.files.openFile("OUT.TXT", 2, OpenMode::WriteDenyWrite);
  on.host.failCall(HostCall::Write, 1, EIO);
  EXPECT_EQ(codeOf([&] { on.files.writeLine(2, std::string(510, 'a')); }), kDeviceIoError);
  on.files.writeLine(2, "");
  on.files.closeChannel(2);
  EXPECT_EQ(tree.read("out.txt"), std::string(510, 'a') + "\r\n\r\n");
}

TEST(TextFilesFaults, AnInterruptionStopsBeforeABlockReadOrWriteOut) {
  TempTree tree;
  tree.write("IN.TXT", std::string(600, 'i') + "\r\n");
  tree.write("FILES.BBS", "LIST\r\n");
  ServicesOnTree on(tree);
  on.files.openFile("IN.TXT", 1, OpenMode::ReadDenyAll);
  on.files.openFile("FILES.BBS", 2, OpenMode::WriteDenyWrite);
  on.files.writeLine(2, std::string(600, 'x'));
  installInterruptionHandlers();
  ::raise(SIGTERM);
  EXPECT_THROW(on.files.readLine(1), Interrupted);
  EXPECT_THROW(on.files.writeLine(2, std::string(600, 'y')), Interrupted);
  const WrittenFile list = on.files.abandonWriting(2);
  on.files.abandonAllChannels();
  takeInterruption();
  EXPECT_EQ(tree.read("FILES.BBS"), std::string(512, 'x'));
}

TEST(TextFilesFaults, ARealFullDiskGivesDiskFull) {
  {
    TempTree tree;
    testing::SmallDisk disk(tree, "SMALL", "16k");
    if (!disk.mounted()) GTEST_SKIP() << "no small tmpfs to fill (" << disk.why() << ")";
    const std::string old = std::string(3000, 'o') + "\r\n";
    tree.write("SMALL/FILES.BBS", old);
    RealHostFileSystem real;
    FaultInjectingFileSystem host(real);
    DosFileSystem dos(host, tree.drives(), tree.root());
    TextFiles files(dos, host, kDosFileServices);
    files.openFile("C:\\SMALL\\FILES.BBS", 2, OpenMode::WriteDenyWrite);
    std::string written;
    const std::optional<RunErrorCode> code = codeOf([&] {
      for (int i = 0; i < 1000; ++i) {
        const std::string line = std::to_string(i) + std::string(90, '.');
        files.writeLine(2, line);
        written += line + "\r\n";
      }
      files.closeChannel(2);
    });
    EXPECT_EQ(code, kDiskFull);
    files.abandonAllChannels();
    EXPECT_EQ(host.openDescriptors(), 0u);
    const std::string now = tree.read("SMALL/FILES.BBS");
    EXPECT_GT(now.size(), 0u);
    EXPECT_EQ(now, written.substr(0, now.size()));
  }
}

}  // namespace
}  // namespace zephalon

namespace zephalon {
namespace {

// A failure is kept with the work under way, the file by both its names,
// and the host's error, whichever call failed.
TEST(TextFilesFailures, EachFailureKeepsItsWorkFileAndHostError) {
  struct Case {
    const char* what;
    HostCall call;
    int nth;
    int error;
    FileWork work;
    const char* file;
  };
  const Case cases[] = {
      {"the open of the list", HostCall::OpenInDirectory, 1, EACCES, FileWork::Opening, "LIST.TXT"},
      {"the open of its directory", HostCall::OpenBeneath, 1, EIO, FileWork::Opening, "LIST.TXT"},
      {"a read of the list", HostCall::Read, 1, EIO, FileWork::Reading, "LIST.TXT"},
      {"a write of the copy", HostCall::Write, 1, ENOSPC, FileWork::Writing, "copy.txt"},
      {"the cut of the copy", HostCall::Truncate, 1, EIO, FileWork::Writing, "copy.txt"},
      {"the sync of the copy", HostCall::Sync, 1, EIO, FileWork::Closing, "copy.txt"},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.write("LIST.TXT", "A\r\n");
    tree.write("copy.txt", "OLD\r\n");
    ServicesOnTree on(tree);
    forgetFailure();
    on.host.failCall(c.call, c.nth, c.error);
    EXPECT_NE(codeOf([&] {
                on.files.openFile("LIST.TXT", 1, OpenMode::ReadDenyAll);
                on.files.openFile("COPY.TXT", 2, OpenMode::WriteDenyWrite);
                while (!on.files.atEndOfFile(1)) on.files.writeLine(2, on.files.readLine(1));
                on.files.closeToDisk(2).reachDisk(kDosFileServices);
              }),
              std::nullopt)
        << c.what;
    const FileFailure& failure = keptFailure();
    EXPECT_EQ(failure.work, c.work) << c.what;
    EXPECT_EQ(failure.dosName.view(), std::string("C:\\") + (c.file[0] == 'c' ? "COPY.TXT" : c.file)) << c.what;
    EXPECT_EQ(failure.hostPath.view(), tree.path(c.file)) << c.what;
    EXPECT_EQ(failure.hostError, c.error) << c.what;
    on.files.abandonAllChannels();
  }
}

// Refusals that no errno explains are kept with their cause.
TEST(TextFilesFailures, RefusalsWithoutAHostErrorKeepTheirCause) {
  TempTree tree;
  tree.makeDirectory("DIR.TXT");
  ServicesOnTree on(tree);
  const std::pair<const char*, const char*> cases[] = {
      {"DIR.TXT", "not a regular file"},
      {"NONE.TXT", "no such file"},
      {"GONE\\X.TXT", "a directory of its path does not exist"},
  };
  for (const auto& [name, cause] : cases) {
    forgetFailure();
    EXPECT_NE(codeOf([&] { on.files.openFile(name, 1, OpenMode::ReadShared); }), std::nullopt);
    EXPECT_EQ(keptFailure().work, FileWork::Opening) << name;
    EXPECT_EQ(keptFailure().cause.view(), cause) << name;
    EXPECT_EQ(keptFailure().hostError, 0) << name;
  }
}

// The line ends a reading channel has read, up to the first Ctrl-Z, also
// where a CR LF straddles two reads (bytes 65535 and 65536).
TEST(TextFilesReading, CountsLineEndsUpToTheFirstCtrlZ) {
  struct Case {
    std::string bytes;
    std::uint64_t carriageReturns;
    std::uint64_t loneLineFeeds;
  };
  const Case cases[] = {
      {"A\r\nB\r\n", 2, 0},
      {"A\nB\n\x1A\r\n\r\n", 0, 2},
      {crlfLines(std::vector<std::string>(5957, "xxxxxxxxx")) + "xxxxxxxx\r\nyy\n", 5958, 1},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.write("IN.TXT", c.bytes);
    ServicesOnTree on(tree);
    on.files.openFile("IN.TXT", 1, OpenMode::ReadShared);
    while (!on.files.atEndOfFile(1)) on.files.readLine(1);
    const LineEndCount count = on.files.lineEnds(1);
    EXPECT_EQ(count.carriageReturns, c.carriageReturns) << c.bytes.size();
    EXPECT_EQ(count.loneLineFeeds, c.loneLineFeeds) << c.bytes.size();
    on.files.closeChannel(1);
  }
}

}  // namespace
}  // namespace zephalon
