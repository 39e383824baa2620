#include "files/list_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zephalon {
namespace {

JournalEntry entryOf(int number, std::string listPath, bool exactCopy) {
  JournalEntry entry;
  entry.number = number;
  entry.listPath = std::move(listPath);
  entry.dosName = "C:\\FILES\\UTIL\\FILES.BBS";
  entry.sourcePath = entry.listPath + ".bak";
  entry.source = Fingerprint{1234, 0xFEDCBA9876543210ull};
  entry.exactCopy = exactCopy;
  return entry;
}

// Host paths may hold any byte but NUL: blanks, newlines, percent signs
// and bytes from 0x80 up all come back as they were.
TEST(ListJournal, RecordsGiveBackWhatTheySay) {
  const std::vector<std::string> paths = {"/srv/bbs/files/FILES.BBS", "/srv/my files/100%/FILES.BBS",
                                          "/srv/line\nbreak/\t\r/FILES.BBS", "/srv/\xD0\xBA\xD0\xB0/FILES.BBS"};
  std::string text = journalHeader(42);
  for (std::size_t k = 0; k < paths.size(); ++k) {
    text += beginRecord(entryOf(static_cast<int>(k + 1), paths[k], k % 2 == 1));
  }
  text += doneRecord(1, Fingerprint{99, 7});
  text += doneRecord(2, Fingerprint{100, 8});
  text += stateRecord(2, JournalEntry::State::Restoring);
  text += stateRecord(3, JournalEntry::State::Left);
  text += doneRecord(4, Fingerprint{5, 6});
  text += stateRecord(4, JournalEntry::State::Restored);

  const std::vector<JournalEntry> entries = parseJournal(text);
  ASSERT_EQ(entries.size(), paths.size());
  const JournalEntry::State states[] = {JournalEntry::State::Done, JournalEntry::State::Restoring,
                                        JournalEntry::State::Left, JournalEntry::State::Restored};
  for (std::size_t k = 0; k < paths.size(); ++k) {
    EXPECT_EQ(entries[k].number, static_cast<int>(k + 1));
    EXPECT_EQ(entries[k].listPath, paths[k]);
    EXPECT_EQ(entries[k].sourcePath, paths[k] + ".bak");
    EXPECT_EQ(entries[k].dosName, "C:\\FILES\\UTIL\\FILES.BBS");
    EXPECT_EQ(entries[k].source, (Fingerprint{1234, 0xFEDCBA9876543210ull}));
    EXPECT_EQ(entries[k].exactCopy, k % 2 == 1);
    EXPECT_EQ(entries[k].state, states[k]) << k;
  }
  EXPECT_EQ(entries[0].written, (Fingerprint{99, 7}));
  EXPECT_EQ(entries[1].written, (Fingerprint{100, 8}));
}

// A crash can cut the last record short; garbage and records of entries
// never begun say nothing.
TEST(ListJournal, ARecordCutShortOrNotUnderstoodIsPassedOver) {
  const std::string begun = beginRecord(entryOf(1, "/a/FILES.BBS", false));
  const std::string done = doneRecord(1, Fingerprint{3, 4});
  struct Case {
    std::string text;
    std::size_t entries;
    JournalEntry::State state;
  };
  const Case cases[] = {
      {begun + done.substr(0, done.size() - 1), 1, JournalEntry::State::Begun},
      {begun.substr(0, begun.size() - 1), 0, JournalEntry::State::Begun},
      {begun + "done 1 x y\n" + "restored 7\n" + "what is this\n", 1, JournalEntry::State::Begun},
      {"begin 1 /a%ZZ x y backup 1 2\n" + begun, 1, JournalEntry::State::Begun},
      {begun + done + stateRecord(1, JournalEntry::State::Restored), 1, JournalEntry::State::Restored},
  };
  for (const Case& c : cases) {
    const std::vector<JournalEntry> entries = parseJournal(journalHeader(1) + c.text);
    ASSERT_EQ(entries.size(), c.entries) << c.text;
    if (c.entries > 0) {
      EXPECT_EQ(entries[0].state, c.state) << c.text;
    }
  }
}

TEST(ListJournal, TheDirectoryFollowsTheAccount) {
  EXPECT_EQ(journalDirectoryFor("/x/j", "/s", "/h", 0), "/x/j");
  EXPECT_EQ(journalDirectoryFor(nullptr, "/s", "/h", 0), "/var/lib/zephalon");
  EXPECT_EQ(journalDirectoryFor(nullptr, "/s", "/h", 1000), "/s/zephalon");
  EXPECT_EQ(journalDirectoryFor(nullptr, "relative", "/h", 1000), "/h/.local/state/zephalon");
  EXPECT_EQ(journalDirectoryFor(nullptr, nullptr, nullptr, 1000), "");
}

}  // namespace
}  // namespace zephalon
