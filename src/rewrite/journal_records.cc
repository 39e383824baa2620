#include "rewrite/journal_records.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"

namespace zephalon {
namespace {

constexpr std::string_view kMagic = "zephalon journal ";
constexpr std::string_view kVersion = "2";
// A change's new text may be empty; its field never is.
constexpr char kTextMark = ':';

bool isPlainByte(unsigned char byte) { return byte > 0x20 && byte < 0x7F && byte != '%'; }

std::string encoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isPlainByte(byte)) {
      out += c;
    } else {
      static const char kDigits[] = "0123456789ABCDEF";
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out;
}

bool decoded(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = digitValue(text[i + 1], 16);
    const int low = digitValue(text[i + 2], 16);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

bool parseNumber(std::string_view text, std::uint64_t& value, int base = 10) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (const char c : text) {
    const int digit = digitValue(c, base);
    if (digit < 0) return false;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return true;
}

std::string fingerprintText(const Fingerprint& print) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu %016llx", static_cast<unsigned long long>(print.size),
                static_cast<unsigned long long>(print.hash));
  return text;
}

bool parseFingerprint(std::string_view size, std::string_view hash, Fingerprint& print) {
  return parseNumber(size, print.size) && parseNumber(hash, print.hash, 16);
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const std::size_t end = std::min(line.find(' '), line.size());
    fields.push_back(line.substr(0, end));
    line.remove_prefix(std::min(end + 1, line.size()));
  }
  return fields;
}

std::string planFields(const RewritePlan& plan) {
  std::string text = encoded(plan.backupPath) + " " + fingerprintText(plan.backup) + " " +
                     fingerprintText(plan.list) + " " + std::to_string(plan.alignedUpTo) + " " +
                     std::to_string(plan.changes.size());
  for (const LineChange& change : plan.changes) {
    text += " " + std::to_string(change.offset) + " " + std::to_string(change.length) + " " + kTextMark +
            encoded(change.text);
  }
  return text;
}

// The plan of a plan record; false when it is not understood.
bool parsePlan(const std::vector<std::string_view>& fields, RewritePlan& plan) {
  std::uint64_t count = 0;
  if (fields.size() < 9 || !decoded(fields[2], plan.backupPath) ||
      !parseFingerprint(fields[3], fields[4], plan.backup) || !parseFingerprint(fields[5], fields[6], plan.list) ||
      !parseNumber(fields[7], plan.alignedUpTo) || !parseNumber(fields[8], count) || count > fields.size() ||
      fields.size() != 9 + 3 * count) {
    return false;
  }
  std::uint64_t end = 0;
  for (std::size_t k = 9; k < fields.size(); k += 3) {
    LineChange change;
    const std::string_view text = fields[k + 2];
    if (!parseNumber(fields[k], change.offset) || !parseNumber(fields[k + 1], change.length) || text.empty() ||
        text[0] != kTextMark || !decoded(text.substr(1), change.text) || change.offset < end) {
      return false;
    }
    end = change.offset + change.length;
    plan.changes.push_back(std::move(change));
  }
  return true;
}

bool parseBegin(const std::vector<std::string_view>& fields, JournalEntry& entry) {
  std::uint64_t number = 0;
  if (fields.size() < 8 || !parseNumber(fields[1], number) || number > 1'000'000 ||
      !decoded(fields[2], entry.listPath) || !decoded(fields[3], entry.dosName) ||
      !decoded(fields[4], entry.sourcePath) || (fields[5] != "copy" && fields[5] != "backup") ||
      !parseFingerprint(fields[6], fields[7], entry.source)) {
    return false;
  }
  entry.number = static_cast<int>(number);
  entry.exactCopy = fields[5] == "copy";
  return fields.size() == 8;
}

