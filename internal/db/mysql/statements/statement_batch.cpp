// Plain statements sent several to a round trip, as one multi-statement text.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "internal/db/mysql/statements/answer_wait.h"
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
  // With them, what tells this server from another at another address (a relay, a second
  // name): the settling of a lost commit asks whether a new session runs on the same server.
  constexpr std::string_view query =
      "SELECT @@max_allowed_packet, @@net_buffer_length, "
      "CONCAT_WS(':', @@hostname, @@port, @@datadir)";
  if (Lost() || mysql_real_query(connection_, query.data(), query.size()) != 0) {
    (void)ConnectionError();
    return;
  }
  if (MYSQL_RES* result = mysql_store_result(connection_)) {
    if (MYSQL_ROW row = mysql_fetch_row(result); row != nullptr && mysql_num_fields(result) == 3) {
      maxAllowedPacket_ = NumberIn(row[0]);
      if (row[2] != nullptr) serverIdentity_ = row[2];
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
  // The first answer may be slow to come (a lock wait): only a session that the server shows
  // idle gives it up. Between two answers of one batch a session that cannot be seen for a
  // few seconds gives it up too.
  const auto await = [&](bool blindGivesUp, auto start, auto resume) {
    AnswerWait wait(connection_, watch_, blindGivesUp);
    wait.Run(start, resume);
    if (wait.GivenUp()) {
      givenUp_ = true;
      run.failure = *wait.GivenUp();
      NoteLoss(*run.failure);
    }
    return !wait.GivenUp();
  };
  int sent = 0;
  if (!await(
          false,
          [&] { return mysql_real_query_start(&sent, connection_, batch.data(), batch.size()); },
          [&](int events) { return mysql_real_query_cont(&sent, connection_, events); })) {
    return;
  }
  if (sent != 0) {
    run.failure = ConnectionError();
    return;
  }
  for (size_t index = 0; index < count; ++index) {
    if (index > 0) {
      if (!mysql_more_results(connection_)) {
        run.failure = platform::Error("the server ran fewer statements than were sent");
        return;
      }
      int next = 0;
      if (!await(true, [&] { return mysql_next_result_start(&next, connection_); },
                 [&](int events) { return mysql_next_result_cont(&next, connection_, events); })) {
        return;
      }
      if (next != 0) {
        run.failure = next > 0 ? ConnectionError()
                               : platform::Error("the server ran fewer statements than were sent");
        return;
      }
    }
    MYSQL_RES* result = nullptr;
    if (!await(true, [&] { return mysql_store_result_start(&result, connection_); },
               [&](int events) { return mysql_store_result_cont(&result, connection_, events); })) {
      if (result != nullptr) mysql_free_result(result);
      return;
    }
    if (result == nullptr) {
      if (mysql_field_count(connection_) != 0) {
        run.failure = ConnectionError();
        return;
      }
      run.results.emplace_back().changedRows = mysql_affected_rows(connection_);
      continue;
    }
    run.results.push_back(ReadResult(result));
    mysql_free_result(result);
  }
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
