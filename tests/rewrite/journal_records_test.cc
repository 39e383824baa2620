/*
 * Checks the text of a rewrite's journal and the decisions taken from it, on strings in memory
 * with no list on a disk. Records are written by the journal's own functions, joined behind a
 * header and parsed again, so writer and reader are held to one format. Further tests rebuild a
 * list from its plan and backup, choose what goes back into a list left by an ended run, and pick
 * the journal's directory. Two helpers make the entries: one fills in the fixed fields, the other
 * gives a copy a state and a tail.
 */
#include "rewrite/journal_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rewrite/list_journal.h"

namespace zephalon {
namespace {

using State = JournalEntry::State;
using Kind = PutBackChoice::Kind;

JournalEntry entryOf(int number, std::string listPath, bool exactCopy) {
  JournalEntry entry;
  entry.number = number;
  entry.listPath = std::move(listPath);
  entry.dosName = "C:\\FILES\\UTIL\\FILES.BBS";
  // Built from the entry's own path, since the parameter has been moved from by now.
  entry.sourcePath = entry.listPath + ".bak";
  // The hash has its top bit set, so reading it back as a signed 64-bit number would overflow.
  entry.source = Fingerprint{1234, 0xFEDCBA9876543210ull};
  entry.exactCopy = exactCopy;
  return entry;
}

// Takes the entry by value: the caller's entry stays as it was and can serve as the base of
// several variants.
JournalEntry withState(JournalEntry entry, State state, std::string tail = "") {
  entry.state = state;
  entry.tail = std::move(tail);
  return entry;
}

// Host paths may hold any byte but NUL: blanks, newlines, percent signs
// and bytes from 0x80 up all come back as they were, and so do the texts
// of a plan and a tail, an empty one too.
TEST(JournalRecords, RecordsGiveBackWhatTheySay) {
  const std::vector<std::string> paths = {"/srv/bbs/files/FILES.BBS", "/srv/my files/100%/FILES.BBS",
                                          "/srv/line\nbreak/\t\r/FILES.BBS", "/srv/\xD0\xBA\xD0\xB0/FILES.BBS"};
  RewritePlan plan;
  plan.backupPath = "/srv/my files/100%/files.bak";
  plan.backup = Fingerprint{10, 11};
  plan.list = Fingerprint{12, 13};
  plan.alignedUpTo = 1536;
  // The second change has no length and no text, and the third holds a blank, a percent sign and a
  // line end, which must not be taken for the end of a field or record.
  plan.changes = {{0, 3, "A.ZIP [   1] x y"}, {5, 0, ""}, {20, 7, "\xE0 %20 \r\n"}};
  const FileContent log{2049, 77, Fingerprint{4096, 0xABCDEF}};
  std::string text = journalHeader(42);
  for (std::size_t k = 0; k < paths.size(); ++k) {
    // Entries are numbered from 1 while k starts at 0, so the odd k, entries 2 and 4, are the
    // exact copies.
    text += beginRecord(entryOf(static_cast<int>(k + 1), paths[k], k % 2 == 1));
  }
  text += planRecord(2, plan);
  text += doneRecord(1, Fingerprint{99, 7});
  text += doneRecord(2, Fingerprint{100, 8});
  // The length of 9 is given because the text holds a NUL, where a plain literal would end after 6
  // bytes. The entry's path is empty here, yet entry 2 must keep the path its begin record gave.
  // It was done before, so the later record decides its state.
  text += stateRecord(withState(entryOf(2, "", false), State::Restoring, std::string("added \0 %", 9)));
  text += stateRecord(withState(entryOf(3, "", false), State::Left));
  text += doneRecord(4, Fingerprint{5, 6});
  text += stateRecord(withState(entryOf(4, "", false), State::Restored));
  text += committedRecord(log);

  const std::optional<JournalText> journal = parseJournal(text);
  // An assertion that ends the test, as the lines below dereference the result.
  ASSERT_TRUE(journal);
  ASSERT_TRUE(journal->committed);
  EXPECT_EQ(*journal->committed, log);
  const std::vector<JournalEntry>& entries = journal->entries;
  ASSERT_EQ(entries.size(), paths.size());
  const State states[] = {State::Done, State::Restoring, State::Left, State::Restored};
  for (std::size_t k = 0; k < paths.size(); ++k) {
    EXPECT_EQ(entries[k].number, static_cast<int>(k + 1));
    EXPECT_EQ(entries[k].listPath, paths[k]);
    EXPECT_EQ(entries[k].sourcePath, paths[k] + ".bak");
    EXPECT_EQ(entries[k].dosName, "C:\\FILES\\UTIL\\FILES.BBS");
    EXPECT_EQ(entries[k].source, (Fingerprint{1234, 0xFEDCBA9876543210ull}));
    EXPECT_EQ(entries[k].exactCopy, k % 2 == 1);
    EXPECT_EQ(entries[k].state, states[k]) << k;
    EXPECT_EQ(entries[k].plan.has_value(), k == 1) << k;
  }
  EXPECT_EQ(entries[0].written, (Fingerprint{99, 7}));
  EXPECT_EQ(entries[1].tail, std::string("added \0 %", 9));
  const RewritePlan& read = *entries[1].plan;
  EXPECT_EQ(read.backupPath, plan.backupPath);
  EXPECT_EQ(read.backup, plan.backup);
  EXPECT_EQ(read.list, plan.list);
  EXPECT_EQ(read.alignedUpTo, plan.alignedUpTo);
  ASSERT_EQ(read.changes.size(), plan.changes.size());
  for (std::size_t k = 0; k < plan.changes.size(); ++k) {
    EXPECT_EQ(read.changes[k].offset, plan.changes[k].offset);
    EXPECT_EQ(read.changes[k].length, plan.changes[k].length);
    EXPECT_EQ(read.changes[k].text, plan.changes[k].text);
  }
}

// A crash can cut the last record short; garbage, records of entries
// never begun and journals of no known version say nothing.
TEST(JournalRecords, ARecordCutShortOrNotUnderstoodIsPassedOver) {
  const std::string begun = beginRecord(entryOf(1, "/a/FILES.BBS", false));
  const std::string done = doneRecord(1, Fingerprint{3, 4});
  struct Case {
    std::string text;
    std::size_t entries;
    // Not looked at when no entry is expected.
    State state;
  };
  // A record that lacks its last byte does not count: the cut "done" leaves entry 1 begun, and the
  // cut "begin" leaves no entry. In the fourth case the path has a broken percent escape, and the
  // good record after it must still be read.
  const Case cases[] = {
      {begun + done.substr(0, done.size() - 1), 1, State::Begun},
      {begun.substr(0, begun.size() - 1), 0, State::Begun},
      {begun + "done 1 x y\n" + "restored 7\n" + "what is this\n", 1, State::Begun},
      {"begin 1 /a%ZZ x y backup 1 2\n" + begun, 1, State::Begun},
      {begun + "plan 1 /a/files.bak 1 2 3 4 5 2 0 1 :x\n", 1, State::Begun},
      {begun + done + stateRecord(withState(entryOf(1, "", false), State::Restored)), 1, State::Restored},
  };
  for (const Case& c : cases) {
    const std::optional<JournalText> journal = parseJournal(journalHeader(1) + c.text);
    ASSERT_TRUE(journal);
    ASSERT_EQ(journal->entries.size(), c.entries) << c.text;
    if (c.entries > 0) {
      EXPECT_EQ(journal->entries[0].state, c.state) << c.text;
      EXPECT_FALSE(journal->entries[0].plan) << c.text;
    }
  }
  EXPECT_FALSE(parseJournal("zephalon journal 3 1\n" + begun));
  EXPECT_FALSE(parseJournal("something else\n" + begun));
  // A journal with version 1 in its header is still read.
  EXPECT_EQ(parseJournal("zephalon journal 1 7\n" + begun)->entries.size(), 1u);
}

// A plan gives its list from the files.bak it was made from, and nothing
// from any other.
TEST(JournalRecords, APlanGivesItsListOnlyFromItsBackup) {
  const std::string backup = "A.ZIP a\r\nB.ZIP b\r\nC.ZIP c\r\n";
  const std::string list = "A.ZIP [   1] a\r\nB.ZIP b\r\nC.ZIP [   2] c\r\n";
  RewritePlan plan;
  plan.backup = fingerprintOf(backup);
  plan.list = fingerprintOf(list);
  // Offsets count bytes of the backup, not of the new list: two lines of 9 bytes come before
  // C.ZIP, so it lies at 18. The length of 7 leaves out the line end, which is kept from the
  // backup.
  plan.changes = {{0, 7, "A.ZIP [   1] a"}, {18, 7, "C.ZIP [   2] c"}};
  EXPECT_EQ(planned(plan, backup), list);
  EXPECT_EQ(planned(plan, backup + "D.ZIP\r\n"), std::nullopt);
  // The backup matches again here, so it is the check of the rebuilt list that has to refuse.
  plan.list = fingerprintOf("other");
  EXPECT_EQ(planned(plan, backup), std::nullopt);
}

// What goes back into a list of an ended run, from what its journal says
// and what the list holds now: O the list before the run, P the rewrite
// the run planned, T lines the BBS added once the run was gone.
TEST(JournalRecords, APutBackKeepsWhatTheBbsAddedAndStopsWhereItCannotTell) {
  const std::string O = "A.ZIP a\r\n" + std::string(600, 'o') + "\r\n";
  // Each added line carries its own offset, so no two are alike. The loop ends at 1400 bytes or
  // just above, which gives two whole blocks of 512 and part of a third.
  std::string P = "A.ZIP        [   1] a\r\n";
  while (P.size() < 1400) P += "L" + std::to_string(P.size()) + " some description\r\n";
  const std::string T = "NEW.ZIP uploaded after the run\r\n";
  JournalEntry begun = entryOf(1, "/a/FILES.BBS", false);
  begun.source = fingerprintOf(O);
  begun.plan = RewritePlan{};
  begun.plan->alignedUpTo = P.size();
  JournalEntry unplanned = begun;
  unplanned.plan.reset();
  JournalEntry done = withState(begun, State::Done);
  // With this fingerprint the rewrite is found at the front of the list without a plan: P + T
  // gives the tail T, while T + P does not begin with the rewrite and is left alone.
  done.written = fingerprintOf(P);
  JournalEntry longLine = begun;
  // Past this offset a block's end no longer shows where a write ended. The case with 1024 bytes
  // of the plan and then T lies beyond 700, so the choice must be CannotTell.
  longLine.plan->alignedUpTo = 700;
  struct Case {
    const char* what;
    // A reference, yet one case gives it a temporary: bound inside the braces of an aggregate,
    // that temporary lives as long as the array. Parentheses would not extend its life.
    const JournalEntry& entry;
    std::string current;
    bool planned;
    Kind kind;
    std::string tail;
  };
  // Where the list stops following the plan, the tail begins at the last block's end and not at
  // the first different byte. With 515 bytes of P before T, the match runs to 515, the block ended
  // at 512, and so 3 bytes that look like the plan's go into the tail ahead of T.
  const Case cases[] = {
      {"never cut", begun, O, true, Kind::Nothing, ""},
      {"never cut, then added to", begun, O + T, true, Kind::Nothing, ""},
      {"cut, nothing written", begun, "", true, Kind::Source, ""},
      {"written in part", begun, P.substr(0, 1024), true, Kind::Source, ""},
      {"cut short by a power cut", begun, P.substr(0, 1000), true, Kind::Source, ""},
      {"written whole", begun, P, true, Kind::Source, ""},
      {"written whole, then added to", begun, P + T, true, Kind::Source, T},
      {"cut, then added to", begun, T, true, Kind::Source, T},
      {"written in part, then added to", begun, P.substr(0, 512) + T, true, Kind::Source, T},
      // The BBS's bytes may go on like the plan for a while: a write
      // ended at the block before.
      {"added to with bytes like the plan's", begun, P.substr(0, 515) + T, true, Kind::Source,
       P.substr(512, 3) + T},
      {"past a long line", longLine, P.substr(0, 1024) + T, true, Kind::CannotTell, ""},
      {"its files.bak changed", begun, P.substr(0, 512) + T, false, Kind::CannotTell, ""},
      {"cut, its plan lost to a crash of the machine", unplanned, T, false, Kind::Source, ""},
      {"of the first version", unplanned, P.substr(0, 512), false, Kind::Source, ""},
      {"done", done, P, false, Kind::Source, ""},
      {"done, then added to", done, P + T, false, Kind::Source, T},
      {"done, then changed", done, T + P, false, Kind::Leave, ""},
      {"being put back", withState(begun, State::Restoring, T), "anything", false, Kind::Source, T},
      // Its old bytes were going back over the rewrite when the run that
      // put it back failed, or was stopped.
      {"put back in part", begun, O.substr(0, 300) + P.substr(300), true, Kind::Source, ""},
      {"put back in part over a rewrite cut short", begun, O.substr(0, 300) + P.substr(300, 212), true,
       Kind::Source, ""},
      {"put back up to its end, not yet cut to length", begun, O + P.substr(O.size()), true, Kind::Source, ""},
  };
  for (const Case& c : cases) {
    // A null pointer stands for a plan whose bytes could not be rebuilt.
    const PutBackChoice choice = choosePutBack(c.entry, c.current, c.planned ? &P : nullptr, &O);
    EXPECT_EQ(choice.kind, c.kind) << c.what;
    EXPECT_EQ(choice.tail, c.tail) << c.what;
    // A reason must be given for Leave and CannotTell, and must be absent for the other two kinds.
    EXPECT_EQ(choice.why.empty(), c.kind == Kind::Nothing || c.kind == Kind::Source) << c.what;
  }
}

// The first argument wins even for account 0. Without it, account 0 gets the system's directory
// whatever the next two say. Other accounts use the second argument if it is an absolute path, and
// otherwise a directory below the third; with none of them the result is empty.
TEST(JournalRecords, TheDirectoryFollowsTheAccount) {
  EXPECT_EQ(journalDirectoryFor("/x/j", "/s", "/h", 0), "/x/j");
  EXPECT_EQ(journalDirectoryFor(nullptr, "/s", "/h", 0), "/var/lib/zephalon");
  EXPECT_EQ(journalDirectoryFor(nullptr, "/s", "/h", 1000), "/s/zephalon");
  EXPECT_EQ(journalDirectoryFor(nullptr, "relative", "/h", 1000), "/h/.local/state/zephalon");
  EXPECT_EQ(journalDirectoryFor(nullptr, nullptr, nullptr, 1000), "");
}

}  // namespace
}  // namespace zephalon
