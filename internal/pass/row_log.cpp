#include "internal/pass/row_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "internal/db/mysql/row_records.h"
#include "internal/platform/log.h"
#include "internal/platform/numbers.h"
#include "internal/platform/quote.h"

namespace valdrith::pass {

namespace {

constexpr std::string_view kPlaceholder = "{}";

// Where the format's `n`th placeholder (from 0) stands, or npos.
size_t Placeholder(std::string_view format, int n) {
  size_t at = format.find(kPlaceholder);
  // With n = 2, kStoredLine gives npos because it has only two placeholders, and substr(0, npos)
  // then yields the whole format. Callers rely on that for lines without a reason.
  for (; n > 0 && at != std::string_view::npos; --n) at = format.find(kPlaceholder, at + 1);
  return at;
}

// The text before a line's first placeholder, which every line of its kind starts with.
std::string_view Head(std::string_view format) { return format.substr(0, Placeholder(format, 0)); }

// The text after a line's last placeholder, which every line of its kind ends with.
std::string_view Tail(std::string_view format) {
  // The format must hold a placeholder. The result is empty where the format ends in one, so any
  // reason passes the ends_with test; for kSpellInputsMissingLine it is " is not set".
  return format.substr(format.rfind(kPlaceholder) + kPlaceholder.size());
}

// Takes an optional minus, at least one digit, then " - ": "-5 - x" passes, "- x" and "5: x" do
// not.
bool StartsWithEntry(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  const auto digits = std::find_if(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; });
  return digits != text.begin() && std::string_view(digits, text.end()).starts_with(" - ");
}

// Whether `message` starts as a line of one of `formats` does.
template <size_t N>
bool StartsLikeOneOf(std::string_view message, const std::array<std::string_view, N>& formats) {
  return std::any_of(formats.begin(), formats.end(),
                     [&](std::string_view format) { return message.starts_with(Head(format)); });
}

// Looks only at the line's opening words, since the spell lines carry a spell ID and cannot be
// tied to a list row.
bool IsCauseLine(std::string_view message) { return StartsLikeOneOf(message, kRowCauseLines); }

std::string RowName(size_t row, const db::mysql::DbItemCsv& item) {
  return fmt::format("row {} of the list ({} - {})", row, item.Entry, platform::Quote(item.Name));
}

}  // namespace

RowState StateOf(RowEnd end) {
  switch (end) {
    case RowEnd::kStored: return RowState::kStored;
    case RowEnd::kSkipped: return RowState::kSkipped;
    case RowEnd::kRolledBack:
    case RowEnd::kCommitFailed:
    case RowEnd::kNotStarted: return RowState::kFailed;
  }
  // Reached only by a value outside the enumerators.
  return RowState::kFailed;
}

// The first table line that fits wins. Two formats share the opening "Cannot scale spells for
// item", and only their tails, " is not set" and ", not above 0", tell them apart.
std::optional<EndLineMatch> MatchEndLine(std::string_view message,
                                         const db::mysql::DbItemCsv& item) {
  for (const RowEndLine& line : kRowEndLines) {
    const int64_t entry = line.namesSourceEntry
                              ? platform::WrappingSub(item.Entry, db::mysql::ItemEntryOffset)
                              : item.Entry;
    // The entry and the name, then the reason where the line has one, and the line's own text
    // after its last value.
    const size_t reasonAt = Placeholder(line.format, 2);
    // The ": " before a reason is part of this text, so a longer name that merely begins with this
    // row's name does not match.
    const std::string row = fmt::format(fmt::runtime(line.format.substr(0, reasonAt)), entry, item.Name);
    const bool matches = reasonAt == std::string_view::npos
                             ? message == row
                             : message.starts_with(row) &&
                                   message.substr(row.size()).ends_with(Tail(line.format));
    // The reason runs to the end of the message, so it includes the format's own closing text.
    if (matches) return EndLineMatch{line.end, std::string(message.substr(row.size())), line.format};
  }
  return std::nullopt;
}

namespace {

// A row ended by its end line: a row that was not stored keeps the lines that say why.
RowRecord EndedRecord(RowEnd end, std::vector<std::string> causes, std::string endLine) {
  RowRecord record{StateOf(end), {}};
  if (record.state != RowState::kStored) {
    record.lines = std::move(causes);
    record.lines.push_back(std::move(endLine));
  }
  return record;
}

}  // namespace

// The first deciding message settles the row, and messages after it are not looked at.
RowRecord RecordOfRow(const std::vector<std::string>& messages, const db::mysql::DbItemCsv& item) {
  std::vector<std::string> causes;
  for (const std::string& message : messages) {
    if (const auto match = MatchEndLine(message, item)) {
      return EndedRecord(match->end, std::move(causes), message);
    }
    if (IsRollBackRefusedLine(message, item)) {
      causes.push_back(message);
      return RowRecord{RowState::kFailed, std::move(causes)};
    }
    if (IsCauseLine(message)) causes.push_back(message);
  }
  return RowRecord{RowState::kNotProcessed, std::move(causes)};
}