// Applies one record after the begin records to the entry it names.
void applyRecord(const std::vector<std::string_view>& fields, JournalEntry& entry) {
  using State = JournalEntry::State;
  if (fields[0] == "plan") {
    RewritePlan plan;
    if (parsePlan(fields, plan)) entry.plan = std::move(plan);
  } else if (fields[0] == "done" && fields.size() == 4) {
    Fingerprint written;
    if (!parseFingerprint(fields[2], fields[3], written)) return;
    entry.written = written;
    if (entry.state == State::Begun) entry.state = State::Done;
  } else if (fields[0] == "restoring" && (fields.size() == 2 || (fields.size() == 4 && fields[2] == "tail"))) {
    std::string tail;
    if (fields.size() == 4 && (fields[3].empty() || fields[3][0] != kTextMark || !decoded(fields[3].substr(1), tail))) {
      return;
    }
    entry.tail = std::move(tail);
    entry.state = State::Restoring;
  } else if (fields.size() == 2 && (fields[0] == "restored" || fields[0] == "left")) {
    entry.state = fields[0] == "restored" ? State::Restored : State::Left;
  }
}

bool parseCommitted(const std::vector<std::string_view>& fields, FileContent& log) {
  return fields.size() == 5 && parseNumber(fields[1], log.device) && parseNumber(fields[2], log.inode) &&
         parseFingerprint(fields[3], fields[4], log.bytes);
}

}  // namespace

std::string journalHeader(long processId) {
  return std::string(kMagic) + std::string(kVersion) + " " + std::to_string(processId) + "\n";
}

std::string beginRecord(const JournalEntry& entry) {
  std::string record = "begin " + std::to_string(entry.number) + " " + encoded(entry.listPath) + " " +
                       encoded(entry.dosName) + " " + encoded(entry.sourcePath) + " " +
                       (entry.exactCopy ? "copy" : "backup") + " " + fingerprintText(entry.source);
  return record + "\n";
}

std::string planRecord(int number, const RewritePlan& plan) {
  return "plan " + std::to_string(number) + " " + planFields(plan) + "\n";
}

std::string doneRecord(int number, const Fingerprint& written) {
  return "done " + std::to_string(number) + " " + fingerprintText(written) + "\n";
}

std::string stateRecord(const JournalEntry& entry) {
  const std::string number = std::to_string(entry.number);
  switch (entry.state) {
    case JournalEntry::State::Restoring:
      return "restoring " + number + (entry.tail.empty() ? "" : " tail " + (kTextMark + encoded(entry.tail))) + "\n";
    case JournalEntry::State::Restored:
      return "restored " + number + "\n";
    default:
      return "left " + number + "\n";
  }
}

std::string committedRecord(const FileContent& log) {
  return "committed " + std::to_string(log.device) + " " + std::to_string(log.inode) + " " +
         fingerprintText(log.bytes) + "\n";
}

std::optional<JournalText> parseJournal(std::string_view text) {
  const std::size_t headerEnd = text.find('\n');
  if (headerEnd == std::string_view::npos || text.compare(0, kMagic.size(), kMagic) != 0) return std::nullopt;
  const std::string_view version = text.substr(kMagic.size(), 2);
  if (version != "1 " && version != "2 ") return std::nullopt;
  text.remove_prefix(headerEnd + 1);
  JournalText journal;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) break;  // cut short by a crash: never written whole
    const std::vector<std::string_view> fields = fieldsOf(text.substr(0, end));
    text.remove_prefix(end + 1);
    if (fields.size() < 2) continue;
    if (fields[0] == "begin") {
      JournalEntry entry;
      if (parseBegin(fields, entry)) journal.entries.push_back(std::move(entry));
      continue;
    }
    if (fields[0] == "committed") {
      FileContent log;
      if (parseCommitted(fields, log)) journal.committed = log;
      continue;
    }
    std::uint64_t number = 0;
    if (!parseNumber(fields[1], number)) continue;
    for (JournalEntry& entry : journal.entries) {
      if (entry.number == static_cast<int>(number)) applyRecord(fields, entry);
    }
  }
  return journal;
}

std::optional<std::string> planned(const RewritePlan& plan, std::string_view backup) {
  if (fingerprintOf(backup) != plan.backup) return std::nullopt;
  std::string list;
  std::uint64_t at = 0;
  for (const LineChange& change : plan.changes) {
    if (change.offset < at || change.offset + change.length + 2 > backup.size()) return std::nullopt;
    list.append(backup.substr(at, change.offset - at));
    list += change.text;
    list += "\r\n";
    at = change.offset + change.length + 2;
  }
  list.append(backup.substr(at));
  if (fingerprintOf(list) != plan.list) return std::nullopt;
  return list;
}

