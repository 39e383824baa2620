#include "files/text_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "support/run_error_code.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::codeOf;

using testing::ServicesOnTree;
using testing::TempTree;

constexpr FileServiceFlavour kDos{false, false};
constexpr FileServiceFlavour kOs2{true, true};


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

TEST(TextFilesReading, EndOfFileIsFinalAndReadingPastItRaises62) {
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
  for (const FileServiceFlavour flavour : {kDos, kOs2}) {
    for (const auto& lines : cases) {
      std::string expected;
      for (const std::string& line : lines) expected += line + "\r\n";
      EXPECT_EQ(writtenBy(lines, flavour), expected) << lines.size() << " lines";
    }
  }
}

TEST(TextFilesWriting, ReplacingAnExistingFileWithNothingEmptiesIt) {
  for (const FileServiceFlavour flavour : {kDos, kOs2}) {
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
  for (const FileServiceFlavour flavour : {kDos, kOs2}) {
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
  ServicesOnTree on(tree, kDos);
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
  ServicesOnTree on(tree, kOs2);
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
  EXPECT_EQ(codeOf([&] { files.openFile("B.TXT", 1, OpenMode::ReadDenyRead); }), kFileNotFound);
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
  EXPECT_EQ(on.host.openDescriptors(), 2u);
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

}  // namespace
}  // namespace zephalon
