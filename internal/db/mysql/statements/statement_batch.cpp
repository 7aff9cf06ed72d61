// Plain statements sent several to a round trip, as one multi-statement text.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>

#include "internal/db/mysql/statements/statements.h"

namespace valdrith::db::mysql {

namespace {

// A statement may end in a comment that runs to the end of its line, so the separator
// begins on a line of its own.
constexpr std::string_view kSeparator = "\n;\n";

// The server's limit before it has been read: its smallest default.
constexpr size_t kDefaultPacketLimit = 1 << 20;
// Room for the command byte.
constexpr size_t kPacketHeadroom = 64;

// How long the next result of a batch may keep the socket quiet before the session is looked
// at, and the longest gap between two looks while it runs a slow statement.
constexpr std::chrono::milliseconds kFirstLook{50};
constexpr std::chrono::milliseconds kLongestGap{1000};
// The session must be seen idle this many times in a row, with nothing arriving after each.
constexpr int kIdleLooks = 2;
// After this long, the client library's own read timeout decides.
constexpr std::chrono::seconds kLongestWatch{300};
// How long a batch waits for its next result while its session cannot be seen before the
// connection is given up. A statement in the middle of a batch that runs this long unseen is
// rare (a lock wait); giving it up costs a reconnect and the row's retry, never the row.
constexpr std::chrono::seconds kLongestBlindWait{5};

size_t NumberIn(const char* text) {
  size_t number = 0;
  if (text != nullptr) std::from_chars(text, text + std::strlen(text), number);
  return number;
}

BatchResult ReadResult(MYSQL_RES* result) {
  BatchResult read;
  const unsigned int count = mysql_num_fields(result);
  const MYSQL_FIELD* fields = mysql_fetch_fields(result);
  for (unsigned int i = 0; i < count; ++i) {
    read.columns.push_back({std::string(fields[i].name, fields[i].name_length), fields[i].type,
                            (fields[i].flags & UNSIGNED_FLAG) != 0});
  }
  if (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    std::vector<std::optional<std::string>> values;
    for (unsigned int i = 0; i < count; ++i) {
      values.push_back(row[i] == nullptr ? std::nullopt
                                         : std::optional<std::string>(std::in_place, row[i], lengths[i]));
    }
    read.firstRow = std::move(values);
  }
  return read;
}

}  // namespace

size_t Statements::PacketLimit() {
  if (packetLimit_ == 0) ReadPacketLimit();
  return packetLimit_ - kPacketHeadroom;
}

void Statements::ReadPacketLimit() {
  packetLimit_ = kDefaultPacketLimit;
  // The server takes a packet up to the larger of the two, whatever max_allowed_packet says.
  constexpr std::string_view query = "SELECT @@max_allowed_packet, @@net_buffer_length";
  if (Lost() || mysql_real_query(connection_, query.data(), query.size()) != 0) {
    (void)ConnectionError();
    return;
  }
  if (MYSQL_RES* result = mysql_store_result(connection_)) {
    if (MYSQL_ROW row = mysql_fetch_row(result); row != nullptr && mysql_num_fields(result) == 2) {
      maxAllowedPacket_ = NumberIn(row[0]);
      const size_t limit = std::max(maxAllowedPacket_, NumberIn(row[1]));
      if (limit > kPacketHeadroom) packetLimit_ = limit;
    }
    mysql_free_result(result);
  }
}

platform::Status Statements::CheckFits(size_t needed) {
  (void)PacketLimit();
  if (needed <= packetLimit_) return {};
  return platform::Fail(fmt::format("the statement needs {} bytes, the server's max_allowed_packet is {}",
                                    needed, maxAllowedPacket_ != 0 ? maxAllowedPacket_ : packetLimit_));
}

void Statements::RunOneTrip(std::string_view batch, size_t count, BatchRun& run) {
  if (mysql_real_query(connection_, batch.data(), batch.size()) != 0) {
    run.failure = ConnectionError();
    return;
  }
  for (size_t index = 0; index < count; ++index) {
    if (index > 0) {
      const NextResult awaited =
          mysql_more_results(connection_) ? AwaitNextResult() : NextResult::kArrives;
      if (awaited == NextResult::kNeverSent) {
        // The statement was never run; the server waits for the next command.
        EndAnnouncedResults(connection_);
        run.failure = InterruptedError();
        return;
      }
      if (awaited == NextResult::kGivenUp) {
        EndAnnouncedResults(connection_);
        givenUp_ = true;
        run.failure = GivenUpError(kLongestBlindWait);
        NoteLoss(*run.failure);
        return;
      }
      const int next = mysql_next_result(connection_);
      if (next != 0) {
        run.failure = next > 0 ? ConnectionError()
                               : platform::Error("the server ran fewer statements than were sent");
        return;
      }
    }
    MYSQL_RES* result = mysql_store_result(connection_);
    if (result == nullptr) {
      if (mysql_field_count(connection_) != 0) {
        run.failure = ConnectionError();
        return;
      }
      run.results.emplace_back();
      continue;
    }
    run.results.push_back(ReadResult(result));
    mysql_free_result(result);
  }
}

Statements::NextResult Statements::AwaitNextResult() {
  using Clock = std::chrono::steady_clock;
  const auto longest = Clock::now() + kLongestWatch;
  std::optional<Clock::time_point> unseenSince;
  std::chrono::milliseconds gap = kFirstLook;
  int idleLooks = 0;
  while (!PacketArrives(connection_, gap)) {
    const auto now = Clock::now();
    if (now >= longest) return NextResult::kArrives;  // the client library's read decides
    const std::optional<bool> idle = watch_.Idle(mysql_thread_id(connection_));
    if (!idle) {
      if (!unseenSince) unseenSince = now;
      if (now - *unseenSince >= kLongestBlindWait) return NextResult::kGivenUp;
      gap = std::min(gap * 2, kLongestGap);
      continue;
    }
    unseenSince.reset();
    if (*idle) {
      if (++idleLooks == kIdleLooks) return NextResult::kNeverSent;
      // Whatever the server wrote before it went idle is on its way: a short look again.
      gap = kFirstLook;
      continue;
    }
    idleLooks = 0;
    gap = std::min(gap * 2, kLongestGap);
  }
  return NextResult::kArrives;
}

BatchRun Statements::RunBatch(std::span<const std::string> texts) {
  const WaitNote::Trip trip(waitNote_);
  BatchRun run;
  size_t next = 0;
  while (next < texts.size() && !run.failure) {
    if (Lost()) {
      run.failure = GoneError();
      break;
    }
    // As many statements as fit in one packet; one that does not fit alone is not sent.
    if (auto fits = CheckFits(texts[next].size() + 1); !fits) {
      run.failure = fits.error();
      break;
    }
    std::string batch = texts[next];
    size_t count = 1;
    while (next + count < texts.size() &&
           batch.size() + kSeparator.size() + texts[next + count].size() <= PacketLimit()) {
      batch += kSeparator;
      batch += texts[next + count];
      ++count;
    }
    RunOneTrip(batch, count, run);
    next += count;
  }
  return run;
}

std::vector<platform::Result<BatchResult>> Statements::RunReads(std::span<const std::string> texts,
                                                      size_t leading) {
  std::vector<platform::Result<BatchResult>> answers;
  // A read that fails on the server stops its batch; the reads after it go again, unless it
  // was one of the leading reads, which the others depend on.
  while (answers.size() < texts.size()) {
    if (!answers.empty() && !answers.back() && answers.size() <= leading) break;
    BatchRun run = RunBatch(texts.subspan(answers.size()));
    for (BatchResult& result : run.results) answers.emplace_back(std::move(result));
    if (run.failure) answers.emplace_back(std::unexpected(std::move(*run.failure)));
  }
  return answers;
}

}  // namespace valdrith::db::mysql