namespace {

// A rewrite is written in writes of this size, but for a line too long
// for one, which goes out at once.
constexpr std::size_t kWriteBlock = 512;

bool startsWithBytes(std::string_view text, const Fingerprint& print) {
  return text.size() >= print.size && fingerprintOf(text.substr(0, print.size)) == print;
}

std::size_t commonPrefix(std::string_view a, std::string_view b) {
  const auto [end, unused] = std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin());
  return static_cast<std::size_t>(end - a.begin());
}

PutBackChoice sourceThen(std::string_view tail) {
  PutBackChoice choice;
  choice.kind = PutBackChoice::Kind::Source;
  choice.tail.assign(tail);
  return choice;
}

PutBackChoice leave(PutBackChoice::Kind kind, std::string why) {
  PutBackChoice choice;
  choice.kind = kind;
  choice.why = std::move(why);
  return choice;
}

// A list whose rewrite was begun and never completed: the run may have cut
// it and written part of its plan, and the BBS may have added to it since.
// True when the list holds its old bytes from its start written over the
// plan's, in part or whole, not yet cut to length: by a run that put it
// back after an error, and failed or was stopped on the way.
bool putBackInPart(std::string_view current, std::string_view plan, const std::string* source) {
  if (source == nullptr) return false;
  const std::size_t back = commonPrefix(current, *source);
  return back <= plan.size() && plan.substr(back, current.size() - back) == current.substr(back);
}

// A list whose rewrite was begun and never completed: the run may have cut
// it and written part of its plan, and the BBS may have added to it since.
PutBackChoice chooseForBegun(const JournalEntry& entry, std::string_view current,
                             const std::string* plannedList, const std::string* source) {
  if (fingerprintOf(current) == entry.source) return PutBackChoice{};  // never cut
  if (plannedList == nullptr) {
    if (startsWithBytes(current, entry.source)) return PutBackChoice{};  // never cut; added to
    // A run writes its plan before it cuts the list; a crash of the
    // machine may take the plan back, and a run of the first version
    // wrote none: either left part of its rewrite.
    if (!entry.plan) return sourceThen("");
    return leave(PutBackChoice::Kind::CannotTell,
                 "its files.bak no longer holds what the run made the list from");
  }
  const std::string_view plan(*plannedList);
  if (plan.substr(0, current.size()) == current) return sourceThen("");
  if (putBackInPart(current, plan, source)) return sourceThen("");
  if (startsWithBytes(current, entry.source)) return PutBackChoice{};  // never cut; added to
  // Where the run stopped writing, the BBS's bytes begin: after the whole
  // plan, or after one of its writes.
  const std::size_t common = commonPrefix(plan, current);
  if (common == plan.size()) return sourceThen(current.substr(common));
  // Up to the plan's first long line every write ends at a block's end:
  // a match going on past one is the BBS's bytes happening to go on like
  // the plan.
  const std::size_t stop = common - common % kWriteBlock;
  if (stop <= entry.plan->alignedUpTo) return sourceThen(current.substr(stop));
  return leave(PutBackChoice::Kind::CannotTell,
               "what the BBS added to it after the run stopped cannot be told apart from what that run wrote");
}

}  // namespace

PutBackChoice choosePutBack(const JournalEntry& entry, std::string_view current,
                            const std::string* plannedList, const std::string* source) {
  using State = JournalEntry::State;
  switch (entry.state) {
    case State::Restoring:
      return sourceThen(entry.tail);
    case State::Done:
      // What the run wrote, maybe with lines the BBS added after it.
      if (startsWithBytes(current, entry.written)) return sourceThen(current.substr(entry.written.size));
      return leave(PutBackChoice::Kind::Leave, "it changed after the run wrote it, so that run's counts stay in it");
    case State::Begun:
      return chooseForBegun(entry, current, plannedList, source);
    default:
      return PutBackChoice{};
  }
}

}  // namespace zephalon