// The entry check after the opening words keeps out messages that merely begin alike.
bool IsAnyEndLine(std::string_view message) {
  return std::any_of(kRowEndLines.begin(), kRowEndLines.end(), [&](const RowEndLine& line) {
    const std::string_view head = Head(line.format);
    return message.starts_with(head) && StartsWithEntry(message.substr(head.size()));
  });
}

// kRunEndingPrefix has no placeholder, so its head is the whole text.
bool IsRunEndingLine(std::string_view message) { return StartsLikeOneOf(message, kRunEndingLines); }

bool IsRollBackRefusedLine(std::string_view message, const db::mysql::DbItemCsv& item) {
  const std::string_view format = kRollBackRefusedLine;
  const std::string row =
      fmt::format(fmt::runtime(format.substr(0, Placeholder(format, 2))), item.Entry, item.Name);
  return message.starts_with(row);
}

void ForEachLogMessage(std::istream& log, size_t line,
                       const std::function<void(std::streamoff, size_t, std::string_view)>& message) {
  for (std::string text;; ++line) {
    const std::streamoff at = log.tellg();
    if (!std::getline(log, text)) break;
    if (const auto found = platform::LogMessage(text)) message(at, line, *found);
  }
}

LogRuns FindLastRun(std::istream& log) {
  LogRuns runs;
  bool afterFatal = false;
  ForEachLogMessage(log, 1, [&](std::streamoff at, size_t line, std::string_view message) {
    if (afterFatal) {
      ++runs.count;
      runs.lastStart = at;
      runs.lastLine = line;
    }
    afterFatal = IsRunEndingLine(message);
  });
  return runs;
}

// Keeps a reference, so the stream must outlive the reader.
RowLogReader::RowLogReader(std::istream& log) : log_(log) {}

// A message is known to be complete only when the next prefixed line or the end of the log is met,
// hence the one line held in pending_.
std::optional<std::string> RowLogReader::NextMessage() {
  std::string message;
  if (pending_) {
    message = std::move(*pending_);
    pending_.reset();
  } else {
    std::string line;
    if (!std::getline(log_, line)) return std::nullopt;
    // getline succeeds and still reaches eof only when no line feed closed the line.
    lastLineCut_ = log_.eof();
    const auto text = platform::LogMessage(line);
    // Text without a prefix at the very start of the log has no message to join, so it stands as
    // one itself.
    message = text ? std::string(*text) : line;
  }
  for (std::string line; std::getline(log_, line);) {
    lastLineCut_ = log_.eof();
    if (const auto text = platform::LogMessage(line)) {
      pending_.emplace(*text);
      break;
    }
    message += '\n';
    message += line;
  }
  return message;
}

platform::Result<RowRecord> RowLogReader::Next(const db::mysql::DbItemCsv& item) {
  if (fault_) return std::unexpected(*fault_);
  ++row_;
  // Nothing more is read once the run has ended; any remaining messages are left for Finish to
  // refuse.
  if (runEnd_) return RowRecord{RowState::kNotProcessed, {*runEnd_}};
  std::vector<std::string> causes;
  while (auto message = NextMessage()) {
    if (IsRunEndingLine(*message)) {
      runEnd_ = *message;
      // The row whose rollback the server kept refusing failed: the server discards its
      // writes as the connection closes. The run ended after it.
      const bool failed = IsRollBackRefusedLine(*message, item);
      causes.push_back(std::move(*message));
      return RowRecord{failed ? RowState::kFailed : RowState::kNotProcessed, std::move(causes)};
    }
    if (const auto match = MatchEndLine(*message, item)) {
      return EndedRecord(match->end, std::move(causes), std::move(*message));
    }
    // A line cut short at the end of the log is no line of another row.
    const bool cut = !pending_ && lastLineCut_;
    // When a line is pending, lastLineCut_ describes that line and not this message, so `cut`
    // needs pending_ to be empty. A cut line falls through to the error below, that the log ends
    // too early.
    if (IsAnyEndLine(*message) && !cut) {
      fault_ = platform::Error(fmt::format(
          "the log is not of a run on this list: {} is not the row that the log's line {} ends",
          RowName(row_, item), platform::Quote(*message)));
      return std::unexpected(*fault_);
    }
    if (IsCauseLine(*message)) causes.push_back(std::move(*message));
  }
  fault_ = platform::Error(fmt::format(
      "the log ends before {}: it is cut short, or not the log of a run on this list",
      RowName(row_, item)));
  return std::unexpected(*fault_);
}

// Call it after Next has taken every list row. Once the run has ended, any further message is an
// error; otherwise only an end line or a fatal line is, and other messages are passed over.
platform::Status RowLogReader::Finish() {
  if (fault_) return std::unexpected(*fault_);
  while (auto message = NextMessage()) {
    if (runEnd_) {
      return platform::Fail(fmt::format(
          "the log holds another run after the line that ended this one ({}): it goes on with {}",
          platform::Quote(*runEnd_), platform::Quote(*message)));
    }
    if (IsAnyEndLine(*message) || IsRunEndingLine(*message)) {
      return platform::Fail(fmt::format(
          "the log is not of a run on this list: it goes on after the list's {} rows with {}",
          row_, platform::Quote(*message)));
    }
  }
  return {};
}

}  // namespace valdrith::pass
